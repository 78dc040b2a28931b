// Products of packed spectra and the complex multiply-accumulate. Every
// product is rounded on its own (no fused multiply-add), so the operand
// order does not change the result.
#include "fft_level.h"

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// (x.re*y.re - x.im*y.im, x.im*y.re + x.re*y.im) for one pair per vector.
inline __m128d cmul1(__m128d a, double bre, double bim)
{
    // p is a times b.re and q is a with its parts swapped, times b.im; subtracting in the low lane
    // and adding in the high one completes the product. For (1+2i)*(3+4i), p = (3, 6) and q = (8,
    // 4), which gives (-5, 10).
    const __m128d p = _mm_mul_pd(a, _mm_set1_pd(bre));
    const __m128d q = _mm_mul_pd(_mm_shuffle_pd(a, a, 1), _mm_set1_pd(bim));
#if FFT_LEVEL >= 1
    return _mm_addsub_pd(p, q);
#else
    // Without addsub, the sign of q's low lane is flipped before a plain addition; the last
    // argument of _mm_set_pd is the low lane.
    return _mm_add_pd(p, _mm_xor_pd(q, _mm_set_pd(0.0, -0.0)));
#endif
}

#if FFT_LEVEL == 4
// Two pairs per vector; b's parts are broadcast within each pair.
inline __m256d cmul2(__m256d a, __m256d b)
{
    const __m256d p = _mm256_mul_pd(a, _mm256_movedup_pd(b));
    // 0x5 swaps re and im inside each 128-bit half and 0xF repeats b.im across its pair, so the
    // two products never mix.
    const __m256d q = _mm256_mul_pd(_mm256_permute_pd(a, 0x5), _mm256_permute_pd(b, 0xF));
    return _mm256_addsub_pd(p, q);
}
#endif

// dst = a * b over n pairs; the three alignment paths give the same values.
void mulComplex(const double* a, const double* b, double* dst, int64_t n)
{
    int64_t i = 0;
#if FFT_LEVEL == 4
    for (; i + 2 <= n; i += 2)
        _mm256_storeu_pd(dst + 2 * i, cmul2(_mm256_loadu_pd(a + 2 * i), _mm256_loadu_pd(b + 2 * i)));
#else
    // b is read as scalars, so its alignment does not matter here. A pair is read in full before
    // it is stored, which lets dst be exactly a or b.
    if (addrOf(dst) % 16 == 0 && addrOf(a) % 16 == 0) {
        for (; i + 2 <= n; i += 2) {
            _mm_store_pd(dst + 2 * i, cmul1(_mm_load_pd(a + 2 * i), b[2 * i], b[2 * i + 1]));
            _mm_store_pd(dst + 2 * i + 2, cmul1(_mm_load_pd(a + 2 * i + 2), b[2 * i + 2], b[2 * i + 3]));
        }
    } else if (addrOf(dst) % 16 == 0) {
        for (; i + 2 <= n; i += 2) {
            _mm_store_pd(dst + 2 * i, cmul1(_mm_loadu_pd(a + 2 * i), b[2 * i], b[2 * i + 1]));
            _mm_store_pd(dst + 2 * i + 2, cmul1(_mm_loadu_pd(a + 2 * i + 2), b[2 * i + 2], b[2 * i + 3]));
        }
    } else {
        for (; i + 2 <= n; i += 2) {
            _mm_storeu_pd(dst + 2 * i, cmul1(_mm_loadu_pd(a + 2 * i), b[2 * i], b[2 * i + 1]));
            _mm_storeu_pd(dst + 2 * i + 2, cmul1(_mm_loadu_pd(a + 2 * i + 2), b[2 * i + 2], b[2 * i + 3]));
        }
    }
#endif
    if (i < n)
        _mm_storeu_pd(dst + 2 * i, cmul1(_mm_loadu_pd(a + 2 * i), b[2 * i], b[2 * i + 1]));
}

