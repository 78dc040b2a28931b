#pragma once
// Stand-in for clock_gettime_nsec_np(CLOCK_UPTIME_RAW): nanoseconds of a
// monotonic clock that never jumps with the wall time.
#include <cstdint>

namespace qor::platform {

std::uint64_t monotonicNanos() noexcept;

// A clock that stands in for the system's in the whole process (the
// headless window system's virtual time); null gives the system clock back.
// The main loop's timers follow it too. Any thread.
using MonotonicSource = std::uint64_t (*)() noexcept;
void setMonotonicSource(MonotonicSource source) noexcept;

}  // namespace qor::platform
