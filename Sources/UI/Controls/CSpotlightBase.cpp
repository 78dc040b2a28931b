#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>

#include <immintrin.h>

#include "Core/CError.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// A rational approximation of s * exp(-0.07 i).
double weightAt(std::int32_t i, double s) {
    const double e = 0.07 * i;
    return (11.768513091756 - e) * s / (0.7445819484211781 * i + 11.768513091756 + e * e * (e * e + 5.82967906616499));
}

// Table and slope arrays carry three padding entries, so a window of four
// entries from any index up to 100 stays inside.
constexpr std::int32_t kPadded = CSpotlightBase::kWeights + 3;

// Interpolated weight of one pixel at squared-distance step v (clamped to
// the flat tail entry); the wide path clamps the value to keep it in 32 bits.
inline std::int32_t pixelWeight(double v, const double* table, const double* slope) {
    v = std::min(v, 100.0);
    const auto k = static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(std::clamp(table[k] + slope[k] * (v - k), -1e9, 1e9));
}

// Weights of n pixels from window column x0 on; two pixels per step, the
// table look-ups are the only scalar part.
void sse2Weights(std::int32_t* out, std::int32_t n, std::int32_t x0, double cx, double vy, double f, const double* table,
                 const double* slope) {
    const __m128d limit = _mm_set1_pd(100.0);
    const __m128d fv = _mm_set1_pd(f);
    const __m128d vyv = _mm_set1_pd(vy);
    const __m128d cxv = _mm_set1_pd(cx);
    const __m128d bound = _mm_set1_pd(1e9);
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d dx = _mm_sub_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, x0 + i + 1, x0 + i)), cxv);
        const __m128d v = _mm_min_pd(_mm_add_pd(vyv, _mm_mul_pd(_mm_mul_pd(dx, dx), fv)), limit);
        const __m128i k = _mm_cvttpd_epi32(v);
        const __m128d frac = _mm_sub_pd(v, _mm_cvtepi32_pd(k));
        const std::int32_t k0 = _mm_cvtsi128_si32(k);
        const std::int32_t k1 = _mm_cvtsi128_si32(_mm_srli_si128(k, 4));
        const __m128d base = _mm_set_pd(table[k1], table[k0]);
        const __m128d rise = _mm_set_pd(slope[k1], slope[k0]);
        __m128d w = _mm_add_pd(base, _mm_mul_pd(rise, frac));
        w = _mm_max_pd(_mm_min_pd(w, bound), _mm_sub_pd(_mm_setzero_pd(), bound));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(w));
    }
    for (; i < n; ++i) {
        const double d = static_cast<double>(x0 + i) - cx;
        out[i] = pixelWeight(vy + d * d * f, table, slope);
    }
}

// Any weights, a chunk at a time. An arithmetic shift is the floor of the
// division; within 0..1 of opacity times brightness the products fit 32
// bits and the blend loop vectorises, stronger settings take 64 bits.
void sse2Row(std::uint8_t* p, std::int32_t n, std::int32_t x0, double cx, double vy, double f, const double* table,
             const double* slope, const std::int32_t spot[3], bool narrow) {
    constexpr std::int32_t kChunk = 256;
    std::int32_t weight[kChunk];
    for (std::int32_t at = 0; at < n; at += kChunk) {
        const std::int32_t m = std::min(kChunk, n - at);
        sse2Weights(weight, m, x0 + at, cx, vy, f, table, slope);
        std::uint8_t* q = p + static_cast<std::ptrdiff_t>(at) * 4;
        if (narrow) {
            for (std::int32_t i = 0; i < m; ++i) {
                for (std::int32_t c = 0; c < 3; ++c) {
                    const std::int32_t old = q[4 * i + c];
                    q[4 * i + c] = static_cast<std::uint8_t>(old + ((weight[i] * (spot[c] - old)) >> 15));
                }
            }
        } else {
            for (std::int32_t i = 0; i < m; ++i) {
                for (std::int32_t c = 0; c < 3; ++c) {
                    const std::int64_t old = q[4 * i + c];
                    q[4 * i + c] = static_cast<std::uint8_t>(old + ((std::int64_t{weight[i]} * (spot[c] - old)) >> 15));
                }
            }
        }
    }
}

#define QOR_AVX2 __attribute__((target("avx2")))

