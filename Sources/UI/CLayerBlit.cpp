/*
 * Decodes a layer's run-length rows and blends them into a bitmap of four-byte pixels. prepare
 * turns opacity into a fixed-point alpha and must run before drawInto, which returns at once while
 * alpha is 0. drawInto clips, picks a row of kernels by depth and blending, then walks each
 * visible row's runs and passes every visible piece to the kernel for its kind. Run kinds are 0
 * for a gap, 1 for pixels with their own coverage, 2 for full pixels and 3 for one colour
 * repeated. The kernels share one KernelArgs, filled once per call.
 */
#include "UI/CLayerBlit.h"

#include <algorithm>
#include <cstring>

#include "Other/CColor.h"
#include "Other/CImageLayerData.h"
#include "Other/ColorConversion.h"
#include "UI/CLinearBitmap.h"
#include "UI/PixelBlend.h"

namespace qor {

namespace {

using pixel::load;
using pixel::store;

// Values that stay the same for a whole blit, so that all kernels can share one signature.
struct KernelArgs {
    const std::uint8_t* ramp;
    std::int32_t alpha;
    std::int32_t alphaHigh;  // alpha >> 8, at most 127
    std::uint32_t top;       // ramp entry 255
    const pixel::CSpanKernels* spans;  // looked up once per blit, not once per run
};

// Draws n pixels of one run at dst from its data.
using Kernel = void (*)(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args);

std::uint32_t entry(const KernelArgs& args, std::uint8_t index) { return load(args.ramp + index * 4); }

// Two pixels blended with their own weights, rounded (all four bytes).
inline void roundedPair(std::uint8_t* dst, std::uint32_t s0, std::uint32_t s1, std::int32_t w0, std::int32_t w1) {
    // Reads and writes eight bytes, so callers must have two pixels left. Weights are parts of
    // 32768 and must fit a signed short; the largest passed is 255 · 128 = 32640.
    const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst));
    const __m128i s = _mm_set_epi32(0, 0, static_cast<int>(s1), static_cast<int>(s0));
    const auto a = static_cast<short>(w0);
    const auto b = static_cast<short>(w1);
    const __m128i w = _mm_set_epi16(b, b, b, b, a, a, a, a);
    const __m128i out = pixel::roundedStep(pixel::widen(d), pixel::widen(s), w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(out, out));
}

// Two pixels, truncating with their own weights over 2^8 (R, G, B).
inline void truncatedPair8(std::uint8_t* dst, std::uint32_t s0, std::uint32_t s1, std::int32_t c0, std::int32_t c1) {
    const __m128i d = pixel::widen(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)));
    const __m128i s = pixel::widen(_mm_set_epi32(0, 0, static_cast<int>(s1), static_cast<int>(s0)));
    // floor((s - d)·c / 256) as the high half of 2(s - d) · 128c.
    const auto a = static_cast<short>(c0 * 128);
    const auto b = static_cast<short>(c1 * 128);
    // The fourth byte of each pixel gets weight 0 and so keeps the target's value.
    const __m128i w = _mm_set_epi16(0, b, b, b, 0, a, a, a);
    // The factor 256 is split into 2 and 128 because 256c would overflow a signed short from c =
    // 128 on. For d = 100, s = 200, c = 128: 200 · 16384 / 65536 = 50, giving 150.
    const __m128i diff2 = _mm_slli_epi16(_mm_sub_epi16(s, d), 1);
    const __m128i out = _mm_add_epi16(d, _mm_mulhi_epi16(diff2, w));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(out, out));
}

// Fills the slot of gap runs, so the run loop can call a kernel without testing the kind.
void drawNothing(std::uint8_t*, const std::uint8_t*, std::int32_t, const KernelArgs&) {}

// ---- Depth 1: coverage of ramp entry 255 ----

void d1CoverageBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    for (std::int32_t i = 0; i < n; ++i) {
        // The weight is alpha (15 bits) times coverage (8 bits), hence the shift of 23.
        store(dst + i * 4, pixel::truncatedPixel(load(dst + i * 4), args.top, args.alpha * data[i], 23));
    }
}

void d1CoverageOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    std::int32_t i = 0;
    // Coverage weighs over 256, so even 255 stops just short of the source: from 0 towards 255 it
    // reaches 254.
    for (; i + 2 <= n; i += 2) truncatedPair8(dst + i * 4, args.top, args.top, data[i], data[i + 1]);
    if (i < n) store(dst + i * 4, pixel::truncatedPixel(load(dst + i * 4), args.top, data[i], 8));
}

