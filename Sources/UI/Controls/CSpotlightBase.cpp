#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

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

}  // namespace

// Two pixels per step; the table look-ups are the only scalar part.
void CSpotlightBase::computeWeights(std::int32_t* out, std::int32_t n, double dx0, double vy, double f,
                                    const double* slope) const {
    const __m128d limit = _mm_set1_pd(100.0);
    const __m128d fv = _mm_set1_pd(f);
    const __m128d vyv = _mm_set1_pd(vy);
    const __m128d two = _mm_set1_pd(2.0);
    const __m128d bound = _mm_set1_pd(1e9);
    __m128d dx = _mm_set_pd(dx0 + 1.0, dx0);
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2, dx = _mm_add_pd(dx, two)) {
        const __m128d v = _mm_min_pd(_mm_add_pd(vyv, _mm_mul_pd(_mm_mul_pd(dx, dx), fv)), limit);
        const __m128i k = _mm_cvttpd_epi32(v);
        const __m128d frac = _mm_sub_pd(v, _mm_cvtepi32_pd(k));
        const std::int32_t k0 = _mm_cvtsi128_si32(k);
        const std::int32_t k1 = _mm_cvtsi128_si32(_mm_srli_si128(k, 4));
        const __m128d base = _mm_set_pd(mWeights[k1], mWeights[k0]);
        const __m128d rise = _mm_set_pd(slope[k1], slope[k0]);
        __m128d w = _mm_add_pd(base, _mm_mul_pd(rise, frac));
        w = _mm_max_pd(_mm_min_pd(w, bound), _mm_sub_pd(_mm_setzero_pd(), bound));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(w));
    }
    for (; i < n; ++i) {
        const double d = dx0 + i;
        const double v = std::min(vy + d * d * f, 100.0);
        const auto k = static_cast<std::int32_t>(v);
        out[i] = static_cast<std::int32_t>(std::clamp(mWeights[k] + slope[k] * (v - k), -1e9, 1e9));
    }
}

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
    double slope[kWeights];
    for (std::int32_t i = 0; i + 1 < kWeights; ++i) slope[i] = mWeights[i + 1] - mWeights[i];
    slope[kWeights - 1] = 0.0;
    // Within 0..1 of opacity times brightness the products fit 32 bits and
    // the blend loop vectorises; stronger settings take the wide path.
    const bool narrow = mStrength <= 65536.0;
    constexpr std::int32_t kChunk = 256;
    std::int32_t weight[kChunk];
    CLinearBitmap& target = *job->target;
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        const double dy = y + job->originY - cy;
        const double vy = dy * dy * f;
        std::uint8_t* row = target.row(y) + static_cast<std::ptrdiff_t>(clip.x) * 4;
        for (std::int32_t x0 = 0; x0 < clip.w; x0 += kChunk) {
            const std::int32_t n = std::min(kChunk, clip.w - x0);
            const double dx0 = clip.x + x0 + job->originX - cx;
            computeWeights(weight, n, dx0, vy, f, slope);
            std::uint8_t* p = row + static_cast<std::ptrdiff_t>(x0) * 4;
            // An arithmetic shift is the floor of the division.
            if (narrow) {
                for (std::int32_t i = 0; i < n; ++i) {
                    for (std::int32_t c = 0; c < 3; ++c) {
                        const std::int32_t old = p[4 * i + c];
                        p[4 * i + c] = static_cast<std::uint8_t>(old + ((weight[i] * (spot[c] - old)) >> 15));
                    }
                }
            } else {
                for (std::int32_t i = 0; i < n; ++i) {
                    for (std::int32_t c = 0; c < 3; ++c) {
                        const std::int64_t old = p[4 * i + c];
                        p[4 * i + c] = static_cast<std::uint8_t>(old + ((std::int64_t{weight[i]} * (spot[c] - old)) >> 15));
                    }
                }
            }
        }
    }
}

}  // namespace qor
