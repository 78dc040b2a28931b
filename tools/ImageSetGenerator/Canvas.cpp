/*
 * Draws a layer once into a pixel buffer, optionally blurs it, and then cuts image layers out of
 * it. The constructor does all the drawing, so the buffer is final before a cut, and cuts only
 * read it. Sizes come in as base pixels and are rounded to layer pixels; the margin surrounds the
 * logical rectangle on all four sides. A cut trims its part to the visible pixels, converts them
 * to the layer's depth and records how the trimmed block sits in the logical size.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Other/CImageLayer.h"

namespace qor::imagegen {

namespace {

// Rounds to the nearest whole layer pixel: 1.25 base pixels become 2.5 and then 3.
std::int32_t devicePixels(double basePixels) { return static_cast<std::int32_t>(std::lround(basePixels * kDensity)); }

// Cairo keeps colours premultiplied; layers keep them straight.
std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
    if (alpha == 0) return 0;
    // Half the alpha is added to round to nearest: channel 64 at alpha 128 gives (16320 + 64) /
    // 128 = 128. The cap covers a channel larger than its alpha.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

Canvas::Canvas(const LayerSpec& spec, double width, double height, double margin)
    : mSpec(spec), mWidth(width), mHeight(height), mMargin(devicePixels(margin)) {
    // The margin is counted on both sides: width 10 with margin 2 gives 20 + 2 * 4 = 28 pixels per
    // row.
    mStride = devicePixels(width) + 2 * mMargin;
    mRows = devicePixels(height) + 2 * mMargin;
    mPixels.assign(static_cast<std::size_t>(mStride) * mRows, 0);
    // Cairo draws straight into mPixels, which must not be resized while the surface exists. The
    // format is one native 32-bit word per pixel, so the shifts used later hold on any byte order.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(mPixels.data()), CAIRO_FORMAT_ARGB32, mStride, mRows, mStride * 4);
    cairo_t* cr = cairo_create(surface);
    // The move comes before the scale because mMargin is already in layer pixels. Drawing code
    // then works in base pixels from the logical corner.
    cairo_translate(cr, mMargin, mMargin);
    cairo_scale(cr, kDensity, kDensity);
    if (spec.draw) spec.draw(cr);
    // A cairo context keeps its first error, so one check after drawing is enough, but it must be
    // read before the context is destroyed.
    const bool failed = cairo_status(cr) != CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    // Finishes pending drawing so that the buffer can be read directly.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    if (failed) throw std::runtime_error("cairo failed to draw a layer");
    // The three passes spread colour up to three radii: a blur of 2 is radius 4 and reaches 12
    // layer pixels, or 6 base pixels. What goes beyond the margin is lost.
    if (spec.blur > 0) blurPixels(devicePixels(spec.blur));
}

void Canvas::blurPixels(std::int32_t radius) {
    // Three box passes per axis approach a Gaussian; integer sums keep the
    // output the same on every machine.
    std::vector<std::uint32_t> line(static_cast<std::size_t>(std::max(mStride, mRows)));
    const std::int32_t window = 2 * radius + 1;
    // Blurs `lines` lines of `count` pixels. `step` leads to the next pixel in a line and
    // `lineStep` to the next line, so the same code serves rows and columns.
    auto pass = [&](std::int32_t count, std::int32_t lines, std::int32_t step, std::int32_t lineStep) {
        for (std::int32_t l = 0; l < lines; ++l) {
            std::uint32_t* base = mPixels.data() + static_cast<std::size_t>(l) * lineStep;
            // Each channel is averaged separately while still premultiplied, so transparent pixels
            // do not darken the colours next to them.
            for (std::int32_t shift = 0; shift < 32; shift += 8) {
                auto at = [&](std::int32_t i) -> std::uint32_t {
                    // Pixels outside the line count as transparent, so a shape fades out at the
                    // border.
                    return i < 0 || i >= count ? 0 : (base[static_cast<std::size_t>(i) * step] >> shift) & 0xFF;
                };
                std::uint32_t sum = 0;
                for (std::int32_t i = -radius; i <= radius; ++i) sum += at(i);
                for (std::int32_t i = 0; i < count; ++i) {
                    // Rounded to nearest. With radius 1 a lone 255 becomes (255 + 1) / 3 = 85 on
                    // itself and both neighbours. Results wait in `line` because the sliding sum
                    // still needs the old values.
                    line[i] = (sum + window / 2) / window;
                    // Moves the window one pixel on. Adding before subtracting keeps the running
                    // sum exact at a constant cost per pixel, whatever the radius.
                    sum += at(i + radius + 1);
                    sum -= at(i - radius);
                }
                for (std::int32_t i = 0; i < count; ++i) {
                    std::uint32_t& p = base[static_cast<std::size_t>(i) * step];
                    p = (p & ~(0xFFu << shift)) | (line[i] << shift);
                }
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(mStride, mRows, 1, mStride);
        pass(mRows, mStride, mStride, 1);
    }
}

// Finds the smallest box of visible pixels in the part, then copies it. The new layer belongs to
// the caller.
CImageLayer* Canvas::cut(double x, double y, double w, double h) const {
    const std::int32_t originX = devicePixels(x) + mMargin;
    const std::int32_t originY = devicePixels(y) + mMargin;
    const std::int32_t logicalW = devicePixels(w);
    const std::int32_t logicalH = devicePixels(h);
    // Parts at an edge of the logical rectangle take the margin beyond it.
    const std::int32_t x0 = devicePixels(x) == 0 ? 0 : originX;
    const std::int32_t y0 = devicePixels(y) == 0 ? 0 : originY;
    // Edges are compared after rounding, so small floating-point differences in x + w do not lose
    // the margin.
    const std::int32_t x1 = devicePixels(x + w) == devicePixels(mWidth) ? mStride : originX + logicalW;
    const std::int32_t y1 = devicePixels(y + h) == devicePixels(mHeight) ? mRows : originY + logicalH;

    // The box starts inside out, so the first visible pixel sets all four sides and an untouched
    // box is recognised by right <= left.
    std::int32_t left = x1, right = x0, top = y1, bottom = y0;
    for (std::int32_t row = y0; row < y1; ++row) {
        for (std::int32_t col = x0; col < x1; ++col) {
            if ((mPixels[static_cast<std::size_t>(row) * mStride + col] >> 24) == 0) continue;
            left = std::min(left, col);
            right = std::max(right, col + 1);
            top = std::min(top, row);
            bottom = std::max(bottom, row + 1);
        }
    }
    if (right <= left) {
        // Nothing drawn: an empty block that keeps the logical size.
        left = right = originX;
        top = bottom = originY;
    }
    const std::int32_t blockW = right - left;
    const std::int32_t blockH = bottom - top;
    const std::int32_t depth = mSpec.depth;

    std::vector<std::uint8_t> raw(static_cast<std::size_t>(blockW) * blockH * depth);
    std::uint64_t shadeSum = 0, coverSum = 0;
    for (std::int32_t row = 0; row < blockH; ++row) {
        for (std::int32_t col = 0; col < blockW; ++col) {
            const std::uint32_t p = mPixels[static_cast<std::size_t>(top + row) * mStride + left + col];
            const std::uint32_t a = p >> 24;
            std::uint8_t* out = &raw[(static_cast<std::size_t>(row) * blockW + col) * depth];
            if (depth == 1) {
                out[0] = static_cast<std::uint8_t>(a);
            } else if (depth == 2) {
                // The shade is drawn as grey; green carries it.
                out[0] = unpremultiply((p >> 8) & 0xFF, a);
                out[1] = static_cast<std::uint8_t>(a);
                // Shades are weighted by alpha so that faint edge pixels count less. 64-bit sums
                // leave room for large layers.
                shadeSum += std::uint64_t{out[0]} * a;
                coverSum += a;
            } else {
                // Colours are stored as blue, green, red, alpha.
                out[0] = unpremultiply(p & 0xFF, a);
                out[1] = unpremultiply((p >> 8) & 0xFF, a);
                out[2] = unpremultiply((p >> 16) & 0xFF, a);
                out[3] = static_cast<std::uint8_t>(a);
            }
        }
    }
    std::int32_t representative = mSpec.representative;
    if (representative < 0) {
        // Shade 200 at alpha 255 and shade 100 at alpha 85 give (59500 + 170) / 340 = 175. Other
        // depths, and layers with no coverage, use 255.
        representative = depth == 2 && coverSum ? static_cast<std::int32_t>((shadeSum + coverSum / 2) / coverSum) : 255;
    }

    auto* layer = new CImageLayer();
    if (!layer) throw std::runtime_error("out of memory");
    // Offsets are relative to the part's logical corner and turn negative where the block reaches
    // into the margin. Block plus extra gives the logical size: a 24 pixel block in a logical
    // width of 20 has an extra of -4.
    layer->initFromPixels(mSpec.colorSlot, kDensity, blockW, blockH, left - originX, top - originY,
                          logicalW - blockW, logicalH - blockH, 0, 0.0, depth, representative, raw.data(),
                          depth * 8);
    layer->pixels.assign(raw.data(), static_cast<std::int32_t>(raw.size()));
    return layer;
}

}  // namespace qor::imagegen
