#pragma once
// "ui:ui-param-controller": the invisible drag engine that knobs, readouts
// and sliders hand their gestures to (scale, offset, absolute), wheel steps
// and resets, writing their ui-param inside one undo step per gesture. UI
// thread; a child view of the control it serves, owned by the view tree.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CView.h"

namespace qor {

class CControlSurfaceExtern;
class CUIParam;

class CUIParamController : public CView {
public:
    enum Mode : std::int32_t {
        kModeScale = 0,     // about the scale centre
        kModeOffset = 1,    // start value minus the drag
        kModeAbsolute = 2,  // setAbsolute gives the value
    };

    CUIParamController();
    ~CUIParamController() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;

    [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onAdvanceScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onAdvanceShift(CAttrMap& args);
    [[nodiscard]] virtual CError* onFinishScale();
    [[nodiscard]] virtual CError* onFinishShift();
    [[nodiscard]] virtual CError* onScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartShift(CAttrMap& args);
    [[nodiscard]] virtual CError* onUpdateTimer();

    // ---- gestures; element -1 (first or count) is the default range ----

    // Starts a gesture on the parent view; the axis is `vertical` when
    // `useAxisArgument`, else "is-vertical"; with `bothAxes` (a knob's
    // linear drag) right and up both raise the value, whatever the axis. A
    // slave follows `master`'s pointer (or the "forced-master-controller").
    void beginDrag(std::int32_t mode, std::int32_t first, std::int32_t count, CUIParamController* master,
                   bool useAxisArgument, bool vertical, bool bothAxes = false);
    // Applies the movement since the gesture began (not in mode 2).
    void dragStep(bool fine, bool invert, bool freezeAtLimits);
    // Flushes, submits the gesture's undo step and ends the drag. `movedX`,
    // `movedY`: how far the owner itself moved on screen during the gesture
    // (window pixels), so a cursor put back lands on the same spot of it.
    void endDrag(double movedX = 0.0, double movedY = 0.0);
    // Mode 2: every element of the gesture takes `value` (normalised).
    void setAbsolute(double value);
    // One wheel step as one edit; ignored while a gesture has written.
    // Returns the last start value it moved (0 for none).
    double applyWheel(std::int32_t first, std::int32_t count, bool fine, double delta);
    void resetToDefault(std::int32_t first, std::int32_t count);
    void scaleBy(std::int32_t first, std::int32_t count, double factor);
    // Linked controls' ui-params join the running gesture's undo step.
    void addToUndoGroup(CUIParam* param);

    // ---- queries ----

    double getScaleCentre();
    // The count ui-param's value when there is one, else the ui-param's
    // element count in its current group.
    std::int32_t getElementCount();
    // The edited component of `element` in the current group; 0 until the
    // ui-param is found.
    double getNormalizedValue(std::int32_t element);
    double getValue(std::int32_t element);
    // Looked up when still unknown, so readers need no gesture first.
    CUIParam* getUIParam() {
        if (!mUIParam) resolveLinks();
        return mUIParam;
    }
    bool isDragging() const { return mGestureRunning; }

    // Owners read the accumulator's state, may replace its factor (the
    // drag's normalised change per pixel) and move its start.
    CDragInfo& getDragInfo() { return mDrag; }
    // The settings' drag factor per screen point of this window, before
    // "sensitivity".
    double getBaseDragFactor();

    // Set while a multi-change display linked to this controller is shown.
    bool isMultiChange() const { return mMultiChange; }
    void setMultiChange(bool on) { mMultiChange = on; }
    // The controller named by "forced-master-controller", or null.
    CUIParamController* findMasterController();

protected:
    // Lookups that failed are tried again at the next call.
    void resolveLinks();
    void applyDefaultRange(std::int32_t& first, std::int32_t& count);
    std::int32_t component() const { return mTwoComponents ? 1 : 0; }
    void collectActiveGroups();
    void ensureEditOpen();
    // Drag value with discrete rounding and the min/max clamp.
    void applyDragValue(std::int32_t element, double value);
    // Also moves every collected group by the same difference.
    void setElementNormalized(std::int32_t element, double value);
    [[nodiscard]] CError* setUpdateRate(std::int32_t fps);
    [[nodiscard]] CError* setReadoutHidden(bool hidden);
    double wheelFactor(bool fine);

    double mScaleCenter = 0;
    std::int32_t mGestureMode = 0;
    CControlSurfaceExtern* mControlSurface = nullptr;
    // Element index -> normalised value, written at the next timer tick.
    COrderedMap<std::int32_t, double> mPendingValues;
    CDragInfo mDrag;
    CPoolList<double> mStartValues;  // normalised, per gesture element
    std::int32_t mFirstElement = 0;
    std::int32_t mElementCount = 0;  // 0 while no gesture runs
    // A link cannot name its own holder's class, which is incomplete here;
    // findMasterController gives the typed target.
    CTarget<CView*> mMasterController;
    CTarget<CGlobalSettings*> mGlobalSettings;
    CTarget<CAudioInterfaceClient*> mInterfaceClient;
    bool mAxisZero = false;
    bool mParamMinMaxEnabled = false;
    bool mFirstElementReset = false;
    bool mVertical = false;
    bool mDragVertical = false;  // the running gesture's axis
    bool mDragBothAxes = false;  // the running gesture reads right and up together
    bool mGestureRunning = false;
    bool mEditOpen = false;
    bool mRelativeGesture = false;  // hides and wraps the cursor
    bool mTwoComponents = false;
    bool mMultiChange = false;
    CUIParamController* mMasterInUse = nullptr;
    CPoolList<std::int32_t> mActiveGroups;
    CUIParamUndoGroup mUndoGroup;
    double mSensitivity = 1.0;
    CUIParam* mUIParam = nullptr;
    CUIParam* mCountParam = nullptr;
    CObject* mUpdateTimer = nullptr;
    CObject* mScaleReadout = nullptr;
};

}  // namespace qor
