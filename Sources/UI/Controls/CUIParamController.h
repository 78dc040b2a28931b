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

class CUIParam;

class CUIParamController : public CView {
public:
    CUIParamController();
    ~CUIParamController() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* attrUpdateFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onAdvanceScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onAdvanceShift(CAttrMap& args);
    [[nodiscard]] virtual CError* onFinishScale();
    [[nodiscard]] virtual CError* onFinishShift();
    [[nodiscard]] virtual CError* onScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartShift(CAttrMap& args);
    [[nodiscard]] virtual CError* onUpdateTimer();

    // Set while a multi-change display linked to this controller is shown.
    bool isMultiChange() const { return mMultiChange; }
    void setMultiChange(bool on) { mMultiChange = on; }
    // The controller named by "forced-master-controller", or null.
    CUIParamController* findMasterController();

protected:
    double mScaleCenter = 0;
    std::int32_t mGestureMode = 0;  // 0 scale about the centre, 1 offset, 2 absolute
    CObject* mControlSurface = nullptr;
    // Element index -> normalised value, written at the next timer tick.
    COrderedMap<std::int32_t, double> mPendingValues;
    CDragInfo mDrag;
    CPoolList<double> mStartValues;  // normalised, per gesture element
    std::int32_t mFirstElement = 0;
    // A link cannot name its own holder's class, which is incomplete here;
    // findMasterController gives the typed target.
    CTarget<CView*> mMasterController;
    CTarget<CGlobalSettings*> mGlobalSettings;
    CTarget<CAudioInterfaceClient*> mInterfaceClient;
    bool mAxisZero = false;
    bool mParamMinMaxEnabled = false;
    bool mFirstElementReset = false;
    bool mVertical = false;
    bool mGestureRunning = false;
    bool mRelativeGesture = false;
    bool mTwoComponents = false;
    bool mMultiChange = false;
    CUIParamController* mMasterInUse = nullptr;
    CPoolList<std::int32_t> mActiveGroups;
    CUIParamUndoGroup mUndoGroup;
    double mSensitivity = 1.0;
    CUIParam* mUIParam = nullptr;
    CObject* mCountParam = nullptr;
    CObject* mUpdateTimer = nullptr;
    CObject* mScaleReadout = nullptr;
};

}  // namespace qor
