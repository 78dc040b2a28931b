/*
 * Draws on the CPU into a buffer of four-byte pixels: fills, copies, blends, lines and curves.
 * Opacities become integer weights; the fills and whole-bitmap blends skip weights below
 * kMinAlpha, and from kPlainAlpha on pixels are stored instead of mixed. Curves go one of three
 * ways: through a coverage buffer for brushes, through clipped segments and an integer line walk
 * for thin lines, or through vertical spans when there is one point per pixel column. The fill and
 * line primitives do not clip, so their callers must pass coordinates inside the bitmap, while the
 * curve methods limit themselves to a clip rectangle.
 */
#include "UI/CLinearBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/ColorConversion.h"
#include "UI/CCoverageBuffer.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CLayerBlit.h"
#include "UI/PixelBlend.h"

namespace qor {

// The result is not limited: an opacity above 1 gives more than kAlphaOne and a negative one a
// negative weight, so callers compare it with the thresholds or clamp it.
std::int32_t alphaFromOpacity(double opacity) { return roundHalfAway(opacity * pixel::kAlphaOne); }

CLinearBitmap::~CLinearBitmap() {
    freePixels();
    delete coverage;
}

// The sizes go to zero together with the pointer, so loops over the rows of an emptied bitmap do
// nothing.
void CLinearBitmap::freePixels() {
    if (pixels) CQorMemAllocator::free(pixels);
    pixels = nullptr;
    width = height = stride = 0;
}

// An unchanged size returns at once and keeps the old pixels, even with `clear` set. A size of
// zero or less, or a failed allocation, leaves an empty bitmap and still returns null, so callers
// look at `pixels` to learn whether there is a buffer.
CError* CLinearBitmap::resize(std::int32_t newWidth, std::int32_t newHeight, bool clear) {
    if (newWidth == width && newHeight == height) return nullptr;
    freePixels();
    if (newWidth <= 0 || newHeight <= 0) return nullptr;
    // Widened before multiplying: 30000 by 20000 pixels take 2,400,000,000 bytes, more than a
    // signed 32-bit integer holds.
    const std::size_t bytes = static_cast<std::size_t>(newWidth) * 4 * static_cast<std::size_t>(newHeight);
    pixels = static_cast<std::uint8_t*>(CQorMemAllocator::alloc(bytes));
    if (!pixels) return nullptr;
    width = newWidth;
    height = newHeight;
    stride = newWidth * 4;
    if (clear) std::memset(pixels, 0, bytes);
    return nullptr;
}

// The rectangle is not clipped and must lie inside the bitmap. The colour's own opacity multiplies
// the one passed in, so 0.5 and 0.5 fill with a quarter of kAlphaOne.
void CLinearBitmap::fillRect(const CRect& rect, const CColor& color, std::int32_t k, double opacityValue) {
    const std::int32_t a = roundHalfAway(opacityValue * pixel::kAlphaOne * color.opacity);
    if (a < pixel::kMinAlpha) return;
    // The unsigned cast turns a negative k into a huge number, so one comparison rejects both ends
    // of the range and white is used instead.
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

// Applying the same pattern twice restores the pixels. The rectangle must lie inside the bitmap.
void CLinearBitmap::xorRect(const CRect& rect, std::uint8_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    if (rect.w < 1 || rect.h < 1) return;
    // Red lands in the lowest byte and x in the highest, the layout the other colour words here
    // use with 0xFF on top.
    const std::uint32_t pattern = r | g << 8 | b << 16 | static_cast<std::uint32_t>(x) << 24;
    const __m128i pattern4 = _mm_set1_epi32(static_cast<int>(pattern));
    for (std::int32_t y = rect.y; y < rect.y + rect.h; ++y) {
        std::uint8_t* dst = row(y) + rect.x * 4;
        std::int32_t i = 0;
        // Four pixels per step, then the rest singly: a width of 10 takes two wide steps and two
        // single ones.
        for (; i + 4 <= rect.w; i += 4) {
            auto* p = reinterpret_cast<__m128i*>(dst + i * 4);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), pattern4));
        }
        for (; i < rect.w; ++i) pixel::store(dst + i * 4, pixel::load(dst + i * 4) ^ pattern);
    }
}

