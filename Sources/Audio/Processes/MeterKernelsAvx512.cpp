// The meter kernels for processors with AVX-512 (F); this unit alone is
// built for it, and it runs only where the processor reports it. Its
// multiplies and adds are never fused (-ffp-contract=off), so that its sums
// round as the other levels' do.
#include <immintrin.h>

#include "Audio/Processes/MeterKernelLanes.h"

#if !defined(__AVX512F__)
#error "This unit is built with AVX-512 (F) enabled."
#endif

namespace qor {
namespace {

struct CAvx512Lane {
    using V = __m512d;
    static constexpr std::int32_t kWidth = 8;
    static V zero() { return _mm512_setzero_pd(); }
    static V set1(double v) { return _mm512_set1_pd(v); }
    static V load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V largest(V far, V s) { return _mm512_max_pd(s, far); }
    static V smallest(V far, V s) { return _mm512_min_pd(s, far); }
};

}  // namespace

double meterSumAvx512(const double* x, const double* w, std::int32_t n, double& smallest, double& largest) {
    return meterSum<CAvx512Lane>(x, w, n, smallest, largest);
}

}  // namespace qor
