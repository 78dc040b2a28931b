/*
 * Edits the normalized values of one parameter by drag, wheel, reset or a direct scale factor. A
 * drag runs beginDrag, then dragStep or setAbsolute, then endDrag: the start records the element
 * range and its values, and each relative step computes from those plus the whole movement so far.
 * While an update timer exists, new values wait in a map keyed by element and the tick writes
 * them; otherwise they are written at once. Drag and wheel values reach the parameter through
 * setElementNormalized, which also moves the active groups. A master controller can share its drag
 * and its open edit with a follower, so the follower keeps a pointer to it until endDrag.
 */
#include "UI/Controls/CUIParamController.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceExtern.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Drags may overshoot the range this much before they freeze.
constexpr double kFreezeLow = -0.0001;
// The small margin keeps rounding errors at the ends from freezing a drag: 1.00005 still passes as
// within range, 1.0002 does not.
constexpr double kFreezeHigh = 1.0001;

// The converter at index 0 decides, whichever component is being edited. A true result also
// guarantees a bridge, and applyDragValue and applyWheel dereference it on that ground without a
// test of their own.
bool isDiscrete(CUIParam* param) {
    CParamBridge* bridge = param->getBridge();
    if (!param->isActive() || !bridge || !bridge->getInfo()) return false;
    const CAudioParamConverter* converter = bridge->getInfo()->getConverter(0);
    return converter && converter->getIsDiscrete();
}

template <class T>
void lookUp(CObject* owner, const char* attr, T*& out) {
    // A failed lookup only costs the feature; the next call tries again.
    if (CError* error = owner->findObjectByAttr(attr, out, false)) {
        // Cleared whatever the lookup left behind, because callers test the pointer for null to
        // tell whether the feature exists.
        out = nullptr;
        CError::printAndDestroy(error);
    }
}

}  // namespace

CUIParamController::CUIParamController() = default;

// Values still waiting for a tick are discarded here, not written; endDrag is the place that
// flushes them.
CUIParamController::~CUIParamController() {
    mMasterController.unbind();
    mGlobalSettings.unbind();
    mInterfaceClient.unbind();
    mPendingValues.destroy();
}

CObject* CUIParamController::create() { return new CUIParamController; }

void CUIParamController::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "update-fps", CUIParamController, attrUpdateFps);
    QOR_EVENT_HANDLER_ARGS(table, "advance-scale", CUIParamController, onAdvanceScale);
    QOR_EVENT_HANDLER_ARGS(table, "advance-shift", CUIParamController, onAdvanceShift);
    QOR_EVENT_HANDLER(table, "finish-scale", CUIParamController, onFinishScale);
    QOR_EVENT_HANDLER(table, "finish-shift", CUIParamController, onFinishShift);
    QOR_EVENT_HANDLER_ARGS(table, "scale", CUIParamController, onScale);
    QOR_EVENT_HANDLER_ARGS(table, "start-scale", CUIParamController, onStartScale);
    QOR_EVENT_HANDLER_ARGS(table, "start-shift", CUIParamController, onStartShift);
    // Not sent by the layout alone: setUpdateRate routes the "tick" of its timer child to this
    // event name, so both strings must stay the same.
    QOR_EVENT_HANDLER(table, "update-timer", CUIParamController, onUpdateTimer);
}

CError* CUIParamController::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mAxisZero = getAttrBool("is-axis-zero");
    mParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    mFirstElementReset = getAttrBool("use-first-element-reset");
    mVertical = getAttrBool("is-vertical");
    // Tested with hasAttr so that an explicit 0 is kept instead of turning into 1.
    mSensitivity = hasAttr("sensitivity") ? getAttrDouble("sensitivity") : 1.0;
    mMasterController.bind(this, CString::empty, CString::empty, nullptr, "forced-master-controller");
    mGlobalSettings.bind(this, "ui.global-settings");
    mGlobalSettings.setRequired(true);
    mInterfaceClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    if (CAudioInterfaceClient* client = mInterfaceClient.find()) mUndoGroup.start(client);
    return nullptr;
}

