#include "UI/Controls/CSpotlightBase.h"

#include <algorithm>
#include <cmath>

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
    CLinearBitmap& target = *job->target;
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        const double dy = y + job->originY - cy;
        std::uint8_t* p = target.row(y) + static_cast<std::ptrdiff_t>(clip.x) * 4;
        for (std::int32_t x = clip.x; x < clip.x + clip.w; ++x, p += 4) {
            const double dx = x + job->originX - cx;
            const double v = (dx * dx + dy * dy) * f;
            double w;
            if (v >= 100.0) {
                w = mWeights[100];
            } else {
                const auto n = static_cast<std::int32_t>(v);
                w = mWeights[n] + (mWeights[n + 1] - mWeights[n]) * (v - n);
            }
            const auto W = static_cast<std::int64_t>(w);
            if (W == 0) continue;
            for (std::int32_t c = 0; c < 3; ++c) {
                const std::int64_t delta = W * (spot[c] - p[c]);
                p[c] = static_cast<std::uint8_t>(p[c] + (delta >= 0 ? delta >> 15 : -((-delta + 32767) >> 15)));
            }
        }
    }
}

}  // namespace qor
