#pragma once
// An invisible view that turns its mouse events into events of other
// objects: the same event on its parent ("is-send-to-parent"), then the
// event named by "<event>-event" on "target-view". It runs no command lists
// and keeps no "hover" state. UI thread; the view tree owns it.
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qor {

class CMouseMoveNotifier : public CView {
public:
    static constexpr std::int32_t kEvents = 15;

    ~CMouseMoveNotifier() override;
    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onMouseCancelR() override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseEnterTop() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseExitTop() override;
    [[nodiscard]] CError* onMouseTopExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonPress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;

private:
    // `args` null: the event goes on without arguments.
    [[nodiscard]] CError* forward(std::int32_t event, CAttrMap* args);

    CString mEventNames[kEvents];
    CView* mParent = nullptr;
    CTarget<CView*> mTarget;
};

}  // namespace qor
