/*
 * Draws a track with a thumb and passes pointer input to a parameter controller, then shows the
 * value the parameter reports back. handleViewAreaUpdate works out the travel, the base point and
 * the track pieces; placeThumb turns the value into the thumb's centre, on which hit tests and
 * drawing rely. A press on the thumb begins a drag, moves step it and a release ends it, but after
 * init the shown value changes only in onUIParamChanged. prepare collects the image layers that
 * render draws.
 */
#include "UI/Controls/CSimpleSlider.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"
#include "UI/Controls/CUIParamController.h"

namespace qor {

CSimpleSlider::CSimpleSlider() = default;

CSimpleSlider::~CSimpleSlider() {
    mGlobalSettings.unbind();
    mMultiChangeDisplay.unbind();
    for (CLayerBlitList& list : mLayers) list.layers.array.release();
}

CObject* CSimpleSlider::create() { return new CSimpleSlider; }

void CSimpleSlider::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "ui-style-shadow-hidden", CSimpleSlider, attrUiStyleShadowHidden);
}

CError* CSimpleSlider::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mGlobalSettings.bind(this, "ui.global-settings");
    mGlobalSettings.setRequired(true);
    mHighlighted = false;
    mShadowHidden = false;
    mVertical = getAttrBool("is-vertical");
    mValue = 0;
    // Each track piece gets a sub-area of its own: layout sets the rectangles by these indexes,
    // and render cuts the pieces with them.
    for (std::int32_t& area : mPitAreas) area = addSubArea();
    return nullptr;
}

CError* CSimpleSlider::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".ui-param-controller", mController)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mMultiChangeDisplay.bind(this, CString::empty, CString::empty, nullptr, "multichange-display");
    return nullptr;
}

// ---------------------------------------------------------------- geometry

double CSimpleSlider::axisLength() const {
    const CViewArea* area = getArea();
    if (!area) return 0;
    return mVertical ? area->totalRect.h : area->totalRect.w;
}

CError* CSimpleSlider::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const double W = total.w, H = total.h, L = mVertical ? H : W;
    // The old size is kept to tell at the end whether the thumb changed.
    const double oldW = mThumbWidth, oldH = mThumbHeight;
    getImageSize(kThumb, true, mThumbWidth, mThumbHeight, true);
    // The centre stays half a thumb away from both ends. A track of 200 with a thumb of 20 leaves
    // a travel of 180, so the centre runs from 10 to 190.
    mTravel = L - (mVertical ? mThumbHeight : mThumbWidth);
    // Points are image centres: the track starts at the view's top-left.
    getAlignedImageCoords(kThumb, true, -1, -1, 1, mBasePoint[0], mBasePoint[1]);
    mThumbPoint[0] = mBasePoint[0];
    mThumbPoint[1] = mBasePoint[1];
    // Only the cross axis is centred here; placeThumb sets the other from the value.
    if (mVertical)
        mThumbPoint[0] += layout::roundToInt(W / 2);
    else
        mThumbPoint[1] += layout::roundToInt(H / 2);

    double startW = 0, startH = 0, endW = 0, endH = 0;
    getImageSize(kPitStart, true, startW, startH, true);
    getImageSize(kPitEnd, true, endW, endH, true);
    const double start = mVertical ? startH : startW;
    const double end = mVertical ? endH : endW;
    auto along = [&](double from, double length) {
        return mVertical ? CViewRect{0, from, W, length} : CViewRect{from, 0, length, H};
    };
    setSubArea(mPitAreas[0], along(0, start));
    // The middle gets what the caps leave: with a length of 200 and caps of 10 each, it starts at
    // 10 and is 180 long.
    setSubArea(mPitAreas[1], along(start, L - start - end));
    setSubArea(mPitAreas[2], along(L - end, end));

    const std::int32_t axis = mVertical ? 1 : 0;
    // This copy must come before placeThumb, while the thumb point still lies at the track's start
    // along the axis. The middle piece keeps that start for its tiles.
    for (auto& point : mPitPoints) {
        point[0] = mThumbPoint[0];
        point[1] = mThumbPoint[1];
    }
    // Caps are placed by their centres: with a length of 200 and caps of 10, they lie 5 and 195
    // from the start.
    mPitPoints[0][axis] += layout::roundToInt(start / 2);
    mPitPoints[2][axis] += layout::roundToInt(L - end / 2);
    placeThumb();

    CViewArea* area = getArea();
    // The compact size is taken from the thumb image, so the pass that writes it is queued just
    // when the thumb's size changed.
    if ((oldW != mThumbWidth || oldH != mThumbHeight) && area && area->context) area->context->queuePostLayout(area);
    return nullptr;
}

