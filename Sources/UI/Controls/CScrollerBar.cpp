/*
 * Keeps a visible range, an offset and a ratio as fractions of a scrolled view's total length, in
 * step between that view, two optional parameters and a thumb drawn from image parts. Mouse input
 * and the timer go through setOffset and setRatio, which clamp the range, place the thumb and,
 * when asked to notify, write to the view and the parameters. Changes from the view come in
 * through syncFromView without notifying, so they are not echoed back. layoutParts turns the
 * fractions into draw areas and hit zones, which prepare, render and the mouse handlers then use.
 */
#include "UI/Controls/CScrollerBar.h"

#include <algorithm>
#include <cmath>

#include "Core/Application.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Platform/MonotonicClock.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowContentView.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// The far edges are excluded, so two zones that touch do not both claim a pointer on their border.
// A zone of zero length contains nothing, which is how the edge zones of a bar that can't be
// resized stay out of reach.
bool inside(const CViewRect& r, double x, double y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }

}  // namespace

CScrollerBar::~CScrollerBar() {
    mScrollTimer.unbind();
    mScrolledView.unbind();
    mDragInfo.endDrag();
    for (CLayerBlitList& list : mPartLayers) list.layers.array.release();
}

CObject* CScrollerBar::create() { return new CScrollerBar(); }

void CScrollerBar::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "scroll-step-size", CScrollerBar, attrScrollStepSize);
    QOR_EVENT_HANDLER_ARGS(table, "change-ratio-by", CScrollerBar, onChangeRatioBy);
    QOR_EVENT_HANDLER_ARGS(table, "scroll-start", CScrollerBar, onScrollStart);
    QOR_EVENT_HANDLER(table, "scroll-stop", CScrollerBar, onScrollStop);
    QOR_EVENT_HANDLER(table, "scroll-timer", CScrollerBar, onScrollTimer);
    QOR_EVENT_HANDLER(table, "scrolled-view-changed", CScrollerBar, onScrolledViewChanged);
    QOR_EVENT_HANDLER(table, "switch-snapshot", CScrollerBar, onSwitchSnapshot);
    QOR_EVENT_HANDLER(table, "update-scroller", CScrollerBar, onUpdateScroller);
}

