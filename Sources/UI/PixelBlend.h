#pragma once
// The two blend formulas of the renderer on 32-bit R, G, B, X pixels, as
// span kernels (SSE2, or AVX2 where the processor has it, 16-bit lanes) and
// as single-pixel and SSE2 forms for per-pixel weights:
//   rounded:    d' = d + ((s - d)·w + 16384) >> 15, all four bytes, w < 32768
//   truncating: d' = d + floor((s - d)·w / 2^k), R, G and B; X unchanged
// No allocation; any thread (the kernel level is chosen once).
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace qor::pixel {

// Alpha in 1/32768 units: below kMinAlpha fills and blends draw nothing,
// from kPlainAlpha on they store without blending.
inline constexpr std::int32_t kAlphaOne = 32768;
inline constexpr std::int32_t kMinAlpha = 129;
inline constexpr std::int32_t kPlainAlpha = 32640;

inline std::uint32_t load(const void* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void store(void* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline std::int32_t clampByte(std::int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ---- Single pixels ----

inline std::uint32_t roundedPixel(std::uint32_t d, std::uint32_t s, std::int32_t w) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::int32_t dc = (d >> shift) & 0xFF;
        const std::int32_t sc = (s >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(clampByte(dc + (((sc - dc) * w + 16384) >> 15))) << shift;
    }
    return out;
}

// Weight w over 2^k; (s - d)·w stays within 32 bits for the weights used
// (at most 255 · 32639 · 255).
inline std::uint32_t truncatedPixel(std::uint32_t d, std::uint32_t s, std::int32_t w, int k) {
    std::uint32_t out = d & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::int32_t dc = (d >> shift) & 0xFF;
        const std::int32_t sc = (s >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>(clampByte(dc + (((sc - dc) * w) >> k))) << shift;
    }
    return out;
}

// ---- SSE2 lanes ----

inline __m128i widen(__m128i bytes) { return _mm_unpacklo_epi8(bytes, _mm_setzero_si128()); }

// ((s - d)·w + 16384) >> 15 per 16-bit lane, exactly: the high half of
// 2(s - d)·w plus the carry of its low half's top bit.
inline __m128i roundedStep(__m128i d16, __m128i s16, __m128i w16) {
    const __m128i diff2 = _mm_slli_epi16(_mm_sub_epi16(s16, d16), 1);
    const __m128i hi = _mm_mulhi_epi16(diff2, w16);
    const __m128i carry = _mm_srli_epi16(_mm_mullo_epi16(diff2, w16), 15);
    return _mm_add_epi16(d16, _mm_add_epi16(hi, carry));
}

// floor((s - d)·w / 2^15) per lane: the high half of 2(s - d)·w.
inline __m128i truncatedStep15(__m128i d16, __m128i s16, __m128i w16) {
    const __m128i diff2 = _mm_slli_epi16(_mm_sub_epi16(s16, d16), 1);
    return _mm_add_epi16(d16, _mm_mulhi_epi16(diff2, w16));
}

// Two pixels (8 lanes) blended, packed back to bytes with saturation.
inline __m128i pack(__m128i lo16, __m128i hi16) { return _mm_packus_epi16(lo16, hi16); }

// ---- Span kernels ----

// The span blends at one instruction level:
//   roundedColor:      n pixels toward one colour, rounded
//   roundedSpan:       n pixels toward the pixels at src, rounded
//   truncatedColor15:  n pixels toward one colour, truncating over 2^15,
//                      the X byte unchanged
// Weights 0..32767. Every level gives the same bytes as the single-pixel forms.
struct CSpanKernels {
    const char* name;
    void (*roundedColor)(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w);
    void (*roundedSpan)(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w);
    void (*truncatedColor15)(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w);
};

// The levels this processor runs, SSE2 first, the fastest last.
std::int32_t spanKernelCount();
const CSpanKernels& spanKernelsAt(std::int32_t level);
// The fastest level, chosen once.
const CSpanKernels& spanKernels();

inline void blendRoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    spanKernels().roundedColor(dst, n, color, w);
}

inline void blendRoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    spanKernels().roundedSpan(dst, src, n, w);
}

inline void blendTruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    spanKernels().truncatedColor15(dst, n, color, w);
}

// n pixels set to one word. Four stores a step: with one, the loop's own
// branch limited it to half the store rate or less, by where it was placed.
inline void fillWords(std::uint8_t* dst, std::int32_t n, std::uint32_t color) {
    const __m128i c = _mm_set1_epi32(static_cast<int>(color));
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(dst + i * 4);
        _mm_storeu_si128(p, c);
        _mm_storeu_si128(p + 1, c);
        _mm_storeu_si128(p + 2, c);
        _mm_storeu_si128(p + 3, c);
    }
    for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), c);
    for (; i < n; ++i) store(dst + i * 4, color);
}

}  // namespace qor::pixel
