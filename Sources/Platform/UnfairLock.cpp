/*
 * Builds the lock on a pthread mutex that is initialised at first use. Each operation goes through
 * one helper that checks the state word and, if need be, sets the mutex up or waits for the thread
 * doing so. Errors from the mutex calls end in a message and an abort, except that a try reports a
 * held lock as false.
 */
#include "Platform/UnfairLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The state moves from unset through setting up to ready. Unset must stay 0, because a zeroed lock
// counts as free.
constexpr std::uint32_t kUnset = 0;
constexpr std::uint32_t kSettingUp = 1;
constexpr std::uint32_t kReady = 2;

[[noreturn]] void fail(const char* what) noexcept {
    std::fputs(what, stderr);
    std::abort();
}

[[noreturn]] void misused(int error) noexcept {
    switch (error) {
        case EDEADLK:
            fail("os_unfair_lock: locked twice by one thread\n");
        case EPERM:
            fail("os_unfair_lock: unlocked by a thread that does not hold it\n");
        // A robust mutex reports a dead owner to the next locker. What the lock guards may be half
        // changed, so the process stops here.
        case EOWNERDEAD:
        case ENOTRECOVERABLE:
            fail("os_unfair_lock: its owner ended while holding it\n");
        default:
            std::fprintf(stderr, "os_unfair_lock: %s\n", std::strerror(error));
            std::abort();
    }
}

// The first user sets the mutex up; anyone arriving meanwhile sleeps until
// it is ready (once per lock, microseconds).
void setUp(os_unfair_lock_t lock) noexcept {
    std::uint32_t seen = kUnset;
    // Only one thread wins this exchange; for the others it loads the state they met into seen,
    // which the loop below starts from.
    if (lock->state.compare_exchange_strong(seen, kSettingUp, std::memory_order_acquire)) {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        // Error checking is what makes a second lock by the owner, or an unlock by another thread,
        // return an error instead of hanging or passing unnoticed.
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
        const int error = pthread_mutex_init(&lock->mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
        if (error != 0) misused(error);
        // The release pairs with the acquire loads, so whoever sees ready also sees the
        // initialised mutex. It must come before the wake-up.
        lock->state.store(kReady, std::memory_order_release);
        lock->state.notify_all();
        return;
    }
    while (seen != kReady) {
        // Returns once the state differs from seen; the loop then reads it again.
        lock->state.wait(seen, std::memory_order_acquire);
        seen = lock->state.load(std::memory_order_acquire);
    }
}

inline pthread_mutex_t* ready(os_unfair_lock_t lock) noexcept {
    if (lock->state.load(std::memory_order_acquire) != kReady) setUp(lock);
    return &lock->mutex;
}

}  // namespace

bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept {
    const int error = pthread_mutex_trylock(ready(lock));
    // EDEADLK: this thread holds it, which a try only reports.
    if (error == 0) return true;
    if (error == EBUSY || error == EDEADLK) return false;
    // This call does not return, so no result is needed after it.
    misused(error);
}

void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept {
    if (const int error = pthread_mutex_lock(ready(lock))) misused(error);
}

void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept {
    if (const int error = pthread_mutex_unlock(ready(lock))) misused(error);
}

void os_unfair_lock_reset(os_unfair_lock_t lock) noexcept { lock->state.store(kUnset, std::memory_order_release); }
