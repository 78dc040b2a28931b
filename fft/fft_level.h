// Per-level build settings of the engine's bodies. Every body source is
// compiled once per instruction-set level with FFT_LEVEL set (0 to 4) and
// that level's compiler flags; the level's names get its suffix and all of
// its helpers live in a namespace of its own, so no inline code compiled for
// one level can be picked up by another.
#pragma once

#include "fft_internal.h"

#include <immintrin.h>

#ifndef FFT_LEVEL
#error "FFT_LEVEL must be defined (0 to 4)"
#endif

#if FFT_LEVEL == 0
#define FFT_SUFFIX Sse2
#define FFT_NS fftLevel0
#elif FFT_LEVEL == 1
#define FFT_SUFFIX Sse3
#define FFT_NS fftLevel1
#elif FFT_LEVEL == 2
#define FFT_SUFFIX Ssse3
#define FFT_NS fftLevel2
#elif FFT_LEVEL == 3
#define FFT_SUFFIX Sse41
#define FFT_NS fftLevel3
#elif FFT_LEVEL == 4
#define FFT_SUFFIX Avx
#define FFT_NS fftLevel4
#else
#error "FFT_LEVEL out of range"
#endif

#if FFT_LEVEL == 0 && defined(__SSE3__)
#error "level 0 must be built without SSE3"
#endif
#if FFT_LEVEL == 4 && !defined(__AVX__)
#error "level 4 must be built with AVX"
#endif

#define FFT_CAT2(a, b) a##b
#define FFT_CAT(a, b) FFT_CAT2(a, b)
#define FFT_FN(stem) FFT_CAT(stem, FFT_SUFFIX)
#define FFT_FNK(stem, k) FFT_CAT(FFT_CAT(stem, k), FFT_SUFFIX)

namespace FFT_NS {

constexpr int kLevel = FFT_LEVEL;
constexpr fftLevelLimits kLimits = fftLimitsOfLevel(FFT_LEVEL);

static inline uintptr_t addrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

template <typename T>
static inline T* alignUp64(T* p)
{
    return reinterpret_cast<T*>((addrOf(p) + 63) & ~uintptr_t(63));
}

static inline int64_t r64(int64_t x) { return (x + 63) & ~int64_t(63); }

// One complex value per 128-bit vector (re, im); used at every level.
typedef __m128d c2;
static inline c2 cload(const double* p) { return _mm_loadu_pd(p); }
static inline void cstore(double* p, c2 v) { _mm_storeu_pd(p, v); }
static inline c2 cadd(c2 a, c2 b) { return _mm_add_pd(a, b); }
static inline c2 csub(c2 a, c2 b) { return _mm_sub_pd(a, b); }
static inline c2 cmulr(c2 a, c2 k) { return _mm_mul_pd(a, k); }
static inline c2 cswap(c2 a) { return _mm_shuffle_pd(a, a, 1); }
// Quarter turn of the transform direction: forward -i*z, inverse +i*z.
template <bool INV>
static inline c2 crot(c2 a)
{
    const c2 mask = INV ? _mm_set_pd(0.0, -0.0) : _mm_set_pd(-0.0, 0.0);
    return _mm_xor_pd(cswap(a), mask);
}
// z * (a + ib) as z*(a, a) + swap(z)*(-b, b).
static inline c2 cmulc(c2 z, c2 aa, c2 nbb) { return cadd(cmulr(z, aa), cmulr(cswap(z), nbb)); }

// Vectors of the split layout: VW points per unit (VW real parts, then VW
// imaginary parts).
#if FFT_LEVEL == 4
constexpr int VW = 4;
typedef __m256d vd;
static inline vd vload(const double* p) { return _mm256_load_pd(p); }
static inline vd vloadu(const double* p) { return _mm256_loadu_pd(p); }
static inline void vstore(double* p, vd v) { _mm256_store_pd(p, v); }
static inline void vstoreu(double* p, vd v) { _mm256_storeu_pd(p, v); }
static inline vd vadd(vd a, vd b) { return _mm256_add_pd(a, b); }
static inline vd vsub(vd a, vd b) { return _mm256_sub_pd(a, b); }
static inline vd vmul(vd a, vd b) { return _mm256_mul_pd(a, b); }
static inline vd vset1(double x) { return _mm256_set1_pd(x); }
#else
constexpr int VW = 2;
typedef __m128d vd;
static inline vd vload(const double* p) { return _mm_load_pd(p); }
static inline vd vloadu(const double* p) { return _mm_loadu_pd(p); }
static inline void vstore(double* p, vd v) { _mm_store_pd(p, v); }
static inline void vstoreu(double* p, vd v) { _mm_storeu_pd(p, v); }
static inline vd vadd(vd a, vd b) { return _mm_add_pd(a, b); }
static inline vd vsub(vd a, vd b) { return _mm_sub_pd(a, b); }
static inline vd vmul(vd a, vd b) { return _mm_mul_pd(a, b); }
static inline vd vset1(double x) { return _mm_set1_pd(x); }
#endif
constexpr int kAlign = VW * 8; // alignment of a split-layout unit half

// Value at x of span d from a quarter-wave sine table of order q.
static inline void sineLookup(const double* S, int q, int64_t d, int64_t x, double* cosOut, double* negSinOut)
{
    const int64_t step = (int64_t(1) << q) / d;
    const int64_t q1 = d / 4, q2 = d / 2, q3 = 3 * (d / 4);
    if (x <= q1) {
        *cosOut = S[(q1 - x) * step];
        *negSinOut = 0.0 - S[x * step];
    } else if (x <= q2) {
        *cosOut = 0.0 - S[(x - q1) * step];
        *negSinOut = 0.0 - S[(q2 - x) * step];
    } else if (x <= q3) {
        *cosOut = 0.0 - S[(q3 - x) * step];
        *negSinOut = S[(x - q2) * step];
    } else {
        *cosOut = S[(x - q3) * step];
        *negSinOut = S[(d - x) * step];
    }
}

} // namespace FFT_NS
