/*
 * Builds a table of meter kernels on first use and answers lookups from it. The plain and SSE2
 * entries instantiate the shared meterSum template here, while the wider ones are functions from
 * their own units, entered only after a processor check. Entries stand in order of width, and a
 * separate index marks the preferred one, so a cap changes the choice without hiding kernels from
 * lookup by level.
 */
#include "Audio/Processes/MeterKernels.h"

#include <emmintrin.h>

#include "Audio/Processes/MeterKernelLanes.h"
#include "Audio/VectorLevel.h"

namespace qor {
namespace {

// One sample per lane makes meterSum keep sixteen scalar accumulators, the same partial sums the
// vector forms hold.
struct CPlainLane {
    using V = double;
    static constexpr std::int32_t kWidth = 1;
    static V zero() { return 0.0; }
    static V set1(double v) { return v; }
    static V load(const double* p) { return *p; }
    static void store(double* p, V v) { *p = v; }
    static V add(V a, V b) { return a + b; }
    static V mul(V a, V b) { return a * b; }
    // The new square goes first: beyond() keeps its second argument when the comparison fails, so
    // `far` survives a square that is not a number.
    static V largest(V far, V s) { return beyond<true>(s, far); }
    static V smallest(V far, V s) { return beyond<false>(s, far); }
};

struct CSse2Lane {
    using V = __m128d;
    static constexpr std::int32_t kWidth = 2;
    static V zero() { return _mm_setzero_pd(); }
    static V set1(double v) { return _mm_set1_pd(v); }
    static V load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    static V add(V a, V b) { return _mm_add_pd(a, b); }
    static V mul(V a, V b) { return _mm_mul_pd(a, b); }
    // maxpd and minpd give their second operand unless the first beats it.
    static V largest(V far, V s) { return _mm_max_pd(s, far); }
    static V smallest(V far, V s) { return _mm_min_pd(s, far); }
};

double plainSum(const double* x, const double* w, std::int32_t n, double& smallest, double& largest) {
    return meterSum<CPlainLane>(x, w, n, smallest, largest);
}
double sse2Sum(const double* x, const double* w, std::int32_t n, double& smallest, double& largest) {
    return meterSum<CSse2Lane>(x, w, n, smallest, largest);
}

// Entries from `count` on stay empty; `best` indexes a filled one.
struct CMeterLevels {
    CMeterKernels at[4];
    std::int32_t count;
    std::int32_t best;
};

const CMeterLevels& meterLevels() {
    static const CMeterLevels found = [] {
        // Two entries are filled from the start, and `best` = 1 keeps SSE2 as the choice when
        // nothing wider is found or allowed.
        CMeterLevels l{{{"plain", plainSum}, {"SSE2", sse2Sum}, {}, {}}, 2, 1};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        const CVectorLevel cap = vectorLevelCap();
        if (__builtin_cpu_supports("avx2")) {
            l.at[l.count++] = {"AVX2", meterSumAvx2};
            // The entry was just appended, so count is 3 and `best` becomes 2; under a lower cap
            // it stays 1.
            if (cap >= CVectorLevel::kAvx2) l.best = l.count - 1;
            // Nested in the AVX2 test, so AVX-512 can only take index 3, after AVX2.
            if (__builtin_cpu_supports("avx512f")) {
                l.at[l.count++] = {"AVX-512", meterSumAvx512};
                if (cap >= CVectorLevel::kAvx512) l.best = l.count - 1;
            }
        }
        return l;
    }();
    return found;
}

}  // namespace

std::int32_t meterKernelCount() { return meterLevels().count; }

// The index is not checked: `level` must lie from 0 to meterKernelCount() - 1.
const CMeterKernels& meterKernelAt(std::int32_t level) { return meterLevels().at[level]; }

const CMeterKernels& bestMeterKernels() { return meterLevels().at[meterLevels().best]; }

}  // namespace qor
