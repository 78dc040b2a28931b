#include "Platform/MonotonicClock.h"

#include <time.h>

namespace qor::platform {
std::uint64_t monotonicNanos() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}
}  // namespace qor::platform
