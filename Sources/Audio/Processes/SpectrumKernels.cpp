/*
 * Windows the analyser's input frame and turns its packed spectrum into magnitudes with SSE2, and
 * chooses which kernel set callers get. The table is built on first use: SSE2 comes first, AVX2
 * joins where the processor reports it, and the level cap settles which one is best. Callers then
 * work through the set's function pointers.
 */
#include "Audio/Processes/SpectrumKernels.h"

#include <emmintrin.h>

#include <cmath>

#include "Audio/CAudioVizRepeatFilter.h"
#include "Audio/VectorLevel.h"

namespace qor {
namespace {

void windowSse2(const double* ring, std::int32_t start, const double* window, double* frame, std::int32_t n) {
    // The oldest sample sits at `start`: two straight runs, no wrap test.
    const std::int32_t head = n - start;
    // With n = 8 and start = 6, head is 2: frame[0..1] read ring[6..7], then frame[2..7] read
    // ring[0..5].
    for (std::int32_t k = 0; k < head; ++k) frame[k] = window[k] * ring[start + k];
    for (std::int32_t k = head; k < n; ++k) frame[k] = window[k] * ring[k - head];
}

// The floored bits of two lanes of values, as the repeat filter compares them.
inline __m128d flooredSse2(__m128d v) {
    const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), v);
    // A lane below the floor is cleared whole, sign included, so tiny values of either sign match.
    return _mm_andnot_pd(_mm_cmplt_pd(magnitude, _mm_set1_pd(CAudioVizRepeatFilter::kFloor)), v);
}

bool magnitudesSse2(const double* x, double* s, double* a, double c1, std::int32_t bins) {
    const __m128d step = _mm_set1_pd(c1);
    __m128d moved = _mm_setzero_pd();
    // Two bins at a time: sqrtpd rounds as std::sqrt does, without its
    // error path.
    std::int32_t bin = 1;
    // The last bin stays out: with bins = 5, one pass takes bins 1 and 2 and the tail takes 3.
    for (; bin + 2 <= bins - 1; bin += 2) {
        const __m128d first = _mm_loadu_pd(x + 2 * bin);
        const __m128d second = _mm_loadu_pd(x + 2 * bin + 2);
        const __m128d re = _mm_unpacklo_pd(first, second);
        const __m128d im = _mm_unpackhi_pd(first, second);
        const __m128d magnitude = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(re, re), _mm_mul_pd(im, im)));
        if (s) _mm_storeu_pd(s + bin, magnitude);
        if (a) {
            const __m128d was = _mm_loadu_pd(a + bin);
            const __m128d now = _mm_add_pd(was, _mm_mul_pd(_mm_sub_pd(magnitude, was), step));
            _mm_storeu_pd(a + bin, now);
            // Gathers differing bits over the pairs. They are tested as integers later, since a
            // lone sign bit is -0.0 and would equal zero as a double.
            moved = _mm_or_pd(moved, _mm_xor_pd(flooredSse2(was), flooredSse2(now)));
        }
    }
    bool tailMoved = false;
    for (; bin < bins - 1; ++bin) {
        const double magnitude = std::sqrt(x[2 * bin] * x[2 * bin] + x[2 * bin + 1] * x[2 * bin + 1]);
        if (s) s[bin] = magnitude;
        if (a) {
            const double was = a[bin];
            // Updated before the test, because || skips the comparison once a move is found.
            a[bin] += (magnitude - was) * c1;
            tailMoved = tailMoved || spectrumValueMoved(was, a[bin]);
        }
    }
    // Any bit set in a lane is a difference.
    return tailMoved || _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_castpd_si128(moved), _mm_setzero_si128())) != 0xFFFF;
}

struct CSpectrumLevels {
    CSpectrumKernels at[2];
    std::int32_t count;
    std::int32_t best;
};

const CSpectrumLevels& spectrumLevels() {
    static const CSpectrumLevels found = [] {
        CSpectrumLevels l{{{"SSE2", windowSse2, magnitudesSse2}, {}}, 1, 0};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) {
            l.at[l.count++] = {"AVX2", spectrumWindowAvx2, spectrumMagnitudesAvx2};
            // Under a lower cap the AVX2 set stays listed: count is 2 while best remains 0.
            if (vectorLevelCap() >= CVectorLevel::kAvx2) l.best = l.count - 1;
        }
        return l;
    }();
    return found;
}

}  // namespace

std::int32_t spectrumKernelCount() { return spectrumLevels().count; }

// The level must lie in 0 .. count − 1; it is not checked, and without AVX2 slot 1 is empty.
const CSpectrumKernels& spectrumKernelAt(std::int32_t level) { return spectrumLevels().at[level]; }

const CSpectrumKernels& bestSpectrumKernels() { return spectrumLevels().at[spectrumLevels().best]; }

bool spectrumValueMoved(double was, double now) {
    return CAudioVizRepeatFilter::flooredBits(was) != CAudioVizRepeatFilter::flooredBits(now);
}

}  // namespace qor
