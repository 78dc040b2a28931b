#pragma once
// Tree object "ui:dynamic-color": one named colour of the editor's scheme.
// Its tones, brightness, contrast and opacity define a ramp, a gradient of
// ramps, and an optional hover ramp, computed into a record its palette
// owns and caches. UI thread only; a child of its palette.
#include <cstdint>

#include "Core/CObject.h"

namespace qor {

class CDynamicColorData;
class CDynamicPalette;

// Six hex digits RRGGBB (no prefix) → 0xRRGGBB; anything else → -1.
std::int32_t parseHexColor(const CString& text);

class CDynamicColor : public CObject {
public:
    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Reads the attributes, takes its record from the palette and registers
    // there; computes nothing until the palette activates it.
    [[nodiscard]] CError* init() override;
    // "brightness", "contrast", "opacity", "tone", "tone2", "tone3".
    [[nodiscard]] virtual CError* attrColorInput(CAttrValue& value);
    // "hover-brightness": only a hoverable colour recomputes.
    [[nodiscard]] virtual CError* attrHoverBrightness(CAttrValue& value);
    // Rebuilds the ramps when an input changed and tells the palette.
    [[nodiscard]] CError* recompute();

    bool isEditable() const { return isBrightnessEditable || isContrastEditable || isOpacityEditable || isToneEditable; }

    CDynamicColorData* data = nullptr;  // owned by the palette; null when copying the parent
    CString name;
    CString hoverName;
    CString copyDefaultFrom;
    double editableBrightnessMin = -25;
    double editableBrightnessMax = 25;
    CDynamicPalette* palette = nullptr;
    bool isActive = false;
    bool isCopyParentColor = false;
    bool isBrightnessEditable = false;
    bool isContrastEditable = false;
    bool isBrightnessSwitch = false;
    bool isOpacityEditable = false;
    bool isToneEditable = false;
    bool isBrightnessPositive = false;
    bool isSetByPalette = false;
    double initialBrightness = 0;
    double initialContrast = 0;
    double initialOpacity = 0;
    std::int32_t initialTone = -1;
    std::int32_t initialTone2 = -1;
    std::int32_t initialTone3 = -1;
};

}  // namespace qor
