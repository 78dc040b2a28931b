#include "UI/Controls/CGradientBase.h"

#include <algorithm>
#include <cmath>

#include "Core/CError.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

void splitRgb(std::int64_t value, std::uint8_t out[3]) {
    out[0] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[2] = static_cast<std::uint8_t>(value & 0xFF);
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
    if (a <= 0.0 || !area || clip.isEmpty() || area->totalRect.h <= 0.0) return;
    const double top = area->totalRect.y;
    const double height = area->totalRect.h;
    CLinearBitmap& target = *job->target;
    for (std::int32_t y = clip.y; y < clip.y + clip.h; ++y) {
        const double f = (y + job->originY - top) / height;
        std::uint8_t* p = target.row(y) + static_cast<std::ptrdiff_t>(clip.x) * 4;
        std::uint8_t* const end = p + static_cast<std::ptrdiff_t>(clip.w) * 4;
        if (mRgbMode) {
            std::uint8_t rgb[3];
            for (std::int32_t c = 0; c < 3; ++c) {
                rgb[c] = static_cast<std::uint8_t>(std::clamp(
                    layout::roundHalfAway(blend(mTop[c], mCenter[c], mBottom[c], f)), 0.0, 255.0));
            }
            for (; p < end; p += 4) {
                p[0] = rgb[0];
                p[1] = rgb[1];
                p[2] = rgb[2];
                p[3] = 255;
            }
            continue;
        }
        const double m = blend(mMultTop, mMultCenter, mMultBottom, f);
        const auto k = static_cast<std::int64_t>(65536.0 * (1.0 + a * (m - 1.0)));
        if (k == 65536) continue;
        const std::int64_t kk = std::max<std::int64_t>(k, 0);
        for (; p < end; p += 4) {
            p[0] = static_cast<std::uint8_t>(std::min<std::int64_t>((p[0] * kk) >> 16, 255));
            p[1] = static_cast<std::uint8_t>(std::min<std::int64_t>((p[1] * kk) >> 16, 255));
            p[2] = static_cast<std::uint8_t>(std::min<std::int64_t>((p[2] * kk) >> 16, 255));
        }
    }
}

}  // namespace qor