// Both end columns are drawn, hence the + 1 in the lengths: x0 = 3 and x1 = 5 cover three pixels.
// Reversed ends draw nothing, and nothing is clipped.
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

// The vertical counterpart of drawHLine, with both end rows included. A negative alpha is treated
// as 0.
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
    // With equal strides the rows sit at the same offsets in both buffers, so one copy moves the
    // whole image; otherwise only the visible width of each row is copied.
    if (stride == source.stride) {
        std::memcpy(pixels, source.pixels, static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
        return;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(row(y), source.row(y), static_cast<std::size_t>(width) * 4);
    }
}

// The rectangle names the same position in both bitmaps and must lie inside them. A size mismatch
// first resizes this bitmap, which drops its earlier contents.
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

// Copies `rect` of the source to (px + rect.x, py + rect.y), clipped against both bitmaps and
// without resizing. For example, a source 10 wide with px = -3 and rect.x = 0, rect.w = 10 starts
// at dx = -3; the clip moves sx to 3 and w to 7, so source columns 3 to 9 land on columns 0 to 6.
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
    // Must follow the left and top cuts, because the room left in the source depends on the final
    // sx and sy. A rectangle wholly outside gives a size of zero or less, caught below.
    w = std::min(w, source.width - sx);
    h = std::min(h, source.height - sy);
    // Moving the source start right by as much as the width shrinks keeps the source limit just
    // applied intact.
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

// Unlike copyRectFrom this does not adapt the size: blending needs the pixels already here, so
// differing sizes draw nothing. The rectangle must lie inside both bitmaps.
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

