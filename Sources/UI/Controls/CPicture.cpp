/*
 * Turns the picture's attributes into alignment codes, crop widths and tiling flags in init, and
 * recomputes the draw position at every area update. Post-layout publishes the image size, prepare
 * collects the image layers, and render draws them at the stored position in the chosen sub-area.
 * Render works nothing out itself, so the area update and prepare have to come before it.
 */
#include "UI/Controls/CPicture.h"

#include "Core/CError.h"
#include "UI/CViewArea.h"

namespace qor {

CPicture::~CPicture() {
    mLayers.layers.array.release();
    mAlignTarget.unbind();
}

CObject* CPicture::create() { return new CPicture(); }

CError* CPicture::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString& h = getAttrString("pic-alignment-h");
    const CString& v = getAttrString("pic-alignment-v");
    // Both codes run from -1 (left, top) over 0 (center) to 1 (right, bottom); a missing or
    // unknown word becomes -1.
    mAlignH = h == "center" ? 0 : h == "right" ? 1 : -1;
    mAlignV = v == "center" ? 0 : v == "bottom" ? 1 : -1;
    mAlignTarget.bind(this, CString::empty, CString::empty, nullptr, "pic-alignment-target");
    for (double& side : mCrop) side = 0.0;
    // An absent crop is a crop of nothing; only "0" turns it off.
    const CString crop = getAttrString("crop");
    mHasCrop = !(crop == "0");
    mTileX = getAttrBool("is-tiling-x");
    mTileY = getAttrBool("is-tiling-y");
    if (mHasCrop) {
        // Unscaled here: the area update applies the scale of the moment.
        parseBorder(crop, mCrop, false, 1.0, getFullName());
        mDrawSubArea = addSubArea();
    } else {
        mDrawSubArea = 1;
    }
    return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mHasCrop) {
        // Without an area the scale is 1. At scale 2, a crop of bottom 10, left 4, right 6 and top
        // 2 in a 200 x 100 view gives a rectangle at (8, 4) of 180 x 76.
        const double e = getArea() ? getArea()->windowScaleValue() : 1.0;
        const double bottom = mCrop[0] * e, left = mCrop[1] * e, right = mCrop[2] * e, top = mCrop[3] * e;
        setSubArea(mDrawSubArea, CViewRect{left, top, total.w - left - right, total.h - top - bottom});
    }
    // With a crop as well, the target's whole visible part: the target
    // need not have a sub-area of the picture's index.
    CView* target = mAlignTarget.find();
    // A picture that names itself as target aligns in its own sub-area, like one without a target.
    if (target && target != this) {
        target->getAlignedImageCoords(0, true, mAlignH, mAlignV, 1, mPosition[0], mPosition[1]);
    } else {
        getAlignedImageCoords(0, true, mAlignH, mAlignV, mDrawSubArea, mPosition[0], mPosition[1]);
    }
    return nullptr;
}

CError* CPicture::handlePostLayout() {
    double w = 0.0, h = 0.0;
    getImageSize(0, true, w, h, false);
    if (CError* error = setAttrDouble("compact-width", w, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttrDouble("compact-height", h, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

bool CPicture::prepare() {
    getImageLayers(mLayers, 0, true, false, nullptr, 1.0);
    return true;
}

void CPicture::render(CRenderJob* job) {
    drawImageLayers(job, mLayers, mPosition[0], mPosition[1], mDrawSubArea, mTileX, mTileY);
}

}  // namespace qor
