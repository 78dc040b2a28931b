#include "Audio/SampleGuard.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qor {

namespace {

// The checks work on the samples' bits as integers: no floating-point
// compare, so a NaN raises no invalid-operation flag here. A magnitude's
// bits order as the magnitude does.
std::int32_t highWord(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return static_cast<std::int32_t>(bits >> 32);
}

// The rule on whole magnitudes m (the bits without the sign): flagged when
// m > top, or zero <= m < floor. With the limits' high words, top and floor
// are whole high-word steps, so this is the high-word rule exactly. Each
// condition shows as the sign bit of a subtraction (m - floor, m - zero,
// top - m): three subtractions and no compare a step, and none can
// overflow, every operand being below 2^63.
struct Bounds {
    std::int64_t top;    // largest magnitude kept
    std::int64_t floor;  // smallest magnitude kept that is not a zero
    std::int64_t zero;   // smallest magnitude that is not a zero
};

// Under denormals-are-zero (the audio thread's mode) arithmetic reads a
// denormal as the zero of its sign, and so do these checks: it is kept, as
// a zero is.
std::int64_t smallestNonzero() {
#if defined(__x86_64__)
    constexpr unsigned kDenormalsAreZero = 0x40;
    if (_mm_getcsr() & kDenormalsAreZero) return std::int64_t{1} << 52;
#endif
    return 1;
}

Bounds boundsOf(std::int32_t above, std::int32_t below) {
    return {static_cast<std::int64_t>((static_cast<std::uint64_t>(above) + 1) << 32) - 1,
            static_cast<std::int64_t>(static_cast<std::uint64_t>(below) << 32), smallestNonzero()};
}

constexpr std::int64_t kMagnitudeMask = 0x7FFFFFFFFFFFFFFFLL;

// Sign bit set when `bits`' magnitude is flagged.
std::int64_t flaggedSign(std::int64_t bits, Bounds b) {
    const std::int64_t m = bits & kMagnitudeMask;
    return ((m - b.floor) & ~(m - b.zero)) | (b.top - m);
}

std::int64_t bitsOf(double v) {
    std::int64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline __m128i flagged(__m128d x, __m128i top, __m128i floor, __m128i zero) {
    const __m128i m = _mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(kMagnitudeMask));
    const __m128i small = _mm_andnot_si128(_mm_sub_epi64(m, zero), _mm_sub_epi64(m, floor));
    return _mm_or_si128(small, _mm_sub_epi64(top, m));
}

// Whether a sample of `x` is flagged; with `out`, `x` is copied there in the
// same pass (converted, for floats).
template <typename T>
bool sse2Flagged(const T* x, double* out, std::int32_t n, Bounds b) {
    const __m128i top = _mm_set1_epi64x(b.top);
    const __m128i floor = _mm_set1_epi64x(b.floor);
    const __m128i zero = _mm_set1_epi64x(b.zero);
    __m128i bad = _mm_setzero_si128();
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128d v0, v1;
        if constexpr (sizeof(T) == 4) {
            const __m128 f = _mm_loadu_ps(x + i);
            v0 = _mm_cvtps_pd(f);
            v1 = _mm_cvtps_pd(_mm_movehl_ps(f, f));
        } else {
            v0 = _mm_loadu_pd(x + i);
            v1 = _mm_loadu_pd(x + i + 2);
        }
        if (out) {
            _mm_storeu_pd(out + i, v0);
            _mm_storeu_pd(out + i + 2, v1);
        }
        bad = _mm_or_si128(bad, _mm_or_si128(flagged(v0, top, floor, zero), flagged(v1, top, floor, zero)));
    }
    std::int64_t tail = 0;
    for (; i < n; ++i) {
        const double v = x[i];
        if (out) out[i] = v;
        tail |= flaggedSign(bitsOf(v), b);
    }
    return _mm_movemask_pd(_mm_castsi128_pd(bad)) != 0 || tail < 0;
}

#if defined(__x86_64__)
#define QOR_AVX2 __attribute__((target("avx2")))

template <typename T>
QOR_AVX2 __m256d load4(const T* x) {
    if constexpr (sizeof(T) == 4) {
        return _mm256_cvtps_pd(_mm_loadu_ps(x));
    } else {
        return _mm256_loadu_pd(x);
    }
}