CError* CScrollerBar::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mOffsetParamIndex = registerUIParam(".ui-param-offset", true);
    mRatioParamIndex = registerUIParam(".ui-param-ratio", true);
    // A bar without ui-params works unbound; an inactive one still disables it.
    isDisableWhenAbsent = false;
    mIsVertical = getAttrBool("is-vertical");
    mIsResizeable = getAttrBool("is-resizeable");
    mIsShowRealRange = getAttrBool("is-show-real-range");
    mIsSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    mScrollFastFps = getAttrDouble("scroll-fast-fps");
    mScrollFrameSize = getAttrDouble("scroll-frame-size");
    mScrollHoldTime = getAttrDouble("scroll-hold-time");
    mScrollScreensPerSecond = getAttrDouble("scroll-screens-per-second");
    mScrollStepSize = getAttrDouble("scroll-step-size");
    mInitTime = getCurrentTime();
    // The index of an area is also the index of the image drawn in it: 0 to 2 for the body, 3 and
    // 4 for the edge markers. Area 5 has no image, and -1 there tells layoutParts and render to
    // skip it.
    for (std::int32_t i = 0; i < 5; ++i) mPartAreas[i] = addSubArea();
    mPartAreas[5] = mIsShowRealRange ? addSubArea() : -1;
    if (CViewColorSet* colors = getColorSet()) {
        colors->setLayerSlotName(0, CString());
        colors->setLayerSlotName(1, CString("Edge"));
    }
    if (CError* error = syncFromView()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // setRatio shows and hides only bars that can't be resized, so a resizeable one is shown here
    // once and stays available at full ratio, where it is still needed for zooming in.
    if (mIsResizeable) {
        if (CError* error = setState("shown", true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    CObject* parent = getParent();
    if (parent) {
        // The link is resolved through the parent's "scrolled-view" attribute, not one of the
        // bar's own. The same path is used to listen for the view's "update-scroller" event, which
        // brings in range changes made elsewhere.
        mScrolledView.bind(parent, CString::empty, "scrolled-view-changed", this, "scrolled-view");
        const CString& path = parent->getAttrString("scrolled-view");
        if (!path.isEmpty()) listenObject(parent->makeFullName(path), "update-scroller", "update-scroller");
    }
    return nullptr;
}

CError* CScrollerBar::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mScrollTimer.bind(this, CString::empty, CString::empty, nullptr, "scroll-timer");
    mScrollTimer.setRequired(true);
    mScrollTimer.listen("tick", "scroll-timer");
    return nullptr;
}

// ---------------------------------------------------------------- geometry

double CScrollerBar::length() const {
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return mIsVertical ? area->totalRect.h : area->totalRect.w;
}

double CScrollerBar::thickness() const {
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return mIsVertical ? area->totalRect.w : area->totalRect.h;
}

// The shortest thumb as a fraction of the bar, scaled with the window. Capping it at the bar
// length keeps the result at 1 or below, so 1.0 - m in setRatio can't go negative. A bar without
// length also gives 1.
double CScrollerBar::minThumbFraction() const {
    const double L = length();
    if (!(L > 0.0)) return 1.0;
    const CViewArea* area = getArea();
    const double S = area ? area->windowScaleValue() : 1.0;
    return std::min(L, kMinThumbUnits * S) / L;
}

double CScrollerBar::minRatioOf(CView* view) const {
    const CViewArea* area = view->getArea();
    if (!area) return 1e-4;
    return mIsVertical ? area->minRatioY : area->minRatioX;
}

// Whatever can't scroll reports offset 0 and ratio 1, the full range, so callers need no separate
// case for it.
void CScrollerBar::readViewRange(CView* view, double& offset, double& ratio) const {
    offset = 0.0;
    ratio = 1.0;
    const CViewArea* area = view->getArea();
    if (!view->isScrollable() || !area || !area->isScrollable) return;
    offset = area->get(mIsVertical ? CViewArea::kScrollPosY : CViewArea::kScrollPosX);
    ratio = area->get(mIsVertical ? CViewArea::kVisibleRatioY : CViewArea::kVisibleRatioX);
}

CError* CScrollerBar::writeViewAttr(CView* view, bool ratio, double value) {
    const char* name = ratio ? (mIsVertical ? "ratio-y" : "ratio-x") : (mIsVertical ? "offset-y" : "offset-x");
    if (CError* error = view->setAttrDouble(name, value, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CUIParam* CScrollerBar::activeParam(std::int32_t index) {
    if (!isUIParamHandlerActive()) return nullptr;
    return getRegisteredUIParam(index);
}

// Does nothing while the parameter is missing or its handler is inactive, so callers can write
// without checking first.
void CScrollerBar::writeParam(std::int32_t index, double value) {
    CUIParam* param = activeParam(index);
    if (!param) return;
    CUIParamValues values;
    values[0] = value;
    param->setNormalizedValue(0, -1, values);
}

// The two parameters describe one range, so one alone is not enough to drive the view. A true
// result also means that activeParam returns non-null for both, which onRegisteredUIParamChanged
// relies on.
bool CScrollerBar::bothParamsActive() {
    CUIParam* offset = activeParam(mOffsetParamIndex);
    CUIParam* ratio = activeParam(mRatioParamIndex);
    return offset && ratio && offset->checkActive() && ratio->checkActive();
}

double CScrollerBar::bodyZoneStart() const { return mIsVertical ? mHitZones[kBody].y : mHitZones[kBody].x; }

CViewRect CScrollerBar::axisRect(double start, double len, double acrossStart, double acrossLength) const {
    return mIsVertical ? CViewRect{acrossStart, start, acrossLength, len} : CViewRect{start, acrossStart, len, acrossLength};
}

double CScrollerBar::now() {
    return static_cast<double>(static_cast<std::int64_t>(platform::monotonicNanos()) - getStartTime()) * 1e-9;
}

// ---------------------------------------------------------------- the range

CError* CScrollerBar::setOffset(bool notify, bool adjustThumb, double requested) {
    CView* view = mScrolledView.find();
    if (!view) return nullptr;
    const double o = requested < 0.0 ? 0.0 : std::min(requested, 1.0 - mRatio);
    if (CMinMax::nearlyEqual(o, mOffset)) return nullptr;
    const double d = o - mOffset;
    mOffset = o;
    if (adjustThumb) {
        const double old = mThumbPos;
        mThumbPos = old + d;
        // A thumb held at its minimum length is longer than the range it stands for, so it moves
        // at half speed but must still cover the range. With ratio 0.02, thumb size 0.1 and thumb
        // at 0.46, moving the offset from 0.5 to 0.6 first gives 0.51. The thumb would then end at
        // 0.61, short of the range end at 0.62, so it is pushed on to 0.52.
        if (mThumbSize > mRatio) {
            mThumbPos = old + d / 2.0;
            if (d < 0.0 && mThumbPos > o) mThumbPos = o;
            if (d > 0.0 && mRatio + o > mThumbPos + mThumbSize) mThumbPos = mRatio + o - mThumbSize;
        }
        mThumbPos = std::clamp(mThumbPos, 0.0, std::max(0.0, 1.0 - mThumbSize));
    }
    if (notify) {
        if (CError* error = writeViewAttr(view, false, o)) return CError::add(error, QOR_ERR_LOC, getFullName());
        writeParam(mOffsetParamIndex, o);
    }
    layoutParts();
    invalidate();
    view->invalidate();
    return nullptr;
}

// Changes the size of the range. Mode 0 zooms about the centre, mode 1 moves the start and keeps
// the end, and other values move the end and keep the start. The ratio is limited to the view's
// minimum and 1. Without a view or a usable bar length nothing changes, since the thumb could not
// be placed.
CError* CScrollerBar::setRatio(std::int32_t mode, bool notify, double requested) {
    CView* view = mScrolledView.find();
    if (!view || length() < 0.1) return nullptr;
    const double minRatio = minRatioOf(view);
    const double r = minRatio > requested ? minRatio : std::min(requested, 1.0);
    if (CMinMax::nearlyEqual(r, mRatio)) return nullptr;
    const double g = r - mRatio;
    const double p0 = mThumbPos, s0 = mThumbSize, r0 = mRatio, o0 = mOffset;
    const double m = minThumbFraction();
    if (mode == 0) {
        mRatio = r;
        // Half the growth goes to each side. Going from ratio 0.4 to 0.6 at offset 0.3 gives
        // offset 0.2, and the centre stays at 0.5. If the offset lies more than 0.01 beyond the
        // last one that still fits, as 0.6 does here, the range is put against the end at 0.4
        // instead.
        const double target = o0 > 1.0 - r + 0.01 ? 1.0 - r : o0 - g / 2.0;
        if (CError* error = setOffset(notify, false, target)) return CError::add(error, QOR_ERR_LOC, getFullName());
        if (m > mRatio) {
            mThumbSize = m;
            // The minimum thumb is centred on the smaller range, then kept inside the bar, so near
            // either end it sits off centre.
            mThumbPos = std::clamp((mRatio - m) / 2.0 + mOffset, 0.0, 1.0 - m);
        } else {
            mThumbPos = mOffset;
            mThumbSize = mRatio;
        }
    } else if (mode == 1) {
        // The end of the range stays; the start moves by the growth.
        const double grown = o0 - g < 0.0 ? o0 : g;
        mRatio = r0 + grown;
        const double o = o0 - grown;
        if (mRatio > m) {
            mThumbSize = mRatio;
            mThumbPos = o < 0.0 ? 0.0 : std::min(o, 1.0 - mRatio);
        } else {
            mThumbSize = m;
            mThumbPos = mRatio > r0 && p0 > o0 && p0 + s0 > mRatio + o0 ? o0 : p0 + s0 - m;
        }
        if (CError* error = setOffset(notify, false, o)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else {
        // The start is fixed, so the ratio can grow only into the room behind it: at offset 0.7 a
        // request for 0.5 becomes 0.3.
        mRatio = o0 > 1.0 - r ? 1.0 - o0 : r;
        if (mRatio > m) {
            mThumbPos = o0;
            mThumbSize = mRatio;
        } else {
            mThumbSize = m;
            // While shrinking, the minimum thumb stays where it is. While growing, it moves on
            // just far enough for its end to reach the end of the range.
            mThumbPos = mRatio <= r0 ? p0 : std::max(p0, o0 + mRatio - m);
        }
    }
    if (notify) {
        if (CError* error = writeViewAttr(view, true, mRatio)) return CError::add(error, QOR_ERR_LOC, getFullName());
        writeParam(mRatioParamIndex, mRatio);
    }
    if (!mIsResizeable) {
        // While its window opens, a bar appears at once instead of fading in.
        const bool jump = getCurrentTime() - mInitTime < 1.0;
        // A ratio of 1 means there is nothing to scroll, so the bar is hidden until the ratio
        // drops again.
        CError* error = CMinMax::nearlyEqual(mRatio, 1.0) ? unsetState("shown", jump) : setState("shown", jump);
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    layoutParts();
    invalidate();
    view->invalidate();
    return nullptr;
}

// Takes the view's range over into the bar. Starting from offset 0 and ratio 1, a view at 0.5 and
// 0.25 leaves the first call at 0, because a full range has no room to move. The zoom about the
// centre then lands on 0.375, and the last call sets 0.5.
CError* CScrollerBar::syncFromView() {
    CView* view = mScrolledView.find();
    if (!view) return nullptr;
    double offset = 0.0, ratio = 1.0;
    readViewRange(view, offset, ratio);
    // The offset again after the ratio, so it survives a change either way.
    if (CError* error = setOffset(false, true, offset)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setRatio(0, false, ratio)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setOffset(false, true, offset)) return CError::add(error, QOR_ERR_LOC, getFullName());
    layoutParts();
    return nullptr;
}

CError* CScrollerBar::attrScrollStepSize(CAttrValue& value) {
    mScrollStepSize = value.getDouble(0.0);
    return nullptr;
}

// The delta is added to the ratio itself, not multiplied with it, and setRatio limits the sum. The
// zoom is about the centre and is passed on to the view and the parameters.
CError* CScrollerBar::onChangeRatioBy(CAttrMap& args) {
    if (!mIsResizeable) return nullptr;
    if (CError* error = setRatio(0, true, mRatio + args.getDouble("delta"))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::onUpdateScroller() {
    // While the user drags, the bar is the source of the range.
    if (mDragPart >= 0) return nullptr;
    if (CError* error = syncFromView()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Moves a parameter change into the view. The bar then reads the range back from the view instead
// of using the parameter values, so it shows what the view reports.
CError* CScrollerBar::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) {
    if (info.elementCount != 0) return nullptr;
    CView* view = mScrolledView.find();
    if (!view || !bothParamsActive()) return nullptr;
    const double offset = activeParam(mOffsetParamIndex)->getNormalizedValues(0, -1)[0];
    const double ratio = activeParam(mRatioParamIndex)->getNormalizedValues(0, -1)[0];
    if (CError* error = writeViewAttr(view, true, ratio)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = writeViewAttr(view, false, offset)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = syncFromView()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrolledViewChanged() {
    if (mScrolledView.find() && bothParamsActive()) {
        // A newly found view takes the stored range.
        if (CError* error = onRegisteredUIParamChanged(CUIParamUpdateInfo{})) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    if (CViewArea* area = getArea()) area->queueForcedUpdate();
    return nullptr;
}

// ---------------------------------------------------------------- gestures

CError* CScrollerBar::beginPress(bool isRight, bool isPan, bool allowPaging, double x, double y) {
    const double L = length();
    for (std::int32_t i = kBody; i <= kStartEdge; ++i) {
        const bool hit = isPan ? i == kBody : inside(mHitZones[i], x, y);
        if (!hit || i == mDragPart) continue;
        mDragPart = i;
        // A thumb held at its minimum length does not follow the pointer
        // one to one, so its drag hides the pointer too.
        const bool hide = i == kEndEdge || i == kStartEdge || isRight || isPan || mThumbSize > mRatio;
        mIsHidingDrag = hide && !mIsPopupDrag;
        mDragInfo.startDrag(this, nullptr, mIsVertical ? 1 : 0, mIsHidingDrag, false);
        // The limits are pointer travel relative to the press, in pixels, so the drag ends where
        // the range meets an end of the bar. On a 200 pixel bar with offset 0.25 and ratio 0.5 the
        // travel runs from -50 to 50.
        if (!mIsResizeable) mDragInfo.setAxisRange(-mOffset * L, (1.0 - mRatio) * L - mOffset * L);
    }
    if (allowPaging && mDragPart < 0 && !isRight && L > 0.0) {
        const double c = along(x, y);
        // A press before the body pages towards the start, any other miss towards the end. The
        // pointer's fraction of the bar becomes the target at which onScrollTimer stops moving.
        const double direction = c < bodyZoneStart() ? -1.0 : 1.0;
        if (CError* error = startAutoScroll(true, direction, c / L)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CScrollerBar::endPopupDrag() {
    mDragInfo.endDrag();
    mDragPart = kNone;
    if (CView* view = mScrolledView.find()) view->invalidate();
    mIsPopupDrag = false;
}

CError* CScrollerBar::onMousePress(CAttrMap& args) {
    if (CError* error = CView::onMousePress(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // A drag taken over in a popup has to end first. Otherwise beginPress would skip the part it
    // still holds, and would leave the pointer visible for a drag that should hide it.
    if (mIsPopupDrag) endPopupDrag();
    // Set before the early returns below, so that onMouseMove does not take this press for one
    // that began elsewhere.
    mIsPressed = true;
    if (!mScrolledView.find()) return nullptr;
    const bool isPan = args.getBool("is-pan");
    if (args.getBool("is-double-click") && !isPan && mIsSnapshotsEnabled) {
        if (CError* error = switchSnapshot()) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    if (CError* error = beginPress(false, isPan, true, args.getDouble("x"), args.getDouble("y"))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (isPan) {
        mHoverPart = kBody;
        invalidate();
    }
    return nullptr;
}

// Right presses do not switch snapshots or page. On a resizeable bar, a right drag of the body
// zooms instead of scrolling, as decided in onMouseMove.
CError* CScrollerBar::onMousePressR(CAttrMap& args) {
    if (CError* error = CView::onMousePressR(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const bool isPan = args.getBool("is-pan");
    if (CError* error = beginPress(true, isPan, true, args.getDouble("x"), args.getDouble("y"))) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (isPan) {
        mHoverPart = kBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& args) {
    if (CError* error = CView::onMouseMove(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const double L = length();
    // The pointer position and the drag step are divided by the length below, so a bar without a
    // usable one stops here.
    if (L < 0.1) return nullptr;
    const double x = args.getDouble("x"), y = args.getDouble("y");
    const double c = along(x, y);
    const bool isPan = args.getBool("is-pan");
    const std::int32_t button = args.getInt("button");
    CView* root = getRootCView();
    // The button went down elsewhere, e.g. on the control that opened this popup.
    if (button == CWindowContentView::kButtonCodeLeft && root && root->getAttrBool("is-popup-window") && !mIsPressed) {
        mIsPopupDrag = true;
        // Runs on each such move until the press is known. The part already held is skipped in
        // beginPress, so its drag goes on undisturbed. Paging is off, because the user did not
        // press on the empty track.
        if (CError* error = beginPress(false, isPan, false, x, y)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    const std::int32_t hoverBefore = mHoverPart;
    bool overPart = false;
    for (std::int32_t i = kBody; i <= kStartEdge; ++i) {
        // Without a drag, the loop looks for the part under the pointer. With one, only the
        // dragged part is handled and the highlight stays as it was, even if the pointer leaves
        // that part.
        if (mDragPart < 0) {
            if (inside(mHitZones[i], x, y) && !isPan) {
                overPart = true;
                mHoverPart = i;
            }
            continue;
        }
        if (i != mDragPart) continue;
        mDragInfo.updateDrag(args.getBool("is-shift"), false);
        if (mIsHidingDrag) {
            if (isPan) {
                // A hidden pointer must not run out of room during a long drag. A pan puts it back
                // on every tenth move, other drags once it passes either end of the bar.
                if (++mPanMoveCount % 10 == 0) mDragInfo.resetCursorToStart();
            } else if (c < 0.0 || c > L) {
                mDragInfo.resetCursorToStart();
            }
        }
        const CDragItem* item = mDragInfo.items[0];
        // Converts the drag step from pixels to a fraction of the bar: 20 pixels on a 400 pixel
        // bar give 0.05 at a step scale of 1.
        const double H = (mIsVertical ? item->step.y : item->step.x) * mDragInfo.stepScale / L;
        CError* error = nullptr;
        // Moving the start edge forward makes the range smaller, hence the minus sign. Mode 1
        // keeps the far end in place, and mode -1 below does the same for the start.
        if (i == kStartEdge) {
            error = setRatio(1, true, mRatio - H);
        } else if (i == kEndEdge) {
            error = setRatio(-1, true, mRatio + H);
        } else if (mIsResizeable && button == CWindowContentView::kButtonCodeRight) {
            // Zoom about the centre: towards the end grows on a horizontal
            // bar, downwards shrinks on a vertical one.
            error = setRatio(0, true, mIsVertical ? mRatio - H : mRatio + H);
        } else {
            error = setOffset(true, true, mOffset + H);
        }
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    const bool idleOverNothing = mDragPart < 0 && !overPart;
    if (idleOverNothing) mHoverPart = kNone;
    // Paging follows the pointer while the button is held. The step keeps its size but takes a new
    // sign, so moving to the other side of the thumb reverses the direction.
    if (mIsAutoScrolling) {
        mAutoTarget = c / L;
        const double magnitude = std::fabs(mAutoStep);
        mAutoStep = c < bodyZoneStart() ? -magnitude : magnitude;
    }
    if (mHoverPart != hoverBefore || idleOverNothing) invalidate();
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& args) {
    if (CError* error = CView::onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mIsPressed = false;
    CWindowSharedData* shared = getWindowSharedData();
    // A hidden pointer is put back on the part that was dragged, which has moved since the press.
    // This needs mDragPart and a drag that is still running, so it comes before both are reset.
    if (shared && shared->hidInfo.isCursorHidden && mDragPart >= 0) mDragInfo.centerCursorOnRect(mHitZones[mDragPart]);
    mDragPart = kNone;
    if (args.getBool("is-pan")) {
        mHoverPart = kNone;
        invalidate();
    }
    mDragInfo.endDrag();
    mIsAutoScrolling = false;
    return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& args) {
    if (CError* error = CView::onMouseReleaseR(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mDragPart >= 0) {
        if (args.getBool("is-pan")) {
            mHoverPart = kNone;
            invalidate();
        } else {
            mDragInfo.centerCursorOnRect(mHitZones[mDragPart]);
        }
        mDragPart = kNone;
    }
    mDragInfo.endDrag();
    return nullptr;
}

CError* CScrollerBar::onMouseExit() {
    if (CError* error = CView::onMouseExit()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mHoverPart >= 0) {
        mHoverPart = kNone;
        invalidate();
    }
    // A popup drag did not start with a press on this bar, so it ends when the pointer leaves. An
    // ordinary drag continues outside until the button is released.
    if (mIsPopupDrag) endPopupDrag();
    return nullptr;
}

// The wheel zooms a resizeable bar by 0.1 of the total per unit of delta and scrolls any other. It
// is ignored during a drag, which would otherwise compete for the same range.
CError* CScrollerBar::onMouseWheel(CAttrMap& args) {
    if (mDragPart >= 0) return nullptr;
    if (mHoverPart >= 0) {
        mHoverPart = kNone;
        invalidate();
    }
    const double delta = args.getDouble("delta");
    if (mIsResizeable) {
        if (CError* error = setRatio(0, true, mRatio + 0.1 * delta)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (CView* view = mScrolledView.find()) {
        const CViewArea* area = view->getArea();
        const double visible = area ? (mIsVertical ? area->clipRect.h : area->clipRect.w) : 0.0;
        const double total = area ? (mIsVertical ? area->totalRect.h : area->totalRect.w) : 0.0;
        // A view without extent has nothing a wheel step could be a part of.
        if (total > 0.0) {
            // One unit of delta moves half a visible page, and a positive delta moves towards the
            // start. With 200 of 1000 pixels visible, the offset changes by 0.1.
            if (CError* error = setOffset(true, true, mOffset - 0.5 * (visible / total) * delta)) {
                return CError::add(error, QOR_ERR_LOC, getFullName());
            }
        }
    }
    // The thumb may have moved under a resting pointer, so the wheel event is also handled as a
    // move to find the highlighted part again.
    if (CError* error = onMouseMove(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- paging

CError* CScrollerBar::startAutoScroll(bool paging, double direction, double target) {
    CUpdateTimer* timer = mScrollTimer.find();
    if (!timer) return nullptr;
    const double d = mScrollStepSize;
    // Steps are whole multiples of the step size: without one there is none.
    if (!(d > 0.0)) return nullptr;
    const double base = paging ? mScrollFrameSize : timer->getPeriod() * 0.001 * mScrollScreensPerSecond;
    const double first = paging ? mScrollFrameSize : d;
    // Distances are counted in visible ranges and rounded to whole steps before they are scaled by
    // the ratio. A frame size of 0.9 with step size 0.25 is 3.6 steps, rounded to 4, which makes
    // one full visible range, or 0.2 of the total at ratio 0.2.
    if (CError* error = setOffset(true, true, mOffset + layout::roundHalfAway(first / d) * d * mRatio * direction)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // For scrolling that isn't paging, the pause of 1/9999 second between steps is meant to have
    // passed by the next tick, so the timer period sets the pace.
    mAutoRate = paging ? mScrollFastFps : 9999.0;
    mAutoStep = layout::roundHalfAway(base / d) * d * direction * mRatio;
    // The hold time delays the first repeat, so a short click moves by a single step.
    mAutoNextTime = now() + mScrollHoldTime;
    mAutoTarget = target;
    mIsAutoScrolling = true;
    return nullptr;
}

CError* CScrollerBar::onScrollTimer() {
    // Without a positive rate only the press's own step happens.
    if (!mIsAutoScrolling || !(mAutoRate > 0.0)) return nullptr;
    const double t = now();
    if (t <= mAutoNextTime) return nullptr;
    // Paging stops once the visible range covers the pointer.
    if (mAutoTarget >= mOffset && mAutoTarget <= mOffset + mRatio) return nullptr;
    if (CError* error = setOffset(true, true, mOffset + mAutoStep)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mAutoNextTime = t + 1.0 / mAutoRate;
    return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& args) {
    const double direction = args.getDouble("delta") > 0.0 ? 1.0 : -1.0;
    // Offsets start at 0, so a target of -1 is not covered by the visible range, and the scrolling
    // goes on until "scroll-stop" instead of halting at a pointer position.
    if (CError* error = startAutoScroll(false, direction, -1.0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CScrollerBar::onScrollStop() {
    mIsAutoScrolling = false;
    return nullptr;
}

// ---------------------------------------------------------------- snapshots

CError* CScrollerBar::switchSnapshot() {
    if (!mIsSnapshotsEnabled) return nullptr;
    CView* view = mScrolledView.find();
    if (!view) return nullptr;
    CRange& saved = mSnapshots[mSnapshotIndex];
    readViewRange(view, saved.offset, saved.ratio);
    mSnapshotIndex = 1 - mSnapshotIndex;
    const CRange shown = mSnapshots[mSnapshotIndex];
    if (CError* error = writeViewAttr(view, false, shown.offset)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = writeViewAttr(view, true, shown.ratio)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Every bar of the view follows, this one included.
    if (CError* error = view->updateScroller()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The view is written directly above and the sync does not notify, so the parameters have to
    // be updated separately here.
    writeParam(mOffsetParamIndex, shown.offset);
    writeParam(mRatioParamIndex, shown.ratio);
    mHoverPart = kNone;
    invalidate();
    return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot() {
    if (CError* error = switchSnapshot()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- drawing

CError* CScrollerBar::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    layoutParts();
    return nullptr;
}

// Turns the range into pixels for drawing and hit testing. It has to run after each change of
// offset, ratio or bar size, because the mouse handlers test against the zones stored here. Below
// the minimum length the previous areas are kept.
void CScrollerBar::layoutParts() {
    const double L = length();
    if (L < 0.1) return;
    double a[5] = {0, 0, 0, 0, 0};
    for (std::int32_t n = 1; n <= 4; ++n) {
        double w = 0.0, h = 0.0;
        getImageSize(n, true, w, h, true);
        a[n] = mIsVertical ? h : w;
    }
    double startMarker = 0.0, endMarker = 0.0, startZone = 0.0, endZone = 0.0;
    if (mIsResizeable) {
        startMarker = a[4];
        endMarker = a[3];
        // The part of an edge that can be grabbed is shorter than its image: an image 10 pixels
        // long gives a zone of 6. The rest belongs to the body, so a short thumb can still be
        // moved.
        startZone = layout::roundHalfAway(0.6 * a[4]);
        endZone = layout::roundHalfAway(0.6 * a[3]);
    }
    const double P = mThumbPos * L, Z = mThumbSize * L, E = P + Z;
    const double T = thickness();
    // Marks the true range, which is shorter than a thumb held at its minimum length. It takes the
    // middle fifth of the thickness, from 0.4 to 0.6.
    if (mPartAreas[5] >= 0) setSubArea(mPartAreas[5], axisRect(mOffset * L, L * mRatio, 0.4 * T, 0.2 * T));
    // The two caps are snapped to whole pixels and the middle piece is fitted between them. The
    // edge markers and hit zones use the unsnapped thumb position.
    const double p = layout::snapToPixel(P);
    const double e = layout::snapToPixel(E - a[1]);
    setSubArea(mPartAreas[2], axisRect(p, a[2], 0.0, T));
    setSubArea(mPartAreas[1], axisRect(e, a[1], 0.0, T));
    setSubArea(mPartAreas[0], axisRect(layout::roundHalfAway(128.0 * (p + a[2])) / 128.0,
                                       layout::roundHalfAway(e - (p + a[2])), 0.0, T));
    setSubArea(mPartAreas[4], axisRect(P, startMarker, 0.0, T));
    setSubArea(mPartAreas[3], axisRect(E - endMarker, endMarker, 0.0, T));
    mHitZones[kStartEdge] = axisRect(P, startZone, 0.0, T);
    mHitZones[kBody] = axisRect(P + startZone, Z - endZone - startZone, 0.0, T);
    mHitZones[kEndEdge] = axisRect(E - endZone, endZone, 0.0, T);
    for (std::int32_t n = 0; n < 5; ++n) {
        // The end marker is aligned the other way from the rest along the bar, since its area is
        // measured back from the end of the thumb.
        const std::int32_t alongAlign = n == 3 ? 1 : -1;
        getAlignedImageCoords(n, true, mIsVertical ? 0 : alongAlign, mIsVertical ? alongAlign : 0, mPartAreas[n],
                              mPartPositions[n][0], mPartPositions[n][1]);
    }
}

// Collects the image layers for render, switching the colour state before each image because a
// highlight applies to single parts. The three body images light up together, the edge markers one
// at a time.
bool CScrollerBar::prepare() {
    CViewColorSet* colors = getColorSet();
    const std::int32_t drawn = colors ? colors->stateIndex : 0;
    auto collect = [&](std::int32_t image, bool lit, const char* litState) {
        if (colors) colors->setColorState(lit ? CString(litState) : CString());
        getImageLayers(mPartLayers[image], image, true, false, nullptr, 1.0);
    };
    for (std::int32_t n = 0; n <= 2; ++n) collect(n, mHoverPart == kBody, "Hilite");
    if (mIsResizeable) {
        collect(3, mHoverPart == kEndEdge, "Hover");
        collect(4, mHoverPart == kStartEdge, "Hover");
    }
    // The frame's own state stays current for whatever else reads the set.
    if (colors) colors->stateIndex = drawn;
    return true;
}

void CScrollerBar::render(CRenderJob* job) {
    // The piece between the caps changes length with the thumb, so it alone is drawn with a flag
    // set for the axis the bar runs along.
    drawImageLayers(job, mPartLayers[0], mPartPositions[0][0], mPartPositions[0][1], mPartAreas[0], !mIsVertical,
                    mIsVertical);
    const std::int32_t last = mIsResizeable ? 4 : 2;
    for (std::int32_t n = 1; n <= last; ++n) {
        drawImageLayers(job, mPartLayers[n], mPartPositions[n][0], mPartPositions[n][1], mPartAreas[n], false, false);
    }
    // Comes last because it inverts what the parts above have already drawn.
    if (mPartAreas[5] >= 0) invertSubArea(job, mPartAreas[5]);
}

}  // namespace qor
