/*
 * Stores interface preferences arriving as attributes in plain fields that other code can read
 * without conversion. The handler table links each attribute name to its attr method, which
 * overwrites one field and returns null, as no value is rejected here. Switches go through flagOf
 * and become 0 or 1. The three precision settings go through static functions that map a linear
 * setting onto an exponential factor, so equal steps of the setting change the factor by equal
 * ratios.
 */
#include "UI/CGlobalSettings.h"

#include <cmath>

namespace qor {

namespace {

// Natural logs kept as literals, so each precision function costs a single exp; the name gives the
// number whose log it is.
constexpr double kLn50 = 3.912023005428146;
constexpr double kLn20 = 2.995732273553991;
constexpr double kLn40 = 3.6888794541139363;
constexpr double kLn5 = 1.6094379124341003;
constexpr double kLn20Over3 = 1.8971199848858813;
constexpr double kLn1_5 = 0.4054651081081644;

// Keeps the byte fields at exactly 0 or 1; false is the fallback, even for fields that start at 1.
std::uint8_t flagOf(CAttrValue& value) { return value.getBool(false) ? 1 : 0; }

}  // namespace

CObject* CGlobalSettings::create() { return new CGlobalSettings(); }

void CGlobalSettings::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "drag-precision", CGlobalSettings, attrDragPrecision);
    QOR_ATTR_HANDLER(table, "frames-per-second", CGlobalSettings, attrFramesPerSecond);
    QOR_ATTR_HANDLER(table, "is-curve-drag-adds-points", CGlobalSettings, attrIsCurveDragAddsPoints);
    QOR_ATTR_HANDLER(table, "is-eq-auto-click", CGlobalSettings, attrIsEqAutoClick);
    QOR_ATTR_HANDLER(table, "is-mouse-wheel-on-lists", CGlobalSettings, attrIsMouseWheelOnLists);
    QOR_ATTR_HANDLER(table, "mouse-wheel-precision", CGlobalSettings, attrMouseWheelPrecision);
    QOR_ATTR_HANDLER(table, "radial-knob-mode", CGlobalSettings, attrRadialKnobMode);
    QOR_ATTR_HANDLER(table, "shift-key-precision", CGlobalSettings, attrShiftKeyPrecision);
    QOR_ATTR_HANDLER(table, "show-knob-labels", CGlobalSettings, attrShowKnobLabels);
    QOR_ATTR_HANDLER(table, "show-preset-selector", CGlobalSettings, attrShowPresetSelector);
    QOR_ATTR_HANDLER(table, "show-virtual-keyboard", CGlobalSettings, attrShowVirtualKeyboard);
    QOR_ATTR_HANDLER(table, "tablet-mode", CGlobalSettings, attrTabletMode);
}

// Equals 1 / (20 · 50^setting): 0 gives 0.05 and 1 gives 0.001, so a higher setting means finer
// movement.
double CGlobalSettings::dragPrecisionOf(double setting) { return std::exp(-kLn50 * setting - kLn20); }

// Equals 1 / (5 · 40^setting): 0 gives 0.2 and 1 gives 0.005.
double CGlobalSettings::mouseWheelPrecisionOf(double setting) { return std::exp(-kLn40 * setting - kLn5); }

// Equals 1 / (1.5 · (20/3)^setting): 0 gives about 0.667 and 1 gives 0.1. The setting is not
// clamped, so one below about -0.21 gives a factor above 1.
double CGlobalSettings::shiftKeyPrecisionOf(double setting) { return 1.0 / std::exp(kLn20Over3 * setting + kLn1_5); }

CError* CGlobalSettings::attrDragPrecision(CAttrValue& value) {
    dragPrecision = dragPrecisionOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrFramesPerSecond(CAttrValue& value) {
    framesPerSecond = value.getInt(0);
    return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue& value) {
    isCurveDragAddsPoints = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrIsEqAutoClick(CAttrValue& value) {
    isEqAutoClick = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue& value) {
    isMouseWheelOnLists = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(CAttrValue& value) {
    mouseWheelPrecision = mouseWheelPrecisionOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(CAttrValue& value) {
    radialKnobMode = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShiftKeyPrecision(CAttrValue& value) {
    shiftKeyPrecision = shiftKeyPrecisionOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(CAttrValue& value) {
    showKnobLabels = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(CAttrValue& value) {
    showPresetSelector = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue& value) {
    showVirtualKeyboard = flagOf(value);
    return nullptr;
}

CError* CGlobalSettings::attrTabletMode(CAttrValue& value) {
    tabletMode = flagOf(value);
    return nullptr;
}

}  // namespace qor
