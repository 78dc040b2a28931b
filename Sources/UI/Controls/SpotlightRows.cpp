#include "UI/Controls/SpotlightRows.h"

#include <algorithm>
#include <cstddef>

#include <immintrin.h>

#include "UI/PixelBlend.h"

namespace qor::spotlight {

namespace {

// Interpolated weight of one pixel at squared-distance step v (clamped to
// the flat tail entry); the wide path clamps the value to keep it in 32 bits.
std::int32_t pixelWeight(double v, const double* table, const double* slope) {
    v = std::min(v, 100.0);
    const auto k = static_cast<std::int32_t>(v);
    return static_cast<std::int32_t>(std::clamp(table[k] + slope[k] * (v - k), -1e9, 1e9));
}

// Weights of n pixels from window column x0 on; two pixels per step, the
// table look-ups are the only scalar part.
void sse2Weights(std::int32_t* out, std::int32_t n, std::int32_t x0, double cx, double vy, double f,
                 const double* table, const double* slope) {
    const __m128d limit = _mm_set1_pd(100.0);
    const __m128d fv = _mm_set1_pd(f);
    const __m128d vyv = _mm_set1_pd(vy);
    const __m128d cxv = _mm_set1_pd(cx);
    const __m128d bound = _mm_set1_pd(1e9);
    std::int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d dx = _mm_sub_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, x0 + i + 1, x0 + i)), cxv);
        const __m128d v = _mm_min_pd(_mm_add_pd(vyv, _mm_mul_pd(_mm_mul_pd(dx, dx), fv)), limit);
        const __m128i k = _mm_cvttpd_epi32(v);
        const __m128d frac = _mm_sub_pd(v, _mm_cvtepi32_pd(k));
        const std::int32_t k0 = _mm_cvtsi128_si32(k);
        const std::int32_t k1 = _mm_cvtsi128_si32(_mm_srli_si128(k, 4));
        const __m128d base = _mm_set_pd(table[k1], table[k0]);
        const __m128d rise = _mm_set_pd(slope[k1], slope[k0]);
        __m128d w = _mm_add_pd(base, _mm_mul_pd(rise, frac));
        w = _mm_max_pd(_mm_min_pd(w, bound), _mm_sub_pd(_mm_setzero_pd(), bound));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_cvttpd_epi32(w));
    }
    for (; i < n; ++i) {
        const double d = static_cast<double>(x0 + i) - cx;
        out[i] = pixelWeight(vy + d * d * f, table, slope);
    }
}

// Weights i to n of a row, as the wide paths store them.
void weightsTail(std::int16_t* out, std::int32_t i, std::int32_t n, const double* terms, double vy, const double* table,
                 const double* slope) {
    for (; i < n; ++i) out[i] = static_cast<std::int16_t>(pixelWeight(vy + terms[i], table, slope) - 32768);
}

// Pixels i to n of one row or two with their weights stored as W - 2^15.
void blendPixels(std::uint8_t* p, std::uint8_t* q, const std::int16_t* weights, std::int32_t i, std::int32_t n,
                 std::uint32_t spot) {
    for (; i < n; ++i) {
        const std::int32_t w = weights[i] + 32768;
        for (std::uint8_t* row : {p, q}) {
            if (row) pixel::store(row + 4 * i, pixel::truncatedPixel(pixel::load(row + 4 * i), spot, w, 15));
        }
    }
}

void plainWeights(std::int16_t* out, std::int32_t n, const double* terms, double vy, const double* table,
                  const double* slope) {
    weightsTail(out, 0, n, terms, vy, table, slope);
}

void plainMirror(std::int16_t* out, const std::int16_t* last, std::int32_t n) {
    for (std::int32_t j = 0; j < n; ++j) out[j] = last[-j];
}

void plainBlend(std::uint8_t* p, std::uint8_t* q, const std::int16_t* weights, std::int32_t n, std::uint32_t spot) {
    blendPixels(p, q, weights, 0, n, spot);
}

#define QOR_AVX2 __attribute__((target("avx2")))

