/*
 * Reads nanoseconds from a replaceable source, or from the kernel's raw monotonic clock while none
 * is set.
 */
#include "Platform/MonotonicClock.h"

#include <time.h>

#include <atomic>

namespace qor::platform {

namespace {
std::atomic<MonotonicSource> gSource{nullptr};
}  // namespace

std::uint64_t monotonicNanos() noexcept {
    // One load serves both test and call, so a concurrent reset to null cannot come between them.
    if (MonotonicSource source = gSource.load(std::memory_order_acquire)) return source();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

void setMonotonicSource(MonotonicSource source) noexcept { gSource.store(source, std::memory_order_release); }

}  // namespace qor::platform