#if FFT_LEVEL < 4
// dst = (dst + a.re*b.re) - a.im*b.im, (dst + a.im*b.re) + a.re*b.im.
inline void mulAdd1(const double* a, const double* b, double* dst)
{
    const __m128d av = _mm_loadu_pd(a);
    // dst enters the first sum, so the roundings come in another order than at the AVX level, and
    // the last bits of a result can differ between the two.
    __m128d d = _mm_add_pd(_mm_loadu_pd(dst), _mm_mul_pd(av, _mm_set1_pd(b[0])));
    const __m128d q = _mm_mul_pd(_mm_shuffle_pd(av, av, 1), _mm_set1_pd(b[1]));
#if FFT_LEVEL >= 1
    d = _mm_addsub_pd(d, q);
#else
    d = _mm_add_pd(d, _mm_xor_pd(q, _mm_set_pd(0.0, -0.0)));
#endif
    _mm_storeu_pd(dst, d);
}
#else
// The product first, then the sum.
inline void mulAdd2(const double* a, const double* b, double* dst)
{
    _mm256_storeu_pd(dst, _mm256_add_pd(cmul2(_mm256_loadu_pd(a), _mm256_loadu_pd(b)), _mm256_loadu_pd(dst)));
}
inline void mulAdd1(const double* a, const double* b, double* dst)
{
    // Same order of operations as mulAdd2, so a pair rounds the same way in the peel, the main
    // loop or the tail, whatever the alignment of dst.
    _mm_storeu_pd(dst, _mm_add_pd(cmul1(_mm_loadu_pd(a), b[0], b[1]), _mm_loadu_pd(dst)));
}
#endif

// The first value is a purely real bin, and with an even len so is the second; the rest are (re,
// im) pairs. len 8 gives two real products and 3 pairs from index 2, len 5 gives one real product
// and 2 pairs from index 1. With inPlace set, b is dst.
int mulPackedBody(const double* a, const double* b, double* dst, int len, bool inPlace)
{
    dst[0] = a[0] * b[0];
    int64_t first = 1, pairs = (int64_t(len) - 1) / 2;
    if (len % 2 == 0) {
        dst[1] = a[1] * b[1];
        first = 2;
        pairs = (int64_t(len) - 2) / 2;
    }
    if (pairs > 0) {
        if (inPlace)
            FFT_FN(fftMulComplexInPlaceKernel)(a + first, dst + first, pairs);
        else
            FFT_FN(fftMulComplexKernel)(a + first, b + first, dst + first, pairs);
    }
    return fftOk;
}

} // namespace
} // namespace FFT_NS