// Four weights. Neighbouring pixels almost always fall within four table
// entries of each other: those entries are loaded once and permuted into
// place (no gather); wider spreads, near a small radius, gather.
QOR_AVX2 inline __m128i avx2Weights4(__m256d dx, __m256d vy, __m256d f, const double* table, const double* slope) {
    const __m256d v = _mm256_min_pd(_mm256_add_pd(vy, _mm256_mul_pd(_mm256_mul_pd(dx, dx), f)), _mm256_set1_pd(100.0));
    const __m128i k = _mm256_cvttpd_epi32(v);
    const __m256d frac = _mm256_sub_pd(v, _mm256_cvtepi32_pd(k));
    __m128i low = _mm_min_epi32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i offset = _mm_sub_epi32(k, low);
    __m256d base;
    __m256d rise;
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(offset, _mm_set1_epi32(3))) == 0) {
        const std::int32_t first = _mm_cvtsi128_si32(low);
        // Each double is two 32-bit lanes: entry o sits at lanes 2o, 2o + 1.
        const __m256i twice = _mm256_slli_epi64(_mm256_cvtepu32_epi64(offset), 1);
        const __m256i lanes = _mm256_add_epi64(_mm256_or_si256(twice, _mm256_slli_epi64(twice, 32)),
                                               _mm256_set1_epi64x(std::int64_t{1} << 32));
        base = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(table + first)), lanes));
        rise = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(slope + first)), lanes));
    } else {
        // The masked form: the plain one reads an undefined register that
        // GCC warns about.
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        base = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, k, all, 8);
        rise = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), slope, k, all, 8);
    }
    return _mm256_cvttpd_epi32(_mm256_add_pd(base, _mm256_mul_pd(rise, frac)));
}

// Weights 0..32768, eight pixels a step in 16-bit lanes:
//   d + floor((s - d)·W / 2^15) = s + floor(2(s - d)·(W - 2^15) / 2^16),
// so W - 2^15 fits a signed lane even at full strength; the X lanes take
// -2^15, which gives back d.
QOR_AVX2 void avx2Row(std::uint8_t* p, std::int32_t n, std::int32_t x0, double cx, double vy, double f,
                      const double* table, const double* slope, std::uint32_t spot) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(spot)), zero);
    const __m256i flip = _mm256_set1_epi32(0x8000);
    const __m256i keepX = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256d vyv = _mm256_set1_pd(vy);
    const __m256d fv = _mm256_set1_pd(f);
    const __m256d cxv = _mm256_set1_pd(cx);
    const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_add_epi32(_mm_set1_epi32(x0 + i), steps);
        const __m256d dxa = _mm256_sub_pd(_mm256_cvtepi32_pd(x), cxv);
        const __m256d dxb = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_add_epi32(x, _mm_set1_epi32(4))), cxv);
        const __m128i wa = avx2Weights4(dxa, vyv, fv, table, slope);
        const __m128i wb = avx2Weights4(dxb, vyv, fv, table, slope);
        const __m256i h = _mm256_xor_si256(_mm256_inserti128_si256(_mm256_castsi128_si256(wa), wb, 1), flip);
        const __m256i rgb = _mm256_or_si256(h, _mm256_slli_epi32(h, 16));
        const __m256i bx = _mm256_or_si256(h, keepX);
        // Byte unpacking works within 128-bit halves: pixels 0, 1, 4, 5 and
        // 2, 3, 6, 7, which is how the 32-bit unpacks pair the weights.
        const __m256i wlo = _mm256_unpacklo_epi32(rgb, bx);
        const __m256i whi = _mm256_unpackhi_epi32(rgb, bx);
        auto* at = reinterpret_cast<__m256i*>(p + 4 * i);
        const __m256i d = _mm256_loadu_si256(at);
        const __m256i dlo = _mm256_unpacklo_epi8(d, zero);
        const __m256i dhi = _mm256_unpackhi_epi8(d, zero);
        const __m256i lo = _mm256_add_epi16(s16, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s16, dlo), 1),
                                                                     wlo));
        const __m256i hi = _mm256_add_epi16(s16, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s16, dhi), 1),
                                                                     whi));
        _mm256_storeu_si256(at, _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();
    for (; i < n; ++i) {
        const double d = static_cast<double>(x0 + i) - cx;
        const std::int32_t w = pixelWeight(vy + d * d * f, table, slope);
        std::uint8_t* q = p + 4 * i;
        for (std::int32_t c = 0; c < 3; ++c) {
            const std::int32_t old = q[c];
            const auto colour = static_cast<std::int32_t>((spot >> (8 * c)) & 0xFF);
            q[c] = static_cast<std::uint8_t>(old + ((w * (colour - old)) >> 15));
        }
    }
}

#undef QOR_AVX2

bool hasAvx2() {
    static const bool found = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return found;
}

}  // namespace

CObject* CSpotlightBase::create() { return new CSpotlightBase(); }

CError* CSpotlightBase::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mCenter[0] = mCenter[1] = 0.5;
    mGeometryDirty = true;
    mRadius = 0.0;
    mStrength = -1.0;
    mBrightness = getAttrDouble("brightness");
    mColor = nullptr;
    const CString& name = getAttrString("color");
    if (CViewColorSet* colors = getColorSet(); colors && !name.isEmpty()) {
        colors->resolve();
        if (colors->palette) mColor = colors->palette->findColor(name, 0.0);
    }
    mWindowSizeCenter = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mGeometryDirty = true;
    return nullptr;
}

