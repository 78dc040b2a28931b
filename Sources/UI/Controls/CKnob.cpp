/*
 * Turns pointer, wheel and typed input on a dial into changes of one element of a param, and draws
 * the dial from an image set. Input goes to the controller, which edits the param; the new value
 * comes back through onUIParamChanged(), which stores it and invalidates the view.
 * handleViewAreaUpdate() fixes the geometry and image ranges, then prepare() collects the scaled
 * layers and render() blits them in that order. A press records a snapshot of display values,
 * later moves are measured against it, and linked knobs follow by the same display offset until
 * the gesture ends.
 */
#include "UI/Controls/CKnob.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/QorMath.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLinearBitmap.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CRenderJob.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CViewStateData.h"
#include "UI/LayoutMath.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"

namespace qor {

namespace {

// Length of a full hover fade, from 0 to 1 or back. A fade reversed halfway takes only the part of
// this time that matches the distance left.
constexpr double kFadeSeconds = 0.15;

// Snaps to the nearest 1/128, so tiny errors from halving and scaling vanish before the final
// rounding to whole pixels. For instance 10.499 * 128 is 1343.87, which rounds to 1344 and gives
// back exactly 10.5.
double round128(double t) { return layout::roundHalfAway(t * 128.0) / 128.0; }

}  // namespace

CKnob::CKnob() = default;

// The link targets are allocated one by one in resolveLinkedKnobs() and belong to this knob, so
// each is unbound and deleted before the list's own storage is released. The knobs they point to
// are not owned and stay untouched.
CKnob::~CKnob() {
    mMultiChangeDisplay.unbind();
    for (CTarget<CKnob*>* link : mLinkedKnobs) {
        link->unbind();
        delete link;
    }
    mLinkedKnobs.array.release();
    mLabelValues.unbind();
    mLabelMinView.unbind();
    mLabelMaxView.unbind();
    mGlobalSettings.unbind();
    mLayerItems.array.release();
    mDrawnImages.array.release();
    mSnapshot.release();
    mColorSwatch.unbind();
}

CObject* CKnob::create() { return new CKnob; }

void CKnob::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CKnob, attrElement);
    QOR_EVENT_HANDLER_ARGS(table, "adjust-value", CKnob, onAdjustValue);
    QOR_EVENT_HANDLER(table, "knob-label-values-change", CKnob, onKnobLabelValuesChange);
    QOR_EVENT_HANDLER(table, "readout-enter", CKnob, onReadoutEnter);
    QOR_EVENT_HANDLER(table, "readout-exit", CKnob, onReadoutExit);
    QOR_EVENT_HANDLER(table, "window-render", CKnob, onWindowRender);
}

