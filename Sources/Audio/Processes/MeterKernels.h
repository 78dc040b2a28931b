#pragma once
// The level meters' block kernels. Over a run of n samples x they return
// the weighted sum Σ w[i]·x[i]² with which a one-pole mean square gathers
// the run, and move `smallest` and `largest` to the run's extreme squares.
// The sum is kept as sixteen partial sums, one per sample position modulo
// 16, added in one fixed tree at the end, so every kernel gives the same
// bits: plain, SSE2 and, where the processor has them and QOR_VECTOR_LEVEL
// allows, AVX2 and AVX-512. No allocation; any thread (the kernels are
// chosen once).
#include <cstdint>

namespace qor {

// smallest = min(smallest, x²), largest = max(largest, x²); a square that
// is no number is skipped, as std::min and std::max skip it.
using MeterSumKernel = double (*)(const double* x, const double* w, std::int32_t n, double& smallest,
                                  double& largest);

struct CMeterKernels {
    const char* name;
    MeterSumKernel sum;
};

// Level 0 is the plain loop; the last one is the widest this processor runs.
std::int32_t meterKernelCount();
const CMeterKernels& meterKernelAt(std::int32_t level);
// The widest kernels QOR_VECTOR_LEVEL allows.
const CMeterKernels& bestMeterKernels();

}  // namespace qor