CError* CSimpleSlider::handlePostLayout() {
    if (CError* error = CView::handlePostLayout()) return CError::add(error, QOR_ERR_LOC, getFullName());
    double w = 0, h = 0;
    getImageSize(kThumb, true, w, h, true);
    const CViewArea* area = getArea();
    const double scale = area ? area->windowScaleValue() : 1.0;
    // Dividing by the window scale turns pixels into layout units: 30 pixels at a scale of 1.5
    // give 20.
    if (CError* error = setAttrDouble("compact-width", w / scale, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setAttrDouble("compact-height", h / scale, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CSimpleSlider::placeThumb() {
    const std::int32_t axis = mVertical ? 1 : 0;
    const double length = mVertical ? mThumbHeight : mThumbWidth;
    // With a thumb of 20, a travel of 180 and a value of 0.5, the centre lies 10 + 90 = 100 past
    // the base point.
    mThumbPoint[axis] = mBasePoint[axis] + layout::roundToInt(length / 2 + mValue * mTravel);
}

bool CSimpleSlider::isOnThumb(double x, double y) const {
    const CViewArea* area = getArea();
    const double left = area ? area->totalRect.x : 0, top = area ? area->totalRect.y : 0;
    // The thumb point is in window pixels and the tested point is relative to the view, so the
    // view's origin is taken off first. A thumb 20 wide accepts 8 pixels to either side of its
    // centre.
    const double cx = mThumbPoint[0] - left, cy = mThumbPoint[1] - top;
    return cx - 0.4 * mThumbWidth <= x && x <= cx + 0.4 * mThumbWidth && cy - 0.4 * mThumbHeight <= y &&
           y <= cy + 0.4 * mThumbHeight;
}

// ---------------------------------------------------------------- drawing

bool CSimpleSlider::prepare() {
    placeThumb();
    CViewColorSet* colors = getColorSet();
    // Collecting switches the colour set's state for each image, so the index found here is put
    // back at the end.
    const std::int32_t drawn = colors ? colors->stateIndex : 0;
    auto collect = [&](std::int32_t image, const char* name, const char* state) {
        if (colors) {
            colors->setColorName(CString(name));
            colors->setColorState(CString(state));
        }
        getImageLayers(mLayers[image], image, true, false, nullptr, 1.0);
    };
    for (std::int32_t image : {kPitStart, kPitMiddle, kPitEnd}) collect(image, "CSSliderBarPit", "");
    if (!mShadowHidden) collect(kShadow, "Shadow", "");
    // Both thumb images are collected, because render chooses between them by the drag state at
    // the time it draws.
    for (std::int32_t image : {kThumb, kThumbPressed}) collect(image, "CSSliderBar", mHighlighted ? "Hover" : "");
    if (colors) colors->stateIndex = drawn;
    return true;
}

void CSimpleSlider::render(CRenderJob* job) {
    // Images are drawn with their centre on their point.
    auto draw = [&](std::int32_t image, const std::int32_t* point, std::int32_t subArea, bool tile) {
        const CLayerBlitList& list = mLayers[image];
        // An image 20 wide on a point at 100 starts at 90.
        std::int32_t x = point[0] - layout::roundToInt(list.width / 2.0);
        std::int32_t y = point[1] - layout::roundToInt(list.height / 2.0);
        // The middle is tiled along the track from its point; its sub-area cuts it.
        if (tile) {
            if (mVertical) y = point[1];
            else x = point[0];
        }
        drawImageLayers(job, list, x, y, subArea, tile && !mVertical, tile && mVertical);
    };
    // The order sets what covers what: the track first, then the shadow, and the thumb on top.
    draw(kPitStart, mPitPoints[0], mPitAreas[0], false);
    draw(kPitMiddle, mPitPoints[1], mPitAreas[1], true);
    draw(kPitEnd, mPitPoints[2], mPitAreas[2], false);
    const bool dragging = isDragging();
    if (!mShadowHidden && !dragging) draw(kShadow, mThumbPoint, 1, false);
    draw(dragging ? kThumbPressed : kThumb, mThumbPoint, 1, false);
}

// ---------------------------------------------------------------- input

bool CSimpleSlider::isDragging() const { return mController && mController->getDragInfo().isDragging; }

CUIParam* CSimpleSlider::controllerParam() const { return mController ? mController->getUIParam() : nullptr; }

CError* CSimpleSlider::onMouseMove(CAttrMap& args) {
    // The value may have changed since the last prepare, so the thumb is placed anew before the
    // hit test.
    placeThumb();
    const bool hover = isOnThumb(args.getDouble("x"), args.getDouble("y"));
    if (hover != mHighlighted) {
        mHighlighted = hover;
        invalidate();
    }
    // The engine raises a value upwards, but this thumb grows downwards:
    // inverted, a vertical thumb follows the pointer.
    if (mController) mController->dragStep(args.getBool("is-shift"), mVertical, true);
    if (CMultiChangeDisplay* display = mMultiChangeDisplay.find()) {
        if (CError* error = display->update()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CSimpleSlider::onMousePress(CAttrMap& args) {
    const bool doubleClick = args.getBool("is-double-click");
    const double x = args.getDouble("x"), y = args.getDouble("y");
    bool alt = args.getBool("is-alt");
    if (!mController) return nullptr;
    placeThumb();
    // A press beside the thumb is ignored; the value does not jump to the pointer.
    if (!isOnThumb(x, y)) return nullptr;
    // A double click resets the value and returns before beginDrag, so it starts no drag of its
    // own.
    if (doubleClick) {
        mController->resetToDefault(0, 1);
        return nullptr;
    }
    const CViewArea* area = getArea();
    const double left = area ? area->totalRect.x : 0, top = area ? area->totalRect.y : 0;
    // The grab offset is kept for the release. With the thumb's centre at 100 and a press at 104
    // it is 4; if the drag leaves the centre at 150, the pointer goes back to 154.
    mDragOffsetX = x - (mThumbPoint[0] - left);
    mDragOffsetY = y - (mThumbPoint[1] - top);
    mController->beginDrag(1, 0, 1, nullptr, false, false);
    // Sliders move at twice the knobs' rate, whatever the controller's sensitivity.
    mController->getDragInfo().stepScale = 2 * mController->getBaseDragFactor();
    // A single-group parameter has no other groups to change; the drag
    // has found the controller's ui-param by now.
    CUIParam* param = controllerParam();
    if (param && param->checkActive() && param->getBridge() && param->getBridge()->isSingleGroup()) alt = false;
    if (CMultiChangeDisplay* display = mMultiChangeDisplay.find()) {
        // The display is switched first and updated only if that worked, so one error at most is
        // passed on.
        CError* error = display->setMultiChangeActive(alt);
        if (!error) error = display->update();
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap& /*args*/) {
    // isDragging is true only with a controller, so the pointer needs no test of its own below.
    if (!isDragging()) return nullptr;
    mController->endDrag();
    if (CMultiChangeDisplay* display = mMultiChangeDisplay.find()) {
        if (CError* error = display->setMultiChangeActive(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // The last drag step may have moved the value, and the pointer's new place is measured from
    // the thumb's centre.
    placeThumb();
    const CViewArea* area = getArea();
    const double left = area ? area->totalRect.x : 0, top = area ? area->totalRect.y : 0;
    const double x = mThumbPoint[0] - left + mDragOffsetX, y = mThumbPoint[1] - top + mDragOffsetY;
    // The cursor was hidden and wrapped: show it again on the spot it grabbed.
    moveMouseCursorBy(x, y);
    // Hover is tested at the pointer's new place, not at the position the release event carries.
    mHighlighted = isOnThumb(x, y);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseExit() {
    if (mHighlighted) {
        mHighlighted = false;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& args) {
    // The wheel works over the whole view, with no test for the thumb.
    if (mController) mController->applyWheel(0, 1, args.getBool("is-shift"), args.getDouble("delta"));
    return nullptr;
}

// ---------------------------------------------------------------- ui-param

void CSimpleSlider::onUIParamActivated(CUIParam* /*param*/) {
    // The view's own "is-disabled" is read instead of passing false, so a slider switched off by
    // that attribute does not come on with its parameter. The method returns nothing, so an error
    // is printed and destroyed here.
    if (CError* error = setDisabled(getAttrBool("is-disabled"))) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
}

void CSimpleSlider::onUIParamDeactivated(CUIParam* /*param*/) {
    if (CError* error = setDisabled(true)) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
}

CError* CSimpleSlider::onUIParamChanged(CUIParam* param, std::int32_t /*firstElement*/, std::int32_t /*elementCount*/) {
    if (!param) return nullptr;
    // The thumb follows the first of the returned values, whichever elements changed.
    const double value = param->getNormalizedValues(0, -1)[0];
    if (!layout::differs(mValue, value)) return nullptr;
    // Only the value is stored; prepare and the hit tests place the thumb from it when they need
    // it.
    mValue = value;
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(CAttrValue& value) {
    // prepare and render both read this flag, so a redraw is requested for the change to show.
    mShadowHidden = value.getBool(false);
    invalidate();
    return nullptr;
}

}  // namespace qor