void d1FullBlend(std::uint8_t* dst, const std::uint8_t*, std::int32_t n, const KernelArgs& args) {
    args.spans->truncatedColor15(dst, n, args.top, args.alpha);
}

void d1FullOpaque(std::uint8_t* dst, const std::uint8_t*, std::int32_t n, const KernelArgs& args) {
    pixel::fillWords(dst, n, args.top);
}

// ---- Depth 2: ramp indices ----

void d2AlphaBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint8_t* p = data + i * 2;
        // Each pixel is an index and its coverage. Using alpha's high part keeps the product
        // within a signed short: at most 127 · 255 = 32385.
        roundedPair(dst + i * 4, entry(args, p[0]), entry(args, p[2]), args.alphaHigh * p[1], args.alphaHigh * p[3]);
    }
    if (i < n) {
        const std::uint8_t* p = data + i * 2;
        store(dst + i * 4, pixel::roundedPixel(load(dst + i * 4), entry(args, p[0]), args.alphaHigh * p[1]));
    }
}

void d2AlphaOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint8_t* p = data + i * 2;
        truncatedPair8(dst + i * 4, entry(args, p[0]), entry(args, p[2]), p[1], p[3]);
    }
    if (i < n) {
        const std::uint8_t* p = data + i * 2;
        store(dst + i * 4, pixel::truncatedPixel(load(dst + i * 4), entry(args, p[0]), p[1], 8));
    }
}

// The colours are looked up a chunk at a time, so each span call blends many.
void d2IndexBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    constexpr std::int32_t kChunk = 64;
    std::uint8_t colors[kChunk * 4];
    for (std::int32_t i = 0; i < n; i += kChunk) {
        // A run of 150 goes out as 64, 64 and 22 pixels, so the stack buffer never overflows.
        const std::int32_t m = std::min(n - i, kChunk);
        for (std::int32_t k = 0; k < m; ++k) store(colors + k * 4, entry(args, data[i + k]));
        args.spans->roundedSpan(dst + i * 4, colors, m, args.alpha);
    }
}

void d2IndexOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    for (std::int32_t i = 0; i < n; ++i) store(dst + i * 4, entry(args, data[i]));
}

void d2SolidBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    // A solid run stores a single index, so only data[0] may be read, whatever n is.
    args.spans->truncatedColor15(dst, n, entry(args, data[0]), args.alpha);
}

void d2SolidOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    pixel::fillWords(dst, n, entry(args, data[0]));
}

// ---- Depth 4: the layer's own colours ----

void d4AlphaBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint8_t* p = data + i * 4;
        // The layer's fourth byte serves as the pixel's coverage.
        roundedPair(dst + i * 4, load(p), load(p + 4), args.alphaHigh * p[3], args.alphaHigh * p[7]);
    }
    if (i < n) {
        const std::uint8_t* p = data + i * 4;
        store(dst + i * 4, pixel::roundedPixel(load(dst + i * 4), load(p), args.alphaHigh * p[3]));
    }
}

void d4AlphaOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs&) {
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const std::uint8_t* p = data + i * 4;
        // Coverage times 128 brings 0..255 to the 32768 scale: 255 becomes 32640.
        roundedPair(dst + i * 4, load(p), load(p + 4), p[3] * 128, p[7] * 128);
    }
    if (i < n) {
        const std::uint8_t* p = data + i * 4;
        store(dst + i * 4, pixel::roundedPixel(load(dst + i * 4), load(p), p[3] * 128));
    }
}

void d4CopyBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    args.spans->roundedSpan(dst, data, n, args.alpha);
}

void d4CopyOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs&) {
    std::memcpy(dst, data, static_cast<std::size_t>(n) * 4);
}

void d4SolidBlend(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs& args) {
    args.spans->roundedColor(dst, n, load(data), args.alpha);
}

void d4SolidOpaque(std::uint8_t* dst, const std::uint8_t* data, std::int32_t n, const KernelArgs&) {
    // Forces the fourth byte to 255, whereas d4CopyOpaque copies it as stored.
    pixel::fillWords(dst, n, load(data) | 0xFF000000u);
}