// Four weights. Neighbouring pixels almost always fall within four table
// entries of each other: those entries are loaded once and permuted into
// place (no gather); wider spreads, near a small radius, gather.
QOR_AVX2 inline __m128i avx2Weights4(__m256d terms, __m256d vy, const double* table, const double* slope) {
    const __m256d v = _mm256_min_pd(_mm256_add_pd(vy, terms), _mm256_set1_pd(100.0));
    const __m128i k = _mm256_cvttpd_epi32(v);
    const __m256d frac = _mm256_sub_pd(v, _mm256_cvtepi32_pd(k));
    __m128i low = _mm_min_epi32(k, _mm_shuffle_epi32(k, _MM_SHUFFLE(2, 3, 0, 1)));
    low = _mm_min_epi32(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i offset = _mm_sub_epi32(k, low);
    __m256d base;
    __m256d rise;
    if (_mm_movemask_epi8(_mm_cmpgt_epi32(offset, _mm_set1_epi32(3))) == 0) {
        const std::int32_t first = _mm_cvtsi128_si32(low);
        // Each double is two 32-bit lanes: entry o sits at lanes 2o, 2o + 1.
        const __m256i twice = _mm256_slli_epi64(_mm256_cvtepu32_epi64(offset), 1);
        const __m256i lanes = _mm256_add_epi64(_mm256_or_si256(twice, _mm256_slli_epi64(twice, 32)),
                                               _mm256_set1_epi64x(std::int64_t{1} << 32));
        base = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(table + first)), lanes));
        rise = _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(slope + first)), lanes));
    } else {
        // The masked form: the plain one reads an undefined register that
        // GCC warns about.
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        base = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), table, k, all, 8);
        rise = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), slope, k, all, 8);
    }
    return _mm256_cvttpd_epi32(_mm256_add_pd(base, _mm256_mul_pd(rise, frac)));
}

// Weights of n pixels from their column terms, stored as W - 2^15 so that
// 0..32768 fits a signed 16-bit lane.
QOR_AVX2 void avx2Weights(std::int16_t* out, std::int32_t n, const double* terms, double vy, const double* table,
                          const double* slope) {
    const __m256d vyv = _mm256_set1_pd(vy);
    const __m128i half = _mm_set1_epi32(32768);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i wa = _mm_sub_epi32(avx2Weights4(_mm256_loadu_pd(terms + i), vyv, table, slope), half);
        const __m128i wb = _mm_sub_epi32(avx2Weights4(_mm256_loadu_pd(terms + i + 4), vyv, table, slope), half);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(wa, wb));
    }
    weightsTail(out, i, n, terms, vy, table, slope);
}

// out[j] = last[-j]: the weights of the columns mirrored about the centre.
QOR_AVX2 void avx2Mirror(std::int16_t* out, const std::int16_t* last, std::int32_t n) {
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                             11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    std::int32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last - j - 15));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_permute4x64_epi64(_mm256_shuffle_epi8(w, reverse), _MM_SHUFFLE(1, 0, 3, 2)));
    }
    plainMirror(out + j, last - j, n - j);
}

QOR_AVX2 inline void avx2Blend8(std::uint8_t* row, __m256i s16, __m256i wlo, __m256i whi) {
    const __m256i zero = _mm256_setzero_si256();
    auto* at = reinterpret_cast<__m256i*>(row);
    const __m256i d = _mm256_loadu_si256(at);
    const __m256i elo = _mm256_sub_epi16(s16, _mm256_unpacklo_epi8(d, zero));
    const __m256i ehi = _mm256_sub_epi16(s16, _mm256_unpackhi_epi8(d, zero));
    const __m256i lo = _mm256_add_epi16(s16, _mm256_mulhi_epi16(_mm256_add_epi16(elo, elo), wlo));
    const __m256i hi = _mm256_add_epi16(s16, _mm256_mulhi_epi16(_mm256_add_epi16(ehi, ehi), whi));
    _mm256_storeu_si256(at, _mm256_packus_epi16(lo, hi));
}

