#pragma once
// "ui:view-command": a command of its parent view, listed under its
// "on-event" name. A tree object on the UI thread, owned by the view.
#include "Core/CObject.h"

namespace qor {

class CViewBaseState;

class CViewCommand : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CError* init() override;
    void detachFromParent() override;
    CViewBaseState* getOwnerView() const { return mOwner; }
    // The owner ends first when a whole tree goes.
    void forgetOwner() { mOwner = nullptr; }

private:
    CViewBaseState* mOwner = nullptr;
    // The list it joined: a later change of "on-event" must not leave it
    // behind in that list once freed.
    CString mEvent;
};

}  // namespace qor
