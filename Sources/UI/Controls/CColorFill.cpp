#include "UI/Controls/CColorFill.h"

#include "UI/CRenderJob.h"
#include "UI/CLinearBitmap.h"

namespace qor {

namespace {

// Entry 255 of a colour that has no ramp yet: white at full opacity.
const CColor& whiteColor() {
    static const CColor white = [] {
        CColor c;
        c.buildLinearRamp(255, 255, 255);
        return c;
    }();
    return white;
}

}  // namespace

CObject* CColorFill::create() { return new CColorFill(); }

void CColorFill::render(CRenderJob* job) {
    if (mColor.ramp) {
        fillSubArea(job, 1, &mColor, 255);
        return;
    }
    CColor white = whiteColor();
    white.opacity = mColor.opacity;
    fillSubArea(job, 1, &white, 255);
}

}  // namespace qor
