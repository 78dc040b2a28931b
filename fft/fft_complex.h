// Radix-4 and radix-8 stages of the complex transforms, shared by the
// middle-order transform and the in-cache block transform of one level.
//
// Stage of radix R combining sub-transforms of s points: in every group of
// R*s points, run j (points j*s .. j*s+s-1) holds the sub-transform of the
// residue class rev(j); after the stage the group holds its R*s-point
// transform in natural order. Twiddles come from records of VW cosines then
// VW negated sines per power p = 1..R-1, one record per VW values of k.
#pragma once

#include "fft_level.h"

namespace FFT_NS {

// Eighth-turn constant of the stages; the same in both directions.
constexpr double kC8 = 0.7071067811865475;

template <bool INV>
static inline void twMul(vd& re, vd& im, const double* t)
{
    const vd g = vload(t), h = vload(t + VW);
    const vd r = re, i = im;
    if (!INV) {
        re = vsub(vmul(r, g), vmul(i, h));
        im = vadd(vmul(i, g), vmul(r, h));
    } else {
        re = vadd(vmul(r, g), vmul(i, h));
        im = vsub(vmul(i, g), vmul(r, h));
    }
}

// Radix-4 butterfly in the split layout on runs holding classes 0, 2, 1, 3;
// the outputs come back in natural order.
template <bool INV>
static inline void bfly4(vd* r, vd* i)
{
    const vd ar = vadd(r[0], r[1]), ai = vadd(i[0], i[1]);
    const vd br = vsub(r[0], r[1]), bi = vsub(i[0], i[1]);
    const vd cr = vadd(r[2], r[3]), ci = vadd(i[2], i[3]);
    const vd dr = vsub(r[2], r[3]), di = vsub(i[2], i[3]);
    r[0] = vadd(ar, cr);
    i[0] = vadd(ai, ci);
    r[2] = vsub(ar, cr);
    i[2] = vsub(ai, ci);
    if (!INV) { // rho(d) = (di, -dr)
        r[1] = vadd(br, di);
        i[1] = vsub(bi, dr);
        r[3] = vsub(br, di);
        i[3] = vadd(bi, dr);
    } else { // rho(d) = (-di, dr)
        r[1] = vsub(br, di);
        i[1] = vadd(bi, dr);
        r[3] = vadd(br, di);
        i[3] = vsub(bi, dr);
    }
}

// Joins E = outputs 0-3 and O = outputs 4-7 of two radix-4 butterflies into
// the radix-8 result; the eighth turns multiply first.
template <bool INV>
static inline void join8(vd* r, vd* i, double c8 = kC8)
{
    const vd c = vset1(c8), nc = vset1(-c8);
    {
        const vd er = r[0], ei = i[0], orr = r[4], oi = i[4];
        r[0] = vadd(er, orr);
        i[0] = vadd(ei, oi);
        r[4] = vsub(er, orr);
        i[4] = vsub(ei, oi);
    }
    {
        const vd ur = vmul(c, r[5]), ui = vmul(c, i[5]);
        vd wr, wi;
        if (!INV) { // u + (-i)u
            wr = vadd(ur, ui);
            wi = vsub(ui, ur);
        } else { // u + (+i)u
            wr = vsub(ur, ui);
            wi = vadd(ui, ur);
        }
        const vd er = r[1], ei = i[1];
        r[1] = vadd(er, wr);
        i[1] = vadd(ei, wi);
        r[5] = vsub(er, wr);
        i[5] = vsub(ei, wi);
    }
    {
        const vd er = r[2], ei = i[2], orr = r[6], oi = i[6];
        if (!INV) { // E +- (oi, -or)
            r[2] = vadd(er, oi);
            i[2] = vsub(ei, orr);
            r[6] = vsub(er, oi);
            i[6] = vadd(ei, orr);
        } else { // E +- (-oi, or)
            r[2] = vsub(er, oi);
            i[2] = vadd(ei, orr);
            r[6] = vadd(er, oi);
            i[6] = vsub(ei, orr);
        }
    }
    {
        const vd vr = vmul(nc, r[7]), vi = vmul(nc, i[7]);
        vd wr, wi;
        if (!INV) { // v - (-i)v
            wr = vsub(vr, vi);
            wi = vadd(vi, vr);
        } else { // v - (+i)v
            wr = vadd(vr, vi);
            wi = vsub(vi, vr);
        }
        const vd er = r[3], ei = i[3];
        r[3] = vadd(er, wr);
        i[3] = vadd(ei, wi);
        r[7] = vsub(er, wr);
        i[7] = vsub(ei, wi);
    }
}

// Interleaves one split unit (VW points) into dst, any alignment.
static inline void storeInterleaved(double* dst, vd re, vd im)
{
#if FFT_LEVEL == 4
    const __m256d lo = _mm256_unpacklo_pd(re, im), hi = _mm256_unpackhi_pd(re, im);
    _mm256_storeu_pd(dst, _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(dst + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
#else
    _mm_storeu_pd(dst, _mm_unpacklo_pd(re, im));
    _mm_storeu_pd(dst + 2, _mm_unpackhi_pd(re, im));
#endif
}

// Where a stage puts its results: back in place, or to another array in
// the interleaved or the split layout (any alignment).
enum class Out { InPlace, Interleaved, Split };

// One stage over the points [0, n) of w, in groups of R*s points.
template <bool INV, int R>
static void runStage(double* w, int64_t n, int64_t s, const double* tw, double* out, Out mode,
                     double c8 = kC8)
{
    constexpr int cls4[4] = {0, 2, 1, 3};
    constexpr int cls8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int64_t d = R * s;
    for (int64_t g = 0; g < n; g += d) {
        double* base = w + 2 * g;
        const double* t = tw;
        for (int64_t k = 0; k < s; k += VW, t += 2 * VW * (R - 1)) {
            vd r[R], i[R];
            for (int j = 0; j < R; ++j) {
                const double* p = base + 2 * (k + j * s);
                r[j] = vload(p);
                i[j] = vload(p + VW);
            }
            for (int j = 1; j < R; ++j) {
                const int p = R == 4 ? cls4[j] : cls8[j];
                twMul<INV>(r[j], i[j], t + 2 * VW * (p - 1));
            }
            if (R == 4) {
                bfly4<INV>(r, i);
            } else {
                bfly4<INV>(r, i);
                bfly4<INV>(r + 4, i + 4);
                join8<INV>(r, i, c8);
            }
            if (mode == Out::Interleaved) {
                double* o = out + 2 * (g + k);
                for (int q = 0; q < R; ++q)
                    storeInterleaved(o + 2 * q * s, r[q], i[q]);
            } else {
                double* o = mode == Out::Split ? out + 2 * (g + k) : base + 2 * k;
                for (int q = 0; q < R; ++q) {
                    double* p = o + 2 * q * s;
                    if (mode == Out::Split) {
                        vstoreu(p, r[q]);
                        vstoreu(p + VW, i[q]);
                    } else {
                        vstore(p, r[q]);
                        vstore(p + VW, i[q]);
                    }
                }
            }
        }
    }
}

// Stores two neighbouring results (q even) into the split layout.
static inline void storePair(double* w, int64_t q, c2 a, c2 b)
{
    double* u = w + 2 * (q - q % VW) + q % VW;
    _mm_store_pd(u, _mm_unpacklo_pd(a, b));
    _mm_store_pd(u + VW, _mm_unpackhi_pd(a, b));
}

// Radix-4 butterfly on single complex values (classes 0, 2, 1, 3).
template <bool INV>
static inline void cbfly4(c2& z0, c2& z1, c2& z2, c2& z3)
{
    const c2 a = cadd(z0, z1), b = csub(z0, z1), c = cadd(z2, z3), d = crot<INV>(csub(z2, z3));
    z0 = cadd(a, c);
    z2 = csub(a, c);
    z1 = cadd(b, d);
    z3 = csub(b, d);
}

// First stage of radix 4 or 8 on groups of consecutive points (the block
// transform's input is already in bit-reversed order). Input interleaved,
// output split; the group bases come from the bit-reversal table when one
// is given.
template <bool INV, int R0>
static void firstStage(const double* src, double* w, int64_t n, const int32_t* br)
{
    const c2 c = _mm_set1_pd(kC8), nc = _mm_set1_pd(-kC8);
    // Offsets in doubles of runs 0..R0-1: gathered runs are the residue
    // classes rev(j) spaced n/R0 points apart; block runs are consecutive.
    int64_t off[R0];
    for (int j = 0; j < R0; ++j) {
        const int rj = R0 == 4 ? (j == 1 ? 2 : j == 2 ? 1 : j) : ((j & 1) << 2 | (j & 2) | (j >> 2));
        off[j] = br ? 2 * rj * (n / R0) : 2 * j;
    }
    for (int64_t g = 0; g < n / R0; ++g) {
        const int64_t b = br ? int64_t(br[(R0 / 4) * g]) / 2 : R0 * g;
        const double* x = src + 2 * b;
        if (R0 == 4) {
            c2 z0 = cload(x + off[0]), z1 = cload(x + off[1]), z2 = cload(x + off[2]), z3 = cload(x + off[3]);
            cbfly4<INV>(z0, z1, z2, z3);
            storePair(w, 4 * g, z0, z1);
            storePair(w, 4 * g + 2, z2, z3);
        } else {
            c2 e0 = cload(x + off[0]), e1 = cload(x + off[1]), e2 = cload(x + off[2]), e3 = cload(x + off[3]);
            c2 o0 = cload(x + off[4]), o1 = cload(x + off[5]), o2 = cload(x + off[6]), o3 = cload(x + off[7]);
            cbfly4<INV>(e0, e1, e2, e3);
            cbfly4<INV>(o0, o1, o2, o3);
            // The first stage adds before it multiplies by c.
            const c2 w1 = cmulr(cadd(o1, crot<INV>(o1)), c);
            const c2 w2 = crot<INV>(o2);
            const c2 w3 = cmulr(csub(o3, crot<INV>(o3)), nc);
            storePair(w, 8 * g, cadd(e0, o0), cadd(e1, w1));
            storePair(w, 8 * g + 2, cadd(e2, w2), cadd(e3, w3));
            storePair(w, 8 * g + 4, csub(e0, o0), csub(e1, w1));
            storePair(w, 8 * g + 6, csub(e2, w2), csub(e3, w3));
        }
    }
}

#if FFT_LEVEL == 4
// Two complex values per 256-bit vector: the same point of two groups.
typedef __m256d c4;
// The point at a (low half) and at b (high half); gathered pairs are
// neighbours, so they load as one vector.
template <bool GATHERED>
static inline c4 c4load(const double* a, const double* b)
{
    if (GATHERED)
        return _mm256_loadu_pd(a);
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}
template <bool INV>
static inline c4 c4rot(c4 a)
{
    const c4 mask = INV ? _mm256_set_pd(0.0, -0.0, 0.0, -0.0) : _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), mask);
}
template <bool INV>
static inline void c4bfly4(c4& z0, c4& z1, c4& z2, c4& z3)
{
    const c4 a = _mm256_add_pd(z0, z1), b = _mm256_sub_pd(z0, z1), c = _mm256_add_pd(z2, z3);
    const c4 d = c4rot<INV>(_mm256_sub_pd(z2, z3));
    z0 = _mm256_add_pd(a, c);
    z2 = _mm256_sub_pd(a, c);
    z1 = _mm256_add_pd(b, d);
    z3 = _mm256_sub_pd(b, d);
}
// Four results of two groups into one split unit of each group.
static inline void c4storeUnits(double* ua, double* ub, c4 y0, c4 y1, c4 y2, c4 y3)
{
    const c4 lo01 = _mm256_unpacklo_pd(y0, y1), lo23 = _mm256_unpacklo_pd(y2, y3);
    const c4 hi01 = _mm256_unpackhi_pd(y0, y1), hi23 = _mm256_unpackhi_pd(y2, y3);
    _mm256_store_pd(ua, _mm256_permute2f128_pd(lo01, lo23, 0x20));
    _mm256_store_pd(ua + 4, _mm256_permute2f128_pd(hi01, hi23, 0x20));
    _mm256_store_pd(ub, _mm256_permute2f128_pd(lo01, lo23, 0x31));
    _mm256_store_pd(ub + 4, _mm256_permute2f128_pd(hi01, hi23, 0x31));
}

// The first stage two groups at a time, with the arithmetic of firstStage
// on each value. Gathered groups g and g + n/(2*R0) start at neighbouring
// points; block groups are taken in neighbouring pairs. GATHERED says
// whether br is given, so that no load of the loop branches on it.
template <bool INV, int R0, bool GATHERED>
static void firstStagePairs(const double* src, double* w, int64_t n, const int32_t* br)
{
    const c4 c = _mm256_set1_pd(kC8), nc = _mm256_set1_pd(-kC8);
    int64_t off[R0];
    for (int j = 0; j < R0; ++j) {
        const int rj = R0 == 4 ? (j == 1 ? 2 : j == 2 ? 1 : j) : ((j & 1) << 2 | (j & 2) | (j >> 2));
        off[j] = GATHERED ? 2 * rj * (n / R0) : 2 * j;
    }
    const int64_t pairs = n / (2 * R0);
    for (int64_t h = 0; h < pairs; ++h) {
        int64_t ga, gb;
        const double *xa, *xb;
        if (GATHERED) {
            ga = h;
            gb = h + pairs;
            xa = src + 2 * (int64_t(br[(R0 / 4) * h]) / 2);
            xb = xa + 2;
        } else {
            ga = 2 * h;
            gb = 2 * h + 1;
            xa = src + 2 * R0 * ga;
            xb = xa + 2 * R0;
        }
        if (R0 == 4) {
            c4 z0 = c4load<GATHERED>(xa + off[0], xb + off[0]), z1 = c4load<GATHERED>(xa + off[1], xb + off[1]);
            c4 z2 = c4load<GATHERED>(xa + off[2], xb + off[2]), z3 = c4load<GATHERED>(xa + off[3], xb + off[3]);
            c4bfly4<INV>(z0, z1, z2, z3);
            c4storeUnits(w + 8 * ga, w + 8 * gb, z0, z1, z2, z3);
        } else {
            c4 e0 = c4load<GATHERED>(xa + off[0], xb + off[0]), e1 = c4load<GATHERED>(xa + off[1], xb + off[1]);
            c4 e2 = c4load<GATHERED>(xa + off[2], xb + off[2]), e3 = c4load<GATHERED>(xa + off[3], xb + off[3]);
            c4 o0 = c4load<GATHERED>(xa + off[4], xb + off[4]), o1 = c4load<GATHERED>(xa + off[5], xb + off[5]);
            c4 o2 = c4load<GATHERED>(xa + off[6], xb + off[6]), o3 = c4load<GATHERED>(xa + off[7], xb + off[7]);
            c4bfly4<INV>(e0, e1, e2, e3);
            c4bfly4<INV>(o0, o1, o2, o3);
            const c4 w1 = _mm256_mul_pd(_mm256_add_pd(o1, c4rot<INV>(o1)), c);
            const c4 w2 = c4rot<INV>(o2);
            const c4 w3 = _mm256_mul_pd(_mm256_sub_pd(o3, c4rot<INV>(o3)), nc);
            c4storeUnits(w + 16 * ga, w + 16 * gb, _mm256_add_pd(e0, o0), _mm256_add_pd(e1, w1),
                         _mm256_add_pd(e2, w2), _mm256_add_pd(e3, w3));
            c4storeUnits(w + 16 * ga + 8, w + 16 * gb + 8, _mm256_sub_pd(e0, o0), _mm256_sub_pd(e1, w1),
                         _mm256_sub_pd(e2, w2), _mm256_sub_pd(e3, w3));
        }
    }
}
#endif

template <bool INV>
static inline void runFirstStage(int radix, const double* src, double* w, int64_t n, const int32_t* br)
{
#if FFT_LEVEL == 4
    if (br) {
        if (radix == 4)
            firstStagePairs<INV, 4, true>(src, w, n, br);
        else
            firstStagePairs<INV, 8, true>(src, w, n, br);
    } else if (radix == 4) {
        firstStagePairs<INV, 4, false>(src, w, n, br);
    } else {
        firstStagePairs<INV, 8, false>(src, w, n, br);
    }
#else
    if (radix == 4)
        firstStage<INV, 4>(src, w, n, br);
    else
        firstStage<INV, 8>(src, w, n, br);
#endif
}

struct StageInfo {
    int radix;
    int64_t s;          // sub-transform size before the stage
    const double* tw;   // first record of the stage
};

static inline int planStages(int m, const double* twiddles, StageInfo* st)
{
    int radices[32];
    const int count = FFT_FN(fftStagePlan)(m, radices);
    int64_t s = radices[0];
    const double* t = twiddles;
    st[0] = {radices[0], 1, nullptr};
    for (int i = 1; i < count; ++i) {
        st[i] = {radices[i], s, t};
        t += 2 * (radices[i] - 1) * s;
        s *= radices[i];
    }
    return count;
}

template <bool INV>
static inline void runStageAny(const StageInfo& st, double* w, int64_t n, double* out, Out mode)
{
    if (st.radix == 4)
        runStage<INV, 4>(w, n, st.s, st.tw, out, mode);
    else
        runStage<INV, 8>(w, n, st.s, st.tw, out, mode);
}

// Stages after the first over n points of w; the last one puts its results
// by `mode`. Level 4 runs the stages up to 1024 points chunk by chunk to
// stay within 16 KiB.
template <bool INV>
static void laterStages(const StageInfo* st, int count, double* w, int64_t n, double* out, Out mode)
{
    int i = 1;
    if (kLevel == 4 && n > 1024) {
        int upTo = 1;
        while (upTo < count && st[upTo].s * st[upTo].radix <= 1024)
            ++upTo;
        for (int64_t c0 = 0; c0 < n; c0 += 1024)
            for (int k = 1; k < upTo; ++k)
                runStageAny<INV>(st[k], w + 2 * c0, 1024, nullptr, Out::InPlace);
        i = upTo;
    }
    for (; i < count; ++i) {
        const bool last = i == count - 1;
        runStageAny<INV>(st[i], w, n, last ? out : nullptr, last ? mode : Out::InPlace);
    }
}

static inline int orderOf(int64_t n)
{
    int m = 0;
    while ((int64_t(1) << m) < n)
        ++m;
    return m;
}

template <bool INV>
static void complexTransform(const double* src, double* dst, int64_t n, const double* twiddles,
                             const int32_t* bitRevTable, double* work)
{
    StageInfo st[32];
    const int count = planStages(orderOf(n), twiddles, st);
    double* w = (src != dst && addrOf(dst) % kAlign == 0) ? dst : work;
    runFirstStage<INV>(st[0].radix, src, w, n, bitRevTable);
    laterStages<INV>(st, count, w, n, dst, Out::Interleaved);
}

// In-cache block transform: input in bit-reversed order, result in natural
// order in the split layout, in place. Misaligned data goes through work.
template <bool INV>
static void blockTransform(double* data, int64_t n, const double* twiddles, double* work)
{
    StageInfo st[32];
    const int count = planStages(orderOf(n), twiddles, st);
    const bool aligned = addrOf(data) % kAlign == 0;
    double* w = aligned ? data : work;
    runFirstStage<INV>(st[0].radix, data, w, n, nullptr);
    laterStages<INV>(st, count, w, n, aligned ? nullptr : data, aligned ? Out::InPlace : Out::Split);
}

} // namespace FFT_NS
