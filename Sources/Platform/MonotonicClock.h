#pragma once
// Stand-in for clock_gettime_nsec_np(CLOCK_UPTIME_RAW): nanoseconds of a
// monotonic clock that never jumps with the wall time.
#include <cstdint>

namespace qor::platform {
std::uint64_t monotonicNanos() noexcept;
}
