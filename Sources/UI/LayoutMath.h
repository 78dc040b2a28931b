#pragma once
// Number rules shared by the layout code: rounding half away from zero and
// the relative tolerance under which two doubles count as equal.
#include <cmath>

namespace qor::layout {

constexpr double kEpsilon = 2.2204461e-16;

inline double roundHalfAway(double x) { return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x); }

// False for an infinite or NaN `to`, so such a value is never stored.
inline bool differs(double from, double to) { return std::fabs(from - to) > (std::fabs(from) + std::fabs(to)) * kEpsilon; }

inline bool isEmptyExtent(double w, double h) { return w < 1e-5 || h < 1e-5; }

}  // namespace qor::layout