// Eight pixels a step in 16-bit lanes, of one row or of two rows that share
// their weights:
//   d + floor((s - d)·W / 2^15) = s + floor(2(s - d)·(W - 2^15) / 2^16),
// so W - 2^15 fits a signed lane even at full strength; the X lanes take
// -2^15, which gives back d.
QOR_AVX2 void avx2Blend(std::uint8_t* p, std::uint8_t* q, const std::int16_t* weights, std::int32_t n,
                        std::uint32_t spot) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(spot)), zero);
    const __m256i keepX = _mm256_set1_epi64x(static_cast<std::int64_t>(0x8000000000000000ull));
    // Byte unpacking works within 128-bit halves: the low unpack holds
    // pixels 0, 1, 4, 5 and the high one 2, 3, 6, 7; each pixel's weight
    // goes to its three colour lanes.
    const __m256i spreadLo = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, -1, -1, 2, 3, 2, 3, 2, 3, -1, -1, 8, 9, 8, 9, 8, 9, -1,
                                              -1, 10, 11, 10, 11, 10, 11, -1, -1);
    const __m256i spreadHi = _mm256_setr_epi8(4, 5, 4, 5, 4, 5, -1, -1, 6, 7, 6, 7, 6, 7, -1, -1, 12, 13, 12, 13, 12,
                                              13, -1, -1, 14, 15, 14, 15, 14, 15, -1, -1);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i)));
        const __m256i wlo = _mm256_or_si256(_mm256_shuffle_epi8(w, spreadLo), keepX);
        const __m256i whi = _mm256_or_si256(_mm256_shuffle_epi8(w, spreadHi), keepX);
        avx2Blend8(p + 4 * i, s16, wlo, whi);
        if (q) avx2Blend8(q + 4 * i, s16, wlo, whi);
    }
    _mm256_zeroupper();
    blendPixels(p, q, weights, i, n, spot);
}

#undef QOR_AVX2

#define QOR_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512vl,avx512bw")))

// The same weights eight at a time: the sixteen entries from seven below
// the first pixel's cover every pixel of the eight unless a small radius
// spreads them further (then gathered).
QOR_AVX512 void avx512Weights(std::int16_t* out, std::int32_t n, const double* terms, double vy, const double* table,
                              const double* slope) {
    const __m512d vyv = _mm512_set1_pd(vy);
    const __m512d limit = _mm512_set1_pd(100.0);
    const __m256i half = _mm256_set1_epi32(32768);
    const __m512i last = _mm512_set1_epi64(15);
    // Masked forms throughout: the plain ones read undefined registers that
    // GCC warns about.
    const __mmask8 all = 0xFF;
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d v = _mm512_maskz_min_pd(all, _mm512_add_pd(vyv, _mm512_loadu_pd(terms + i)), limit);
        const __m512i k = _mm512_cvttpd_epi64(v);
        const __m512d frac =
            _mm512_sub_pd(v, _mm512_maskz_roundscale_pd(all, v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
        const std::int64_t first = static_cast<std::int64_t>(_mm512_cvtsd_f64(v)) - kBefore;
        const __m512i at = _mm512_sub_epi64(k, _mm512_set1_epi64(first));
        __m512d base;
        __m512d rise;
        if (_mm512_cmpgt_epu64_mask(at, last) == 0) {
            base = _mm512_permutex2var_pd(_mm512_loadu_pd(table + first), at, _mm512_loadu_pd(table + first + 8));
            rise = _mm512_permutex2var_pd(_mm512_loadu_pd(slope + first), at, _mm512_loadu_pd(slope + first + 8));
        } else {
            base = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), all, k, table, 8);
            rise = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), all, k, slope, 8);
        }
        const __m256i w = _mm512_maskz_cvttpd_epi32(all, _mm512_add_pd(base, _mm512_mul_pd(rise, frac)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvtepi32_epi16(_mm256_sub_epi32(w, half)));
    }
    _mm256_zeroupper();
    weightsTail(out, i, n, terms, vy, table, slope);
}

QOR_AVX512 inline void avx512Blend16(std::uint8_t* row, __m512i s16, __m512i wlo, __m512i whi) {
    const __m512i zero = _mm512_setzero_si512();
    auto* at = reinterpret_cast<__m512i*>(row);
    const __m512i d = _mm512_loadu_si512(at);
    const __m512i elo = _mm512_sub_epi16(s16, _mm512_unpacklo_epi8(d, zero));
    const __m512i ehi = _mm512_sub_epi16(s16, _mm512_unpackhi_epi8(d, zero));
    const __m512i lo = _mm512_add_epi16(s16, _mm512_mulhi_epi16(_mm512_add_epi16(elo, elo), wlo));
    const __m512i hi = _mm512_add_epi16(s16, _mm512_mulhi_epi16(_mm512_add_epi16(ehi, ehi), whi));
    _mm512_storeu_si512(at, _mm512_packus_epi16(lo, hi));
}

