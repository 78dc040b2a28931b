#include "UI/PixelBlend.h"

#include <immintrin.h>

namespace qor::pixel {

namespace {

// ---- SSE2: four pixels a step ----

void sse2RoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m128i s16 = widen(_mm_set1_epi32(static_cast<int>(color)));
    const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        const __m128i lo = roundedStep(widen(d), s16, w16);
        const __m128i hi = roundedStep(_mm_unpackhi_epi8(d, _mm_setzero_si128()), s16, w16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), pack(lo, hi));
    }
    for (; i < n; ++i) store(dst + i * 4, roundedPixel(load(dst + i * 4), color, w));
}

void sse2RoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
    const __m128i zero = _mm_setzero_si128();
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
        const __m128i lo = roundedStep(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), w16);
        const __m128i hi = roundedStep(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), w16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), pack(lo, hi));
    }
    for (; i < n; ++i) store(dst + i * 4, roundedPixel(load(dst + i * 4), load(src + i * 4), w));
}

// The X lanes get weight 0, so X keeps its value.
void sse2TruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m128i s16 = widen(_mm_set1_epi32(static_cast<int>(color)));
    const auto ws = static_cast<short>(w);
    const __m128i w16 = _mm_set_epi16(0, ws, ws, ws, 0, ws, ws, ws);
    const __m128i zero = _mm_setzero_si128();
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        const __m128i lo = truncatedStep15(_mm_unpacklo_epi8(d, zero), s16, w16);
        const __m128i hi = truncatedStep15(_mm_unpackhi_epi8(d, zero), s16, w16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), pack(lo, hi));
    }
    for (; i < n; ++i) store(dst + i * 4, truncatedPixel(load(dst + i * 4), color, w, 15));
}

// ---- AVX2: eight pixels a step, the rest through SSE2 ----
// mulhrs computes (x·w + 16384) >> 15 in one instruction, exactly the
// rounded step for |x| <= 255 and w < 32768. Unpacking and packing both
// work within 128-bit halves, so the pixel order comes back unchanged.
// Each kernel clears the upper halves itself before the SSE2 rest (the
// compiler does not always): SSE code after dirty upper halves ran four
// times slower.

#define QOR_AVX2 __attribute__((target("avx2")))

QOR_AVX2 inline __m256i avx2Rounded(__m256i d16, __m256i s16, __m256i w16) {
    return _mm256_add_epi16(d16, _mm256_mulhrs_epi16(_mm256_sub_epi16(s16, d16), w16));
}

// floor((s - d)·w / 2^15) as the high half of 2(s - d)·w.
QOR_AVX2 inline __m256i avx2Truncated15(__m256i d16, __m256i s16, __m256i w16) {
    return _mm256_add_epi16(d16, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s16, d16), 1), w16));
}

QOR_AVX2 void avx2RoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(color)), zero);
    const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(dst + i * 4);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i lo = avx2Rounded(_mm256_unpacklo_epi8(d, zero), s16, w16);
        const __m256i hi = avx2Rounded(_mm256_unpackhi_epi8(d, zero), s16, w16);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();
    sse2RoundedColor(dst + i * 4, n - i, color, w);
}

QOR_AVX2 void avx2RoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(dst + i * 4);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
        const __m256i lo = avx2Rounded(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), w16);
        const __m256i hi = avx2Rounded(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), w16);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();
    sse2RoundedSpan(dst + i * 4, src + i * 4, n - i, w);
}

QOR_AVX2 void avx2TruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(color)), zero);
    const auto ws = static_cast<short>(w);
    const __m256i w16 = _mm256_set_epi16(0, ws, ws, ws, 0, ws, ws, ws, 0, ws, ws, ws, 0, ws, ws, ws);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(dst + i * 4);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i lo = avx2Truncated15(_mm256_unpacklo_epi8(d, zero), s16, w16);
        const __m256i hi = avx2Truncated15(_mm256_unpackhi_epi8(d, zero), s16, w16);
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    _mm256_zeroupper();
    sse2TruncatedColor15(dst + i * 4, n - i, color, w);
}

#undef QOR_AVX2

constexpr CSpanKernels kSse2{"SSE2", sse2RoundedColor, sse2RoundedSpan, sse2TruncatedColor15};
constexpr CSpanKernels kAvx2{"AVX2", avx2RoundedColor, avx2RoundedSpan, avx2TruncatedColor15};

struct CLevels {
    const CSpanKernels* at[2];
    std::int32_t count;
};

const CLevels& levels() {
    static const CLevels found = [] {
        CLevels l{{&kSse2, nullptr}, 1};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) l.at[l.count++] = &kAvx2;
        return l;
    }();
    return found;
}

}  // namespace

std::int32_t spanKernelCount() { return levels().count; }

const CSpanKernels& spanKernelsAt(std::int32_t level) { return *levels().at[level]; }

const CSpanKernels& spanKernels() {
    static const CSpanKernels& best = spanKernelsAt(spanKernelCount() - 1);
    return best;
}

}  // namespace qor::pixel
