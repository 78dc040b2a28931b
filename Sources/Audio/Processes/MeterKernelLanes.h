#pragma once
// The lane form of the meter kernels, shared by the baseline unit and the
// units built for AVX2 and AVX-512. Internal linkage throughout, so no unit
// can take another's instantiations.
#include <cstdint>

#include "Audio/Processes/MeterKernels.h"

namespace qor {

// The kernels of the units built for AVX2 and for AVX-512 (F); call them
// only where the processor has what their unit was built for.
double meterSumLargestAvx2(const double* x, const double* w, std::int32_t n, double& extreme);
double meterSumSmallestAvx2(const double* x, const double* w, std::int32_t n, double& extreme);
double meterSumLargestAvx512(const double* x, const double* w, std::int32_t n, double& extreme);
double meterSumSmallestAvx512(const double* x, const double* w, std::int32_t n, double& extreme);

namespace {

constexpr std::int32_t kMeterLanes = 16;

// Keeps `e` unless s beats it; a square that is no number never does, as
// with std::max(e, s) and std::min(e, s).
template <bool kLargest>
inline double beyond(double s, double e) {
    return kLargest ? (s > e ? s : e) : (s < e ? s : e);
}

// Adds the tail of a run (fewer than 16 samples, sample i into lane i) to
// the sixteen partial sums p, then the sums in the one fixed order.
template <bool kLargest>
inline double finishMeterSum(double* p, double& e, const double* x, const double* w, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double s = x[i] * x[i];
        p[i] += s * w[i];
        e = beyond<kLargest>(s, e);
    }
    for (std::int32_t j = 0; j < 8; ++j) p[j] += p[j + 8];
    for (std::int32_t j = 0; j < 4; ++j) p[j] += p[j + 4];
    for (std::int32_t j = 0; j < 2; ++j) p[j] += p[j + 2];
    return p[0] + p[1];
}

// L: a lane type with V, kWidth, zero(), set1(), load(), store(), add(),
// mul() and largest()/smallest() (the first operand unless the second
// beats it, as beyond() above). 16 / kWidth accumulators side by side.
template <class L, bool kLargest>
inline double meterSum(const double* x, const double* w, std::int32_t n, double& extreme) {
    constexpr std::int32_t kCount = kMeterLanes / L::kWidth;
    typename L::V sum[kCount];
    typename L::V far[kCount];
    for (std::int32_t a = 0; a < kCount; ++a) {
        sum[a] = L::zero();
        far[a] = L::set1(extreme);
    }
    std::int32_t i = 0;
    for (; i + kMeterLanes <= n; i += kMeterLanes) {
        for (std::int32_t a = 0; a < kCount; ++a) {
            const typename L::V v = L::load(x + i + a * L::kWidth);
            const typename L::V s = L::mul(v, v);
            sum[a] = L::add(sum[a], L::mul(s, L::load(w + i + a * L::kWidth)));
            far[a] = kLargest ? L::largest(far[a], s) : L::smallest(far[a], s);
        }
    }
    alignas(64) double p[kMeterLanes];
    alignas(64) double q[kMeterLanes];
    for (std::int32_t a = 0; a < kCount; ++a) {
        L::store(p + a * L::kWidth, sum[a]);
        L::store(q + a * L::kWidth, far[a]);
    }
    double e = extreme;
    for (std::int32_t j = 0; j < kMeterLanes; ++j) e = beyond<kLargest>(q[j], e);
    const double total = finishMeterSum<kLargest>(p, e, x + i, w + i, n - i);
    extreme = e;
    return total;
}

}  // namespace
}  // namespace qor
