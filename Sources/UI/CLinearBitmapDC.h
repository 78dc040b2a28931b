#pragma once
// A linear bitmap whose pixels go to the screen: a tile of the sector map or
// the window's presentation area. It knows where it sits in the window
// (origin, presented area), the display scale and the window's pixel step,
// and presents dirty rectangles snapped to that step into a platform
// surface, which copies them 1:1 (surfaces are device pixels, y down). Made
// and owned by the sector map; resized, presented and released on the UI
// thread after the render threads finished drawing.
#include <cstdint>

#include "UI/CLinearBitmap.h"

namespace qor {

namespace platform {
class Surface;
}

class CLinearBitmapDC : public CLinearBitmap {
public:
    // Zeroed pixels of the new size (a bitmap the platform shows never
    // starts with stale memory); the same size keeps the pixels.
    [[nodiscard]] CError* resize(std::int32_t newWidth, std::int32_t newHeight, bool clear = true) override;
    // Back to the empty state, pixels freed.
    void release();

    // Presents the part of `rect` (window pixels) inside the presented area:
    // snapped outward to the pixel step, copied to the same place of the
    // surface, with the matching rectangle in view points (y from the top).
    // Nothing without a surface, without pixels, or when nothing is left.
    void presentRect(platform::Surface* surface, const CRect& rect);

    double scale = 1.0;  // window pixels per view point
    std::int32_t pixelStep = 1;
    std::int32_t originX = 0;  // window position of the top-left pixel
    std::int32_t originY = 0;
    std::int32_t presentWidth = 0;
    std::int32_t presentHeight = 0;
};

}  // namespace qor
