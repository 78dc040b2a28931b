#pragma once
// A view's named colours resolved to palette ramps, one row per colour
// state: the control's colours (`slotNames`), the image-layer colour slots
// (`layerSlotNames`) and the two disabled colours. Names are written on the
// UI thread and only mark the set dirty; the next lookup rebuilds it. Owned
// by the view that built it, shared by views naming it in "shared-color".
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CColor;
class CDynamicPalette;

class CViewColorSet : public CCheckedObject {
public:
    explicit CViewColorSet(const CString& owner);
    CViewColorSet(const CViewColorSet&) = delete;
    CViewColorSet& operator=(const CViewColorSet&) = delete;
    ~CViewColorSet();

    // Rebuilds the ramps when the set is dirty or the root's palette changed.
    void resolve();
    // Resolve, then the ramp of the current colour state; out of range is
    // logged and gives the palette's fallback (null without a palette).
    CColor* getColor(std::int32_t index);
    CColor* getLayerSlotColor(std::int32_t index);
    // Lookups in an explicit state without resolving: render threads read
    // sets that the UI thread resolved before the frame.
    CColor* colorInState(std::int32_t index, std::int32_t state) const;
    CColor* layerSlotColorInState(std::int32_t index, std::int32_t state) const;

    // The state's row, appended (and the set dirty) when new.
    std::int32_t addColorState(const CString& state);
    // Makes the state current; returns its index.
    std::int32_t setColorState(const CString& state);

    // Writers: each marks the set dirty only when something changed.
    void setColorName(const CString& name);
    void setSlotName(std::int32_t index, const CString& name);
    void setLayerSlotName(std::int32_t index, const CString& name);
    void setRawColor(std::int32_t index, CColor* color);
    void setDisabledNames(const CString& name);
    void setGradientPhase(double phase);
    void setPalette(CDynamicPalette* newPalette);
    void markDirty() { dirty = true; }

    CString colorName;
    CPoolArray<CColor*> slotColors;
    std::int32_t slotColorCount = 0;
    CStringList slotNames;
    CStringList layerSlotNames;
    CStringList stateNames;
    std::int32_t stateIndex = 0;
    CColor* disabledColor = nullptr;
    CString disabledName;
    CColor* disabledTextColor = nullptr;
    CString disabledTextName;
    CDynamicPalette* palette = nullptr;
    double gradientPhase = 0.0;
    double resolveTime = 0.0;
    bool dirty = true;
    CPoolArray<CColor*> rawColors;
    std::int32_t rawColorCount = 0;
    CPoolArray<CColor*> layerSlotColors;
    std::int32_t layerSlotColorCount = 0;
    CViewColorSet* rootColors = nullptr;
    CString ownerName;

private:
    CColor* fallback() const;
    CString fullName(const CString& name, const CString& state) const;
};

}  // namespace qor