// The AVX2 blend sixteen pixels a step; a word permute spreads the weights
// and leaves the X lanes at -2^15.
QOR_AVX512 void avx512Blend(std::uint8_t* p, std::uint8_t* q, const std::int16_t* weights, std::int32_t n,
                            std::uint32_t spot) {
    const __m512i s16 = _mm512_unpacklo_epi8(_mm512_set1_epi32(static_cast<int>(spot)), _mm512_setzero_si512());
    const __m512i keepX = _mm512_set1_epi64(static_cast<std::int64_t>(0x8000000000000000ull));
    const __mmask32 colours = 0x77777777u;
    // 128-bit lane j of the low unpack holds pixels 4j, 4j + 1, of the high
    // one 4j + 2, 4j + 3.
    const __m512i spreadLo = _mm512_set_epi16(0, 13, 13, 13, 0, 12, 12, 12, 0, 9, 9, 9, 0, 8, 8, 8, 0, 5, 5, 5, 0, 4, 4,
                                              4, 0, 1, 1, 1, 0, 0, 0, 0);
    const __m512i spreadHi = _mm512_add_epi16(spreadLo, _mm512_set1_epi16(2));
    std::int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512i w = _mm512_maskz_loadu_epi16(0xFFFF, weights + i);
        const __m512i wlo = _mm512_mask_permutexvar_epi16(keepX, colours, spreadLo, w);
        const __m512i whi = _mm512_mask_permutexvar_epi16(keepX, colours, spreadHi, w);
        avx512Blend16(p + 4 * i, s16, wlo, whi);
        if (q) avx512Blend16(q + 4 * i, s16, wlo, whi);
    }
    _mm256_zeroupper();
    blendPixels(p, q, weights, i, n, spot);
}

#undef QOR_AVX512

constexpr CRowKernels kPlain{"plain", plainWeights, plainMirror, plainBlend};
constexpr CRowKernels kAvx2{"AVX2", avx2Weights, avx2Mirror, avx2Blend};
constexpr CRowKernels kAvx512{"AVX-512", avx512Weights, avx2Mirror, avx512Blend};

struct CLevels {
    const CRowKernels* at[3];
    std::int32_t count;
};

const CLevels& levels() {
    static const CLevels found = [] {
        CLevels l{{&kPlain, nullptr, nullptr}, 1};
        // Static constructors may run before the run-time library's own.
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2")) return l;
        l.at[l.count++] = &kAvx2;
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
            l.at[l.count++] = &kAvx512;
        return l;
    }();
    return found;
}

}  // namespace

void columnTerms(double* out, std::int32_t n, std::int32_t x0, double cx, double f) {
    for (std::int32_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(x0 + i) - cx;
        out[i] = d * d * f;
    }
}

std::int32_t rowKernelCount() { return levels().count; }

const CRowKernels& rowKernelsAt(std::int32_t level) { return *levels().at[level]; }

const CRowKernels& rowKernels() {
    static const CRowKernels& best = rowKernelsAt(rowKernelCount() - 1);
    return best;
}

// Any weights, a chunk at a time. An arithmetic shift is the floor of the
// division; within 0..1 of opacity times brightness the products fit 32
// bits and the blend loop vectorises, stronger settings take 64 bits.
void anyWeightsRow(std::uint8_t* p, std::int32_t n, std::int32_t x0, double cx, double vy, double f,
                   const double* table, const double* slope, std::uint32_t spotWord, bool narrow) {
    const std::int32_t spot[3] = {static_cast<std::int32_t>(spotWord & 0xFF),
                                  static_cast<std::int32_t>((spotWord >> 8) & 0xFF),
                                  static_cast<std::int32_t>((spotWord >> 16) & 0xFF)};
    constexpr std::int32_t kChunk = 256;
    std::int32_t weight[kChunk];
    for (std::int32_t at = 0; at < n; at += kChunk) {
        const std::int32_t m = std::min(kChunk, n - at);
        sse2Weights(weight, m, x0 + at, cx, vy, f, table, slope);
        std::uint8_t* q = p + static_cast<std::ptrdiff_t>(at) * 4;
        if (narrow) {
            for (std::int32_t i = 0; i < m; ++i) {
                for (std::int32_t c = 0; c < 3; ++c) {
                    const std::int32_t old = q[4 * i + c];
                    q[4 * i + c] = static_cast<std::uint8_t>(old + ((weight[i] * (spot[c] - old)) >> 15));
                }
            }
        } else {
            for (std::int32_t i = 0; i < m; ++i) {
                for (std::int32_t c = 0; c < 3; ++c) {
                    const std::int64_t old = q[4 * i + c];
                    q[4 * i + c] = static_cast<std::uint8_t>(old + ((std::int64_t{weight[i]} * (spot[c] - old)) >> 15));
                }
            }
        }
    }
}

}  // namespace qor::spotlight
