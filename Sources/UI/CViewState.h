#pragma once
// "ui:view-state": a named state of its parent view, built from its
// attributes. A tree object on the UI thread, owned by the view.
#include "Core/CObject.h"

namespace qor {

class CViewBaseState;

class CViewState : public CObject {
public:
    static CObject* create();
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;
    const CString& getStateName() const { return mStateName; }
    // The owner ends first when a whole tree goes.
    void forgetOwner() { mOwner = nullptr; }

private:
    CString mStateName;
    CViewBaseState* mOwner = nullptr;
};

}  // namespace qor