// A cheaper pass: per lane, the largest magnitude and the smallest
// magnitude - zero (zeros wrap to the largest), compared with the bounds
// once at the end on their high words (dwords 1 and 3 of each 128-bit half;
// the low ones are ignored). The top test is exact; the floor test may also
// take a magnitude of exactly `floor`, so when it fires the exact rule
// decides (only blocks holding magnitudes of 1e-38 or less, which are
// cleaned anyway). Without a floor (the output's bounds) only the largest is
// kept.
template <bool HasFloor, typename T>
QOR_AVX2 bool avx2Scan(const T* x, double* out, std::int32_t n, Bounds b) {
    const __m256i magnitude = _mm256_set1_epi64x(kMagnitudeMask);
    const __m256i zero = _mm256_set1_epi64x(b.zero);
    __m256i largest = _mm256_setzero_si256();
    __m256i smallest = _mm256_set1_epi64x(-1);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256d v0 = load4(x + i);
        const __m256d v1 = load4(x + i + 4);
        if (out) {
            _mm256_storeu_pd(out + i, v0);
            _mm256_storeu_pd(out + i + 4, v1);
        }
        const __m256i m0 = _mm256_and_si256(_mm256_castpd_si256(v0), magnitude);
        const __m256i m1 = _mm256_and_si256(_mm256_castpd_si256(v1), magnitude);
        largest = _mm256_max_epu32(largest, _mm256_max_epu32(m0, m1));
        if constexpr (HasFloor) {
            smallest =
                _mm256_min_epu32(smallest, _mm256_min_epu32(_mm256_sub_epi64(m0, zero), _mm256_sub_epi64(m1, zero)));
        }
    }
    if (i + 4 <= n) {
        const __m256d v = load4(x + i);
        if (out) _mm256_storeu_pd(out + i, v);
        const __m256i m = _mm256_and_si256(_mm256_castpd_si256(v), magnitude);
        largest = _mm256_max_epu32(largest, m);
        if constexpr (HasFloor) smallest = _mm256_min_epu32(smallest, _mm256_sub_epi64(m, zero));
        i += 4;
    }
    std::int64_t tail = 0;
    for (; i < n; ++i) {
        const double v = x[i];
        if (out) out[i] = v;
        tail |= flaggedSign(bitsOf(v), b);
    }
    if (tail < 0) return true;
    constexpr int kHighDwords = 0xAA;
    // High words of magnitudes stay below 2^31: a signed compare holds.
    const auto above = static_cast<std::int32_t>((static_cast<std::uint64_t>(b.top) + 1) >> 32) - 1;
    const __m256i big = _mm256_cmpgt_epi32(largest, _mm256_set1_epi64x(static_cast<std::int64_t>(above) << 32));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(big)) & kHighDwords) return true;
    if constexpr (!HasFloor) return false;
    // Suspect: a high word of m - zero at most that of floor - zero - 1.
    const std::int64_t limitHigh = (b.floor - b.zero - 1) >> 32;
    const __m256i limit = _mm256_set1_epi64x(limitHigh << 32);
    const __m256i small = _mm256_cmpeq_epi32(_mm256_min_epu32(smallest, limit), smallest);
    if (!(_mm256_movemask_ps(_mm256_castsi256_ps(small)) & kHighDwords)) return false;
    if constexpr (sizeof(T) == 8) {
        return sse2Flagged<double>(out ? out : x, nullptr, n, b);
    } else {
        return sse2Flagged<double>(out, nullptr, n, b);
    }
}

template <typename T>
QOR_AVX2 bool avx2Flagged(const T* x, double* out, std::int32_t n, Bounds b) {
    return b.floor > 0 ? avx2Scan<true>(x, out, n, b) : avx2Scan<false>(x, out, n, b);
}
#endif

// 1: SSE2; 2: AVX2 as well.
std::int32_t levelsHere() {
#if defined(__x86_64__)
    // Static constructors may run before the run-time library's own.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 2;
#endif
    return 1;
}

const std::int32_t kLevels = levelsHere();
std::atomic<std::int32_t> gLevel{kLevels};

template <typename T>
bool anyFlagged(const T* x, double* out, std::int32_t n, Bounds b) {
#if defined(__x86_64__)
    if (gLevel.load(std::memory_order_relaxed) >= 2) return avx2Flagged(x, out, n, b);
#endif
    return sse2Flagged(x, out, n, b);
}

bool isFlagged(double v, Bounds b) { return flaggedSign(bitsOf(v), b) < 0; }

Bounds inputBounds() { return boundsOf(highWord(kInputLimit), highWord(kInputFloor)); }

// No floor: nothing is small; the top keeps magnitudes whose high word is
// below the limit's.
Bounds outputBounds(double limit) { return boundsOf(highWord(limit) - 1, 0); }

void silenceFlagged(double* samples, std::int32_t n, Bounds b) {
    for (std::int32_t i = 0; i < n; ++i) {
        if (isFlagged(samples[i], b)) samples[i] = 0.0;
    }
}

template <typename T>
bool copyAndClean(const T* from, double* out, std::int32_t n) {
    const Bounds b = inputBounds();
    if (!anyFlagged(from, out, n, b)) return false;
    silenceFlagged(out, n, b);
    return true;
}

}  // namespace

std::int32_t sampleGuardLevels() { return kLevels; }

void setSampleGuardLevel(std::int32_t level) { gLevel.store(std::clamp(level, 1, kLevels), std::memory_order_relaxed); }

bool cleanInputSamples(double* samples, std::int32_t n) {
    const Bounds b = inputBounds();
    if (!anyFlagged<double>(samples, nullptr, n, b)) return false;
    silenceFlagged(samples, n, b);
    return true;
}

bool copyInputSamples(const double* from, double* out, std::int32_t n) { return copyAndClean(from, out, n); }

bool copyInputSamples(const float* from, double* out, std::int32_t n) { return copyAndClean(from, out, n); }

bool outputNeedsCleaning(const double* samples, std::int32_t n, double limit) {
    return anyFlagged<double>(samples, nullptr, n, outputBounds(limit));
}

void cleanOutputSamples(const double* samples, double* out, std::int32_t n, double limit) {
    const Bounds b = outputBounds(limit);
    for (std::int32_t i = 0; i < n; ++i) out[i] = isFlagged(samples[i], b) ? 0.0 : samples[i];
}

}  // namespace qor
