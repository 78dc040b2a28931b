// The meter kernels for processors with AVX2; this unit alone is built for
// it, and it runs only where the processor reports it. Built without FMA so
// that its sums round as the other levels' do.
#include <immintrin.h>

#include "Audio/Processes/MeterKernelLanes.h"

#if !defined(__AVX2__) || defined(__FMA__)
#error "This unit is built with AVX2 and without FMA."
#endif

namespace qor {
namespace {

struct CAvx2Lane {
    using V = __m256d;
    static constexpr std::int32_t kWidth = 4;
    static V zero() { return _mm256_setzero_pd(); }
    static V set1(double v) { return _mm256_set1_pd(v); }
    static V load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm256_add_pd(a, b); }
    static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    static V largest(V far, V s) { return _mm256_max_pd(s, far); }
    static V smallest(V far, V s) { return _mm256_min_pd(s, far); }
};

}  // namespace

double meterSumAvx2(const double* x, const double* w, std::int32_t n, double& smallest, double& largest) {
    return meterSum<CAvx2Lane>(x, w, n, smallest, largest);
}

}  // namespace qor
