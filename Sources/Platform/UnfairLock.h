#pragma once
// Stand-in for the macOS os_unfair_lock: a glibc mutex that inherits
// priority, checks its use and survives its owner. A waiter sleeps in the
// kernel and lends its priority to the owner until it lets go, so a
// real-time thread waits no longer than the owner's critical section; taking
// a free lock and letting go of one nobody waits for stay in user space. As
// on macOS, a thread that takes it twice or lets go of a lock it does not
// hold aborts the process, and so does the next locker of a lock whose owner
// ended while holding it.
// A zeroed lock is a free one (static locks need no constructor); its mutex
// is set up at its first use.
#include <atomic>
#include <cstdint>

#include <pthread.h>

struct os_unfair_lock {
    std::atomic<std::uint32_t> state{0};  // 0: not set up, 1: being set up, 2: ready
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};
using os_unfair_lock_t = os_unfair_lock*;

bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept;
void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept;
void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept;
// Makes the lock as new (set up again at its next use); no thread may hold
// or use it meanwhile.
void os_unfair_lock_reset(os_unfair_lock_t lock) noexcept;
