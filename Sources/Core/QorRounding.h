#pragma once
// Roundings many units share, written once so that every user rounds alike.
// Pure functions; any thread.
#include <cmath>
#include <cstdint>

namespace qor {

// x rounded half away from zero, as a double; NaN and infinities pass
// through. x + 0.5 rounds first, so unlike std::round 0.49999999999999994
// gives 1.
inline double roundHalfAwayWhole(double x) { return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

// roundHalfAwayWhole as an int32: NaN gives 0, the rest is pinned to the range.
inline std::int32_t roundHalfAwayPinned(double x) {
    if (!(x == x)) return 0;
    const double r = roundHalfAwayWhole(x);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(r);
}

}  // namespace qor