// [depth 1, 2, 4][blend][run kind]
constexpr Kernel kKernels[3][2][4] = {
    {{drawNothing, d1CoverageOpaque, d1FullOpaque, d1FullOpaque}, {drawNothing, d1CoverageBlend, d1FullBlend, d1FullBlend}},
    {{drawNothing, d2AlphaOpaque, d2IndexOpaque, d2SolidOpaque}, {drawNothing, d2AlphaBlend, d2IndexBlend, d2SolidBlend}},
    {{drawNothing, d4AlphaOpaque, d4CopyOpaque, d4SolidOpaque}, {drawNothing, d4AlphaBlend, d4CopyBlend, d4SolidBlend}},
};

// Used for a colour that has no ramp yet.
struct CWhiteRamp {
    CWhiteRamp() { std::memset(bytes, 0xFF, sizeof bytes); }
    std::uint8_t bytes[CColor::kRampBytes];
};

// A function-local static is initialised once even when several render threads arrive together.
const std::uint8_t* whiteRamp() {
    static const CWhiteRamp ramp;
    return ramp.bytes;
}

}  // namespace

// Keeps bare pointers to the layer and the colour's ramp, so both must outlive the drawing. Early
// returns leave older fields in a reused record, and only alpha = 0 stops it from being drawn.
void CLayerBlit::prepare(const CImageLayerData& layerData, const CColor& color, bool ignoreColorOpacity,
                         double opacity) {
    if (!ignoreColorOpacity) opacity *= color.opacity;
    // Written as a negated test so that a NaN opacity also draws nothing.
    if (!(opacity >= kMinOpacity)) {
        alpha = 0;
        return;
    }
    width = layerData.width;
    height = layerData.height;
    xOffset = layerData.offsetX;
    yOffset = layerData.offsetY;
    // Raw pixels are no run stream; only resampled (encoded) copies draw.
    if (width <= 0 || height <= 0 || !layerData.encoded) {
        alpha = 0;
        return;
    }
    depth = layerData.depth;
    ramp = color.ramp;
    layer = &layerData;
    // Opacity 0.5 gives 16384; the lowest accepted, 0.005, gives 164.
    alpha = roundHalfAway(opacity * pixel::kAlphaOne);
    // From 32640 (about 0.996) the layer counts as opaque and the faster kernels run, which ignore
    // alpha altogether.
    blend = alpha < pixel::kPlainAlpha;
}

