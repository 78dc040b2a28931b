#pragma once
// A button that can show a confirmation title for a while: "show-ok-title"
// puts "ok-title" in place of its title at the same width, and its wait
// timer's first tick (or "hide-ok-title") brings the old title back. UI
// thread only; the view tree owns it, the button owns its timer child.
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CIntervalTimer.h"
#include "UI/Controls/CButton.h"

namespace qor {

class CButtonOK : public CButton {
public:
    ~CButtonOK() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* onHideOkTitle();
    [[nodiscard]] virtual CError* onShowOkTitle();

    bool isOkTitleShown() const { return mOkTitleShown; }

private:
    bool mOkTitleShown = false;
    CString mSavedTitle;
    CString mSavedWidth;
    CTarget<CIntervalTimer*> mWaitTimer;
};

}  // namespace qor
