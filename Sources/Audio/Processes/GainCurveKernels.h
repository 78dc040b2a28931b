#pragma once
// The gain computer's static curve and its block kernels: level → dB over
// the threshold → curve → gain factor, for a whole block ahead of the
// ballistics. Kernels: the library form (std::log, std::exp per sample),
// SSE2 and, where the processor has them, AVX2 with FMA and AVX-512
// (polynomial log and exp, relative error of the gain below 1e-14 against
// the library form).
// No allocation; any thread (the kernel level is chosen once).
#include <cstdint>

namespace qor {

// Gain in dB for a level `d` dB above the threshold: 0 up to the knee's
// start h, the circle of squared radius m2 centred m dB below h within the
// knee, s·d from u on. A level that is not a number gets no change.
struct CGainCurve {
    double h, u, m, m2, s;

    double operator()(double d) const;
};

struct CGainCurveArgs {
    CGainCurve curve;
    double threshold;  // dB
    double sign;       // -1 reflects the level about the threshold
    double expSign;    // -1 gives the inverse gain
};

// For each i: d = (20·log10(level[i]) - threshold)·sign, written to db[i]
// unless db is null, and gain[i] = exp(expSign·curve(d)) in dB. A level
// below the knee gives exactly 1.
using GainCurveKernel = void (*)(const CGainCurveArgs& args, const double* level, double* gain, double* db,
                                 std::int32_t n);

struct CGainCurveKernelInfo {
    const char* name;
    GainCurveKernel kernel;
};

// Level 0 is the library form; the last one is the fastest this processor
// runs.
std::int32_t gainCurveKernelCount();
const CGainCurveKernelInfo& gainCurveKernelAt(std::int32_t level);
GainCurveKernel bestGainCurveKernel();

}  // namespace qor
