/*
 * Draws a vertical gradient row by row, since the colour or brightness factor depends only on y.
 * In rgb mode a row is filled with one solid word; otherwise the pixels already in the target are
 * multiplied by a 16.16 fixed-point factor. The multiplication has a plain, an SSE2 and an AVX2
 * form, which must give identical bytes, because the choice depends on the processor and the plain
 * form finishes the rows of both others.
 */
#include "UI/Controls/CGradientBase.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

#include "Core/CError.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"
#include "UI/PixelBlend.h"

namespace qor {

namespace {

// Expects 0xRRGGBB and ignores higher bits: 0x336699 gives 0x33, 0x66, 0x99.
void splitRgb(std::int64_t value, std::uint8_t out[3]) {
    out[0] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(value & 0xFF);
}

// Each R, G and B becomes min((c × k) >> 16, 255), X stays; k < 2^24.
// Exact in 16-bit lanes: (c × k) >> 16 = c × (k >> 16) + ((c × (k & 0xFFFF)) >> 16).
void scalePixels(std::uint8_t* p, std::int32_t n, std::uint32_t k) {
    // With k below 2^24 the product v × k fits in 32 unsigned bits, so the limit to 255 can come
    // after the shift.
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t c = 0; c < 3; ++c) {
            std::uint8_t& v = p[4 * i + c];
            v = static_cast<std::uint8_t>(std::min<std::uint32_t>((v * k) >> 16, 255));
        }
    }
}

void sse2ScaleRow(std::uint8_t* p, std::int32_t n, std::uint32_t k) {
    const __m128i kh = _mm_set1_epi16(static_cast<short>(k >> 16));
    const __m128i kl = _mm_set1_epi16(static_cast<short>(k & 0xFFFF));
    const __m128i max = _mm_set1_epi16(255);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i zero = _mm_setzero_si128();
    const auto scale = [&](__m128i c) {
        // For c = 200 and k = 98304 (a factor of 1.5), kh is 1 and kl is 32768, so v = 200 + 100 =
        // 300. The largest possible sum, 255 × 255 + 254, still fits an unsigned lane.
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(c, kh), _mm_mulhi_epu16(c, kl));
        // Computes min(v, 255): 300 - (300 - 255) = 255. The pack that follows reads lanes as
        // signed and would turn sums from 32768 up into 0.
        return _mm_sub_epi16(v, _mm_subs_epu16(v, max));
    };
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        auto* at = reinterpret_cast<__m128i*>(p + 4 * i);
        const __m128i px = _mm_loadu_si128(at);
        const __m128i out = _mm_packus_epi16(scale(_mm_unpacklo_epi8(px, zero)), scale(_mm_unpackhi_epi8(px, zero)));
        // The fourth byte was scaled along with the others, so it is taken back from the source
        // pixel.
        _mm_storeu_si128(at, _mm_or_si128(_mm_andnot_si128(alpha, out), _mm_and_si128(alpha, px)));
    }
    scalePixels(p + 4 * i, n - i, k);
}

#define QOR_AVX2 __attribute__((target("avx2")))

QOR_AVX2 inline __m256i avx2Scale(__m256i c, __m256i kh, __m256i kl) {
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(c, kh), _mm256_mulhi_epu16(c, kl));
    return _mm256_sub_epi16(v, _mm256_subs_epu16(v, _mm256_set1_epi16(255)));
}

// The same eight pixels a step.
QOR_AVX2 void avx2ScaleRow(std::uint8_t* p, std::int32_t n, std::uint32_t k) {
    const __m256i kh = _mm256_set1_epi16(static_cast<short>(k >> 16));
    const __m256i kl = _mm256_set1_epi16(static_cast<short>(k & 0xFFFF));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    const __m256i zero = _mm256_setzero_si256();
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* at = reinterpret_cast<__m256i*>(p + 4 * i);
        const __m256i px = _mm256_loadu_si256(at);
        const __m256i lo = avx2Scale(_mm256_unpacklo_epi8(px, zero), kh, kl);
        const __m256i hi = avx2Scale(_mm256_unpackhi_epi8(px, zero), kh, kl);
        // Unpack and pack both work inside each 128-bit half, so the pixels return to their
        // original order without a permute.
        const __m256i out = _mm256_packus_epi16(lo, hi);
        _mm256_storeu_si256(at, _mm256_blendv_epi8(out, px, alpha));
    }
    // Clears the upper register halves so that SSE code run afterwards pays no transition penalty.
    _mm256_zeroupper();
    scalePixels(p + 4 * i, n - i, k);
}

#undef QOR_AVX2

using ScaleRow = void (*)(std::uint8_t*, std::int32_t, std::uint32_t);

// The processor is asked once; initialisation of a local static is thread-safe, so render threads
// may arrive here together.
ScaleRow scaleRow() {
    static const ScaleRow best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &avx2ScaleRow : &sse2ScaleRow;
    }();
    return best;
}

double blend(double top, double center, double bottom, double f) {
    const double g = 2.0 * f;
    return f < 0.5 ? top * (1.0 - g) + center * g : center * (2.0 - g) + bottom * (g - 1.0);
}

}  // namespace

CObject* CGradientBase::create() { return new CGradientBase(); }

CError* CGradientBase::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mRgbMode = getAttrBool("is-rgb-mode");
    mMultTop = getAttrDouble("mult-top");
    mMultCenter = getAttrDouble("mult-center");
    mMultBottom = getAttrDouble("mult-bottom");
    splitRgb(getAttrInt("color-top"), mTop);
    splitRgb(getAttrInt("color-center"), mCenter);
    splitRgb(getAttrInt("color-bottom"), mBottom);
    return nullptr;
}

void CGradientBase::render(CRenderJob* job) {
    const double a = getEffectiveDrawOpacity();
    const CViewArea* area = getArea();
    const CRect clip = job->renderClip;
    // The height test also protects the division below.
    if (a <= 0.0 || !area || clip.isEmpty() || area->totalRect.h <= 0.0) return;
    const double top = area->totalRect.y;
    const double height = area->totalRect.h;
    CLinearBitmap& target = *job->target;
    const ScaleRow scale = scaleRow();
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        // Adding the job's origin turns the tile's row into the coordinates of totalRect, so
        // neighbouring tiles continue the same gradient.
        const double f = (y + job->originY - top) / height;
        std::uint8_t* p = target.row(y) + static_cast<std::ptrdiff_t>(clip.x) * 4;
        if (mRgbMode) {
            std::uint8_t rgb[3];
            for (std::int32_t c = 0; c < 3; ++c) {
                rgb[c] = static_cast<std::uint8_t>(std::clamp(
                    layout::roundHalfAway(blend(mTop[c], mCenter[c], mBottom[c], f)), 0.0, 255.0));
            }
            const std::uint32_t word = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16) | 0xFF000000u;
            pixel::fillWords(p, clip.w, word);
            continue;
        }
        const double m = blend(mMultTop, mMultCenter, mMultBottom, f);
        // At a = 0.5 and m = 1.5 the factor is 1.25, so k = 81920 and a channel of 100 becomes
        // 125.
        const auto k = static_cast<std::int64_t>(65536.0 * (1.0 + a * (m - 1.0)));
        // A factor of exactly 1 would leave the row as it is.
        if (k == 65536) continue;
        // Beyond 255 << 16 every channel above 0 saturates: the clamp keeps
        // the products in 32 bits, so the loop vectorises.
        const auto kk = static_cast<std::uint32_t>(std::clamp<std::int64_t>(k, 0, 255 << 16));
        scale(p, clip.w, kk);
    }
}

}  // namespace qor
