// Real forward and inverse transforms: a real codelet for the smallest
// orders, otherwise a complex transform of N/2 points joined to the packed
// real spectrum by a split pass.
#include "fft_level.h"

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// Split-pass lanes: VW bins k.. from the front of the spectrum and their
// partners M-k.. from the back, in matching lanes. Memory may be only
// 8-byte aligned.
#if FFT_LEVEL == 4
// Lanes hold bins k, k+2, k+1, k+3 (and partners) so that the loads need
// only in-lane shuffles.
inline void loadFront(const double* d, int64_t k, vd& re, vd& im)
{
    const vd a = _mm256_loadu_pd(d + 2 * k), b = _mm256_loadu_pd(d + 2 * k + 4);
    // Unpacking works within 128-bit halves, hence the order k, k+2, k+1, k+3; storeFront unpacks
    // once more and thereby restores memory order.
    re = _mm256_unpacklo_pd(a, b);
    im = _mm256_unpackhi_pd(a, b);
}
inline void storeFront(double* d, int64_t k, vd re, vd im)
{
    _mm256_storeu_pd(d + 2 * k, _mm256_unpacklo_pd(re, im));
    _mm256_storeu_pd(d + 2 * k + 4, _mm256_unpackhi_pd(re, im));
}
inline void loadBack(const double* d, int64_t M, int64_t k, vd& re, vd& im)
{
    const vd p = _mm256_loadu_pd(d + 2 * (M - k - 3)), q = _mm256_loadu_pd(d + 2 * (M - k - 1));
    // q holds bins M-k-1 and M-k, p holds M-k-3 and M-k-2. Unpacking gives M-k-1, M-k-3, M-k,
    // M-k-2, and swapping the halves puts each partner in the lane of its front bin.
    const vd lo = _mm256_unpacklo_pd(q, p), hi = _mm256_unpackhi_pd(q, p);
    re = _mm256_permute2f128_pd(lo, lo, 1);
    im = _mm256_permute2f128_pd(hi, hi, 1);
}
inline void storeBack(double* d, int64_t M, int64_t k, vd re, vd im)
{
    const vd r = _mm256_permute2f128_pd(re, re, 1), i = _mm256_permute2f128_pd(im, im, 1);
    _mm256_storeu_pd(d + 2 * (M - k - 1), _mm256_unpacklo_pd(r, i));
    _mm256_storeu_pd(d + 2 * (M - k - 3), _mm256_unpackhi_pd(r, i));
}
// Twiddles of bins k..k+3 (k = 1 mod 4) from groups of two, in lane order.
inline void loadTw(const double* t, int64_t k, vd& c, vd& s)
{
    const double* g = t + 2 * (k - 1);
    const vd t0 = _mm256_loadu_pd(g), t1 = _mm256_loadu_pd(g + 4);
    const vd lo = _mm256_unpacklo_pd(t0, t1), hi = _mm256_unpackhi_pd(t0, t1);
    // The table stores two cosines and then two sines per group, whatever the vector width. lo
    // holds the first bin of both groups and hi the second, so joining their lower halves gives
    // cosines in the order k, k+2, k+1, k+3.
    c = _mm256_permute2f128_pd(lo, hi, 0x20);
    s = _mm256_permute2f128_pd(lo, hi, 0x31);
}
#else
inline void loadFront(const double* d, int64_t k, vd& re, vd& im)
{
    const vd a = _mm_loadu_pd(d + 2 * k), b = _mm_loadu_pd(d + 2 * k + 2);
    re = _mm_unpacklo_pd(a, b);
    im = _mm_unpackhi_pd(a, b);
}
inline void storeFront(double* d, int64_t k, vd re, vd im)
{
    _mm_storeu_pd(d + 2 * k, _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(d + 2 * k + 2, _mm_unpackhi_pd(re, im));
}
inline void loadBack(const double* d, int64_t M, int64_t k, vd& re, vd& im)
{
    const vd a = _mm_loadu_pd(d + 2 * (M - k)), b = _mm_loadu_pd(d + 2 * (M - k - 1));
    re = _mm_unpacklo_pd(a, b);
    im = _mm_unpackhi_pd(a, b);
}
inline void storeBack(double* d, int64_t M, int64_t k, vd re, vd im)
{
    _mm_storeu_pd(d + 2 * (M - k), _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(d + 2 * (M - k - 1), _mm_unpackhi_pd(re, im));
}
inline void loadTw(const double* t, int64_t k, vd& c, vd& s)
{
    const double* g = t + 2 * (k - 1);
    // These loads need a 16-byte aligned table, unlike the data. k must be odd so that g lands on
    // the start of a group: k = 3 gives t + 4.
    c = _mm_load_pd(g);
    s = _mm_load_pd(g + 2);
}
#endif

// One step of the forward split on VW pairs; both ends are read first.
inline void fwdSplitDirect(const double* in, double* out, int64_t M, int64_t k, vd c, vd s)
{
    vd ar, ai, br, bi;
    loadFront(in, k, ar, ai);
    loadBack(in, M, k, br, bi);
    const vd sumI = vadd(ai, bi), difR = vsub(ar, br);
    // The forward one-level table holds c = cos/2 and s = 1/2 - sin/2. With the halving folded in,
    // br + T equals (ar + br)/2 + (cos*sumI - sin*difR)/2, so no separate multiplication by 0.5 is
    // needed.
    const vd T = vadd(vmul(c, sumI), vmul(s, difR));
    const vd U = vsub(vmul(s, sumI), vmul(c, difR));
    storeFront(out, k, vadd(br, T), vsub(U, bi));
    storeBack(out, M, k, vsub(ar, T), vsub(U, ai));
}

inline void fwdSplitTwoLevel(const double* in, double* out, int64_t M, int64_t k, vd wr, vd wi)
{
    vd ar, ai, br, bi;
    loadFront(in, k, ar, ai);
    loadBack(in, M, k, br, bi);
    // The two-level table holds plain cos and -sin, so the factor 1/2 is applied to the inputs
    // here instead.
    const vd h = vset1(0.5);
    ar = vmul(ar, h);
    ai = vmul(ai, h);
    br = vmul(br, h);
    bi = vmul(bi, h);
    const vd sumI = vadd(ai, bi), difR = vsub(ar, br);
    const vd T = vadd(vmul(wr, sumI), vmul(wi, difR));
    const vd V = vsub(vmul(wi, sumI), vmul(wr, difR));
    const vd sumR = vadd(ar, br), difI = vsub(ai, bi);
    storeFront(out, k, vadd(sumR, T), vadd(V, difI));
    storeBack(out, M, k, vsub(sumR, T), vsub(V, difI));
}

inline void invSplitStep(const double* in, double* out, int64_t M, int64_t k, vd c, vd s)
{
    vd ar, ai, br, bi;
    loadFront(in, k, ar, ai);
    loadBack(in, M, k, br, bi);
    const vd difR = vsub(ar, br), sumI = vadd(ai, bi);
    // c is cos and s is -sin. Nothing is halved, so this step undoes the forward split up to a
    // factor of 2, the same factor that a + b and a - b leave on the first two values in
    // fftInverse.
    const vd P = vsub(vmul(s, difR), vmul(c, sumI));
    const vd Q = vadd(vmul(c, difR), vmul(s, sumI));
    const vd sumR = vadd(ar, br), difI = vsub(ai, bi);
    storeFront(out, k, vadd(sumR, P), vadd(difI, Q));
    storeBack(out, M, k, vsub(sumR, P), vsub(Q, difI));
}

// Twiddle of bins k.. in the two-level table: coarse(q) * fine(r).
inline void twoLevelTw(const double* t, int64_t k, vd& wr, vd& wi)
{
    // The fine index k - 512*q runs from 1 to 512: k = 512 uses q = 0 and fine 512, k = 513 uses q
    // = 1 and fine 1. Since k - 1 is a multiple of VW, one vector never spans two coarse entries.
    // The coarse entries follow the 1024 doubles of the fine part.
    const int64_t q = (k - 1) / 512;
    vd fr, fi;
    loadTw(t, k - 512 * q, fr, fi);
    const vd cr = vset1(t[1024 + 2 * q]), ci = vset1(t[1024 + 2 * q + 1]);
    wr = vsub(vmul(cr, fr), vmul(ci, fi));
    wi = vadd(vmul(cr, fi), vmul(ci, fr));
}

template <bool FWD>
inline void splitPass(const double* src, double* dst, int64_t M, const double* tw)
{
    // Recovers the transform order from M (M = 512 gives 10). The choice of table form must match
    // the one in realSplitTable, because the two layouts are read differently.
    const int order = [M] {
        int o = 0;
        while ((int64_t(1) << o) < 2 * M)
            ++o;
        return o;
    }();
    const bool twoLevel = order >= kLimits.twoLevelOrder;
    // M/2 must be a multiple of VW, or the last step would run past the middle. For M = 8 and VW =
    // 2 the steps pair bins 1, 2 with 7, 6 and then 3, 4 with 5, 4. Bin M/2 is its own partner and
    // is written twice, with storeBack's value remaining.
    for (int64_t k = 1; k <= M / 2; k += VW) {
        vd c, s;
        if (twoLevel)
            twoLevelTw(tw, k, c, s);
        else
            loadTw(tw, k, c, s);
        if (!FWD)
            invSplitStep(src, dst, M, k, c, s);
        else if (twoLevel)
            fwdSplitTwoLevel(src, dst, M, k, c, s);
        else
            fwdSplitDirect(src, dst, M, k, c, s);
    }
}

int checkSpec(const double* src, double* dst, const fftSpec* spec)
{
    // spec is tested first because its tag and level are read next; fftInit leaves the tag at 0
    // when it fails after clearing the header.
    if (!spec)
        return fftErrNullPointer;
    // A spec holds the tables of the level that built it.
    if (spec->tag != 9 || spec->level != kLevel)
        return fftErrBadSpec;
    if (!src || !dst)
        return fftErrNullPointer;
    return fftOk;
}

// Work buffer of one call: the caller's, aligned up, or one of our own.
struct WorkBuffer {
    byte* buf = nullptr;
    bool owned = false;
    int acquire(const fftSpec* spec, byte* work)
    {
        if (spec->workBytes <= 0)
            return fftOk;
        if (work) {
            // Aligning can skip up to 63 bytes, which is why fftGetSize reports 64 bytes more than
            // the spec's own workBytes.
            buf = alignUp64(work);
            return fftOk;
        }
        buf = static_cast<byte*>(FFT_FN(fftAllocWork)(spec->workBytes));
        // Set only for a successful allocation of our own, so the destructor never frees the
        // caller's buffer.
        owned = buf != nullptr;
        return buf ? fftOk : fftErrNoMemory;
    }
    ~WorkBuffer()
    {
        if (owned)
            FFT_FN(fftFreeWork)(buf);
    }
};

} // namespace
} // namespace FFT_NS