void CLayerBlit::drawInto(CLinearBitmap& target, std::int32_t x, std::int32_t y, const CRect& clip) const {
    if (alpha < 1 || !layer) return;
    // Sums use 64 bits so that extreme positions cannot overflow. The clip must lie inside the
    // target, as nothing below compares with the target's size. With left 8, width 20 and a clip
    // from 12 of width 10, columns 12 to 21 are visible and skipFirst is 4.
    const std::int64_t left = std::int64_t{x} + xOffset;
    const std::int64_t top = std::int64_t{y} + yOffset;
    const std::int64_t visLeft = std::max<std::int64_t>(left, clip.x);
    const std::int64_t visRight = std::min<std::int64_t>(left + width, std::int64_t{clip.x} + clip.w);
    const std::int64_t visTop = std::max<std::int64_t>(top, clip.y);
    const std::int64_t visBottom = std::min<std::int64_t>(top + height, std::int64_t{clip.y} + clip.h);
    if (visRight <= visLeft || visBottom <= visTop) return;

    // Any depth other than 1 or 2 is read as four-byte pixels.
    const std::int32_t depthIndex = depth == 1 ? 0 : depth == 2 ? 1 : 2;
    const std::int32_t d = depthIndex == 2 ? 4 : depth;
    // d is the size of a pixel with its own coverage, e of one without: 1 and 0 at depth 1, 2 and
    // 1 at depth 2, otherwise 4 and 4.
    const std::int32_t e = depthIndex == 2 ? 4 : depth - 1;
    const Kernel* kernels = kKernels[depthIndex][blend ? 1 : 0];
    KernelArgs args;
    args.ramp = ramp ? ramp : whiteRamp();
    args.alpha = alpha;
    // Stays within 127 where it is used, since the blending kernels run only with alpha below
    // 32640.
    args.alphaHigh = alpha >> 8;
    args.top = load(args.ramp + 255 * 4);
    args.spans = &pixel::spanKernels();
    // Bytes per pixel of each run kind's data, and of a whole run beyond that.
    const std::int32_t pixelBytes[4] = {0, d, e, 0};
    const std::int32_t runBytes[4] = {0, 0, 0, e};

    const std::uint8_t* stream = layer->pixelData();
    const auto skipFirst = static_cast<std::int32_t>(visLeft - left);
    const auto visibleWidth = static_cast<std::int32_t>(visRight - visLeft);
    // Rows of a stripe or a gradient mostly open with one run that covers
    // the whole visible part; once a row has shown such a header, rows that
    // open with the same bytes go straight to the kernel.
    std::int32_t wholeHeader = -1;
    // Real headers lie in 0..65535, so the initial -1 matches none and wholeKernel is never called
    // while null.
    std::int32_t wholeDataOffset = 0;
    Kernel wholeKernel = nullptr;
    // Row pointers step along, so a row costs no multiply and no reload of
    // the target across the kernel calls.
    const std::uint8_t* offsets = stream + 2 + 4 * (visTop - top);
    std::uint8_t* dstRow = target.row(static_cast<std::int32_t>(visTop)) + visLeft * 4;
    const std::ptrdiff_t stride = target.stride;
    for (std::int64_t row = visTop; row < visBottom; ++row, offsets += 4, dstRow += stride) {
        std::int32_t offset;
        // Copied bytewise because the table of row offsets starts two bytes into the stream and
        // its entries may be unaligned. Offset 0 marks a row with nothing to draw.
        std::memcpy(&offset, offsets, 4);
        if (offset == 0) continue;
        const std::uint8_t* p = stream + offset;
        std::uint8_t* dst = dstRow;
        {
            std::int32_t l = p[0];
            const std::int32_t headerBytes = l & 4 ? 2 : 1;
            // Bits 0-1 hold the kind, bit 2 announces a second byte and the rest is the length: up
            // to 31 in one byte, 8191 in two. Bytes 0x26 0x03 give 0x326, kind 2 with length 100.
            if (headerBytes == 2) l |= p[1] << 8;
            if (l == wholeHeader) {
                // An equal header means equal kind, length and header size, so the stored offset
                // still fits; the pixel data is this row's own.
                wholeKernel(dst, p + wholeDataOffset, visibleWidth, args);
                continue;
            }
            const std::int32_t kind = l & 3;
            // With skipFirst 4 and visibleWidth 10, a first run of 14 or more qualifies. The sum
            // is 0 for runs without data, which are gaps and, at depth 1, full runs; those take
            // the loop below.
            if ((l >> 3) - skipFirst >= visibleWidth && pixelBytes[kind] + runBytes[kind] > 0) {
                wholeHeader = l;
                // Solid runs have 0 bytes per pixel, so clipping on the left leaves the offset at
                // their one colour.
                wholeDataOffset = headerBytes + skipFirst * pixelBytes[kind];
                wholeKernel = kernels[kind];
                wholeKernel(dst, p + wholeDataOffset, visibleWidth, args);
                continue;
            }
        }
        std::int32_t skip = skipFirst;
        std::int32_t remaining = visibleWidth;
        // Ends only once the visible width is used up, so a row's runs, gaps included, must reach
        // at least the right edge of the visible part.
        for (;;) {
            std::int32_t l = *p++;
            if (l & 4) l |= *p++ << 8;
            std::int32_t n = l >> 3;
            const std::int32_t kind = l & 3;
            if (skip > 0) {
                // With skip 4 and runs of 3 and 5, the first is passed over whole and the second
                // starts one pixel in, with 4 left.
                if (skip >= n) {
                    skip -= n;
                    p += n * pixelBytes[kind] + runBytes[kind];
                    continue;
                }
                p += skip * pixelBytes[kind];
                n -= skip;
                skip = 0;
            }
            // The last run is cut at the clip's edge; p need not move on, since the next row
            // starts from its own offset.
            if (n >= remaining) {
                kernels[kind](dst, p, remaining, args);
                break;
            }
            kernels[kind](dst, p, n, args);
            remaining -= n;
            dst += n * 4;
            // The clipped pixels were already stepped over, so the remaining n plus any per-run
            // colour leads to the next header.
            p += n * pixelBytes[kind] + runBytes[kind];
        }
    }
}

}  // namespace qor