double CSpotlightBase::length(const char* name, double reference) {
    const CString& text = getAttrString(name);
    if (!text.isEmpty() && text[text.length() - 1] == '%') return parsePercent(text) * reference;
    bool ok = false;
    const double v = text.toDouble(0.0, &ok);
    return ok ? v * getArea()->windowScaleValue() : 0.0;
}

void CSpotlightBase::updateGeometry() {
    const CViewArea* area = getArea();
    if (!area) return;
    const CViewRect& own = area->totalRect;
    const CView* root = getRootCView();
    const CViewRect& ref = mWindowSizeCenter && root && root->getArea() ? root->getArea()->totalRect : own;
    mCenter[0] = length("center-x", ref.w) + length("offset-x", own.w);
    mCenter[1] = length("center-y", ref.h) + length("offset-y", own.h);
    mRadius = length("radius", std::max(own.w, own.h));
}

bool CSpotlightBase::prepare() {
    if (mGeometryDirty) {
        mGeometryDirty = false;
        updateGeometry();
    }
    // Without a colour or a radius the weights have nothing to stand on.
    if (!mColor || !(mRadius > 0.0)) return false;
    const double s = mColor->opacity * 32768.0 * mBrightness;
    if (std::fabs(s - mStrength) > (std::fabs(s) + std::fabs(mStrength)) * 2.2204461e-16) {
        mStrength = s;
        for (std::int32_t i = 0; i < kWeights; ++i) mWeights[i] = weightAt(i, s);
    }
    return true;
}

void CSpotlightBase::render(CRenderJob* job) {
    const CViewArea* area = getArea();
    const CRect clip = job->renderClip;
    if (!area || !mColor || !(mRadius > 0.0) || clip.isEmpty()) return;
    std::int32_t spot[3] = {255, 255, 255};
    if (mColor->ramp) {
        const std::uint8_t* e = mColor->ramp + 255 * 4;
        spot[0] = e[0];
        spot[1] = e[1];
        spot[2] = e[2];
    }
    const double cx = area->totalRect.x + mCenter[0];
    const double cy = area->totalRect.y + mCenter[1];
    const double f = (1.5 / mRadius) * (1.5 / mRadius) * 14.285714285714285;
    // Entry n plus its slope: the last one is flat, so v past the table
    // clamps to the tail weight without a branch.
    double table[kPadded];
    double slope[kPadded];
    double low = mWeights[0];
    double high = mWeights[0];
    for (std::int32_t i = 0; i < kPadded; ++i) {
        table[i] = mWeights[std::min(i, kWeights - 1)];
        slope[i] = i + 1 < kWeights ? mWeights[i + 1] - mWeights[i] : 0.0;
        low = std::min(low, table[i]);
        high = std::max(high, table[i]);
    }
    // From step `zeroFrom` on every entry lies in [0, 1): those pixels keep
    // their value and are skipped.
    std::int32_t zeroFrom = kWeights;
    while (zeroFrom > 0 && mWeights[zeroFrom - 1] >= 0.0 && mWeights[zeroFrom - 1] < 1.0) --zeroFrom;
    const bool skips = zeroFrom < kWeights;
    const bool fast = hasAvx2() && low >= 0.0 && high < 32768.5;
    const bool narrow = mStrength <= 65536.0;
    const std::uint32_t spotWord = static_cast<std::uint32_t>(spot[0]) | (static_cast<std::uint32_t>(spot[1]) << 8) |
                                   (static_cast<std::uint32_t>(spot[2]) << 16);
    CLinearBitmap& target = *job->target;
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        const double dy = y + job->originY - cy;
        const double vy = dy * dy * f;
        double from = clip.x;
        double to = clip.x + clip.w;
        if (skips) {
            if (vy >= zeroFrom) continue;
            // Two pixels of margin over the exact reach.
            const double reach = std::sqrt((zeroFrom - vy) / f) + 2.0;
            from = std::max(from, std::floor(cx - job->originX - reach));
            to = std::min(to, std::ceil(cx - job->originX + reach) + 1.0);
            if (from >= to) continue;
        }
        const auto x0 = static_cast<std::int32_t>(from);
        const auto n = static_cast<std::int32_t>(to) - x0;
        std::uint8_t* row = target.row(y) + static_cast<std::ptrdiff_t>(x0) * 4;
        if (fast) {
            avx2Row(row, n, x0 + job->originX, cx, vy, f, table, slope, spotWord);
        } else {
            sse2Row(row, n, x0 + job->originX, cx, vy, f, table, slope, spot, narrow);
        }
    }
}

}  // namespace qor
