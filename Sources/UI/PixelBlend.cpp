#include "UI/PixelBlend.h"

#include <immintrin.h>

namespace qor::pixel {

namespace {

// Every kernel runs a lane step over 16-bit lanes of d and s: the rounded
// or truncating formula. Spans that do not fill whole vectors end with one
// vector over their last pixels, computed from the untouched pixels before
// the loop runs and stored after it, so the pixels it shares with the loop
// get the same bytes again; spans shorter than four pixels take two and
// one pixel at a time. No pixel falls to the per-byte forms, which cost
// more than the rest of a short span.

#define QOR_INLINE inline __attribute__((always_inline))

// Where s comes from: the pixels at src, or one colour.
struct FromSpan {
    const std::uint8_t* src;
    QOR_INLINE __m128i four(std::int32_t i) const {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    }
    QOR_INLINE __m128i two(std::int32_t i) const {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i * 4));
    }
    QOR_INLINE __m128i one(std::int32_t i) const { return _mm_cvtsi32_si128(static_cast<int>(load(src + i * 4))); }
};

struct FromColor {
    __m128i color;
    QOR_INLINE __m128i four(std::int32_t) const { return color; }
    QOR_INLINE __m128i two(std::int32_t) const { return color; }
    QOR_INLINE __m128i one(std::int32_t) const { return color; }
};

template <class Step>
QOR_INLINE __m128i blend4(__m128i d, __m128i s, Step step) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = step(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero));
    const __m128i hi = step(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero));
    return pack(lo, hi);
}

template <class Step>
QOR_INLINE __m128i blend2(__m128i d, __m128i s, Step step) {
    const __m128i out = step(widen(d), widen(s));
    return _mm_packus_epi16(out, out);
}

// Fewer than four pixels.
template <class Source, class Step>
QOR_INLINE void sse2Short(std::uint8_t* dst, std::int32_t n, const Source& s, Step step) {
    std::int32_t i = 0;
    if (n >= 2) {
        auto* p = reinterpret_cast<__m128i*>(dst);
        _mm_storel_epi64(p, blend2(_mm_loadl_epi64(p), s.two(0), step));
        i = 2;
    }
    if (i < n) {
        const __m128i d = _mm_cvtsi32_si128(static_cast<int>(load(dst + i * 4)));
        store(dst + i * 4, static_cast<std::uint32_t>(_mm_cvtsi128_si32(blend2(d, s.one(i), step))));
    }
}

template <class Source, class Step>
QOR_INLINE void sse2Blend(std::uint8_t* dst, std::int32_t n, const Source& s, Step step) {
    if (n < 4) {
        sse2Short(dst, n, s, step);
        return;
    }
    const std::int32_t last = n - 4;
    auto* lastPtr = reinterpret_cast<__m128i*>(dst + last * 4);
    const __m128i tail = blend4(_mm_loadu_si128(lastPtr), s.four(last), step);
    for (std::int32_t i = 0; i < last; i += 4) {
        auto* p = reinterpret_cast<__m128i*>(dst + i * 4);
        _mm_storeu_si128(p, blend4(_mm_loadu_si128(p), s.four(i), step));
    }
    _mm_storeu_si128(lastPtr, tail);
}

QOR_INLINE __m128i truncatedWeights(std::int32_t w) {
    const auto ws = static_cast<short>(w);
    return _mm_set_epi16(0, ws, ws, ws, 0, ws, ws, ws);
}

// ---- SSE2: four pixels a step ----

void sse2RoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
    sse2Blend(dst, n, FromColor{_mm_set1_epi32(static_cast<int>(color))},
              [w16](__m128i d16, __m128i s16) { return roundedStep(d16, s16, w16); });
}

void sse2RoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    const __m128i w16 = _mm_set1_epi16(static_cast<short>(w));
    sse2Blend(dst, n, FromSpan{src}, [w16](__m128i d16, __m128i s16) { return roundedStep(d16, s16, w16); });
}

// The X lanes get weight 0, so X keeps its value.
void sse2TruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m128i w16 = truncatedWeights(w);
    sse2Blend(dst, n, FromColor{_mm_set1_epi32(static_cast<int>(color))},
              [w16](__m128i d16, __m128i s16) { return truncatedStep15(d16, s16, w16); });
}

// ---- AVX2: eight pixels a step ----
// mulhrs computes (x·w + 16384) >> 15 in one instruction, exactly the
// rounded step for |x| <= 255 and w < 32768. Unpacking and packing both
// work within 128-bit halves, so the pixel order comes back unchanged.
// Spans below eight pixels take the 128-bit forms, compiled here with the
// VEX encoding, so no SSE code runs after dirty upper halves (that ran
// four times slower).

