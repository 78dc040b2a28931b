/*
 * Ties a named state to its parent view: initChilds checks the parent's type and the state name,
 * then registers with the view, and detachFromParent takes that registration back before the base
 * class unlinks the object.
 */
#include "UI/CViewState.h"

#include "UI/CViewBaseState.h"

namespace qor {

CObject* CViewState::create() { return new CViewState(); }

CError* CViewState::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    auto* owner = dynamic_cast<CViewBaseState*>(getParent());
    if (!owner) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    }
    // Kept as a copy, so detaching unregisters the name used here even if the attribute changes
    // later.
    mStateName = getAttrString("state-name");
    if (mStateName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CViewState_initChilds_NoStateName State name is empty.");
    }
    mOwner = owner;
    CError* error = mOwner->registerViewState(mStateName, this);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

void CViewState::detachFromParent() {
    if (mOwner) mOwner->unregisterViewState(mStateName);
    mOwner = nullptr;
    CObject::detachFromParent();
}

}  // namespace qor