// Binds the targets before anything looks them up: the swatch is needed for the colour of slot 2,
// and the three label targets for the first run of onKnobLabelValuesChange(). The param and the
// controller are not needed yet; they arrive through onUIParamRegistered() and initChilds().
CError* CKnob::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mColorSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    mColorSwatch.setRequired(true);
    mGlobalSettings.bind(this, "ui.global-settings");
    mGlobalSettings.setRequired(true);
    mIsReadoutActive = false;
    mLinksEngaged = false;
    mIsLinkInversed = getAttrBool("is-link-inversed");
    mIsKnobLabels = getAttrBool("is-knob-labels");
    mCenterX = getAttrDouble("center-x");
    mCenterY = getAttrDouble("center-y");
    mZoneStart = getAttrDouble("zone-start");
    mZoneEnd = getAttrDouble("zone-end");
    mInnerRadius = getAttrDouble("inner-radius");
    mOuterRadius = getAttrDouble("outer-radius");
    mColorIndex = getAttrInt("color-index");
    mElement = getAttrInt("element");

    mLabelMinView.bind(this, CString::empty, CString::empty, nullptr, "knob-path-label-min");
    mLabelMaxView.bind(this, CString::empty, CString::empty, nullptr, "knob-path-label-max");
    mLabelValues.bind(this, CString::empty, CString::empty, nullptr, "knob-path-label-values");
    mLabelValues.listen("values-changed", "knob-label-values-change");
    // Run once by hand, because a list that already holds its values need not send another change.
    // It does nothing while the list or either label is still missing.
    if (CError* error = onKnobLabelValuesChange()) return CError::add(error, QOR_ERR_LOC, getFullName());

    mIsUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");
    if (CViewColorSet* colors = getColorSet()) {
        colors->setSlotName(0, CString());
        colors->setSlotName(1, CString("Indicator"));
        if (mIsUseKnobPointerColor) {
            // Marks the pointer ramp as not built yet. updatePointerColor() compares this with the
            // palette colour's change count and fills slot 2 itself, which is why no name is given
            // to the slot here.
            mPointerColorVersion = -1;
        } else {
            CColorSwatch* swatch = mColorSwatch.find();
            colors->setSlotName(2, CString("/", swatch ? swatch->getColor(mColorIndex) : CString::empty));
        }
        colors->setSlotName(3, CString("/RulerLabelText"));
        // Slot 4 is not only a tint: prepare() also reads its opacity to scale the hover glow.
        colors->setSlotName(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CError* CKnob::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked(".ui-param-controller", mController)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // The disabled state is worked out once here, so a knob without a valid element starts out
    // disabled even if no param callback ever arrives.
    mMultiChangeDisplay.bind(this, CString::empty, CString::empty, nullptr, "multichange-display");
    if (CError* error = updateDisabled()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- ui-param

void CKnob::onUIParamRegistered(CUIParam* param) {
    // Params with another short name are not kept, and the later callbacks compare pointers with
    // the one stored here, so they ignore those params too.
    if (param && param->getShortName() == "ui-param") mUIParam = param;
}

void CKnob::onUIParamActivated(CUIParam* param) {
    if (param != mUIParam) return;
    if (CError* error = updateDisabled()) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    // The display range is known from now on, usually after the first layout.
    updateZeroMark();
    invalidate();
}

void CKnob::onUIParamDeactivated(CUIParam* param) {
    if (param != mUIParam) return;
    if (CError* error = updateDisabled()) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    updateZeroMark();
    invalidate();
}

// Takes the param's new value for this knob's element. A count of zero or less means the whole
// param, which is how attrElement() and endGesture() force a fresh read. Otherwise the range must
// cover the element: first 4 with count 2 covers 4 and 5, so a knob on element 6 returns early. A
// null param is accepted and ignored.
CError* CKnob::onUIParamChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    if (mElement < 0 || !param || param != mUIParam) return nullptr;
    if (elementCount > 0 && (mElement < firstElement || mElement > firstElement + elementCount - 1)) return nullptr;
    const double v = param->getNormalizedValues(mElement, -1)[0];
    // An unchanged value stops here, which spares a redraw for each notification that brings
    // nothing new.
    if (!layout::differs(mValue, v)) return nullptr;
    mValue = v;
    invalidate();
    return nullptr;
}

// A negative element disables the knob, and so does a param that fails its active check. A missing
// param alone does not, so code that reads or writes values has to ask paramUsable() as well.
CError* CKnob::updateDisabled() {
    const bool disabled = mElement < 0 || (mUIParam && !mUIParam->checkActive());
    return setDisabled(disabled);
}

CError* CKnob::attrElement(CAttrValue& value) {
    const std::int32_t element = value.getInt(0);
    if (element == mElement) return nullptr;
    mElement = element;
    if (CError* error = updateDisabled()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The new element has a value of its own, so it is read at once instead of waiting for the
    // next change of the param.
    if (CError* error = onUIParamChanged(mUIParam, 0, 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Copies the two ends of the scale into the min and max labels, item 0 to min and item 1 to max. A
// list with any other number of items leaves both titles as they are.
CError* CKnob::onKnobLabelValuesChange() {
    CValueList* list = mLabelValues.find();
    CView* minView = mLabelMinView.find();
    CView* maxView = mLabelMaxView.find();
    if (!list || !minView || !maxView || list->items.count() != 2) return nullptr;
    if (CError* error = minView->setAttrText("title", *list->items[0], true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = maxView->setAttrText("title", *list->items[1], true)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// ---------------------------------------------------------------- hover, labels, links

bool CKnob::isDisabledUp() const {
    for (const CViewBasePlacement* v = this; v; v = v->getParentView()) {
        if (v->isDisabled()) return true;
    }
    return false;
}

// Acts only on a real change of state, so it can be called for each mouse move without restarting
// the fade or rebuilding the labels.
CError* CKnob::setHovered(bool hovered) {
    if (hovered == mIsHovered) return nullptr;
    mIsHovered = hovered;
    updateHoverFade();
    if (CError* error = updateKnobLabels()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Moves the hover level toward its goal and keeps the frame listener in step with the fade. It
// serves both as the trigger, when hover or readout state changes, and as the per-frame step
// called from onWindowRender(). An active readout counts as not hovered, so the glow fades out
// while the labels stay.
void CKnob::updateHoverFade() {
    const bool up = mIsHovered && !mIsReadoutActive;
    const double a = up ? 1.0 : 0.0;
    const double now = getCurrentTime();
    if (up != mHoverFadeUp || mHoverFadeStart < 0) {
        mHoverFadeUp = up;
        // A reversed fade goes on from the level reached.
        mHoverFadeStart = now - (1.0 - std::fabs(a - mHoverLevel)) * kFadeSeconds;
    }
    const double b = std::clamp((now - mHoverFadeStart) / kFadeSeconds, 0.0, 1.0);
    mHoverLevel = a * b + (1.0 - b) * (up ? 0.0 : 1.0);
    invalidate();
    mIsFadeAnimating = layout::differs(b, 1.0);
    // Frames are only asked for while a fade runs.
    if (mIsFadeAnimating && !mIsListeningRender) {
        const CString& window = getRootCView() ? getRootCView()->getAttrString("window") : CString::empty;
        // With no window name there is nothing to listen to. The flag then stays false, so the
        // next call during the fade tries again.
        if (!window.isEmpty()) {
            listenObject(window, CString("render"), CString("window-render"));
            mIsListeningRender = true;
        }
    } else if (!mIsFadeAnimating && mIsListeningRender) {
        const CString& window = getRootCView() ? getRootCView()->getAttrString("window") : CString::empty;
        unlistenObject(window, CString("render"));
        mIsListeningRender = false;
    }
}

CError* CKnob::onWindowRender() {
    // The call that finds the fade complete also drops the render listener, so no separate
    // clean-up step is needed here.
    if (mIsFadeAnimating) updateHoverFade();
    return nullptr;
}

CError* CKnob::onReadoutEnter() {
    mIsReadoutActive = true;
    updateHoverFade();
    if (CError* error = updateKnobLabels()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CKnob::onReadoutExit() {
    mIsReadoutActive = false;
    updateHoverFade();
    if (CError* error = updateKnobLabels()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Creates, places and shows the scale labels, or lets them go once neither the knob nor its
// readout is active or something in the parent chain is disabled. Calling it again while the
// labels are up does nothing, since mLabelsShown is set only after every step has succeeded.
CError* CKnob::updateKnobLabels() {
    if ((!mIsHovered && !mIsReadoutActive) || isDisabledUp()) {
        if (mLabelsView) mLabelsView->postReleaseChild();
        // Cleared together with the posted release, so no later call can use the child that is on
        // its way out; the next hover creates a new one.
        mLabelsView = nullptr;
        mLabelsShown = false;
        return nullptr;
    }
    if (!mIsKnobLabels || mLabelsShown) return nullptr;
    CGlobalSettings* settings = mGlobalSettings.find();
    if (!settings || !settings->showKnobLabels) return nullptr;
    if (!mLabelsView) {
        CAttrMap attrs;
        attrs.setString("bridge", getAttrString("bridge"));
        attrs.setString("group-selector", getAttrString("group-selector"));
        attrs.setInt("knob-label-count", getAttrInt("knob-label-count"));
        CError* error = createChild(mLabelsView, getAttrString("knob-labels-tag"), CString("knob-labels"), true,
                                    nullptr, &attrs);
        if (error) {
            // Left null after a failure so that the next attempt starts with a new child.
            mLabelsView = nullptr;
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
        // The placement below reads the labels' rectangle, and a child made just now needs a
        // layout pass before that rectangle means anything.
        if (CError* error2 = updateArea()) return CError::add(error2, QOR_ERR_LOC, getFullName());
    }
    const CViewArea* area = getArea();
    CViewArea* labelArea = mLabelsView->getArea();
    if (area && labelArea) {
        const CViewRect& box = area->totalRect;
        const CViewRect& labels = labelArea->totalRect;
        // Centres the labels on the knob, expressed as a border relative to the knob's own corner.
        // With the knob at x 100 and 40 wide and labels 100 wide, the left edge belongs at 100 +
        // 20 - 50 = 70, so the border is -30. Labels larger than the knob therefore get negative
        // borders.
        labelArea->setOuterBorderLeft(layout::roundToInt(round128(box.x + box.w / 2 - labels.w / 2)) - box.x);
        labelArea->setOuterBorderTop(layout::roundToInt(round128(box.y + box.h / 2 - labels.h / 2)) - box.y);
    }
    if (CError* error = mLabelsView->setState(CString("show"), false)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = mLabelsView->runEvent("scale-values-change")) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    mLabelsShown = true;
    return nullptr;
}

CView* CKnob::getLabelsView() const { return mLabelsView; }

// Splits the "linked-knob" text at blanks and tabs and makes one target per path, resolved against
// the parent. The work is done on demand from the mouse handlers and is skipped once the list has
// entries. Without a parent it returns early and a later call tries again.
void CKnob::resolveLinkedKnobs() {
    if (mLinkedKnobs.count > 0) return;
    const CString& text = getAttrString("linked-knob");
    CObject* parent = getParent();
    if (!parent) return;
    const CString own = getFullName();
    const std::int32_t n = text.length();
    std::int32_t s = 0;
    while (s < n) {
        while (s < n && (text[s] == ' ' || text[s] == '\t')) ++s;
        std::int32_t e = s;
        while (e < n && text[e] != ' ' && text[e] != '\t') ++e;
        if (e > s) {
            const CString path(CString(text, s, e - s), ".knob-base");
            const CString full = parent->makeFullName(path);
            // A knob that lists itself is left out; otherwise a linked gesture would start and end
            // itself through its own link.
            if (!(full == own)) {
                auto* link = new CTarget<CKnob*>;
                link->bind(this, full);
                link->setRequired(true);
                mLinkedKnobs.append(link);
            }
        }
        s = e;
    }
}

// ---------------------------------------------------------------- gestures

double CKnob::radialValue(double x, double y, double cx, double cy, double s, double e) {
    const double a = std::atan2(y - cy, x - cx) / (2 * kPi) + 0.5;
    // The gap between the end and the start belongs to neither, so it snaps to the nearer end.
    // With s 0.875 and e 0.625 the middle is 0.75: an angle of 0.8 gives 0 and 0.7 gives 1.
    if (s > a && a > e) return a > (s + e) / 2 ? 0.0 : 1.0;
    const double span = e + 1 - s;
    // A sweep of no width has no position on it.
    if (span == 0) return 0.0;
    // Angles up to e lie past the wrap, so the part of the sweep before it, 1 - s, is added. The
    // others are measured straight from s.
    return a <= e ? (a + (1 - s)) / span : (a - s) / span;
}

// Tells which drag a press at this point would start: 0 for none, 1 for linear, 2 for radial. The
// inner disc and a level meter are linear whatever the setting; only the ring between the two
// radii follows radialKnobMode. Distances are compared squared, which avoids a square root.
std::int32_t CKnob::dragKindAt(double x, double y, bool fromLevelMeter) {
    const double dx = x - mCenterPx[0], dy = y - mCenterPx[1], d2 = dx * dx + dy * dy;
    if (fromLevelMeter || d2 < mInnerRadiusPx * mInnerRadiusPx) return 1;
    if (d2 >= mOuterRadiusPx * mOuterRadiusPx) return 0;
    CGlobalSettings* settings = mGlobalSettings.find();
    return settings && settings->radialKnobMode ? 2 : 1;
}

// The guard in front of value reads and writes through the param: it must exist, be active, and
// the element must not be negative.
bool CKnob::paramUsable() const { return mUIParam && mElement >= 0 && mUIParam->isActive(); }

// Shared by both buttons. Starts this knob's own gesture first and then lets syncLinks() bring in
// the linked knobs, which happens at once for the right button or with ctrl held. The order
// matters, because startGesture() clears mLinksEngaged and sets the mode that is handed on to the
// links.
CError* CKnob::press(CAttrMap& args, bool rightButton) {
    if (isDisabledUp()) return nullptr;
    const double x = args.getDouble("x"), y = args.getDouble("y");
    const bool doubleClick = args.getBool("is-double-click");
    const bool fromLM = args.getBool("is-from-level-meter");
    const bool vertical = args.getBool("is-level-meter-vertical");
    const bool ctrl = args.getBool("is-ctrl");
    mIsCtrlAtPress = ctrl;
    bool allGroups = args.getBool("is-alt");
    // With only a single group there are no others to change along, so alt has no effect.
    if (mUIParam && mUIParam->getBridge() && mUIParam->isActive() && mUIParam->getBridge()->isSingleGroup()) {
        allGroups = false;
    }
    const double dx = x - mCenterPx[0], dy = y - mCenterPx[1], d2 = dx * dx + dy * dy;
    const bool engage = rightButton || ctrl;
    if (fromLM || d2 < mInnerRadiusPx * mInnerRadiusPx) {
        startGesture(true, doubleClick, allGroups, nullptr, fromLM, x, y, vertical);
        syncLinks(engage, doubleClick, allGroups, x, y);
    } else if (d2 < mOuterRadiusPx * mOuterRadiusPx) {
        startGesture(false, doubleClick, allGroups, nullptr, false, x, y, vertical);
        syncLinks(engage, doubleClick, allGroups, x, y);
    }
    if (CError* error = showMultiChange(allGroups)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = updateMultiChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CKnob::onMousePress(CAttrMap& args) { return press(args, false); }

CError* CKnob::onMousePressR(CAttrMap& args) { return press(args, true); }

// Begins a drag on this knob, either for its own press or, with linking set, on behalf of the knob
// that drives it. A linked knob skips the disabled check but still needs an element and a
// controller. A reset sets the default and opens no drag, so mGestureMode stays as it was.
void CKnob::startGesture(bool linear, bool reset, bool allGroups, CKnob* linking, bool fromLM, double x, double y,
                         bool vertical) {
    if (!linking && isDisabledUp()) return;
    if (mElement < 0 || !mController) return;
    if (reset) {
        mController->resetToDefault(mElement, 1);
    } else {
        // Must come before beginDrag() and setAbsolute(): a radial drag jumps to the pointer at
        // once, and that jump has to count as part of the change measured from the snapshot.
        takeSnapshot(mSnapshot, allGroups);
        CGlobalSettings* settings = mGlobalSettings.find();
        if (linear || !settings || !settings->radialKnobMode) {
            mGestureMode = 1;
            // The corner at the start is kept so that endGesture() can tell how far the layout has
            // moved the knob meanwhile.
            const CViewArea* area = getArea();
            mGestureStartPos[0] = area ? area->totalRect.x : 0;
            mGestureStartPos[1] = area ? area->totalRect.y : 0;
            // Rows of knobs are dragged sideways as often as up and down;
            // a level meter's drag keeps to the meter's axis.
            mController->beginDrag(1, mElement, 1, linking ? linking->mController : nullptr, fromLM, vertical,
                                   !fromLM);
        } else {
            mGestureMode = 2;
            mController->beginDrag(2, mElement, 1, nullptr, fromLM, vertical);
            // A linked knob takes the driving pointer's angle about its own centre.
            double px = x, py = y;
            if (linking) {
                const CViewArea* mine = getArea();
                const CViewArea* theirs = linking->getArea();
                if (mine && theirs) {
                    // Moves the point from the driving knob's coordinates into this one's. If that
                    // knob sits at x 100 and this one at 160, a pointer at 30 there lies at 130
                    // overall and at -30 here.
                    px += theirs->totalRect.x - mine->totalRect.x;
                    py += theirs->totalRect.y - mine->totalRect.y;
                }
            }
            mController->setAbsolute(radialValue(px, py, mCenterPx[0], mCenterPx[1], mZoneStart, mZoneEnd));
        }
    }
    // The knob starts with no links engaged; syncLinks() engages them afterwards. A linked knob is
    // left in this state too, so its endGesture() does not go on to its own links, and two knobs
    // that name each other cannot loop.
    mLinksEngaged = false;
    mLastDragInverse = false;
    resolveLinkedKnobs();
}

// Ends the drag here and on the engaged links. It may be called with nothing running: the
// controller is then left alone and only the shown value is read again.
void CKnob::endGesture() {
    // Has to be worked out before mGestureMode is cleared below. Asking the controller as well
    // catches a drag that is open although the mode is 0.
    const bool running = mGestureMode != 0 || (mController && mController->isDragging());
    // A knob the layout moved mid-drag (a scrolled or resized panel) gets
    // the cursor back on the same spot of itself.
    double moved[2] = {0, 0};
    if (mGestureMode == 1) {
        if (const CViewArea* area = getArea()) {
            moved[0] = area->totalRect.x - mGestureStartPos[0];
            moved[1] = area->totalRect.y - mGestureStartPos[1];
        }
    }
    mGestureMode = 0;
    // The controller shows the cursor again and closes the gesture's undo step.
    if (running && mController) mController->endDrag(moved[0], moved[1]);
    // Reads the value back from the param, so the dial shows what was really stored at the end of
    // the drag.
    if (CError* error = onUIParamChanged(mUIParam, 0, 0)) CError::printAndDestroy(error);
    if (mLinksEngaged) {
        for (CTarget<CKnob*>* link : mLinkedKnobs) {
            if (CKnob* knob = link->find()) knob->endGesture();
        }
        mLinksEngaged = false;
        mLastDragInverse = false;
    }
}

// Brings the links in or out when the wish to engage changes, and does nothing while it stays the
// same, so it can run on each move. Links can thus join or leave in the middle of a drag.
void CKnob::syncLinks(bool engage, bool reset, bool allGroups, double x, double y) {
    if (engage && !mLinksEngaged) {
        mLinksEngaged = true;
        // Taken again at the moment of joining, so the links follow only what happens from here
        // on. If the knob has already moved by 5 and then moves 2 more, they get 2 and not 7.
        takeSnapshot(mSnapshot, allGroups);
        for (CTarget<CKnob*>* link : mLinkedKnobs) {
            if (CKnob* knob = link->find()) knob->startGesture(mGestureMode == 1, reset, allGroups, this, false, x, y, false);
        }
    } else if (!engage && mLinksEngaged) {
        for (CTarget<CKnob*>* link : mLinkedKnobs) {
            if (CKnob* knob = link->find()) knob->endGesture();
        }
        mLinksEngaged = false;
    }
}

// Updates hover, then carries a running gesture one step further: settle which links take part,
// move this knob, measure how far it went in display units, and give the same distance to other
// groups and to the links. The links must be settled first, since engaging them takes a new
// snapshot that the distance is measured from.
CError* CKnob::onMouseMove(CAttrMap& args) {
    if (isDisabledUp()) return setHovered(false);
    const double x = args.getDouble("x"), y = args.getDouble("y");
    const bool fromLM = args.getBool("is-from-level-meter");
    const bool inv = args.getBool("is-level-meter-inverse");
    const bool vert = args.getBool("is-level-meter-vertical");
    const double dx = x - mCenterPx[0], dy = y - mCenterPx[1];
    const bool onKnob = dx * dx + dy * dy < mOuterRadiusPx * mOuterRadiusPx;
    if (onKnob) resolveLinkedKnobs();
    // A running gesture keeps the knob hovered even when the pointer has left the circle, so the
    // glow and labels last for the whole drag.
    if (CError* error = setHovered(mGestureMode != 0 || fromLM || onKnob)) return error;
    if (mGestureMode == 0 || !mController) return nullptr;

    const std::int32_t button = args.getInt("button");
    const bool buttonL = args.getBool("is-button-l"), buttonR = args.getBool("is-button-r");
    const bool shift = args.getBool("is-shift");
    const bool ctrl = args.getBool("is-ctrl") || button == 82;
    const bool multi = mController->isMultiChange();
    // Exactly one of the two flags has to be set for the links to turn the other way. Ctrl at the
    // press therefore flips whatever "is-link-inversed" asks for, and with both set the links run
    // along again.
    const bool linkInvert = button == 82 && (mIsCtrlAtPress != mIsLinkInversed);
    // Only a drag coming from a level meter can be inverse. A vertical meter uses its flag as
    // given and a horizontal one uses the opposite.
    const bool dragInverse = fromLM && (vert ? inv : !inv);
    if (dragInverse != mLastDragInverse) {
        if (mLinksEngaged) {
            // A change of direction ends the linked gestures, so the syncLinks() call below can
            // start them again from a new snapshot instead of carrying on with the old one.
            for (CTarget<CKnob*>* link : mLinkedKnobs) {
                if (CKnob* knob = link->find()) knob->endGesture();
            }
            mLinksEngaged = false;
        }
        syncLinks(ctrl, false, multi, x, y);
        mLastDragInverse = dragInverse;
    }
    syncLinks(ctrl, false, multi, x, y);
    CMultiChangeDisplay* display = mMultiChangeDisplay.find();
    for (CTarget<CKnob*>* link : mLinkedKnobs) {
        CKnob* knob = link->find();
        if (!knob || !display) continue;
        // The linked knobs' displays copy this knob's: they show only while its own display is up
        // and the links are engaged.
        if (CError* error = knob->showMultiChange(display->isShown() && mLinksEngaged)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    if (mGestureMode == 2) {
        mController->setAbsolute(radialValue(x, y, mCenterPx[0], mCenterPx[1], mZoneStart, mZoneEnd));
    } else {
        const bool fine = (button == 76 && buttonR) || shift || (button == 82 && buttonL);
        mController->dragStep(fine, dragInverse, !mLinksEngaged);
    }
    // Measured after the step, from the param and not from the pointer, so any limits the stored
    // value obeys are already part of the distance passed on.
    double delta = displayDelta();
    if (multi) applyDisplayOffset(delta);
    if (mLinksEngaged && mLinkedKnobs.count > 0) {
        if (linkInvert) delta = -delta;
        for (CTarget<CKnob*>* link : mLinkedKnobs) {
            CKnob* knob = link->find();
            if (!knob) continue;
            // Joined to this controller's undo group before the offset is written, so that the
            // links' changes are undone along with the drag that caused them.
            if (knob->mUIParam) mController->addToUndoGroup(knob->mUIParam);
            knob->applyDisplayOffset(delta);
        }
    }
    if (CError* error = updateMultiChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (CTarget<CKnob*>* link : mLinkedKnobs) {
        CKnob* knob = link->find();
        if (!knob) continue;
        if (CError* error = knob->updateMultiChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Closes the gesture, then hides the multi-change display here and on each linked knob that can be
// found. Nothing is read from the arguments, which lets onMouseCancel() pass an empty map.
CError* CKnob::onMouseRelease(CAttrMap& /*args*/) {
    // Even while disabled: a gesture that started must end and give the cursor back.
    const bool running = mGestureMode != 0 || mLinksEngaged;
    if (!running && isDisabledUp()) return nullptr;
    endGesture();
    if (CError* error = showMultiChange(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (CTarget<CKnob*>* link : mLinkedKnobs) {
        CKnob* knob = link->find();
        if (!knob) continue;
        if (CError* error = knob->showMultiChange(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap& args) {
    if (CError* error = onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CKnob::onMouseCancel() {
    CAttrMap args;
    if (CError* error = onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Entering the view does not count as hover yet, since the view's corners lie outside the dial;
// onMouseMove() sets it once the pointer is inside the outer radius.
CError* CKnob::onMouseEnter() {
    if (!isDisabledUp()) {
        resolveLinkedKnobs();
        return nullptr;
    }
    return setHovered(false);
}

CError* CKnob::onMouseExit() {
    // The error is held back until the links have been resolved. If the pointer leaves during a
    // drag, the next move sets the hover again.
    CError* error = setHovered(false);
    if (!isDisabledUp()) resolveLinkedKnobs();
    return error;
}

// A wheel turn is a change of its own and uses neither a snapshot nor a gesture. With ctrl held
// each link gets the same wheel delta through its own controller, so it steps by its own rules and
// not by this knob's display distance.
CError* CKnob::onMouseWheel(CAttrMap& args) {
    if (isDisabledUp() || mElement < 0 || !mController) return nullptr;
    const double delta = args.getDouble("delta");
    const bool fine = args.getBool("is-shift");
    mController->applyWheel(mElement, 1, fine, delta);
    resolveLinkedKnobs();
    if (args.getBool("is-ctrl")) {
        for (CTarget<CKnob*>* link : mLinkedKnobs) {
            CKnob* knob = link->find();
            if (knob && knob->mController && knob->mElement >= 0) knob->mController->applyWheel(knob->mElement, 1, fine, delta);
        }
    }
    return nullptr;
}

// Records the element's value in display units for one or several groups; groups and values run in
// parallel. All active groups are taken only if the caller asks for it and the bridge named by
// "show-all-channels-bridge" reads 0.5 or more. Otherwise there is one entry, for the selected
// group. Without a usable param or a group selector the record ends up empty.
void CKnob::takeSnapshot(Snapshot& record, bool allGroups) {
    record.clear();
    if (!paramUsable() || !mUIParam->getGroupSelector()) return;
    CParamGroupSelector* selector = mUIParam->getGroupSelector();
    bool all = false;
    if (allGroups && !getAttrString("show-all-channels-bridge").isEmpty()) {
        CParamBridge* bridge = nullptr;
        if (CError* error = findObjectByAttr("show-all-channels-bridge", bridge, false)) CError::printAndDestroy(error);
        if (bridge) {
            CUIParamValues v;
            bridge->getValues(0, 0, v);
            all = v[0] >= 0.5;
        }
    }
    if (all) {
        CPoolList<std::int32_t> active;
        selector->collectActiveGroups(active);
        for (std::int32_t g : active) {
            // The selector may report a group more than once. The list of distinct groups holds
            // each just once for beginEdit(), while the groups list keeps one entry per report.
            bool known = false;
            for (std::int32_t d : record.distinct) known |= d == g;
            if (!known) record.distinct.append(g);
            record.groups.append(g);
            record.values.append(mUIParam->normalizedToDisplay(0, mUIParam->getNormalizedValues(mElement, g)[0]));
        }
        active.array.release();
    } else {
        record.groups.append(selector->getSelectedGroup());
        record.values.append(mUIParam->normalizedToDisplay(0, mUIParam->getNormalizedValues(mElement, -1)[0]));
    }
}

// Writes a record back, converting each display value to normalized first. Unless nested, the
// writes are wrapped in one edit of their own; a nested call relies on the caller having opened
// one. An empty list of distinct groups is passed as null.
void CKnob::applySnapshot(const Snapshot& record, bool nested) {
    if (!paramUsable()) return;
    if (!nested) mUIParam->beginEdit(false, -1, record.distinct.count > 0 ? &record.distinct : nullptr, false);
    for (std::int32_t i = 0; i < record.groups.count; ++i) {
        // The present values are read first and only the first one is replaced, so the rest of the
        // set is written back unchanged.
        CUIParamValues values = mUIParam->getNormalizedValues(mElement, record.groups[i]);
        values[0] = mUIParam->displayToNormalized(0, record.values[i]);
        mUIParam->setNormalizedValue(mElement, record.groups[i], values);
    }
    if (!nested) mUIParam->endEdit(false);
}

// How far the selected group has moved since mSnapshot, in display units: a snapshot of -12 and a
// present value of -9 give 3. If the selected group is not in the snapshot, for instance because
// the selection changed during the drag, the result is 0.
double CKnob::displayDelta() {
    if (!paramUsable() || !mUIParam->getGroupSelector()) return 0;
    Snapshot fresh;
    // Taken into a record of its own, since mSnapshot has to stay the fixed point of reference for
    // the whole gesture.
    takeSnapshot(fresh, true);
    const std::int32_t g = mUIParam->getGroupSelector()->getSelectedGroup();
    double result = 0;
    for (std::int32_t i = 0; i < mSnapshot.groups.count; ++i) {
        if (mSnapshot.groups[i] != g) continue;
        double now = 0;
        for (std::int32_t j = 0; j < fresh.groups.count; ++j) {
            if (fresh.groups[j] == g) now = fresh.values[j];
        }
        result = now - mSnapshot.values[i];
        break;
    }
    fresh.release();
    return result;
}

// Adds the offset to the values of the snapshot, not to the present ones, so repeated calls do not
// pile up. From -12, offsets of 1, 2 and then 3 end at -9, where adding to the present value would
// end at -6. It opens no edit itself.
void CKnob::applyDisplayOffset(double offset) {
    if (!paramUsable()) return;
    for (std::int32_t i = 0; i < mSnapshot.groups.count; ++i) {
        CUIParamValues values = mUIParam->getNormalizedValues(mElement, mSnapshot.groups[i]);
        values[0] = mUIParam->displayToNormalized(0, mSnapshot.values[i] + offset);
        mUIParam->setNormalizedValue(mElement, mSnapshot.groups[i], values);
    }
}

// Changes the value by a typed amount. Blanks before the number are skipped, and text that is
// empty, does not parse, is not finite or equals 0 changes nothing.
CError* CKnob::onAdjustValue(CAttrMap& args) {
    if (isDisabledUp() || !paramUsable()) return nullptr;
    // Typed by the user: either decimal point whatever the host's locale,
    // and nothing else after the number.
    const std::string text = args.getString("delta").narrowCopy().c_str();
    const std::size_t start = text.find_first_not_of(" \t");
    bool parsed = false;
    const double delta = start == std::string::npos ? 0.0 : parseDouble(text.c_str() + start, &parsed);
    if (!parsed || !std::isfinite(delta) || delta == 0) return nullptr;
    Snapshot record;
    // A local record keeps mSnapshot as it is, so a gesture in progress does not lose its
    // reference.
    takeSnapshot(record, true);
    for (double& v : record.values) v -= delta;
    applySnapshot(record, false);
    record.release();
    return nullptr;
}

CError* CKnob::showMultiChange(bool on) {
    CMultiChangeDisplay* display = mMultiChangeDisplay.find();
    if (!display) return nullptr;
    if (on) {
        CGlobalSettings* settings = mGlobalSettings.find();
        // Looked up each time the display is turned on, so a change of the label setting takes
        // effect with the next showing. Turning it off leaves the offset alone.
        const std::int32_t offset = settings && settings->showKnobLabels ? -62 : -50;
        if (CError* error = display->setAttrInt("offset-y", offset, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    if (CError* error = display->setMultiChangeActive(on)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CKnob::updateMultiChange() {
    CMultiChangeDisplay* display = mMultiChangeDisplay.find();
    if (!display) return nullptr;
    if (CError* error = display->update()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- drawing

std::int32_t CKnob::frameOf(const Range& range, double t) {
    if (range.empty()) return -1;
    return layout::roundToInt((range.last - range.first) * clamp01(t) + range.first);
}

// Maps whole degrees to a position that repeats every ten degrees, so a short run of images can
// serve the full turn. 0 degrees gives 45 % 10 = 5 and thus 5/9, 4 degrees gives 1.0, and 5
// degrees starts over at 0.
double CKnob::baseFramePosition(std::int32_t degrees) {
    // The remainder keeps the dividend's sign, as the dial's texture does.
    return static_cast<double>((degrees + 45) % 10) / 9.0;
}

// Counts how many pointer steps the value is away from the first and wraps that count over the
// teeth images. With pointer images 0 to 100, teeth 101 to 110 and a value of 0.37, n is 37, the
// remainder is 7 and the image is 108.
std::int32_t CKnob::teethImage(const Range& pointer, const Range& teeth, double value) {
    if (teeth.empty()) return -1;
    const std::int32_t n = layout::roundToInt((pointer.last - pointer.first) * value);
    const std::int32_t count = teeth.last - teeth.first + 1;
    // Non-negative, so a value below 0 still names one of the teeth.
    const std::int32_t k = ((n % count) + count) % count;
    return teeth.first + k;
}

// Where display value 0 falls on the normalized scale: a range of -20 to 60 gives 20 / 80 = 0.25.
// A range with no width or an infinite one gives -1, which zeroMarkOffset() rejects.
double CKnob::zeroPosition(double display0, double display1) {
    const double span = display1 - display0;
    if (span == 0 || !std::isfinite(span)) return -1;
    return -display0 / span;
}

// Finds the mark's offset from the image position, or returns false for a zero close to either end
// or to the middle of the sweep. With z 0.25 and radius 30 the angle is 157.5 degrees, so dx is
// -28 and dy is -11, up and to the left.
bool CKnob::zeroMarkOffset(double z, double radius, std::int32_t& dx, std::int32_t& dy) {
    if (z < 0.05 || z > 0.95 || (z > 0.45 && z < 0.55)) return false;
    // Normalized 0 at 225°, 1 at -45°; y grows downwards on screen.
    const double phi = (225.0 - 270.0 * z) * kPi / 180.0;
    dx = layout::roundToInt(std::cos(phi) * radius);
    dy = -layout::roundToInt(std::sin(phi) * radius);
    return true;
}

// The range of the state now shown wins over the attribute, so a state can swap the images without
// touching the view's own setting.
CString CKnob::currentRangeName() {
    const CViewStateData* data = getStateData();
    if (data && !data->shown.imageSetRange.isEmpty()) return data->shown.imageSetRange;
    return getAttrString("image-set-range");
}

CKnob::Range CKnob::findImageRange(const CString& name) {
    CImageSet* set = getImageSet();
    if (!set) return {};
    const CString key = name.isEmpty() ? currentRangeName() : name;
    const auto* node = set->ranges.find(key);
    if (!node || node->value.imageCount <= 0) return {};
    // Both ends are inclusive: a first image of 20 and a count of 10 give 20 to 29. Code that
    // needs a count has to add 1 again, as teethImage() does.
    return {node->value.firstImage, node->value.firstImage + node->value.imageCount - 1};
}

// Recomputes all that depends on the view's size and picks the drawing style from the range names
// the image set has. "KnobTeeth" is tested before "BG", so a set with both is drawn in style 4. A
// set with neither, or no set at all, gets style 1.
CError* CKnob::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    getAlignedImageCoords(0, true, 0, 0, 1, mImagePos[0], mImagePos[1]);
    const double w = total.w, h = total.h;
    mCenterPx[0] = mCenterX * w;
    mCenterPx[1] = mCenterY * h;
    // Both radii scale with the width alone, so the zones stay circles in a view that is not
    // square. An inner radius of 0.2 in a view 60 wide is 12 pixels.
    mInnerRadiusPx = mInnerRadius * w;
    mOuterRadiusPx = mOuterRadius * w;

    // Has to follow the image position and the outer radius set above, as the mark is placed from
    // both.
    updateZeroMark();

    CImageSet* set = getImageSet();
    if (set && set->ranges.find(CString("KnobTeeth"))) {
        mStyle = 4;
        mRangeKnobPointer = findImageRange(CString("KnobPointer"));
        mRangeKnobLight = findImageRange(CString("KnobLight"));
        mRangeKnobTeeth = findImageRange(CString("KnobTeeth"));
        mRangeKnobStatic = findImageRange(CString("KnobStatic"));
        mRangeKnobStaticColor = findImageRange(CString("KnobStaticColor"));
    } else if (set && set->ranges.find(CString("BG"))) {
        mStyle = 2;
        mRangeMain = findImageRange(CString("Base"));
        mRangeIndicator = findImageRange(CString("Indicator"));
        mRangeLed = findImageRange(CString("LED"));
        mRangeColor = findImageRange(CString("Color"));
        mRangeColorHover = findImageRange(CString("ColorHover"));
        mRangeHairlines = findImageRange(CString("Hairlines"));
        mRangeHairlineZero = findImageRange(CString("HairlineZero"));
    } else {
        mStyle = 1;
        mRangeMain = findImageRange(CString::empty);
    }
    return nullptr;
}

// Places the mark for display value 0, or leaves the position at 0, 0, which prepare() reads as no
// mark. It also runs when the param is activated or deactivated, because the display range it
// depends on can change then.
void CKnob::updateZeroMark() {
    mZeroMarkPos[0] = mZeroMarkPos[1] = 0;
    if (!mUIParam) return;
    const double z = zeroPosition(mUIParam->normalizedToDisplay(0, 0.0), mUIParam->normalizedToDisplay(0, 1.0));
    std::int32_t dx = 0, dy = 0;
    if (zeroMarkOffset(z, mOuterRadiusPx, dx, dy)) {
        mZeroMarkPos[0] = mImagePos[0] + dx;
        mZeroMarkPos[1] = mImagePos[1] + dy;
    }
}

// Queues one layer of one image for render(). An image outside the set, a missing layer or a layer
// that yields no scaled version is passed over, so callers need not check what a given set
// contains. Both lists grow only at the end, once the layer is there, and so stay the same length.
void CKnob::addItem(std::int32_t image, std::int32_t layer, std::int32_t x, std::int32_t y, double opacity) {
    CImageSet* set = getImageSet();
    if (!set || image < 0 || image >= set->imageCount()) return;
    const CImage* found = set->getImage(image);
    if (!found || layer >= found->layerCount()) return;
    CImageLayer* imageLayer = found->layer(layer);
    CViewColorSet* colors = getColorSet();
    const CColor* color = colors ? colors->getColor(imageLayer->colorSlot) : nullptr;
    LayerItem item{x, y, nullptr};
    getScaledLayer(&item.layer, imageLayer, color, false, false, opacity);
    if (!item.layer) return;
    mLayerItems.append(item);
    mDrawnImages.append(image);
}

// The start is added after the frame is chosen, so it shifts the whole range without affecting
// which step of it is picked.
void CKnob::addFrame(const Range& range, double t, std::int32_t start) {
    const std::int32_t frame = frameOf(range, t);
    if (frame >= 0) addItem(frame + start, 0, mImagePos[0], mImagePos[1], 1.0);
}

// Builds the pointer's own ramp from the swatch's palette colour and puts it in slot 2. The change
// count makes this cheap to call from each prepare(): the ramp is rebuilt only if the palette
// colour has changed since the last build.
void CKnob::updatePointerColor() {
    CViewColorSet* colors = getColorSet();
    if (!colors) return;
    colors->resolve();
    // Without a palette the pointer keeps slot 2 as it is.
    if (!colors->palette) return;
    CColorSwatch* swatch = mColorSwatch.find();
    CColor* source = colors->palette->findColor(swatch ? swatch->getColor(mColorIndex) : CString::empty, 0.0);
    if (!source || source->changeCount == mPointerColorVersion) return;
    double rgb[3] = {1.0, 1.0, 1.0};
    if (source->ramp) {
        // The last entry of the ramp, at four bytes an entry, stands for the whole colour; its
        // first three bytes are scaled from 0..255 to 0..1. A colour without a ramp stays at full
        // white.
        const std::uint8_t* top = source->ramp + (CColor::kEntries - 1) * 4;
        for (int k = 0; k < 3; ++k) rgb[k] = top[k] / 255.0;
    }
    buildKnobColorRamp(mPointerColor, rgb[0], rgb[1], rgb[2]);
    mPointerColorVersion = source->changeCount;
    colors->setSlotName(2, CString("RAW"));
    colors->setRawColor(2, &mPointerColor);
    // The ramp changed in place: the slot must be resolved again.
    colors->markDirty();
}

// Rebuilds the list of layers from the current value, hover level and style. Items are drawn in
// the order they are added, so a later one covers an earlier one; moving a line here changes what
// lies on top.
bool CKnob::prepare() {
    // Comes before any layer is added, because addItem() takes the slot's colour at the moment it
    // is called.
    if (mIsUseKnobPointerColor) updatePointerColor();
    mLayerItems.clear();
    mDrawnImages.clear();
    CImageSet* set = getImageSet();
    if (!set) return true;
    // Styles 1 and 2 begin at the first image of the current range. Style 2 adds this start to
    // each image it draws, while style 4 uses its named ranges as they are.
    const std::int32_t start = mStyle == 1 || mStyle == 2 ? set->findRange(currentRangeName()) : 0;
    const std::int32_t x = mImagePos[0], y = mImagePos[1];
    if (mStyle == 1) {
        if (set->imageCount() > 200 && set->getImage(200)) addItem(200, 0, x, y, 1.0);
        const std::int32_t frame = frameOf(mRangeMain, mValue);
        // The range's first image is counted once: the frame already starts there.
        if (frame >= 0) {
            addItem(frame, 0, x, y, 1.0);
            addItem(frame, 1, x, y, 1.0);
        }
        // Layer 2 comes from the range's first image and not from the value's frame, so it looks
        // the same at every value and lies over the two layers that turn.
        addItem(start, 2, x, y, 1.0);
    } else if (mStyle == 2) {
        if (!mRangeHairlines.empty()) addItem(mRangeHairlines.first + start, 0, x, y, 1.0);
        // Either coordinate may be 0 for a real mark, so only both at 0 count as none.
        if ((mZeroMarkPos[0] != 0 || mZeroMarkPos[1] != 0) && !mRangeHairlineZero.empty()) {
            addItem(mRangeHairlineZero.first + start, 0, mZeroMarkPos[0], mZeroMarkPos[1], 1.0);
        }
        addItem(start, 0, x, y, 1.0);
        if (mHoverLevel != 0 && !mRangeColorHover.empty()) {
            CViewColorSet* colors = getColorSet();
            const CColor* glow = colors ? colors->getColor(4) : nullptr;
            // The glow's strength is the fade level times the slot's own opacity: halfway through
            // a fade with an opacity of 0.8 it is drawn at 0.4. Without the colour the level is
            // used alone.
            addItem(mRangeColorHover.first + start, 0, x, y, mHoverLevel * (glow ? glow->opacity : 1.0));
        }
        // Rounded to whole degrees once and shared by the base, the LED and the indicator, so the
        // three keep in step. A value of 0.5 gives 135 degrees, which puts the base at 180 % 10 =
        // 0 and the other two at 0.5.
        const std::int32_t deg = layout::roundToInt(mValue * 270.0);
        addFrame(mRangeMain, baseFramePosition(deg), start);
        addFrame(mRangeLed, deg / 270.0, start);
        if (!mRangeColor.empty()) addItem(mRangeColor.first + start, 0, x, y, 1.0);
        addFrame(mRangeIndicator, deg / 270.0, start);
    } else if (mStyle == 4) {
        if (!mRangeKnobStatic.empty()) addItem(mRangeKnobStatic.first, 0, x, y, 1.0);
        addItem(teethImage(mRangeKnobPointer, mRangeKnobTeeth, mValue), 0, x, y, 1.0);
        addFrame(mRangeKnobPointer, mValue, 0);
        if (!mRangeKnobStaticColor.empty()) addItem(mRangeKnobStaticColor.first, 0, x, y, 1.0);
        addFrame(mRangeKnobLight, mValue, 0);
    }
    return true;
}

// Only blits what prepare() has queued and computes nothing from the value, so a change shows up
// after the next prepare(). The job's origin is subtracted to turn view positions into positions
// on its target.
void CKnob::render(CRenderJob* job) {
    const CRect& clip = job->renderClip;
    if (!job->target || clip.isEmpty()) return;
    for (const LayerItem& item : mLayerItems) {
        job->target->blitLayer(*item.layer, item.x - job->originX, item.y - job->originY, clip);
    }
}

}  // namespace qor