// Adds 16 to each byte below 240 and leaves the others, so no byte wraps: 239 becomes 255 and 240
// stays 240. The fourth byte of a pixel is treated alike, and 0xFF stays 0xFF.
void CLinearBitmap::brighten() {
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const __m128i limit = _mm_set1_epi8(static_cast<char>(239));
    const __m128i step = _mm_set1_epi8(16);
    std::size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(pixels + i);
        const __m128i v = _mm_loadu_si128(p);
        // SSE2 has no unsigned byte comparison, so "at most 239" is tested as min(v, 239) == v,
        // which gives a mask of all ones for the bytes to raise.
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

namespace {

// Ramp entry k as a pixel word, white for k outside 0..255 or no ramp.
std::uint32_t curveWord(const CColor* color, std::int32_t k) {
    return color && color->ramp && static_cast<std::uint32_t>(k) <= 255 ? color->entry(k) | 0xFF000000u
                                                                         : 0xFFFFFFFFu;
}

// Rows of far-off or broken points are held where integer arithmetic on
// them stays defined.
std::int32_t curveRow(double y, std::int32_t yOffset) {
    // Adding 0.5 and truncating rounds positive values to the nearest row: 2.4 gives 2 and 2.6
    // gives 3. The limit of 1e9 keeps the difference of two rows within 2,000,000,000, which still
    // fits a 32-bit integer. A value that is not finite becomes a row far below.
    const double v = std::isfinite(y) ? std::clamp(y + 0.5, -1e9, 1e9) : 1e9;
    return yOffset + static_cast<std::int32_t>(std::trunc(v));
}

// The spans joining each column's row to its neighbours' (one point per
// pixel column), from point `first` on.
class CColumnSpans {
public:
    CColumnSpans(const double* points, std::int32_t count, std::int32_t yOffset)
        : mPoints(points), mCount(count), mYOffset(yOffset) {}

    // Span of point k: rows [start, start + length).
    void next(std::int32_t k, std::int32_t& start, std::int32_t& length) {
        std::int32_t K = curveRow(mPoints[2 * k + 1], mYOffset);
        // The last point has no right neighbour and uses its own row, which gives a flat step and
        // avoids reading past the points.
        const std::int32_t N = k + 1 < mCount ? curveRow(mPoints[2 * k + 3], mYOffset) : K;
        std::int32_t d, f, g;
        if (N == K) {
            d = 1;
            f = K;
            g = 1;
        } else if (K < N) {
            d = (N - K + 1) >> 1;
            f = K + d;
            g = N - K - d + 1;
        } else {
            d = (K - N + 1) >> 1;
            f = N;
            g = K - N - d + 1;
            // When the curve climbs, the column's own rows end at its point: for row 14 followed
            // by 10, K becomes 13, so rows 13 and 14 are drawn here and 10 to 12 are carried.
            K = K + 1 - d;
        }
        // The first column visited has no carry from the left, so a single row at its own start
        // stands in for one.
        if (mFirst) {
            mM = K;
            mL = 1;
            mFirst = false;
        }
        // The span returned is the smallest one holding both the carry and the column's own d
        // rows.
        start = std::min(K, mM);
        length = std::max(mM < K ? d + K - mM : d, mL + mM - start);
        mM = f;
        mL = g;
    }

private:
    const double* mPoints;
    std::int32_t mCount;
    std::int32_t mYOffset;
    bool mFirst = true;
    std::int32_t mM = 0;
    std::int32_t mL = 1;
};

}  // namespace

namespace {

// The points a column renderer visits: column c0 + k for point k, from the
// last point before the clip (its carry reaches the first visible column)
// for at most clip.w + 2 points. False when fewer than two remain.
bool columnRange(const CCurveDrawInfo& info, std::int32_t xOffset, const CRect& clip, std::int64_t& c0,
                 std::int64_t& first, std::int64_t& end) {
    if (info.pointCount < 2 || clip.w < 1 || clip.h < 1 || !std::isfinite(info.points[0])) return false;
    // Only the first point's x is read; the columns of the others follow from their index.
    c0 = static_cast<std::int64_t>(std::floor(std::clamp(info.points[0], -1e9, 1e9))) + xOffset;
    if (c0 >= std::int64_t{clip.x} + clip.w + 1) return false;
    // With c0 = 0, clip.x = 100 and clip.w = 50 this starts at point 99 and ends before 151, so
    // one extra column on each side supplies the joins at the clip edges.
    first = std::max<std::int64_t>(0, clip.x - 1 - c0);
    end = std::min<std::int64_t>(info.pointCount, first + clip.w + 2);
    return end - first >= 2;
}

}  // namespace

void CLinearBitmap::drawCurveNone(const CCurveDrawInfo& /*info*/, std::int32_t /*xOffset*/, std::int32_t /*yOffset*/,
                                  const CRect& /*clip*/) {}

void CLinearBitmap::blendCoverage(CCoverageBuffer& buffer, const CRect& clip, const CColor* color, std::int32_t k,
                                  double opacityValue) {
    const std::uint32_t word = curveWord(color, k);
    const double colorOpacity = color ? color->opacity : 1.0;
    // The weight runs from 0 to 128, so multiplied by a coverage byte it reaches at most 255 * 128
    // = 32640; half opacity gives 64, and full coverage then weighs 16320.
    const std::int32_t a = std::clamp(roundHalfAway(opacityValue * 128 * colorOpacity), 0, 128);
    if (a == 0) return;
    for (std::int32_t y = std::max(clip.y, 0); y < std::min(clip.y + clip.h, buffer.height); ++y) {
        const std::int32_t* bounds = buffer.rowBounds(y + CCoverageBuffer::kMargin);
        // A negative left bound marks a row to pass over. Bounds and rows are counted in the
        // buffer's own coordinates, which begin kMargin before the bitmap's, so the margin is
        // added or taken off at each crossing.
        if (bounds[0] < 0) continue;
        const std::uint8_t* cover = buffer.rowBytes(y + CCoverageBuffer::kMargin) + CCoverageBuffer::kMargin;
        const std::int32_t x0 = std::max(bounds[0] - CCoverageBuffer::kMargin, std::max(clip.x, 0));
        const std::int32_t x1 = std::min({bounds[1] - CCoverageBuffer::kMargin, clip.x + clip.w, buffer.width});
        std::uint8_t* dst = row(y);
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::int32_t c = cover[x];
            // Coverage of 1 or 2 out of 255 is dropped and leaves the pixel as it was.
            if (c < 3) continue;
            const std::int32_t w = a == 128 ? c * 128 : c * a;
            pixel::store(dst + 4 * x, pixel::roundedPixel(pixel::load(dst + 4 * x), word, w));
        }
    }
}

