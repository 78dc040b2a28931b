#pragma once
// The A/B comparison switch: each click swaps the shown setting and asks the
// plug-in control to exchange the current state with the shadow preset; the
// ui-param ".ui-param-ab-state" (0 A, 1 B) follows and is followed without a
// second exchange. Labels and the copy button show the state. UI thread
// only; the view tree owns it.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CPluginControl.h"
#include "UI/Controls/CButton.h"

namespace qor {

class CButtonAB : public CButton {
public:
    ~CButtonAB() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* updateActivity(const CUIParamUpdateInfo& info) override;
    [[nodiscard]] CError* onPushChanged(bool pushed) override;
    [[nodiscard]] virtual CError* onCopyButtonReady();

    // Shows A (`isA`) or B; with `notify` a change writes the ui-param and
    // runs "on-ab" on the plug-in control.
    [[nodiscard]] CError* setABState(bool isA, bool notify);
    bool isA() const { return mIsA; }

private:
    CTarget<CButton*> mCopyButton;
    bool mIsA = true;
    CView* mLabels = nullptr;
    CView* mLabelA = nullptr;
    CView* mLabelB = nullptr;
    CPluginControl* mPluginControl = nullptr;
    std::int32_t mABIndex = 0;
};

}  // namespace qor
