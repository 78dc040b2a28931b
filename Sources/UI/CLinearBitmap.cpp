#include "UI/CLinearBitmap.h"

#include <algorithm>
#include <cstring>

#include "Other/CColor.h"
#include "Other/ColorConversion.h"
#include "UI/CLayerBlit.h"
#include "UI/PixelBlend.h"

namespace qor {

std::int32_t alphaFromOpacity(double opacity) { return roundHalfAway(opacity * pixel::kAlphaOne); }

CLinearBitmap::~CLinearBitmap() { freePixels(); }

void CLinearBitmap::freePixels() {
    if (pixels) CQorMemAllocator::free(pixels);
    pixels = nullptr;
    width = height = stride = 0;
}

CError* CLinearBitmap::resize(std::int32_t newWidth, std::int32_t newHeight, bool clear) {
    if (newWidth == width && newHeight == height) return nullptr;
    freePixels();
    if (newWidth <= 0 || newHeight <= 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(newWidth) * 4 * static_cast<std::size_t>(newHeight);
    pixels = static_cast<std::uint8_t*>(CQorMemAllocator::alloc(bytes));
    if (!pixels) return nullptr;
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    if (clear) std::memset(pixels, 0, bytes);
    return nullptr;
}

void CLinearBitmap::fillRect(const CRect& rect, const CColor& color, std::int32_t k, double opacityValue) {
    const std::int32_t a = roundHalfAway(opacityValue * pixel::kAlphaOne * color.opacity);
    if (a < pixel::kMinAlpha) return;
    const std::uint32_t word =
        static_cast<std::uint32_t>(k) <= 255 && color.ramp ? color.entry(k) | 0xFF000000u : 0xFFFFFFFFu;
    if (rect.w < 1 || rect.h < 1) return;
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        std::uint8_t* dst = row(y) + rect.x * 4;
        if (a >= pixel::kPlainAlpha) {
            pixel::fillWords(dst, rect.w, word);
        } else {
            pixel::blendRoundedColor(dst, rect.w, word, a);
        }
    }
}

void CLinearBitmap::xorRect(const CRect& rect, std::uint8_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (rect.w < 1 || rect.h < 1) return;
    const std::uint32_t pattern = r | g << 8 | b << 16 | static_cast<std::uint32_t>(x) << 24;
    const __m128i pattern4 = _mm_set1_epi32(static_cast<int>(pattern));
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        std::uint8_t* dst = row(y) + rect.x * 4;
        std::int32_t i = 0;
        for (; i + 4 <= rect.w; i += 4) {
            auto* p = reinterpret_cast<__m128i*>(dst + i * 4);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), pattern4));
        }
        for (; i < rect.w; ++i) pixel::store(dst + i * 4, pixel::load(dst + i * 4) ^ pattern);
    }
}

void CLinearBitmap::drawHLine(std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t alpha) {
    if (x1 < x0) return;
    const std::uint32_t word = r | g << 8 | b << 16 | 0xFF000000u;
    std::uint8_t* dst = row(y) + x0 * 4;
    if (alpha >= pixel::kPlainAlpha) {
        pixel::fillWords(dst, x1 - x0 + 1, word);
    } else {
        pixel::blendRoundedColor(dst, x1 - x0 + 1, word, std::max(alpha, 0));
    }
}

void CLinearBitmap::drawVLine(std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t alpha) {
    if (y1 < y0) return;
    const std::uint32_t word = r | g << 8 | b << 16 | 0xFF000000u;
    const std::int32_t w = std::max(alpha, 0);
    for (std::int32_t y = y0; y <= y1; ++y) {
        std::uint8_t* dst = row(y) + x * 4;
        pixel::store(dst, alpha >= pixel::kPlainAlpha ? word : pixel::roundedPixel(pixel::load(dst), word, w));
    }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) {
    if (source.width != width || source.height != height) {
        // Sizing cannot fail here; a bitmap left without pixels takes no copy.
        CError* ignored = resize(source.width, source.height, false);
        (void)ignored;
    }
    if (!pixels || !source.pixels) return;
    if (stride == source.stride) {
        std::memcpy(pixels, source.pixels, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(row(y), source.row(y), static_cast<std::size_t>(width) * 4);
    }
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CRect& rect) {
    if (source.width != width || source.height != height) {
        CError* ignored = resize(source.width, source.height, false);  // as in copyFrom
        (void)ignored;
    }
    if (!pixels || !source.pixels || rect.w < 1 || rect.h < 1) return;
    if (stride == source.stride && rect.x == 0 && rect.w == width && rect.y == 0 && rect.h == height) {
        std::memcpy(pixels, source.pixels, static_cast<std::size_t>(stride) * static_cast<std::size_t>(rect.h));
        return;
    }
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        std::memcpy(row(y) + rect.x * 4, source.row(y) + rect.x * 4, static_cast<std::size_t>(rect.w) * 4);
    }
}

void CLinearBitmap::copyRectAt(const CLinearBitmap& source, std::int32_t px, std::int32_t py, const CRect& rect) {
    // 64-bit, so no position or size can overflow on the way.
    std::int64_t sx = rect.x;
    std::int64_t sy = rect.y;
    std::int64_t dx = std::int64_t{px} + rect.x;
    std::int64_t dy = std::int64_t{py} + rect.y;
    std::int64_t w = rect.w;
    std::int64_t h = rect.h;
    // Source first: the parts outside it move the destination along.
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, source.width - sx);
    h = std::min(h, source.height - sy);
    if (dx < 0) {
        sx -= dx;
        w += dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        h += dy;
        dy = 0;
    }
    w = std::min(w, width - dx);
    h = std::min(h, height - dy);
    if (w <= 0 || h <= 0 || !pixels || !source.pixels) return;
    for (std::int64_t y = 0; y < h; ++y) {
        std::memcpy(row(static_cast<std::int32_t>(dy + y)) + dx * 4, source.row(static_cast<std::int32_t>(sy + y)) + sx * 4,
                    static_cast<std::size_t>(w) * 4);
    }
}

void CLinearBitmap::blendRectFrom(const CLinearBitmap& source, const CRect& rect, double opacityValue) {
    if (rect.w < 1 || source.width != width || source.height != height) return;
    const std::int32_t a = alphaFromOpacity(opacityValue);
    if (a < pixel::kMinAlpha) return;
    if (a >= pixel::kPlainAlpha) {
        copyRectFrom(source, rect);
        return;
    }
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        pixel::blendRoundedSpan(row(y) + rect.x * 4, source.row(y) + rect.x * 4, rect.w, a);
    }
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, double opacityValue) {
    if (source.width != width || source.height != height || width < 1) return;
    const std::int32_t a = alphaFromOpacity(opacityValue);
    if (a < pixel::kMinAlpha) return;
    if (a >= pixel::kPlainAlpha) {
        copyFrom(source);
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) pixel::blendRoundedSpan(row(y), source.row(y), width, a);
}

void CLinearBitmap::brighten() {
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const __m128i limit = _mm_set1_epi8(static_cast<char>(239));
    const __m128i step = _mm_set1_epi8(16);
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i v = _mm_loadu_si128(p);
        const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
        _mm_storeu_si128(p, _mm_add_epi8(v, _mm_and_si128(below, step)));
    }
    for (; i < bytes; ++i) {
        if (pixels[i] < 240) pixels[i] = static_cast<std::uint8_t>(pixels[i] + 16);
    }
}

void CLinearBitmap::blitLayer(const CLayerBlit& blit, std::int32_t x, std::int32_t y, const CRect& clip) {
    blit.drawInto(*this, x, y, clip);
}

}  // namespace qor
