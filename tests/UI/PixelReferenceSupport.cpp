#include "UI/PixelReferenceSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Other/CColor.h"
#include "Other/CImageLayerData.h"
#include "UI/CLayerBlit.h"
#include "UI/CLinearBitmap.h"

namespace qor::test {

namespace {

std::int64_t roundAway(double x) { return x >= 0 ? static_cast<std::int64_t>(std::floor(x + 0.5)) : -static_cast<std::int64_t>(std::floor(0.5 - x)); }

std::int64_t floorShift(std::int64_t v, int k) {
    const std::int64_t d = std::int64_t{1} << k;
    return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// One decoded pixel of a pixel stream.
struct CDecoded {
    std::int32_t kind = 0;
    const std::uint8_t* data = nullptr;  // its own bytes (for a solid run, the run's value)
};

}  // namespace

std::uint8_t referenceRounded(std::uint8_t d, std::uint8_t s, std::int64_t w) {
    const std::int64_t step = floorShift((std::int64_t{s} - d) * w + 16384, 15);
    const std::int64_t v = d + step;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::uint8_t referenceTruncated(std::uint8_t d, std::uint8_t s, std::int64_t w, int k) {
    return static_cast<std::uint8_t>(d + floorShift((std::int64_t{s} - d) * w, k));
}

void referenceFillRect(CLinearBitmap& bitmap, const CRect& rect, const CColor& color, std::int32_t k, double opacity) {
    const std::int64_t a = roundAway(opacity * 32768.0 * color.opacity);
    if (a < 129 || rect.w < 1 || rect.h < 1) return;
    std::uint8_t c[4] = {255, 255, 255, 255};
    if (k >= 0 && k <= 255 && color.ramp) {
        for (int i = 0; i < 3; ++i) c[i] = color.ramp[k * 4 + i];
    }
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        for (std::int32_t x = rect.x; x < rect.x + rect.w; ++x) {
            std::uint8_t* p = bitmap.pixels + y * bitmap.stride + x * 4;
            for (int i = 0; i < 4; ++i) p[i] = a >= 32640 ? c[i] : referenceRounded(p[i], c[i], a);
        }
    }
}

void referenceBlendRectFrom(CLinearBitmap& bitmap, const CLinearBitmap& source, const CRect& rect, double opacity) {
    if (rect.w < 1 || source.width != bitmap.width || source.height != bitmap.height) return;
    const std::int64_t a = roundAway(opacity * 32768.0);
    if (a < 129) return;
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        for (std::int32_t x = rect.x; x < rect.x + rect.w; ++x) {
            std::uint8_t* p = bitmap.pixels + y * bitmap.stride + x * 4;
            const std::uint8_t* s = source.pixels + y * source.stride + x * 4;
            for (int i = 0; i < 4; ++i) p[i] = a >= 32640 ? s[i] : referenceRounded(p[i], s[i], a);
        }
    }
}

void referenceBlitLayer(CLinearBitmap& bitmap, const CLayerBlit& blit, std::int32_t x, std::int32_t y,
                        const CRect& clip) {
    if (blit.alpha < 1) return;
    const std::int32_t depth = blit.depth == 1 || blit.depth == 2 ? blit.depth : 4;
    const std::int32_t e = depth == 4 ? 4 : depth - 1;
    const std::uint8_t* stream = blit.layer->pixelData();
    const std::int64_t a = blit.alpha;
    const std::int32_t left = x + blit.xOffset;
    const std::int32_t top = y + blit.yOffset;
    std::vector<CDecoded> row(static_cast<std::size_t>(blit.width));
    for (std::int32_t ly = 0; ly < blit.height; ++ly) {
        const std::int32_t by = top + ly;
        if (by < clip.y || by >= clip.y + clip.h) continue;
        std::int32_t offset;
        std::memcpy(&offset, stream + 2 + 4 * ly, 4);
        if (offset == 0) continue;
        // Decode the whole row first.
        const std::uint8_t* p = stream + offset;
        for (std::int32_t lx = 0; lx < blit.width;) {
            std::int32_t l = *p++;
            if (l & 4) l |= *p++ << 8;
            const std::int32_t n = l >> 3;
            const std::int32_t kind = l & 3;
            for (std::int32_t i = 0; i < n && lx < blit.width; ++i, ++lx) {
                row[static_cast<std::size_t>(lx)].kind = kind;
                row[static_cast<std::size_t>(lx)].data = kind == 1 ? p + i * depth : kind == 2 ? p + i * e : p;
            }
            p += kind == 1 ? n * depth : kind == 2 ? n * e : kind == 3 ? e : 0;
        }
        for (std::int32_t lx = 0; lx < blit.width; ++lx) {
            const std::int32_t bx = left + lx;
            if (bx < clip.x || bx >= clip.x + clip.w) continue;
            const CDecoded& px = row[static_cast<std::size_t>(lx)];
            if (px.kind == 0) continue;
            std::uint8_t* d = bitmap.pixels + by * bitmap.stride + bx * 4;
            // The colour T and whether the formula is rounded (all four bytes) or truncating.
            std::uint8_t t[4];
            bool rounded = false;
            bool plain = false;
            std::int64_t w = 0;
            int k = 15;
            if (depth == 1) {
                for (int i = 0; i < 4; ++i) t[i] = blit.ramp ? blit.ramp[255 * 4 + i] : 255;
                if (px.kind == 1) {
                    w = blit.blend ? a * px.data[0] : px.data[0];
                    k = blit.blend ? 23 : 8;
                } else {
                    plain = !blit.blend;
                    w = a;
                }
            } else if (depth == 2) {
                const std::uint8_t index = px.data[0];
                for (int i = 0; i < 4; ++i) t[i] = blit.ramp ? blit.ramp[index * 4 + i] : 255;
                if (px.kind == 1) {
                    rounded = blit.blend;
                    w = blit.blend ? (a >> 8) * px.data[1] : px.data[1];
                    k = 8;
                } else if (px.kind == 2) {
                    rounded = true;
                    plain = !blit.blend;
                    w = a;
                } else {
                    plain = !blit.blend;
                    w = a;
                }
            } else {
                for (int i = 0; i < 4; ++i) t[i] = px.data[i];
                rounded = true;
                if (px.kind == 1) {
                    w = blit.blend ? (a >> 8) * px.data[3] : px.data[3] * 128;
                } else {
                    plain = !blit.blend;
                    w = a;
                    if (px.kind == 3) t[3] = plain ? 255 : t[3];
                }
            }
            for (int i = 0; i < 4; ++i) {
                if (plain) {
                    d[i] = t[i];
                } else if (rounded) {
                    d[i] = referenceRounded(d[i], t[i], w);
                } else if (i < 3) {
                    d[i] = referenceTruncated(d[i], t[i], w, k);
                }
            }
        }
    }
}

}  // namespace qor::test
