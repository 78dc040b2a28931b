#pragma once
// The numeric conventions every processing module shares, in the exact forms
// the modules' results depend on: one-pole coefficients, decibels, the soft
// clip, rounding of integer keys, switches and the near-equality tests.
// Pure functions; any thread.
#include <cmath>
#include <cstdint>

namespace qor {

constexpr double kModPi = 3.14159265358979323846;
// dB = ln(v) * kModDbPerNeper; factor = exp(dB * kModNeperPerDb).
constexpr double kModDbPerNeper = 8.685889638065037;
constexpr double kModNeperPerDb = 0.11512925464970228;
constexpr double kModEpsilon = 2.2204461e-16;

// One-pole smoothing coefficient for a -3 dB frequency `f` at rate `fs`
// (a step is y += (x - y) * k). Angles past Nyquist fold back.
inline double onePoleCoefficient(double f, double fs) {
    const double c = std::cos(2.0 * kModPi * f / fs);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

// The same with the angle held at pi: infinite frequencies (time constants
// of 0) and unordered ones give the Nyquist coefficient.
inline double onePoleCoefficientLimited(double f, double fs) {
    double theta = 2.0 * kModPi * f / fs;
    if (!(theta < kModPi)) theta = kModPi;
    const double c = std::cos(theta);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

inline double toDb(double v) { return std::log(v) * kModDbPerNeper; }
inline double fromDb(double db) { return std::exp(db * kModNeperPerDb); }

// Odd soft clip: slope 0.99937 at 0, S(1) = 0.76216, about 1.0022 for large
// inputs.
inline double softClip(double c) {
    const double a = std::fabs(c);
    const double c2 = c * c;
    const double num = c * (0.8785524976458703 * a * c2 + 0.9403501925936697 * c2 + 2.423509618411691 * a +
                            2.395631787739572);
    const double den = std::fabs(0.8766349762624457 * c * a + c) * (c2 + 2.3636579090766805) + 2.397102514234356;
    return num / den;
}

// Integer keys: nearest integer, halves away from zero. Values beyond the
// 32-bit range (and unordered ones) give 0, which every module reads as its
// "none" or first choice.
inline std::int32_t roundKey(double v) {
    const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
    return static_cast<std::int32_t>(r);
}

inline bool isSwitchOn(double v) { return v >= 0.5; }

// v counts as non-zero when |v| > |v| * eps (false for 0 and unordered v).
inline bool isNonZero(double v) { return std::fabs(v) > std::fabs(v) * kModEpsilon; }

// v differs from 1 when |v - 1| > |v| * eps + eps.
inline bool differsFromOne(double v) { return std::fabs(v - 1.0) > std::fabs(v) * kModEpsilon + kModEpsilon; }

}  // namespace qor
