#pragma once
// Stand-in for the macOS os_unfair_lock: a Linux priority-inheritance futex.
// The word holds the owner's thread id, so taking a free lock and letting go
// of one nobody waits for are one compare-and-swap each. A waiter sleeps in
// the kernel, which lends the waiter's priority to the owner until it lets
// go: a real-time thread waits no longer than the owner's critical section,
// even when the owner was preempted. As on macOS, the thread that took the
// lock releases it, and a thread never takes it twice.
#include <atomic>
#include <cstdint>

struct os_unfair_lock {
    std::atomic<std::uint32_t> word{0};  // owner's thread id, and the kernel's waiter bit
};
using os_unfair_lock_t = os_unfair_lock*;

bool os_unfair_lock_trylock(os_unfair_lock_t lock) noexcept;
void os_unfair_lock_lock(os_unfair_lock_t lock) noexcept;
void os_unfair_lock_unlock(os_unfair_lock_t lock) noexcept;
