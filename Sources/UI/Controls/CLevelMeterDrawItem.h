#pragma once
// One entry of a level meter's frame: a run of lamps clipped out of a lamp
// strip, a peak marker drawn from a lamp mask, or a plain fill (threshold
// line). Built by prepare on the UI thread, read by render on the render
// threads; the meter keeps them in a reused list.
#include <cstdint>

#include "UI/CViewRect.h"

namespace qor {

class CColor;
class CImageLayer;
struct CLayerBlit;

struct CLevelMeterDrawItem {
    double opacity = 1.0;         // brightness (x 0.25 disabled); the blit adds the view's draw opacity
    CViewRect rect;               // the item's sub-area, relative to the view
    std::int32_t x = 0;           // window pixels at which the layer is drawn
    std::int32_t y = 0;
    CImageLayer* layer = nullptr;  // a strip or mask of the meter; null: a fill
    const CColor* color = nullptr;
    CLayerBlit* blit = nullptr;  // prepared for this frame, from the window's pool
    bool usesSubArea = false;    // false: clipped to the whole view (sub-area 1)
};

}  // namespace qor
