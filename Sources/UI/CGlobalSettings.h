#pragma once
// "ui:global-settings" at "ui.global-settings": the user's interface
// preferences, each attribute turned into a ready-to-use field that controls
// and drag trackers read directly. UI thread; owned by the document tree.
#include <cstdint>

#include "Core/CObject.h"

namespace qor {

class CGlobalSettings : public CObject {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* attrDragPrecision(CAttrValue& value);
    [[nodiscard]] virtual CError* attrFramesPerSecond(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsCurveDragAddsPoints(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsEqAutoClick(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsMouseWheelOnLists(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMouseWheelPrecision(CAttrValue& value);
    [[nodiscard]] virtual CError* attrRadialKnobMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrShiftKeyPrecision(CAttrValue& value);
    [[nodiscard]] virtual CError* attrShowKnobLabels(CAttrValue& value);
    [[nodiscard]] virtual CError* attrShowPresetSelector(CAttrValue& value);
    [[nodiscard]] virtual CError* attrShowVirtualKeyboard(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTabletMode(CAttrValue& value);

    // The precision settings (0..1, not clamped) as factors.
    static double dragPrecisionOf(double setting);
    static double mouseWheelPrecisionOf(double setting);
    static double shiftKeyPrecisionOf(double setting);

    // Factors applied to pointer and wheel movement.
    double dragPrecision = 0.0;
    double mouseWheelPrecision = 0.0;
    double shiftKeyPrecision = 0.0;
    std::int32_t framesPerSecond = 0;
    std::uint8_t isCurveDragAddsPoints = 1;
    std::uint8_t isEqAutoClick = 0;
    std::uint8_t isMouseWheelOnLists = 0;
    std::uint8_t radialKnobMode = 0;
    std::uint8_t showKnobLabels = 1;
    std::uint8_t showPresetSelector = 0;
    std::uint8_t showVirtualKeyboard = 1;
    std::uint8_t tabletMode = 0;
};

}  // namespace qor