// A bound object of another class fails the cast and counts as no master, the same as an unbound
// target.
CUIParamController* CUIParamController::findMasterController() {
    return dynamic_cast<CUIParamController*>(mMasterController.find());
}

// ---- links and ranges ----

void CUIParamController::resolveLinks() {
    // Each link is looked up only while it is null, so gestures can call this at every start and
    // step. The surface's update rate is therefore taken over once, when the surface is first
    // found; a rate of 0 or less removes the timer and makes drags write directly.
    if (!mControlSurface) {
        lookUp(this, "control-surface", mControlSurface);
        if (mControlSurface) CError::printAndDestroy(setUpdateRate(mControlSurface->getAttrInt("update-fps")));
    }
    if (!mUIParam) {
        lookUp(this, "ui-param", mUIParam);
        if (mUIParam) mTwoComponents = mUIParam->getComponentCount() == 2;
    }
    if (!mCountParam) lookUp(this, "ui-param-count", mCountParam);
}

std::int32_t CUIParamController::getElementCount() {
    // The count parameter wins over the parameter's own element count, and its first value is
    // rounded because parameters hold doubles.
    if (mCountParam) return CUIParam::roundedInt(mCountParam->getValues(0, -1)[0]);
    return mUIParam ? mUIParam->getElementCount(-1) : 0;
}

void CUIParamController::applyDefaultRange(std::int32_t& first, std::int32_t& count) {
    // Other negatives would address elements before the first.
    if (first >= 0 && count >= 0) return;
    // One negative is enough to select the whole range: first 3 with count -1 on 8 elements
    // becomes first 0, count 8, not the elements from 3 on. A count of 0 with a valid first stays
    // an empty range.
    first = 0;
    count = getElementCount();
}

double CUIParamController::getNormalizedValue(std::int32_t element) {
    return mUIParam ? mUIParam->getNormalizedValues(element, -1)[component()] : 0.0;
}

double CUIParamController::getValue(std::int32_t element) {
    return mUIParam ? mUIParam->getValues(element, -1)[component()] : 0.0;
}

