#pragma once
// The prepared layers of one image of a view, bottom layer first, with the
// image's size in window pixels. Filled by the view's prepare step on the
// UI thread; read by its render step on the render threads. Owned by the
// control that draws the image; the records belong to the window's pool.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

struct CLayerBlit;

struct CLayerBlitList {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CPoolList<CLayerBlit*> layers;
};

}  // namespace qor
