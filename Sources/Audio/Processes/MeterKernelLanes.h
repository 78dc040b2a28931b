#pragma once
// The lane form of the meter kernels, shared by the baseline unit and the
// units built for AVX2 and AVX-512. Internal linkage throughout, so no unit
// can take another's instantiations.
#include <cstdint>

#include "Audio/Processes/MeterKernels.h"

namespace qor {

// The kernels of the units built for AVX2 and for AVX-512 (F); call them
// only where the processor has what their unit was built for.
double meterSumAvx2(const double* x, const double* w, std::int32_t n, double& smallest, double& largest);
double meterSumAvx512(const double* x, const double* w, std::int32_t n, double& smallest, double& largest);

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
inline double finishMeterSum(double* p, double& small, double& large, const double* x, const double* w,
                             std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double s = x[i] * x[i];
        p[i] += s * w[i];
        small = beyond<false>(s, small);
        large = beyond<true>(s, large);
    }
    for (std::int32_t j = 0; j < 8; ++j) p[j] += p[j + 8];
    for (std::int32_t j = 0; j < 4; ++j) p[j] += p[j + 4];
    for (std::int32_t j = 0; j < 2; ++j) p[j] += p[j + 2];
    return p[0] + p[1];
}

// L: a lane type with V, kWidth, zero(), set1(), load(), store(), add(),
// mul() and largest()/smallest() (the first operand unless the second
// beats it, as beyond() above). 16 / kWidth accumulators side by side.
template <class L>
inline double meterSum(const double* x, const double* w, std::int32_t n, double& smallest, double& largest) {
    constexpr std::int32_t kCount = kMeterLanes / L::kWidth;
    typename L::V sum[kCount];
    typename L::V low[kCount];
    typename L::V high[kCount];
    for (std::int32_t a = 0; a < kCount; ++a) {
        sum[a] = L::zero();
        low[a] = L::set1(smallest);
        high[a] = L::set1(largest);
    }
    std::int32_t i = 0;
    for (; i + kMeterLanes <= n; i += kMeterLanes) {
        for (std::int32_t a = 0; a < kCount; ++a) {
            const typename L::V v = L::load(x + i + a * L::kWidth);
            const typename L::V s = L::mul(v, v);
            sum[a] = L::add(sum[a], L::mul(s, L::load(w + i + a * L::kWidth)));
            low[a] = L::smallest(low[a], s);
            high[a] = L::largest(high[a], s);
        }
    }
    alignas(64) double p[kMeterLanes];
    for (std::int32_t a = 0; a < kCount; ++a) L::store(p + a * L::kWidth, sum[a]);
    // The extremes across accumulators first, then across one vector's
    // lanes: a minimum or maximum is the same whichever order meets the
    // values (a value that is no number never beats another, and a start
    // that is none stays in every lane).
    typename L::V lowest = low[0];
    typename L::V highest = high[0];
    for (std::int32_t a = 1; a < kCount; ++a) {
        lowest = L::smallest(lowest, low[a]);
        highest = L::largest(highest, high[a]);
    }
    alignas(64) double lows[L::kWidth];
    alignas(64) double highs[L::kWidth];
    L::store(lows, lowest);
    L::store(highs, highest);
    double small = smallest;
    double large = largest;
    for (std::int32_t j = 0; j < L::kWidth; ++j) {
        small = beyond<false>(lows[j], small);
        large = beyond<true>(highs[j], large);
    }
    const double total = finishMeterSum(p, small, large, x + i, w + i, n - i);
    smallest = small;
    largest = large;
    return total;
}

}  // namespace
}  // namespace qor