// Finds the normalized point that scaling leaves in place. With a zero axis it is where the
// display value 0 lies; otherwise it is halfway between the lowest and highest value of all
// elements, not just the edited ones: 0.1, 0.2 and 0.6 give 0.35. Without a bridge or any elements
// it falls back to 0.5.
double CUIParamController::getScaleCentre() {
    bool axisZero = mAxisZero;
    // The parameter's own attribute overrides the controller's in both directions, so it can also
    // switch the zero axis off.
    if (mUIParam && mUIParam->hasAttr("is-axis-zero")) axisZero = mUIParam->getAttrBool("is-axis-zero");
    if (axisZero) {
        CParamBridge* bridge = mUIParam ? mUIParam->getBridge() : nullptr;
        if (!bridge) return 0.5;
        return bridge->displayToNormalized(bridge->getElementSize() >= 2 ? 1 : 0, 0.0);
    }
    const std::int32_t n = getElementCount();
    if (!mUIParam || n <= 0) return 0.5;
    // Starting from the opposite ends lets the first value in 0..1 set both limits.
    double low = 1.0;
    double high = 0.0;
    for (std::int32_t e = 0; e < n; ++e) {
        const double v = getNormalizedValue(e);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return (low + high) / 2.0;
}

double CUIParamController::getBaseDragFactor() {
    CGlobalSettings* settings = mGlobalSettings.find();
    const double factor = settings ? settings->dragPrecision : CGlobalSettings::dragPrecisionOf(0.0);
    const CViewArea* area = getArea();
    // A missing area or a scale of 0 counts as 1, which keeps the division below valid. At a scale
    // of 2, one pixel of movement changes the value half as much.
    const double pixelScale = area && area->pixelScaleValue() > 0.0 ? area->pixelScaleValue() : 1.0;
    return factor / pixelScale;
}

double CUIParamController::wheelFactor(bool fine) {
    CGlobalSettings* settings = mGlobalSettings.find();
    double factor = settings ? settings->mouseWheelPrecision : CGlobalSettings::mouseWheelPrecisionOf(0.0);
    if (fine) factor *= settings ? settings->shiftKeyPrecision : CGlobalSettings::shiftKeyPrecisionOf(0.0);
    return factor;
}

// ---- edits ----

void CUIParamController::collectActiveGroups() {
    // Emptied first so that each early return leaves no groups, which the editing code takes as
    // "the current group only". Entries without a group index and repeated groups are skipped; a
    // repeat would get the same change twice.
    mActiveGroups.clear();
    if (!mMultiChange) return;
    CValueList* list = nullptr;
    lookUp(this, "active-audio-groups", list);
    if (!list) return;
    // The items keep their ";group" tails even where the shown texts are cut.
    for (const CString* item : list->items) {
        const std::int32_t group = CParamGroupSelector::parseGroupIndex(*item);
        if (group < 0 || mActiveGroups.indexOf(group) >= 0) continue;
        mActiveGroups.append(group);
    }
}

// Opens the edit at the first write, so a gesture that writes nothing leaves no undo step. The
// groups are collected before the edit begins because beginEdit and setElementNormalized both use
// them. When the master covers the change, mEditOpen stays false, so endDrag closes and submits
// nothing for this controller. With active groups the follower opens its own edit even on a shared
// bridge.
void CUIParamController::ensureEditOpen() {
    if (mEditOpen) return;
    collectActiveGroups();
    if (mActiveGroups.count == 0 && mMasterInUse && mMasterInUse->mUIParam && mUIParam->getBridge() &&
        mMasterInUse->mUIParam->getBridge() == mUIParam->getBridge())
        return;  // the master's edit covers the change
    mUndoGroup.addParam(mUIParam);
    mUIParam->beginEdit(false, -1, &mActiveGroups, true);
    mEditOpen = true;
}

void CUIParamController::setElementNormalized(std::int32_t element, double value) {
    // A bridge clamps what it is given; a shared attribute would store a
    // drag's overshoot as the setting itself.
    if (!mUIParam->getBridge()) value = std::clamp(value, 0.0, 1.0);
    const std::int32_t c = component();
    // The whole set is read and written back so that the other component keeps its value. The old
    // value must be taken before the write, as the groups below need the difference.
    CUIParamValues values = mUIParam->getNormalizedValues(element, -1);
    const double old = values[c];
    values[c] = value;
    mUIParam->setNormalizedValue(element, -1, values);
    const std::int32_t current = mUIParam->getCurrentGroup();
    for (std::int32_t group : mActiveGroups) {
        if (group == current) continue;
        CUIParamValues other = mUIParam->getNormalizedValues(element, group);
        // Other groups move by the same amount instead of taking the value, which keeps their
        // distance: a change from 0.4 to 0.5 takes a group at 0.7 to 0.8.
        other[c] += value - old;
        mUIParam->setNormalizedValue(element, group, other);
    }
}

void CUIParamController::applyDragValue(std::int32_t element, double value) {
    ensureEditOpen();
    const std::int32_t c = component();
    CParamBridge* bridge = mUIParam->getBridge();
    // Snaps to whole plain steps: on a linear plain range of 0 to 4, 0.3 becomes 1.2, rounds to 1
    // and returns as 0.25. The limits come after this, so rounding can't carry the value past
    // them.
    if (isDiscrete(mUIParam))
        value = bridge->plainToNormalized(c, layout::roundHalfAway(bridge->normalizedToPlain(c, value)));
    if (mParamMinMaxEnabled) {
        // The limits of the component being edited, not of the drag axis.
        double low = mUIParam->getMinValue(c);
        double high = mUIParam->getMaxValue(c);
        // The parameter gives its limits in plain units, while the value is normalized; without a
        // bridge they are compared as they are.
        if (bridge) {
            low = bridge->plainToNormalized(c, low);
            high = bridge->plainToNormalized(c, high);
        }
        value = std::min(high, std::max(low, value));
    }
    setElementNormalized(element, value);
}

// ---- gestures ----

void CUIParamController::beginDrag(std::int32_t mode, std::int32_t first, std::int32_t count,
                                   CUIParamController* master, bool useAxisArgument, bool vertical,
                                   bool bothAxes) {
    resolveLinks();
    if (!mUIParam) return;
    // A second press before the release would leave the first edit open.
    if (mGestureRunning) endDrag();
    mGestureMode = mode;
    applyDefaultRange(first, count);
    mFirstElement = first;
    mStartValues.array.ensure(mStartValues.count, count);
    mStartValues.count = count;
    mElementCount = count;
    // Steps compute from these values and the total offset, never from the last written value, so
    // rounding and clamping don't add up over a drag.
    for (std::int32_t i = 0; i < count; ++i) mStartValues[i] = getNormalizedValue(first + i);
    // Fixed for the whole drag. The midpoint depends on the values, so taking it again at each
    // step would let the centre wander as they change.
    mScaleCenter = getScaleCentre();
    mRelativeGesture = mode != kModeAbsolute;
    // A master passed by the caller goes before the bound one.
    mMasterInUse = master ? master : findMasterController();
    // A controller bound to itself must count as having no master: ensureEditOpen would otherwise
    // find its own bridge on the master and leave the edit to a master that never opens one.
    if (mMasterInUse == this) mMasterInUse = nullptr;
    mDragVertical = useAxisArgument ? vertical : mVertical;
    mDragBothAxes = bothAxes;
    CView* view = getParentCView() ? getParentCView() : this;
    // The cursor is the master's: a follower that ends early must not move it.
    const bool ownsCursor = mRelativeGesture && !mMasterInUse;
    mDrag.startDrag(view, mMasterInUse ? &mMasterInUse->mDrag : nullptr, mDragVertical ? 1 : 0, ownsCursor, ownsCursor);
    mEditOpen = false;
    mGestureRunning = true;
    // The normalized change per pixel. With a base factor of 0.0025 and a sensitivity of 2, a
    // pixel is worth 0.005. A follower takes the master's sensitivity.
    mDrag.stepScale = getBaseDragFactor() * (mMasterInUse ? mMasterInUse->mSensitivity : mSensitivity);
}

// Turns the total pointer offset into a movement d, where a negative d raises an offset value. At
// a step scale of 0.005, 40 pixels up give d = -0.2: an offset takes 0.3 to 0.5, and a scale about
// 0.5 multiplies distances by 1.2, taking 0.7 to 0.74.
void CUIParamController::dragStep(bool fine, bool invert, bool freezeAtLimits) {
    if (!mGestureRunning || mGestureMode == kModeAbsolute) return;
    resolveLinks();
    if (!mUIParam) return;
    mDrag.updateDrag(fine, true);
    if (mRelativeGesture && !mMasterInUse) mDrag.wrapCursor();
    CDragItem* item = mDrag.items[0];
    // Right and up raise the value: window y grows downwards.
    double d = mDrag.stepScale * (mDragBothAxes ? item->offset.y - item->offset.x
                                  : mDragVertical ? item->offset.y
                                                  : -item->offset.x);
    if (invert) d = -d;
    // An empty range still updates the drag and wraps the cursor above; only the work on values is
    // left out.
    if (mElementCount == 0) return;
    // The value of element i after a movement of d.
    auto valueAt = [&](std::int32_t i, double movement) {
        if (mGestureMode == kModeScale) return (mStartValues[i] - mScaleCenter) * (1.0 - movement) + mScaleCenter;
        return mStartValues[i] - movement;
    };
    // The surface's selection is asked again at each step, so a scale follows a selection that
    // changes during the drag. Without a surface all elements of the range scale; an offset
    // ignores the selection.
    auto takesPart = [&](std::int32_t i) {
        if (mGestureMode == kModeScale)
            return !mControlSurface || mControlSurface->isElementSelected(mUIParam, mFirstElement + i);
        return mGestureMode == kModeOffset;
    };
    // A d of 0 is kept out because the share of the movement is found by dividing by d.
    if (freezeAtLimits && d != 0.0) {
        // The offset freezes where the first element reached its end, not
        // where the pointer went past it: the way back counts at once.
        double reach = 1.0;
        bool beyond = false;
        bool high = false;
        for (std::int32_t i = 0; i < mElementCount; ++i) {
            if (!takesPart(i)) continue;
            const double v = valueAt(i, d);
            if (v >= kFreezeLow && v <= kFreezeHigh) continue;
            const double end = v > kFreezeHigh ? 1.0 : 0.0;
            double atEnd = 0.0;  // the movement that gives the end
            if (mGestureMode == kModeScale) {
                const double from = mStartValues[i] - mScaleCenter;
                // Solves valueAt for the movement that lands on the end. With start 0.8, centre
                // 0.5 and end 1, it is 1 - 0.5 / 0.3, about -0.667. An element on the centre
                // doesn't move, so its distance of 0 must not be a divisor.
                atEnd = from != 0.0 ? 1.0 - (end - mScaleCenter) / from : 0.0;
            } else {
                atEnd = mStartValues[i] - end;
            }
            // The share of this movement that may be used: start 0.9 with d = -0.25 reaches 1 at
            // -0.1, so 0.4 of it. The clamp gives 0 for an element that already started outside
            // the range and moves further out.
            const double r = std::clamp(atEnd / d, 0.0, 1.0);
            // The smallest share wins, so all elements stop together and keep their relation to
            // each other. The first test lets an element with a share of exactly 1 still set the
            // direction.
            if (!beyond || r < reach) {
                reach = r;
                high = v > kFreezeHigh;
            }
            beyond = true;
        }
        if (beyond) {
            // The offset and d shrink by the same share, so the values written below match the
            // pointer position the drag now holds.
            item->offset.x *= reach;
            item->offset.y *= reach;
            d *= reach;
            // Inversion swaps which pointer direction raises an offset, so the flag combines both:
            // the upper end is reached by moving up or right normally, but down or left when
            // inverted.
            if (mDragBothAxes) {
                // The way back must count at once on either axis.
                mDrag.freezeBothOffsets(high != invert);
            } else {
                mDrag.freezeAxisOffset();
            }
        }
    }
    // Taken after the freeze, so the readout shows the factor really applied: d = -0.25 gives
    // 125%. It is set once per step, by the first element taking part, and keeps its text when
    // none does.
    const double k = 1.0 - d;
    bool titled = false;
    for (std::int32_t i = 0; i < mElementCount; ++i) {
        if (!takesPart(i)) continue;
        const std::int32_t e = mFirstElement + i;
        if (mGestureMode == kModeScale && mScaleReadout && !titled) {
            titled = true;
            CString title = CString::fromInt(static_cast<std::int32_t>(layout::roundHalfAway(k * 100.0)));
            title += "%";
            CError::printAndDestroy(mScaleReadout->setAttribute("title", title, true));
        }
        const double v = valueAt(i, d);
        if (mUpdateTimer) {
            // A later step replaces the waiting value of the same element, so many pointer moves
            // between two ticks cost one write per element.
            mPendingValues.findOrInsert(e)->value = v;
        } else {
            applyDragValue(e, v);
        }
    }
}

// Gives all elements of the gesture's range the same value. beginDrag must have started it in
// absolute mode, since that call sets the range; dragStep ignores such a gesture.
void CUIParamController::setAbsolute(double value) {
    resolveLinks();
    if (!mUIParam || !mGestureRunning || mGestureMode != kModeAbsolute) return;
    for (std::int32_t i = 0; i < mElementCount; ++i) {
        const std::int32_t e = mFirstElement + i;
        if (mUpdateTimer) {
            mPendingValues.findOrInsert(e)->value = value;
        } else {
            ensureEditOpen();
            setElementNormalized(e, value);
        }
    }
}

// The order matters: flushing may open the edit and needs the master pointer to decide on it, so
// it comes before the edit is closed and the pointer cleared. Without a running gesture the drag
// itself is not touched, so a stray call is allowed.
void CUIParamController::endDrag(double movedX, double movedY) {
    // Values still pending after the timer went away are not dropped either.
    if (mUpdateTimer || mPendingValues.count() > 0) CError::printAndDestroy(onUpdateTimer());
    if (mEditOpen) {
        mUIParam->endEdit(true);
        mUndoGroup.submit(CString());
        mEditOpen = false;
    }
    if (mGestureRunning) {
        mDrag.start.x += movedX;
        mDrag.start.y += movedY;
        mDrag.endDrag();
    }
    // With no elements left, a later applyWheel has no start values to correct.
    mElementCount = 0;
    mGestureRunning = false;
    mMasterInUse = nullptr;
}

// Refused while an edit is open, since it opens and closes one of its own. Returns the corrected
// start value of the last element that both the wheel and the running drag cover, or 0 when there
// is none.
double CUIParamController::applyWheel(std::int32_t first, std::int32_t count, bool fine, double delta) {
    if (mEditOpen) return 0.0;
    resolveLinks();
    if (!mUIParam || count <= 0) return 0.0;
    const std::int32_t c = component();
    double step = 0.0;
    if (isDiscrete(mUIParam)) {
        CParamBridge* bridge = mUIParam->getBridge();
        // The difference of two conversions gives the size of one plain step, not a position: 0.25
        // on a linear plain range of 0 to 4. Discrete parameters move one step per call, whatever
        // the size of delta and the fine flag.
        step = bridge->plainToNormalized(c, delta > 0.01 ? 1.0 : -1.0) - bridge->plainToNormalized(c, 0.0);
    } else {
        step = delta * wheelFactor(fine);
    }
    collectActiveGroups();
    mUIParam->beginEdit(true, count == 1 ? first : -1, &mActiveGroups, false);
    for (std::int32_t e = first; e < first + count; ++e)
        setElementNormalized(e, std::clamp(getNormalizedValue(e) + step, 0.0, 1.0));
    mUIParam->endEdit(false);
    // A drag that goes on after the wheel starts from the new value.
    double last = 0.0;
    for (std::int32_t i = 0; i < mElementCount; ++i) {
        const std::int32_t e = mFirstElement + i;
        // Only the overlap is corrected: a drag over elements 2 to 5 and a wheel over 4 to 7
        // change the start values of 4 and 5.
        if (e < first || e >= first + count) continue;
        mStartValues[i] += step;
        last = mStartValues[i];
    }
    return last;
}

void CUIParamController::resetToDefault(std::int32_t first, std::int32_t count) {
    resolveLinks();
    if (!mUIParam) return;
    applyDefaultRange(first, count);
    // The groups active now, not those of the last edit.
    collectActiveGroups();
    for (std::int32_t e = first; e < first + count; ++e) {
        if (mActiveGroups.count == 0) {
            // Without active groups a single reset with group -1 is enough; otherwise each element
            // is reset once in each active group.
            mUIParam->resetValue(e, true, mFirstElementReset, -1, -1);
            continue;
        }
        for (std::int32_t group : mActiveGroups) mUIParam->resetValue(e, true, mFirstElementReset, group, -1);
    }
}

void CUIParamController::scaleBy(std::int32_t first, std::int32_t count, double factor) {
    resolveLinks();
    if (!mUIParam) return;
    // Taken once, before any write, because the midpoint would shift with each element scaled.
    // With a centre of 0.5 and a factor of 0.5, 0.9 becomes 0.7; a factor of 0 puts the elements
    // on the centre.
    const double centre = getScaleCentre();
    applyDefaultRange(first, count);
    if (count <= 0) return;
    collectActiveGroups();
    mUIParam->beginEdit(false, -1, &mActiveGroups, false);
    for (std::int32_t e = first; e < first + count; ++e)
        setElementNormalized(e, (getNormalizedValue(e) - centre) * factor + centre);
    mUIParam->endEdit(false);
}

// Ignored when this controller has no edit of its own, which includes a follower whose change the
// master's edit covers.
void CUIParamController::addToUndoGroup(CUIParam* param) {
    if (mEditOpen) mUndoGroup.addParam(param);
}

// ---- update timer ----

CError* CUIParamController::setUpdateRate(std::int32_t fps) {
    // A rate of 0 or less removes the timer, an existing timer gets the new rate, and otherwise
    // one is created. Removal leaves waiting values in the map for endDrag to write.
    if (fps <= 0) {
        if (mUpdateTimer) {
            // Must precede the release, as the name is read from the timer.
            unlistenObject(mUpdateTimer->getFullName(), "tick");
            mUpdateTimer->release();
            mUpdateTimer = nullptr;
        }
        return nullptr;
    }
    if (mUpdateTimer) {
        if (CError* error = mUpdateTimer->setAttrInt("fps", fps, true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    CAttrMap attrs;
    attrs.setInt("fps", fps);
    CObject* timer = nullptr;
    if (CError* error = createChild(timer, getAttrString("timer-tag"), "update-timer", true, nullptr, &attrs)) {
        // A timer whose set-up failed would tick half made.
        if (timer) timer->release();
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Stored only after the set-up succeeded, because a non-null timer makes drags queue their
    // values and wait for a tick.
    mUpdateTimer = timer;
    listenObject(timer->getFullName(), "tick", "update-timer");
    return nullptr;
}

// Counts until resolveLinks finds a control surface, whose own rate then replaces the one set
// here.
CError* CUIParamController::attrUpdateFps(CAttrValue& value) {
    if (mControlSurface) return nullptr;  // the surface's rate rules
    if (CError* error = setUpdateRate(value.getInt(0))) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CUIParamController::onUpdateTimer() {
    if (mUIParam) {
        for (const auto& node : mPendingValues) {
            // Called inside the loop so that a tick with nothing waiting opens no edit.
            ensureEditOpen();
            setElementNormalized(node.key, node.value);
        }
    }
    // Emptied after writing, or the next tick would write the old values over later changes.
    // Without a parameter the values are dropped.
    mPendingValues.destroy();
    return nullptr;
}

// ---- events ----

namespace {

// A missing argument becomes -1, which applyDefaultRange turns into the whole range.
std::int32_t intArg(CAttrMap& args, const char* name) { return args.getInt(name, -1); }

}  // namespace

// Hides the readout's parent, so whatever frames the text goes with it. Having no readout is not
// an error.
CError* CUIParamController::setReadoutHidden(bool hidden) {
    CObject* parent = mScaleReadout ? mScaleReadout->getParent() : nullptr;
    if (!parent) return nullptr;
    if (CError* error = parent->setAttrInt("is-hidden", hidden ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CUIParamController::onStartScale(CAttrMap& args) {
    if (!mScaleReadout) lookUp(this, "scale-readout", mScaleReadout);
    if (mScaleReadout) {
        // Reset before the readout is shown, so the percentage of the previous drag doesn't
        // appear. An error here returns before beginDrag, and no gesture starts.
        if (CError* error = mScaleReadout->setAttribute("title", "100%", true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        if (CError* error = setReadoutHidden(false)) return error;
    }
    beginDrag(kModeScale, intArg(args, "element"), intArg(args, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& args) {
    beginDrag(kModeOffset, intArg(args, "element"), intArg(args, "element-count"), nullptr, false, false);
    return nullptr;
}

// Shift selects the fine drag. Limits don't freeze the offset here, so a pointer that went 50
// pixels past an end must come back those 50 before the value moves again.
CError* CUIParamController::onAdvanceScale(CAttrMap& args) {
    dragStep(args.getBool("is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& args) {
    dragStep(args.getBool("is-shift"), false, false);
    return nullptr;
}

// The drag is finished first, so its edit is closed even if hiding the readout fails.
CError* CUIParamController::onFinishScale() {
    endDrag();
    return setReadoutHidden(true);
}

CError* CUIParamController::onFinishShift() {
    endDrag();
    return nullptr;
}

// Complete in one call: scaleBy opens and closes its own edit, so no start or finish event belongs
// to it.
CError* CUIParamController::onScale(CAttrMap& args) {
    scaleBy(intArg(args, "element"), intArg(args, "element-count"), args.getDouble("scale", 0.0));
    return nullptr;
}

}  // namespace qor