extern "C" {

void FFT_FN(fftRealFwdSplit)(double* data, int M, const double* twiddles)
{
    splitPass<true>(data, data, M, twiddles);
}

void FFT_FN(fftRealInvSplit)(const double* src, double* dst, int M, const double* twiddles)
{
    splitPass<false>(src, dst, M, twiddles);
}

int FFT_FN(fftForward)(const double* src, double* dst, const fftSpec* spec, byte* work)
{
    if (const int st = checkSpec(src, dst, spec))
        return st;
    const int n = spec->order;
    // The smallest orders need neither work memory nor split tables, and fftInit builds none for
    // them.
    if (n <= kLimits.realCodelet) {
        if (spec->scaleFwd)
            FFT_FN(fftRealFwdCodeletScaledTable)[n](src, dst, spec->factor);
        else
            FFT_FN(fftRealFwdCodeletTable)[n](src, dst);
        return fftOk;
    }
    WorkBuffer wb;
    if (const int st = wb.acquire(spec, work))
        return st;
    const int64_t N = int64_t(1) << n, M = N / 2;
    if (n <= kLimits.complexCodelet) {
        // The N real inputs are taken as M complex points, even samples as real and odd ones as
        // imaginary parts. The complex order is therefore n - 1, which is also the table index.
        if (spec->scaleFwd)
            FFT_FN(fftComplexFwdCodeletScaledTable)[n - 1](src, dst, spec->factor);
        else
            FFT_FN(fftComplexFwdCodeletTable)[n - 1](src, dst);
    } else if (n <= kLimits.middle) {
        FFT_FN(fftComplexFwd)(src, dst, M, spec->twiddles, spec->bitRevTable, wb.buf);
        // Scaling before the split is equivalent to scaling after it, since the split is linear.
        // The count is N doubles, not M points.
        if (spec->scaleFwd)
            FFT_FN(fftScale)(dst, int(N), spec->factor);
    } else {
        FFT_FN(fftComplexFwdLarge)(spec, src, dst, n - 1, wb.buf);
    }
    // Bins 0 and M are both real and share the first two places. The split starts at bin 1 and
    // leaves them alone, so they are formed here; an input of all ones gives a = b = M, hence N
    // and 0.
    const double a = dst[0], b = dst[1];
    dst[0] = a + b;
    dst[1] = a - b;
    FFT_FN(fftRealFwdSplit)(dst, int(M), spec->realFwdTwiddles);
    return fftOk;
}

int FFT_FN(fftInverse)(const double* src, double* dst, const fftSpec* spec, byte* work)
{
    if (const int st = checkSpec(src, dst, spec))
        return st;
    const int n = spec->order;
    if (n <= kLimits.realCodelet) {
        if (spec->scaleInv)
            FFT_FN(fftRealInvCodeletScaledTable)[n](src, dst, spec->factor);
        else
            FFT_FN(fftRealInvCodeletTable)[n](src, dst);
        return fftOk;
    }
    WorkBuffer wb;
    if (const int st = wb.acquire(spec, work))
        return st;
    const int64_t N = int64_t(1) << n, M = N / 2;
    // Both values are read before either is written: src may be dst.
    const double a = src[0], b = src[1];
    dst[0] = a + b;
    dst[1] = a - b;
    // The split must come before the complex transform. It moves the data from src to dst, so all
    // later stages work in place on dst.
    FFT_FN(fftRealInvSplit)(src, dst, int(M), spec->realInvTwiddles);
    if (n <= kLimits.complexCodelet) {
        if (spec->scaleInv)
            FFT_FN(fftComplexInvCodeletScaledTable)[n - 1](dst, dst, spec->factor);
        else
            FFT_FN(fftComplexInvCodeletTable)[n - 1](dst, dst);
    } else if (n <= kLimits.middle) {
        FFT_FN(fftComplexInv)(dst, dst, M, spec->twiddles, spec->bitRevTable, wb.buf);
        if (spec->scaleInv)
            FFT_FN(fftScale)(dst, int(N), spec->factor);
    } else {
        FFT_FN(fftComplexInvLarge)(spec, dst, dst, n - 1, wb.buf);
    }
    return fftOk;
}

} // extern "C"
