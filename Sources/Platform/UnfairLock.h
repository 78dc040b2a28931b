#pragma once
// Stand-in for the macOS os_unfair_lock: a one-byte-state spin lock that the
// framework only ever tries (or spins on by trying), never sleeps on.
#include <atomic>

struct os_unfair_lock {
    std::atomic<bool> locked{false};
};
using os_unfair_lock_t = os_unfair_lock*;

inline bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept {
    return !lock->locked.load(std::memory_order_relaxed) &&
           !lock->locked.exchange(true, std::memory_order_acquire);
}

inline void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept {
    lock->locked.store(false, std::memory_order_release);
}

inline void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept {
    while (!os_unfair_lock_trylock(lock)) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}
