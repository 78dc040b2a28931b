/*
 * Reads a colour's settings once, then feeds its attributes to a ramp record when they change.
 * init fetches the record from the palette and registers the colour's names, but leaves isActive
 * false; until the palette sets it, the attribute handlers return at once, so a batch of changes
 * costs one recompute. recompute lets the record decide whether an input differs and calls the
 * palette back only then. A colour that copies its parent has no record, and its names lead to the
 * parent.
 */
#include "UI/CDynamicColor.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

namespace qor {

// The "$" prefix makes toInt read hexadecimal. -1 can stand for "no tone" because six hex digits
// never give a negative number.
std::int32_t parseHexColor(const CString& text) { return CString("$", text).toInt(-1); }

CObject* CDynamicColor::create() { return new CDynamicColor; }

void CDynamicColor::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    for (const char* input : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"}) {
        QOR_ATTR_HANDLER(table, input, CDynamicColor, attrColorInput);
    }
    QOR_ATTR_HANDLER(table, "hover-brightness", CDynamicColor, attrHoverBrightness);
}

CError* CDynamicColor::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("palette", palette, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    copyDefaultFrom = getAttrString("copy-default-from");
    isActive = false;
    isCopyParentColor = getAttrBool("is-copy-parent-color");
    if (isCopyParentColor && !dynamic_cast<CDynamicColor*>(getParent())) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CDynamicColor_init_NoParentColor Parent dynamic color not found."));
    }
    // Kept apart from the attributes, which the palette overwrites, so that restoreDefaults has
    // values to go back to.
    initialBrightness = getAttrDouble("brightness");
    initialContrast = getAttrDouble("contrast");
    initialOpacity = getAttrDouble("opacity");
    initialTone = parseHexColor(getAttrString("tone"));
    initialTone2 = parseHexColor(getAttrString("tone2"));
    initialTone3 = parseHexColor(getAttrString("tone3"));

    isBrightnessEditable = isContrastEditable = isBrightnessSwitch = isOpacityEditable = isToneEditable = false;
    const CString& features = getAttrString("editable-features");
    // A sign holds until the next one: "+bc-t" switches b and c on and t off. Letters before the
    // first sign are switched on.
    bool sign = true;
    for (std::int32_t i = 0; i < features.length(); ++i) {
        switch (features[i]) {
            case '+': sign = true; break;
            case '-': sign = false; break;
            case 'b': isBrightnessEditable = sign; break;
            case 'c': isContrastEditable = sign; break;
            // This flag alone does not make the colour editable, since isEditable leaves it out.
            case 'e': isBrightnessSwitch = sign; break;
            case 'o': isOpacityEditable = sign; break;
            case 't': isToneEditable = sign; break;
            default:
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   CString("@qorstr_CDynamicColor_init_BadEditableFeatures Invalid characters in "
                                           "editable-features attribute."));
        }
    }
    editableBrightnessMin = hasAttr("editable-brightness-min") ? getAttrDouble("editable-brightness-min") : -25.0;
    editableBrightnessMax = hasAttr("editable-brightness-max") ? getAttrDouble("editable-brightness-max") : 25.0;

    name = getShortName();
    CStringList pieces;
    name.split(pieces, '_', true, true);
    // A one-piece name takes an underscore, a longer one does not: "knob" gives "knob_Hover",
    // "knob_ring" gives "knob_ringHover".
    hoverName = CString(name, pieces.count() == 1 ? "_Hover" : "Hover");

    if (!isCopyParentColor) {
        const std::int32_t n = getAttrInt("gradient-size");
        if (n < 1) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CDynamicColor_init_BadGradientSize Gradient size not defined."));
        }
        // The record may come from the cache with its ramps and their inputs; a first recompute
        // with the same inputs then builds nothing.
        data = palette->getColorData(name, n, getAttrBool("is-hoverable"));
    }
    // A copying colour enters its parent under its own names, so a lookup by either name ends at
    // the colour that has the record.
    palette->registerColor(isCopyParentColor ? static_cast<CDynamicColor*>(getParent()) : this, name, hoverName);
    return nullptr;
}

CError* CDynamicColor::attrColorInput(CAttrValue& /*value*/) {
    if (!isActive) return nullptr;
    if (CError* error = recompute()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicColor::attrHoverBrightness(CAttrValue& /*value*/) {
    if (!isActive || !getAttrBool("is-hoverable")) return nullptr;
    if (CError* error = recompute()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CDynamicColor::recompute() {
    isBrightnessPositive = getAttrDouble("brightness") > 0;
    if (isCopyParentColor || !data) return nullptr;
    const bool changed =
        data->update(parseHexColor(getAttrString("tone")), parseHexColor(getAttrString("tone2")),
                     parseHexColor(getAttrString("tone3")), getAttrDouble("brightness"), getAttrDouble("contrast"),
                     getAttrDouble("opacity"), getAttrDouble("hover-brightness"));
    if (changed) {
        if (CError* error = palette->onColorChanged()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

}  // namespace qor