extern "C" {

void FFT_FN(fftMulComplexKernel)(const double* a, const double* b, double* dst, int64_t n)
{
    mulComplex(a, b, dst, n);
}

void FFT_FN(fftMulComplexInPlaceKernel)(const double* src, double* srcDst, int64_t n)
{
    // The in-place operand is passed as a, so a and dst share one alignment and the mixed path is
    // not needed.
    mulComplex(srcDst, src, srcDst, n);
}

int FFT_FN(fftMulPackedInPlace)(const double* src, double* srcDst, int len)
{
    if (!src || !srcDst)
        return fftErrNullPointer;
    if (len <= 0)
        return fftErrBadLength;
    return mulPackedBody(src, srcDst, srcDst, len, true);
}

int FFT_FN(fftMulPacked)(const double* a, const double* b, double* dst, int len)
{
    // Aliasing is tested before null: if the equal pointers are both null, the in-place function
    // reports it. Swapping the operands in the second case is fine because the product commutes.
    if (b == dst)
        return FFT_FN(fftMulPackedInPlace)(a, dst, len);
    if (a == dst)
        return FFT_FN(fftMulPackedInPlace)(b, dst, len);
    if (!a || !b || !dst)
        return fftErrNullPointer;
    if (len <= 0)
        return fftErrBadLength;
    return mulPackedBody(a, b, dst, len, false);
}

#if FFT_LEVEL < 4
void FFT_FN(fftMulAddComplexKernel)(const double* a, const double* b, double* dst, int64_t n)
{
    int64_t i = 0;
    for (; i + 2 <= n; i += 2) {
        mulAdd1(a + 2 * i, b + 2 * i, dst + 2 * i);
        mulAdd1(a + 2 * i + 2, b + 2 * i + 2, dst + 2 * i + 2);
    }
    if (i < n)
        mulAdd1(a + 2 * i, b + 2 * i, dst + 2 * i);
}
#else
void fftMulAddComplexKernelAvx(const double* a, const double* b, double* dst, int64_t n, int64_t prefetchA,
                               int64_t prefetchB, int64_t prefetchDst)
{
    int64_t i = 0;
    // Peel up to three pairs so that dst continues on a 64-byte boundary when
    // it is 16-byte aligned; every access stays unaligned-safe, since dst may
    // be only 8-byte aligned.
    const int64_t j = int64_t(addrOf(dst) % 64) / 16;
    if (j != 0) {
        // With dst 32 bytes past a boundary, j = 2 and two pairs are peeled; at 16 bytes past,
        // three are, as one vector and one single. A short n caps the peel.
        const int64_t peel = n < 4 - j ? n : 4 - j;
        if (peel >= 2) {
            mulAdd2(a, b, dst);
            i = 2;
        }
        if (i < peel) {
            mulAdd1(a + 2 * i, b + 2 * i, dst + 2 * i);
            ++i;
        }
    }
    // Four pairs are 64 bytes, so one prefetch per array and pass covers a cache line. The
    // distances are in bytes, and prefetching beyond the end of an array does not fault.
    if (prefetchA > 0) {
        for (; i + 4 <= n; i += 4) {
            _mm_prefetch(reinterpret_cast<const char*>(a + 2 * i) + prefetchA, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b + 2 * i) + prefetchB, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(dst + 2 * i) + prefetchDst, _MM_HINT_T0);
            mulAdd2(a + 2 * i, b + 2 * i, dst + 2 * i);
            mulAdd2(a + 2 * i + 4, b + 2 * i + 4, dst + 2 * i + 4);
        }
    } else {
        // Fewer than four pairs remain after either branch. Without a peel, n = 15 runs here as 8
        // + 4 and then below as 2 + 1.
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; k += 2)
                mulAdd2(a + 2 * (i + k), b + 2 * (i + k), dst + 2 * (i + k));
        if (i + 4 <= n) {
            mulAdd2(a + 2 * i, b + 2 * i, dst + 2 * i);
            mulAdd2(a + 2 * i + 4, b + 2 * i + 4, dst + 2 * i + 4);
            i += 4;
        }
    }
    if (i + 2 <= n) {
        mulAdd2(a + 2 * i, b + 2 * i, dst + 2 * i);
        i += 2;
    }
    if (i < n)
        mulAdd1(a + 2 * i, b + 2 * i, dst + 2 * i);
}

void fftMulAddComplexPrefetchAvx(const double* a, const double* b, double* dst, int64_t n)
{
    // The three arrays take 48 bytes per pair, so prefetching starts at n = 683 (32784 bytes) and
    // then runs 256 bytes, or four passes of the kernel's loop, ahead.
    const int64_t distance = 48 * n > 32768 ? 256 : 0;
    fftMulAddComplexKernelAvx(a, b, dst, n, distance, distance, distance);
}
#endif

int FFT_FN(fftMulAddComplex)(const double* a, const double* b, double* dst, int n)
{
    if (!a || !b || !dst)
        return fftErrNullPointer;
    if (n <= 0)
        return fftErrBadLength;
#if FFT_LEVEL < 4
    FFT_FN(fftMulAddComplexKernel)(a, b, dst, n);
#else
    fftMulAddComplexPrefetchAvx(a, b, dst, n);
#endif
    return fftOk;
}

} // extern "C"
