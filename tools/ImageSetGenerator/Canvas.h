#pragma once
// Draws one layer with cairo at the sets' density and turns the pixels into
// an image layer: depth 2 keeps the grey level as the ramp index and the
// coverage as alpha (so palette colours tint it), depth 1 keeps coverage
// only, depth 4 keeps the colours. Blocks are cropped to their visible
// pixels; offsets and extra size keep the logical size. One thread.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace qor {
class CImageLayer;
}

namespace qor::imagegen {

// Layer pixels per base pixel.
inline constexpr double kDensity = 2.0;

using DrawFn = std::function<void(cairo_t*)>;

struct LayerSpec {
    std::int32_t depth = 2;
    std::int32_t colorSlot = 0;
    DrawFn draw;
    // Ramp entry standing for the layer; negative: the coverage-weighted
    // mean shade.
    std::int32_t representative = -1;
    // Box-blur radius in base pixels, applied to the drawn pixels (shadows).
    double blur = 0;
};

// A layer drawn over a logical rectangle w × h (base pixels) with `margin`
// base pixels of room around it for what spills over (shadows, glows).
class Canvas {
public:
    Canvas(const LayerSpec& spec, double width, double height, double margin = 0);
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The part (x, y, w, h in base pixels of the logical rectangle) as a
    // layer whose logical size is w × h; pixels of the margin that lie
    // outside the logical rectangle are kept only for the parts at its edges.
    CImageLayer* cut(double x, double y, double w, double h) const;
    CImageLayer* whole() const { return cut(0, 0, mWidth, mHeight); }

private:
    void blurPixels(std::int32_t radius);

    LayerSpec mSpec;
    double mWidth, mHeight;
    std::int32_t mMargin;  // layer pixels
    std::int32_t mStride;  // pixels per row
    std::int32_t mRows;
    std::vector<std::uint32_t> mPixels;  // premultiplied ARGB, cairo's order
};

}  // namespace qor::imagegen
