#include "Audio/Processes/GainCurveKernels.h"

#include <algorithm>
#include <cmath>

#include "Audio/Processes/GainCurveLanes.h"
#include "Audio/VectorLevel.h"

namespace qor {

double CGainCurve::operator()(double d) const {
    if (!(d > h)) return 0.0;
    if (d >= u) return s * d;
    const double z = d - h;
    return std::sqrt(m2 - z * z) + m;
}

// Out of line and built for the baseline: every kernel falls back on
// exactly this code.
__attribute__((noinline)) void gainCurveReferenceOne(const CGainCurveArgs& a, const double* level, double* gain,
                                                     double* db, std::int32_t i) {
    // A level is a magnitude: a signed input (the near-silent noise a muted
    // source sends) is read by its size, not handed to the logarithm below 0.
    const double d = (std::log(std::abs(level[i])) * kModDbPerNeper - a.threshold) * a.sign;
    if (db) db[i] = d;
    gain[i] = std::exp(a.curve(d) * (a.expSign * kModNeperPerDb));
}

namespace {

void referenceKernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) gainCurveReferenceOne(a, level, gain, db, i);
}

void sse2Kernel(const CGainCurveArgs& a, const double* level, double* gain, double* db, std::int32_t n) {
    curveBlock<CSse2>(a, level, gain, db, n);
}

struct CGainCurveLevels {
    CGainCurveKernelInfo at[4];
    std::int32_t count;
};

const CGainCurveLevels& gainCurveLevels() {
    static const CGainCurveLevels found = [] {
        CGainCurveLevels l{{{"library", referenceKernel}, {"SSE2", sse2Kernel}, {}, {}}, 2};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
            l.at[l.count++] = {"AVX2", gainCurveAvx2Kernel};
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
            l.at[l.count++] = {"AVX-512", gainCurveAvx512Kernel};
        return l;
    }();
    return found;
}

}  // namespace

std::int32_t gainCurveKernelCount() { return gainCurveLevels().count; }

const CGainCurveKernelInfo& gainCurveKernelAt(std::int32_t level) { return gainCurveLevels().at[level]; }

GainCurveKernel bestGainCurveKernel() {
    // Levels 1 to 3 are SSE2, AVX2 and AVX-512, each present only with the one before.
    static const GainCurveKernel best =
        gainCurveKernelAt(std::min(gainCurveKernelCount() - 1, 1 + static_cast<std::int32_t>(vectorLevelCap()))).kernel;
    return best;
}

}  // namespace qor