#define QOR_AVX2 __attribute__((target("avx2")))

QOR_AVX2 QOR_INLINE __m256i avx2Rounded(__m256i d16, __m256i s16, __m256i w16) {
    return _mm256_add_epi16(d16, _mm256_mulhrs_epi16(_mm256_sub_epi16(s16, d16), w16));
}

// floor((s - d)·w / 2^15) as the high half of 2(s - d)·w.
QOR_AVX2 QOR_INLINE __m256i avx2Truncated15(__m256i d16, __m256i s16, __m256i w16) {
    return _mm256_add_epi16(d16, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(s16, d16), 1), w16));
}

struct FromSpan8 {
    const std::uint8_t* src;
    QOR_AVX2 QOR_INLINE __m256i eight(std::int32_t i) const {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    }
};

struct FromColor8 {
    __m256i color;
    QOR_AVX2 QOR_INLINE __m256i eight(std::int32_t) const { return color; }
};

template <class Step>
QOR_AVX2 QOR_INLINE __m256i blend8(__m256i d, __m256i s, Step step) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = step(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero));
    const __m256i hi = step(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero));
    return _mm256_packus_epi16(lo, hi);
}

template <class Source8, class Step8, class Source, class Step>
QOR_AVX2 QOR_INLINE void avx2Blend(std::uint8_t* dst, std::int32_t n, const Source8& s8, Step8 step8, const Source& s,
                                   Step step) {
    if (n < 8) {
        sse2Blend(dst, n, s, step);
        return;
    }
    const std::int32_t last = n - 8;
    auto* lastPtr = reinterpret_cast<__m256i*>(dst + last * 4);
    const __m256i tail = blend8(_mm256_loadu_si256(lastPtr), s8.eight(last), step8);
    for (std::int32_t i = 0; i < last; i += 8) {
        auto* p = reinterpret_cast<__m256i*>(dst + i * 4);
        _mm256_storeu_si256(p, blend8(_mm256_loadu_si256(p), s8.eight(i), step8));
    }
    _mm256_storeu_si256(lastPtr, tail);
}

QOR_AVX2 void avx2RoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
    const __m128i w8 = _mm_set1_epi16(static_cast<short>(w));
    avx2Blend(
        dst, n, FromColor8{_mm256_set1_epi32(static_cast<int>(color))},
        [w16](__m256i d16, __m256i s16) QOR_AVX2 { return avx2Rounded(d16, s16, w16); },
        FromColor{_mm_set1_epi32(static_cast<int>(color))},
        [w8](__m128i d16, __m128i s16) QOR_AVX2 { return _mm_add_epi16(d16, _mm_mulhrs_epi16(_mm_sub_epi16(s16, d16), w8)); });
}

QOR_AVX2 void avx2RoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    const __m256i w16 = _mm256_set1_epi16(static_cast<short>(w));
    const __m128i w8 = _mm_set1_epi16(static_cast<short>(w));
    avx2Blend(
        dst, n, FromSpan8{src}, [w16](__m256i d16, __m256i s16) QOR_AVX2 { return avx2Rounded(d16, s16, w16); },
        FromSpan{src},
        [w8](__m128i d16, __m128i s16) QOR_AVX2 { return _mm_add_epi16(d16, _mm_mulhrs_epi16(_mm_sub_epi16(s16, d16), w8)); });
}

QOR_AVX2 void avx2TruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    const auto ws = static_cast<short>(w);
    const __m256i w16 = _mm256_set_epi16(0, ws, ws, ws, 0, ws, ws, ws, 0, ws, ws, ws, 0, ws, ws, ws);
    const __m128i w8 = truncatedWeights(w);
    avx2Blend(
        dst, n, FromColor8{_mm256_set1_epi32(static_cast<int>(color))},
        [w16](__m256i d16, __m256i s16) QOR_AVX2 { return avx2Truncated15(d16, s16, w16); },
        FromColor{_mm_set1_epi32(static_cast<int>(color))},
        [w8](__m128i d16, __m128i s16) QOR_AVX2 { return truncatedStep15(d16, s16, w8); });
}

// ---- AVX-512BW: sixteen pixels a step ----
// The same lane steps on twice the width; spans below sixteen pixels take
// the AVX2 forms.

#define QOR_AVX512 __attribute__((target("avx512f,avx512bw")))

QOR_AVX512 QOR_INLINE __m512i avx512Rounded(__m512i d16, __m512i s16, __m512i w16) {
    return _mm512_add_epi16(d16, _mm512_mulhrs_epi16(_mm512_sub_epi16(s16, d16), w16));
}

