/*
 * Tracks the one window that holds the keyboard focus and moves the desktop's key focus along with
 * it. The holder is stored as a name and an id, and each query resolves them again under the
 * mutex, so no window pointer is kept between calls. acquire lets go of the previous holder
 * through release.
 */
#include "UI/CKeyFocusHolder.h"

#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Platform/WindowSystem.h"
#include "UI/CWindowRenderer.h"

namespace qor {

// The mutex must be recursive, because acquire calls release while holding it.
CKeyFocusHolder::CKeyFocusHolder(CObject* owner) : mOwner(owner) { initRecursiveMutex(&mMutex); }

CKeyFocusHolder::~CKeyFocusHolder() { pthread_mutex_destroy(&mMutex); }

CWindowRenderer* CKeyFocusHolder::resolveLocked() {
    if (mHolderName.isEmpty()) return nullptr;
    auto* window = dynamic_cast<CWindowRenderer*>(mOwner->findObject(mHolderName));
    // A namesake made after the holder was released is another window.
    return window && window->getObjectId() == mHolderId ? window : nullptr;
}

void CKeyFocusHolder::acquire(CWindowRenderer* window, platform::Surface* contentSurface) {
    if (!window) return;
    CMutexGuard guard(&mMutex);
    CWindowRenderer* holder = resolveLocked();
    if (holder == window) return;
    // The old surface gives the focus back before the new one takes it; the other order could undo
    // the take.
    if (holder) release(holder);
    mHolderName = window->getFullName();
    mHolderId = window->getObjectId();
    if (contentSurface) contentSurface->takeKeyFocus();
}

void CKeyFocusHolder::release(CWindowRenderer* window) {
    CMutexGuard guard(&mMutex);
    // A late release from a former holder must not drop the present one.
    if (!window || resolveLocked() != window) return;
    mHolderName = CString();
    mHolderId = -1;
    // Keys the editor no longer takes belong to the window that had them.
    if (window->contentSurface) window->contentSurface->returnKeyFocus();
}

CWindowRenderer* CKeyFocusHolder::getHolder() {
    CMutexGuard guard(&mMutex);
    return resolveLocked();
}

bool CKeyFocusHolder::holds(CWindowRenderer* window) { return window && getHolder() == window; }

}  // namespace qor
