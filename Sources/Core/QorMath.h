#pragma once
// Constants and small functions many units share, written once. Included by
// source files only: headers would pour these short names into every user.
#include <numbers>

namespace qor {

inline constexpr double kPi = std::numbers::pi;

// Decibels per neper (20 / ln 10) and its inverse, each the nearest double.
inline constexpr double kDbPerNeper = 8.685889638065035;
inline constexpr double kNeperPerDb = 0.11512925464970229;
// The same one ulp off, as some displays and files have always converted:
// what they draw and write stays as it was.
inline constexpr double kDbPerNeperUlpAbove = 8.685889638065037;
inline constexpr double kNeperPerDbUlpBelow = 0.11512925464970228;

// NaN stays NaN.
inline double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

}  // namespace qor