QOR_AVX512 QOR_INLINE __m512i avx512Truncated15(__m512i d16, __m512i s16, __m512i w16) {
    return _mm512_add_epi16(d16, _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_sub_epi16(s16, d16), 1), w16));
}

struct FromSpan16 {
    const std::uint8_t* src;
    QOR_AVX512 QOR_INLINE __m512i sixteen(std::int32_t i) const { return _mm512_loadu_si512(src + i * 4); }
};

struct FromColor16 {
    __m512i color;
    QOR_AVX512 QOR_INLINE __m512i sixteen(std::int32_t) const { return color; }
};

template <class Step>
QOR_AVX512 QOR_INLINE __m512i blend16(__m512i d, __m512i s, Step step) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lo = step(_mm512_unpacklo_epi8(d, zero), _mm512_unpacklo_epi8(s, zero));
    const __m512i hi = step(_mm512_unpackhi_epi8(d, zero), _mm512_unpackhi_epi8(s, zero));
    return _mm512_packus_epi16(lo, hi);
}

// Spans of sixteen pixels or more; the caller takes shorter ones.
template <class Source16, class Step16>
QOR_AVX512 QOR_INLINE void avx512Blend(std::uint8_t* dst, std::int32_t n, const Source16& s16, Step16 step16) {
    const std::int32_t last = n - 16;
    std::uint8_t* lastPtr = dst + last * 4;
    const __m512i tail = blend16(_mm512_loadu_si512(lastPtr), s16.sixteen(last), step16);
    for (std::int32_t i = 0; i < last; i += 16) {
        std::uint8_t* p = dst + i * 4;
        _mm512_storeu_si512(p, blend16(_mm512_loadu_si512(p), s16.sixteen(i), step16));
    }
    _mm512_storeu_si512(lastPtr, tail);
}

QOR_AVX512 void avx512RoundedColor(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    if (n < 16) {
        avx2RoundedColor(dst, n, color, w);
        return;
    }
    const __m512i w16 = _mm512_set1_epi16(static_cast<short>(w));
    avx512Blend(dst, n, FromColor16{_mm512_set1_epi32(static_cast<int>(color))},
                [w16](__m512i d16, __m512i s16) QOR_AVX512 { return avx512Rounded(d16, s16, w16); });
}

QOR_AVX512 void avx512RoundedSpan(std::uint8_t* dst, const std::uint8_t* src, std::int32_t n, std::int32_t w) {
    if (n < 16) {
        avx2RoundedSpan(dst, src, n, w);
        return;
    }
    const __m512i w16 = _mm512_set1_epi16(static_cast<short>(w));
    avx512Blend(dst, n, FromSpan16{src},
                [w16](__m512i d16, __m512i s16) QOR_AVX512 { return avx512Rounded(d16, s16, w16); });
}

QOR_AVX512 void avx512TruncatedColor15(std::uint8_t* dst, std::int32_t n, std::uint32_t color, std::int32_t w) {
    if (n < 16) {
        avx2TruncatedColor15(dst, n, color, w);
        return;
    }
    // w for the three colour lanes of every pixel, 0 for X.
    const auto w64 = static_cast<std::uint64_t>(static_cast<std::uint16_t>(w));
    const __m512i w16 = _mm512_set1_epi64(static_cast<long long>(w64 | w64 << 16 | w64 << 32));
    avx512Blend(dst, n, FromColor16{_mm512_set1_epi32(static_cast<int>(color))},
                [w16](__m512i d16, __m512i s16) QOR_AVX512 { return avx512Truncated15(d16, s16, w16); });
}

#undef QOR_AVX512
#undef QOR_AVX2
#undef QOR_INLINE

constexpr CSpanKernels kSse2{"SSE2", sse2RoundedColor, sse2RoundedSpan, sse2TruncatedColor15};
constexpr CSpanKernels kAvx2{"AVX2", avx2RoundedColor, avx2RoundedSpan, avx2TruncatedColor15};
constexpr CSpanKernels kAvx512{"AVX-512", avx512RoundedColor, avx512RoundedSpan, avx512TruncatedColor15};

struct CLevels {
    const CSpanKernels* at[3];
    std::int32_t count;
};

const CLevels& levels() {
    static const CLevels found = [] {
        CLevels l{{&kSse2, nullptr}, 1};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) l.at[l.count++] = &kAvx2;
        if (l.count == 2 && __builtin_cpu_supports("avx512bw")) l.at[l.count++] = &kAvx512;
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
