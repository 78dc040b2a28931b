#pragma once
// Number rules shared by the layout code: rounding half away from zero and
// the relative tolerance under which two doubles count as equal.
#include <cmath>
#include <cstdint>

#include "Core/QorRounding.h"

namespace qor::layout {

constexpr double kEpsilon = 2.2204461e-16;

inline double roundHalfAway(double x) { return roundHalfAwayWhole(x); }
// For values known to fit an int32.
inline std::int32_t roundToInt(double x) { return static_cast<std::int32_t>(roundHalfAway(x)); }

// To 1/128 pixel first, then to a whole pixel, so that a point placed at the
// same spot twice lands on the same pixel.
inline double snapToPixel(double v) { return roundHalfAway(roundHalfAway(128.0 * v) / 128.0); }
inline std::int32_t snapToPixelInt(double v) { return static_cast<std::int32_t>(snapToPixel(v)); }

// False for 0 and NaN.
inline bool isNonZero(double v) { return std::fabs(v) > kEpsilon * std::fabs(v); }

// False for an infinite or NaN `to`, so such a value is never stored.
inline bool differs(double from, double to) { return std::fabs(from - to) > (std::fabs(from) + std::fabs(to)) * kEpsilon; }

inline bool isEmptyExtent(double w, double h) { return w < 1e-5 || h < 1e-5; }

}  // namespace qor::layout
