#include "Audio/SampleGuard.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

namespace qor {

namespace {

// The checks compare the high 32 bits of |x| as integers: no floating-point
// compare, so a NaN raises no invalid-operation flag here, and two lanes a
// step. A magnitude's high word orders as the magnitude does.
std::int32_t highWord(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::int32_t>(bits >> 32);
}

// Lanes (as all-ones dwords) whose |x| has a high word above `above`, or a
// nonzero |x| whose high word is below `below`.
inline __m128i flagged(__m128d x, __m128i above, __m128i below) {
    const __m128i magnitude = _mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    const __m128i high = _mm_srli_epi64(magnitude, 32);
    const __m128i big = _mm_cmpgt_epi32(high, above);
    const __m128i small = _mm_cmpgt_epi32(below, high);
    const __m128i zero = _mm_castpd_si128(_mm_cmpeq_pd(x, _mm_setzero_pd()));
    return _mm_or_si128(big, _mm_andnot_si128(zero, small));
}

bool anyFlagged(const double* x, std::int32_t n, std::int32_t above, std::int32_t below) {
    const __m128i a = _mm_set1_epi64x(above);
    const __m128i b = _mm_set1_epi64x(below);
    __m128i bad = _mm_setzero_si128();
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        bad = _mm_or_si128(bad, flagged(_mm_loadu_pd(x + i), a, b));
        bad = _mm_or_si128(bad, flagged(_mm_loadu_pd(x + i + 2), a, b));
    }
    for (; i < n; ++i) bad = _mm_or_si128(bad, flagged(_mm_load_sd(x + i), a, b));
    return _mm_movemask_epi8(bad) != 0;
}

bool isFlagged(double v, std::int32_t above, std::int32_t below) {
    const std::int32_t high = highWord(std::abs(v));
    return high > above || (high < below && v != 0.0);
}

}  // namespace

bool cleanInputSamples(double* samples, std::int32_t n) {
    const std::int32_t above = highWord(kInputLimit);
    const std::int32_t below = highWord(kInputFloor);
    if (!anyFlagged(samples, n, above, below)) return false;
    for (std::int32_t i = 0; i < n; ++i) {
        if (isFlagged(samples[i], above, below)) samples[i] = 0.0;
    }
    return true;
}

bool outputNeedsCleaning(const double* samples, std::int32_t n, double limit) {
    return anyFlagged(samples, n, highWord(limit) - 1, 0);
}

void cleanOutputSamples(const double* samples, double* out, std::int32_t n, double limit) {
    const std::int32_t above = highWord(limit) - 1;
    for (std::int32_t i = 0; i < n; ++i) out[i] = isFlagged(samples[i], above, 0) ? 0.0 : samples[i];
}

}  // namespace qor
