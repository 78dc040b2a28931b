#include "Platform/UnfairLock.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The owner's thread id comes from a thread-specific value set on the
// thread's first lock (one gettid call per thread): no dynamic TLS access,
// which in a module loaded with dlopen allocates on a thread's first touch,
// and no initial-exec TLS, which would put the module's whole TLS block
// (the pool's thread caches) in the static TLS surplus, where it does not
// fit. glibc keeps the first 32 keys' values in the thread's own block, so
// setting one never allocates; with a key beyond them each lock asks the
// kernel instead.
struct CThreadIdKey {
    static constexpr unsigned kKeysInThreadBlock = 32;

    CThreadIdKey() {
        if (pthread_key_create(&key, nullptr) != 0) return;
        if (static_cast<unsigned>(key) >= kKeysInThreadBlock) {
            pthread_key_delete(key);
            return;
        }
        usable.store(true, std::memory_order_release);
        // A forked child's only thread has an id of its own.
        pthread_atfork(nullptr, nullptr, &forgetInChild);
    }
    ~CThreadIdKey() {
        // Locks taken after this (later static objects) ask the kernel.
        if (usable.exchange(false)) pthread_key_delete(key);
    }
    static void forgetInChild();

    pthread_key_t key{};
    std::atomic<bool> usable{false};
};

CThreadIdKey& threadIdKey() {
    static CThreadIdKey key;
    return key;
}

void CThreadIdKey::forgetInChild() {
    CThreadIdKey& k = threadIdKey();
    if (k.usable.load(std::memory_order_acquire)) pthread_setspecific(k.key, nullptr);
}

std::uint32_t currentThreadId() noexcept {
    CThreadIdKey& k = threadIdKey();
    const bool keyed = k.usable.load(std::memory_order_acquire);
    if (keyed) {
        if (void* value = pthread_getspecific(k.key))
            return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value));
    }
    const auto id = static_cast<std::uint32_t>(syscall(SYS_gettid));
    if (keyed) pthread_setspecific(k.key, reinterpret_cast<void*>(static_cast<std::uintptr_t>(id)));
    return id;
}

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
