#include "Audio/SampleGuard.h"

#include <cmath>

namespace qor {

namespace {

// A sample to keep: within the limit (false for NaN) and not a denormal.
inline bool keptInput(double a) { return a <= kInputLimit && !(a < kInputFloor && a != 0.0); }

}  // namespace

bool cleanInputSamples(double* samples, std::int32_t n) {
    bool bad = false;
    for (std::int32_t i = 0; i < n; ++i) bad |= !keptInput(std::abs(samples[i]));
    if (!bad) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (!keptInput(std::abs(samples[i]))) samples[i] = 0.0;
    }
    return true;
}

bool outputNeedsCleaning(const double* samples, std::int32_t n, double limit) {
    bool bad = false;
    for (std::int32_t i = 0; i < n; ++i) bad |= !(std::abs(samples[i]) <= limit);
    return bad;
}

void cleanOutputSamples(const double* samples, double* out, std::int32_t n, double limit) {
    for (std::int32_t i = 0; i < n; ++i) out[i] = std::abs(samples[i]) <= limit ? samples[i] : 0.0;
}

}  // namespace qor