// The whole curve is gathered as coverage first and the colour applied afterwards, so a pixel is
// blended once however often the polyline passes over it.
void CLinearBitmap::drawCurveBrush(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                                   const CRect& clip) {
    if (!info.brush || info.pointCount < 2 || !pixels) return;
    // Created on first use, kept for later curves and freed by the destructor.
    if (!coverage) coverage = new CCoverageBuffer;
    if (!coverage->ensure(width, height)) return;
    drawBrushPolyline(*coverage, info.points, info.pointCount, *info.brush, xOffset, yOffset);
    blendCoverage(*coverage, clip, info.color, info.rampEntry, info.opacity);
}

void CLinearBitmap::drawCurveBrushColumns(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                                          const CRect& clip) {
    if (!info.brush || info.pointCount < 2 || !std::isfinite(info.points[0])) return;
    const std::int64_t n = info.brush->size;
    const std::int64_t c0 = static_cast<std::int64_t>(std::floor(std::clamp(info.points[0], -1e9, 1e9))) + xOffset;
    // Keeps the points within one brush size of the clip, assuming one point per column: with c0 =
    // 0, clip.x = 100, clip.w = 50 and a size of 8, points 92 to 157 remain. Clamping both ends
    // makes a curve wholly to one side come out as an empty range.
    const std::int64_t first = std::clamp<std::int64_t>(clip.x - n - c0, 0, info.pointCount);
    const std::int64_t end = std::clamp<std::int64_t>(clip.x + clip.w + n - c0, 0, info.pointCount);
    if (end - first < 2) return;
    // A shallow copy, so the caller's info keeps its full range while the part points into the
    // same array.
    CCurveDrawInfo part = info;
    part.points = info.points + 2 * first;
    part.pointCount = static_cast<std::int32_t>(end - first);
    drawCurveBrush(part, xOffset, yOffset, clip);
}

namespace {

// Bresenham from (x0, y0) toward (x1, y1): the start pixel, then one per
// step; the end pixel only when it lies on the first or last column (rows
// for a y-major line) of a bitmap of w × h.
template <class Plot>
void walkLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t w, std::int32_t h,
              Plot plot) {
    // The width and height serve only the test of the end pixel and clip nothing; both ends must
    // already lie inside the bitmap.
    const std::int32_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    const std::int32_t sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    const bool xMajor = ady < adx;
    const std::int32_t major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const bool endOnEdge = xMajor ? (x1 == 0 || x1 == w - 1) : (y1 == 0 || y1 == h - 1);
    std::int32_t x = x0, y = y0;
    // Doubling the terms keeps the error an integer. From (0, 0) to (4, 2) it starts at 0, and the
    // walk visits (1, 1), (2, 1) and (3, 2) before the end.
    std::int32_t error = 2 * minor - major;
    plot(x, y);
    for (std::int32_t i = 1; i <= major; ++i) {
        if (xMajor) {
            x += sx;
            if (error >= 0) y += sy;
        } else {
            y += sy;
            if (error >= 0) x += sx;
        }
        error += 2 * minor - (error >= 0 ? 2 * major : 0);
        // In a polyline the next segment starts on this end pixel, so leaving it out keeps a
        // blended line from mixing the shared pixel twice.
        if (i < major || endOnEdge) plot(x, y);
    }
}

}  // namespace

void CLinearBitmap::drawLineStore(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                                  std::uint8_t g, std::uint8_t b) {
    const std::uint32_t word = r | g << 8 | b << 16 | 0xFF000000u;
    walkLine(x0, y0, x1, y1, width, height, [&](std::int32_t x, std::int32_t y) { pixel::store(row(y) + 4 * x, word); });
}

void CLinearBitmap::drawLineBlend(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                                  std::uint8_t g, std::uint8_t b, std::int32_t alpha) {
    const std::uint32_t word = r | g << 8 | b << 16 | 0xFF000000u;
    walkLine(x0, y0, x1, y1, width, height, [&](std::int32_t x, std::int32_t y) {
        std::uint8_t* p = row(y) + 4 * x;
        pixel::store(p, pixel::truncatedPixel(pixel::load(p), word, alpha, 15));
    });
}

