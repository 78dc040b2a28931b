#pragma once
// Which window of one editor holds the keyboard focus: one holder per
// window shared data, so keys never reach another instance's window. A weak
// link (full name and object id, resolved at each use) that lapses when the
// window is released. Guarded by a recursive mutex; used on the UI thread.
#include <pthread.h>

#include <cstdint>

#include "Core/CString.h"

namespace qor {

namespace platform {
class Surface;
}

class CObject;
class CWindowRenderer;

class CKeyFocusHolder {
public:
    // Windows are looked up from `owner`'s tree.
    explicit CKeyFocusHolder(CObject* owner);
    ~CKeyFocusHolder();
    CKeyFocusHolder(const CKeyFocusHolder&) = delete;
    CKeyFocusHolder& operator=(const CKeyFocusHolder&) = delete;

    // Makes `window` the holder and `contentSurface` (may be null) the
    // surface that takes the desktop's key focus; nothing when it holds
    // already.
    void acquire(CWindowRenderer* window, platform::Surface* contentSurface);
    // Only the holder can let go.
    void release(CWindowRenderer* window);
    // The holder, or null when none holds or it was released.
    CWindowRenderer* getHolder();
    bool holds(CWindowRenderer* window);

private:
    CWindowRenderer* resolveLocked();

    pthread_mutex_t mMutex;
    CObject* mOwner;
    CString mHolderName;
    std::int32_t mHolderId = -1;
};

}  // namespace qor
