#pragma once
// An image layer bound to a colour ramp and an opacity, ready to be drawn:
// prepare() decides once whether the blit blends, and drawing decodes the
// layer's run-length stream row by row, skipping clipped runs whole and
// handing each visible run to one of twelve kernels (depth × run kind ×
// blend) chosen once per blit. The window keeps a pool of these records
// and fills them on the UI thread; a prepared record is only read, so
// render threads may draw it into their own tiles at the same time.
#include <cstdint>

#include "UI/CRect.h"

namespace qor {

class CColor;
class CImageLayerData;
class CLinearBitmap;

struct CLayerBlit {
    // Below this opacity a blit draws nothing.
    static constexpr double kMinOpacity = 0.005;

    // Binds the layer (which must hold a pixel stream) to the colour's ramp
    // at opacity × the colour's opacity (unless `ignoreColorOpacity`).
    // Nothing is drawn below opacity 0.005, for an empty layer or for a layer
    // of raw pixels.
    void prepare(const CImageLayerData& layerData, const CColor& color, bool ignoreColorOpacity, double opacity);

    // The work of CLinearBitmap::blitLayer: no lock, no allocation.
    void drawInto(CLinearBitmap& target, std::int32_t x, std::int32_t y, const CRect& clip) const;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    CLayerBlit* next = nullptr;  // the window's lists of free and used records
    // 256 R, G, B, X entries; a colour without a ramp draws white.
    const std::uint8_t* ramp = nullptr;
    const CImageLayerData* layer = nullptr;
    std::int32_t depth = 1;
    std::int32_t alpha = 0;  // 1/32768 units; 0 draws nothing
    // Kept while the layer waits for its copy at the window's scale.
    double pendingOpacity = 0;
    const CColor* pendingColor = nullptr;
    bool pendingIgnoreColorOpacity = false;
    bool blend = false;  // alpha below 32640
};

}  // namespace qor
