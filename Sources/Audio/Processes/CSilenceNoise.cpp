#include "Audio/Processes/CSilenceNoise.h"

#include <emmintrin.h>

#include "Audio/CBlockBuffer.h"

namespace qor {

namespace {

constexpr double kFieldScale = 1.0 / 144115188075855872.0;  // 2^-57

// The four samples of one generator word, lowest field first, as two pairs.
// Field v gives v * 2^-57 - 2^-42, which is exactly (v - 32768) * 2^-57: the
// field with its top bit flipped, read as a signed 16-bit number. The
// middle field (0 after the flip) takes the next step up, so silence never
// reaches a logarithm downstream.
struct CQuad {
    __m128d lo;
    __m128d hi;
};

inline CQuad noiseQuad(std::uint64_t w) {
    __m128i x = _mm_xor_si128(_mm_cvtsi64_si128(static_cast<long long>(w)), _mm_set1_epi16(-32768));
    x = _mm_sub_epi16(x, _mm_cmpeq_epi16(x, _mm_setzero_si128()));
    x = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    const __m128d scale = _mm_set1_pd(kFieldScale);
    return {_mm_mul_pd(_mm_cvtepi32_pd(x), scale), _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)), scale)};
}

}  // namespace

void CSilenceNoise::seedWith(std::uint64_t value) {
    s0 = value;
    s1 = 0;
    s2 = 0;
    for (int i = 0; i < 5; ++i) step();
}

namespace {

// Calls put(i, quad) for each whole group of four samples from i, then
// putOne(i, noise) for a last group of 1 to 3, which takes one more step
// and uses its first fields.
template <class Put, class PutOne>
inline void forEachNoise(CSilenceNoise& state, std::int32_t n, Put put, PutOne putOne) {
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) put(i, noiseQuad(state.step()));
    if (i < n) {
        const CQuad q = noiseQuad(state.step());
        double last[4];
        _mm_storeu_pd(last, q.lo);
        _mm_storeu_pd(last + 2, q.hi);
        for (int field = 0; i < n; ++i, ++field) putOne(i, last[field]);
    }
}

// Four source samples as two pairs of doubles.
inline CQuad loadQuad(const float* p) {
    const __m128 f = _mm_loadu_ps(p);
    return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))};
}

inline CQuad loadQuad(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }

template <class Sample>
inline void addNoise(CSilenceNoise& state, const Sample* source, double* destination, std::int32_t n) {
    forEachNoise(
        state, n,
        [source, destination](std::int32_t i, CQuad q) {
            const CQuad s = loadQuad(source + i);
            _mm_storeu_pd(destination + i, _mm_add_pd(s.lo, q.lo));
            _mm_storeu_pd(destination + i + 2, _mm_add_pd(s.hi, q.hi));
        },
        [source, destination](std::int32_t i, double v) { destination[i] = static_cast<double>(source[i]) + v; });
}

}  // namespace

void fillSilenceNoise(CSilenceNoise& state, double* buffer, std::int32_t n) {
    forEachNoise(
        state, n,
        [buffer](std::int32_t i, CQuad q) {
            _mm_storeu_pd(buffer + i, q.lo);
            _mm_storeu_pd(buffer + i + 2, q.hi);
        },
        [buffer](std::int32_t i, double v) { buffer[i] = v; });
}

void addSilenceNoise(CSilenceNoise& state, const float* source, double* destination, std::int32_t n) {
    addNoise(state, source, destination, n);
}

void addSilenceNoise(CSilenceNoise& state, const double* source, double* destination, std::int32_t n) {
    addNoise(state, source, destination, n);
}

double* newSilenceNoiseBuffer(CSilenceNoise& state, CBlockBufferRow* row, std::int32_t n) {
    if (n < 0) n = 0;
    double* buffer = allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
    fillSilenceNoise(state, buffer, n);
    return buffer;
}

}  // namespace qor