void CLinearBitmap::drawCurveThin(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                                  const CRect& clip) {
    if (info.pointCount < 2 || clip.w < 1 || clip.h < 1 || !pixels) return;
    // The small inset keeps clipped ends inside after rounding down: with clip.x = 0 and clip.w =
    // 100 the largest x is 99.99999, which gives column 99, where 100 would fall outside.
    const double xmin = clip.x + 0.00001, xmax = clip.x + clip.w - 0.00001;
    const double ymin = clip.y + 0.00001, ymax = clip.y + clip.h - 0.00001;
    const std::int32_t a = alphaFromOpacity(info.opacity);
    const std::uint32_t word = curveWord(info.color, info.rampEntry);
    const auto r = static_cast<std::uint8_t>(word), g = static_cast<std::uint8_t>(word >> 8),
               b = static_cast<std::uint8_t>(word >> 16);
    bool lastAccepted = false;
    std::int32_t endX = 0, endY = 0;
    for (std::int32_t i = 0; i + 1 < info.pointCount; ++i) {
        double x0 = info.points[2 * i] + xOffset, y0 = info.points[2 * i + 1] + yOffset;
        double x1 = info.points[2 * i + 2] + xOffset, y1 = info.points[2 * i + 3] + yOffset;
        lastAccepted = false;
        // A point that is not finite breaks the line: both segments touching it are skipped and
        // drawing resumes after them.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
        if (clipSegment(xmin, ymin, xmax, ymax, x0, y0, x1, y1)) continue;
        const auto ix0 = static_cast<std::int32_t>(std::floor(x0)), iy0 = static_cast<std::int32_t>(std::floor(y0));
        endX = static_cast<std::int32_t>(std::floor(x1));
        endY = static_cast<std::int32_t>(std::floor(y1));
        if (a >= pixel::kPlainAlpha) {
            drawLineStore(ix0, iy0, endX, endY, r, g, b);
        } else {
            drawLineBlend(ix0, iy0, endX, endY, r, g, b, a);
        }
        lastAccepted = true;
    }
    // No segment follows the last one to draw its end pixel, so it is drawn here, but only if that
    // last segment was visible.
    if (lastAccepted) {
        std::uint8_t* p = row(endY) + 4 * endX;
        if (a >= pixel::kPlainAlpha) {
            // Only the three colour bytes are stored; the fourth keeps its value.
            p[0] = r;
            p[1] = g;
            p[2] = b;
        } else {
            pixel::store(p, pixel::truncatedPixel(pixel::load(p), word, a, 15));
        }
    }
}

void CLinearBitmap::drawCurveColumns(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                                     const CRect& clip) {
    if (!pixels) return;
    std::int64_t c0, first, end;
    if (!columnRange(info, xOffset, clip, c0, first, end)) return;
    const std::int64_t clipEnd = std::int64_t{clip.x} + clip.w;
    const std::int32_t a = alphaFromOpacity(info.opacity);
    const std::uint32_t word = curveWord(info.color, info.rampEntry);
    // Passing `end` as the count makes the last visited point look like the end of the curve. When
    // more points follow, its column is already past the clip, so the shortened join is not seen.
    CColumnSpans spans(info.points, static_cast<std::int32_t>(end), yOffset);
    for (std::int64_t k = first; k < end; ++k) {
        std::int32_t start, length;
        // Called before the column tests, because even a column left of the clip has to hand its
        // carry on.
        spans.next(static_cast<std::int32_t>(k), start, length);
        const std::int64_t column = c0 + k;
        if (column >= clipEnd) break;
        if (column < clip.x) continue;
        const std::int32_t y0 = std::max(start, clip.y);
        const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{start} + length, clip.y + clip.h));
        for (std::int32_t y = y0; y < y1; ++y) {
            std::uint8_t* p = row(y) + 4 * column;
            pixel::store(p, a >= pixel::kPlainAlpha ? word : pixel::roundedPixel(pixel::load(p), word, a));
        }
    }
}

