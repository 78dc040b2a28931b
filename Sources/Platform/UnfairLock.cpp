#include "Platform/UnfairLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Initial-exec: one instruction reads it, also in a module loaded with
// dlopen, where a thread's first access to dynamic TLS may allocate.
__thread std::uint32_t tThreadId __attribute__((tls_model("initial-exec"))) = 0;

std::uint32_t currentThreadId() noexcept {
    std::uint32_t id = tThreadId;
    if (id == 0) {
        id = static_cast<std::uint32_t>(syscall(SYS_gettid));
        tThreadId = id;
    }
    return id;
}

// A forked child's only thread has an id of its own.
void forgetThreadId() { tThreadId = 0; }
const int gForkHandler = pthread_atfork(nullptr, nullptr, &forgetThreadId);

long futex(os_unfair_lock_t lock, int op) noexcept {
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&lock->word), op, 0, nullptr, nullptr, 0);
}

[[noreturn]] void fail(const char* what) noexcept {
    std::fputs(what, stderr);
    std::abort();
}

// Where the kernel refuses priority-inheritance futexes (old kernels,
// filtered system calls): trying and yielding, as before there were any.
void yieldUntilTaken(os_unfair_lock_t lock, std::uint32_t self) noexcept {
    for (;;) {
        std::uint32_t expected = 0;
        if (lock->word.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        sched_yield();
    }
}

}  // namespace

bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept {
    if (lock->word.load(std::memory_order_relaxed) != 0) return false;
    std::uint32_t expected = 0;
    return lock->word.compare_exchange_strong(expected, currentThreadId(), std::memory_order_acquire,
                                              std::memory_order_relaxed);
}

void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept {
    const std::uint32_t self = currentThreadId();
    std::uint32_t expected = 0;
    if (lock->word.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    if ((expected & FUTEX_TID_MASK) == self) fail("os_unfair_lock: locked twice by one thread\n");
    for (;;) {
        if (futex(lock, FUTEX_LOCK_PI_PRIVATE) == 0) {
            // The kernel handed the word over: this load pairs with the
            // owner's release for the race checker.
            (void)lock->word.load(std::memory_order_acquire);
            return;
        }
        if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: the owner is exiting
        if (errno == EDEADLK) fail("os_unfair_lock: locked twice by one thread\n");
        yieldUntilTaken(lock, self);
        return;
    }
}

void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept {
    const std::uint32_t self = currentThreadId();
    std::uint32_t expected = self;
    if (lock->word.compare_exchange_strong(expected, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    if (expected == 0) return;  // not locked: nothing to let go of
    if ((expected & FUTEX_TID_MASK) != self) fail("os_unfair_lock: unlocked by a thread that does not own it\n");
    // Waiters: the kernel passes the word to the highest-priority one.
    lock->word.fetch_or(0, std::memory_order_release);
    while (futex(lock, FUTEX_UNLOCK_PI_PRIVATE) != 0 && errno == EINTR) {
    }
}
