/*
 * Registers the object with its parent view under an event name at `init` and takes it off that
 * view's list again when it is detached.
 */
#include "UI/CViewCommand.h"

#include "UI/CViewBaseState.h"

namespace qor {

CObject* CViewCommand::create() { return new CViewCommand(); }

CError* CViewCommand::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* owner = dynamic_cast<CViewBaseState*>(getParent());
    if (!owner) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    }
    mOwner = owner;
    mEvent = getAttrString("on-event");
    mOwner->addCommand(mEvent, this);
    return nullptr;
}

void CViewCommand::detachFromParent() {
    // Needs the owner and the event name saved by `init`, so it runs before `mOwner` is cleared.
    if (mOwner) mOwner->removeCommand(mEvent, this);
    mOwner = nullptr;
    CObject::detachFromParent();
}

}  // namespace qor