// Works out one colour or weight per clip row first, then handles each column in two steps: an
// optional soft edge along the curve, and the area between the curve and a second curve, the split
// row or the clip bottom.
void CLinearBitmap::fillCurveGradient(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                                      const CRect& clip) {
    if (!pixels || (info.hasLowerCurve && !info.lowerPoints)) return;
    std::int64_t c0, first, end;
    if (!columnRange(info, xOffset, clip, c0, first, end)) return;
    const std::int64_t clipEnd = std::int64_t{clip.x} + clip.w;

    const std::uint32_t word = curveWord(info.color, info.rampEntry);
    const double channel[3] = {double(word & 255), double((word >> 8) & 255), double((word >> 16) & 255)};
    // A gradient of no height has no slope.
    const double h = info.gradientHeight > 0 && std::isfinite(info.gradientHeight) ? info.gradientHeight : 0;
    const double s = info.peakPosition;
    // The value falls from peakValue at the split row to edgeValue at the gradient's ends. With a
    // height of 100, s = 0.25, peak 1 and edge 0, it loses 0.04 per row upward and about 0.0133
    // downward. The tests on s avoid dividing by zero when the peak sits at an end.
    const double slopeUp = s > 0 && h > 0 ? (info.peakValue - info.edgeValue) / (h * s) : 0;
    const double slopeDown = s < 1 && h > 0 ? (info.edgeValue - info.peakValue) / ((1 - s) * h) : 0;
    const double splitValue = yOffset - clip.y + info.gradientTop + h * s;
    const std::int64_t k0 = std::isfinite(splitValue) ? roundHalfAway(std::clamp(splitValue, -1e9, 1e9)) : 0;
    // Only the drawing position is limited to the clip; k0 keeps its true place, so a peak outside
    // the clip still gives the visible rows their proper values.
    const std::int32_t split = clip.y + static_cast<std::int32_t>(std::clamp<std::int64_t>(k0, 0, clip.h));

    rowValues.ensure(0, clip.h);
    std::uint32_t* table = rowValues.data;
    if (!table) return;
    for (std::int32_t k = 0; k < clip.h; ++k) {
        const double value = k < k0 ? info.peakValue - slopeUp * static_cast<double>(k0 - k)
                                    : info.peakValue + slopeDown * static_cast<double>(k - k0);
        // The table holds either a blend weight that already includes the opacity, or a colour
        // scaled by the value: at 0.5 with full opacity the weight is 16384, and a channel of 200
        // becomes 100.
        if (info.alphaGradient) {
            table[k] = static_cast<std::uint32_t>(std::clamp(roundHalfAway(value * info.opacity * 32768), 0, 32767));
        } else {
            std::uint32_t packed = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                packed |= static_cast<std::uint32_t>(std::clamp(roundHalfAway(value * channel[c]), 0, 255)) << (8 * c);
            }
            table[k] = packed;
        }
    }
    const std::int32_t ag = std::clamp(alphaFromOpacity(info.opacity), 0, 32767);
    // The table's weights already carry the opacity in alpha mode, so the edge fades to a full
    // 32767 there; using `ag` would apply the opacity twice.
    const std::int32_t full = info.alphaGradient ? 32767 : ag;
    const std::int32_t clipBottom = clip.y + clip.h;

    auto blend = [this](std::int64_t x, std::int32_t y, std::uint32_t color, std::int32_t w) {
        std::uint8_t* p = row(y) + 4 * x;
        pixel::store(p, pixel::roundedPixel(pixel::load(p), color, w));
    };
    // The colour fill: the row's colour, stored from the plain alpha on.
    auto colourRows = [&](std::int64_t x, std::int32_t from, std::int32_t to) {
        for (std::int32_t y = std::max(from, clip.y); y < std::min(to, clipBottom); ++y) {
            const std::uint32_t color = table[y - clip.y];
            if (ag >= pixel::kPlainAlpha) {
                pixel::store(row(y) + 4 * x, color);
            } else {
                blend(x, y, color, ag);
            }
        }
    };
    // Rows [from, to) between two curves with a weight running from one
    // gradient value to the other.
    auto betweenRows = [&](std::int64_t x, std::int32_t from, std::int32_t to, double fromValue, double toValue) {
        const std::int32_t n = to - from;
        if (n <= 0) return;
        if (!info.alphaGradient) {
            colourRows(x, from, to);
            return;
        }
        const std::int32_t y0 = std::max(from, clip.y), y1 = std::min(to, clipBottom);
        if (y1 <= y0) return;
        auto weightAt = [&](std::int32_t y) {
            // Measured from the unclipped start, so clipping does not shift the gradient. The max
            // keeps a run of a single row from dividing by zero.
            const double v = (y - from) * (toValue - fromValue) / std::max(1, n - 1) + fromValue;
            return std::clamp(roundHalfAway(v * ag), 0, 32767);
        };
        const std::int32_t w0 = weightAt(y0), w1 = weightAt(y1 - 1);
        // The integer step rounds toward zero, so the last weight can fall slightly short: from 0
        // to 32767 over five rows the step is 8191 and the run ends at 32764.
        const std::int32_t step = (w1 - w0) / std::max(1, y1 - y0 - 1);
        std::int32_t w = w0;
        for (std::int32_t y = y0; y < y1; ++y, w += step) blend(x, y, word, w);
    };

    CColumnSpans spans(info.points, static_cast<std::int32_t>(end), yOffset);
    CColumnSpans lower(info.hasLowerCurve ? info.lowerPoints : info.points, static_cast<std::int32_t>(end), yOffset);
    for (std::int64_t k = first; k < end; ++k) {
        std::int32_t p, q, e = 0, eLength = 0;
        // Both walkers advance for each point, before the column tests, so that their carries stay
        // in step with each other.
        spans.next(static_cast<std::int32_t>(k), p, q);
        if (info.hasLowerCurve) lower.next(static_cast<std::int32_t>(k), e, eLength);
        const std::int64_t column = c0 + k;
        if (column >= clipEnd) break;
        if (column < clip.x) continue;
        const bool above = curveRow(info.points[2 * k + 1], yOffset) < split;
        if (info.fadeEdge) {
            // The soft edge takes one more row below the span, and one more above it when the
            // curve is above the split. A span of rows 10 to 12 above the split becomes 9 to 13,
            // and a full weight of 32767 climbs in steps of 6553 from 0 to 26212.
            if (above) {
                --p;
                ++q;
            }
            ++q;
            const std::int32_t step = full / q;
            const bool rising = p < split;
            std::int32_t w = rising ? 0 : full;
            // Starts at the span's top even when that is above the clip, so the weight has the
            // right value at the first visible row.
            for (std::int32_t y = p; y < p + q && y < clipBottom; ++y, w += rising ? step : -step) {
                if (y < clip.y) continue;
                if (info.alphaGradient) {
                    // Multiplies two weights on the 32768 scale and shifts back: 16384 and 16384
                    // give 8192.
                    blend(column, y, word, static_cast<std::int32_t>((std::int64_t{w} * table[y - clip.y]) >> 15));
                } else {
                    blend(column, y, table[y - clip.y], w);
                }
            }
        }
        const std::int32_t spanEnd = p + q;
        if (info.hasLowerCurve) {
            // The curves may cross, so the fill runs from whichever starts higher, with peakValue
            // at the main curve and edgeValue at the other.
            if (e < p) {
                betweenRows(column, e + 1, spanEnd, info.edgeValue, info.peakValue);
            } else {
                betweenRows(column, p + 1, e + eLength, info.peakValue, info.edgeValue);
            }
        } else if (info.alphaGradient) {
            // Fills toward the split row from either side: with the split at 50, a span of rows 20
            // to 22 fills 23 to 49, and one starting at 70 fills 50 to 69.
            const std::int32_t from = above ? std::max(spanEnd, clip.y) : split;
            const std::int32_t to = above ? split : std::min(p, clipBottom);
            for (std::int32_t y = std::max(from, clip.y); y < std::min(to, clipBottom); ++y) {
                blend(column, y, word, static_cast<std::int32_t>(table[y - clip.y]));
            }
        } else {
            // In colour mode the area below the span is filled down to the clip bottom, wherever
            // the split lies.
            colourRows(column, spanEnd, clipBottom);
        }
    }
}

}  // namespace qor
