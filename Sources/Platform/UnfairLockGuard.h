#pragma once
// Scoped hold of an unfair lock, for the few field accesses it guards.
#include "Platform/UnfairLock.h"

namespace qor {

class CUnfairLockGuard {
public:
    explicit CUnfairLockGuard(os_unfair_lock_t lock) noexcept : mLock(lock) { os_unfair_lock_lock(mLock); }
    ~CUnfairLockGuard() { os_unfair_lock_unlock(mLock); }
    CUnfairLockGuard(const CUnfairLockGuard&) = delete;
    CUnfairLockGuard& operator=(const CUnfairLockGuard&) = delete;

private:
    os_unfair_lock_t mLock;
};

}  // namespace qor
