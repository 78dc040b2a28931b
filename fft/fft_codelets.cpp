// Real and complex codelets: fixed-size transforms with literal constants,
// no tables and no state. Every member reads all of its input before it
// writes, so src == dst is safe.
#include "fft_level.h"

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// Codelets are straight-line code: every loop has a constant trip count.
#define FFT_UNROLL _Pragma("GCC unroll 64")

// cos(2*pi*t/64) for t = 0..16, literal values.
constexpr double kCos64[17] = {
    1.0,
    0.9951847266721969,
    0.9807852804032304,
    0.9569403357322088,
    0.9238795325112867,
    0.881921264348355,
    0.8314696123025452,
    0.773010453362737,
    0.7071067811865476,
    0.6343932841636455,
    0.5555702330196022,
    0.47139673682599764,
    0.3826834323650898,
    0.29028467725446233,
    0.19509032201612825,
    0.0980171403295606,
    0.0,
};
// Same double as kCos64[8]. It differs in its last digit from kC8 in fft_complex.h, so replacing
// one with the other changes result bits.
constexpr double kSqrtHalf = 0.7071067811865476;

// Folds a full turn of 64 steps onto the quarter-wave table: the second and third quadrants take
// the negated entry, the fourth mirrors the first. For t = 20 it returns -kCos64[12], and for t =
// 56 it returns kCos64[8].
constexpr double cos64(int t)
{
    // The mask also wraps negative t, since -4 & 63 is 60, which reads kCos64[4].
    t &= 63;
    return t <= 16 ? kCos64[t] : t <= 32 ? -kCos64[32 - t] : t <= 48 ? -kCos64[t - 32] : kCos64[64 - t];
}
// Adding 48 steps is the same as going back a quarter turn, and sin(x) = cos(x - pi/2). For t = 4
// this is cos64(52) = kCos64[12].
constexpr double sin64(int t) { return cos64(t + 48); }

struct Cx {
    double re, im;
};

// ---------------------------------------------------------------------------
// Small scalar complex transforms for the real codelets (radix 2, decimation
// in frequency, natural order in and out). SIGN -1 forward, +1 inverse.

template <int SIGN>
inline Cx rotate(Cx z, int j, int L)
{
    // z * e^(SIGN*2*pi*i*j/L)
    if (j == 0)
        return z;
    // Rescales the angle to 64ths of a turn, so L must divide 64. For j = 3 and L = 16, t is 12.
    const int t = j * (64 / L);
    // A quarter turn is a swap and one sign change, so it adds no rounding.
    if (t == 16)
        return SIGN < 0 ? Cx{z.im, -z.re} : Cx{-z.im, z.re};
    // An eighth turn needs two multiplications instead of four, because both parts of the factor
    // have the same magnitude. The sum is formed before the multiplication, and this order fixes
    // the rounding.
    if (t == 8) { // (1 +- i)/sqrt2
        return SIGN < 0 ? Cx{(z.re + z.im) * kSqrtHalf, (z.im - z.re) * kSqrtHalf}
                        : Cx{(z.re - z.im) * kSqrtHalf, (z.im + z.re) * kSqrtHalf};
    }
    if (t == 24) { // (-1 +- i)/sqrt2
        return SIGN < 0 ? Cx{(z.im - z.re) * kSqrtHalf, (0.0 - (z.re + z.im)) * kSqrtHalf}
                        : Cx{(0.0 - (z.re + z.im)) * kSqrtHalf, (z.re - z.im) * kSqrtHalf};
    }
    // The direction enters through the sign of the sine alone; the cosine is shared by forward and
    // inverse.
    const double c = cos64(t), s = SIGN < 0 ? -sin64(t) : sin64(t);
    return Cx{z.re * c - z.im * s, z.re * s + z.im * c};
}

// Recursive halving that works in place on z and ends at L = 1, where a one-point transform is the
// identity. No scaling is applied in either direction.
template <int L, int SIGN>
inline void smallDft(Cx* z)
{
    if constexpr (L > 1) {
        Cx a[L / 2], b[L / 2];
        FFT_UNROLL
        for (int j = 0; j < L / 2; ++j) {
            // The sums carry the even bins and the rotated differences the odd ones. Both halves
            // are complete in a and b before z is overwritten.
            a[j] = Cx{z[j].re + z[j + L / 2].re, z[j].im + z[j + L / 2].im};
            b[j] = rotate<SIGN>(Cx{z[j].re - z[j + L / 2].re, z[j].im - z[j + L / 2].im}, j, L);
        }
        smallDft<L / 2, SIGN>(a);
        smallDft<L / 2, SIGN>(b);
        FFT_UNROLL
        for (int m = 0; m < L / 2; ++m) {
            // Each half comes back in natural order, so interleaving restores it for the whole:
            // for L = 4 the result is a[0], b[0], a[1], b[1].
            z[2 * m] = a[m];
            z[2 * m + 1] = b[m];
        }
    }
}

// ---------------------------------------------------------------------------
// Real codelets. Forward order K: one split-radix step over order K-1.

template <int K>
inline void realFwdCore(const double* s0, double* E); // packed result of K doubles

// Writes the packed spectrum of N real values: out[0] is bin 0, out[1] is bin N/2, and out[2k],
// out[2k+1] are the real and imaginary parts of bin k. Sums of the two input halves yield the even
// bins by recursion; differences yield the odd bins through a complex transform of N/4 points. A
// null factor means no scaling.
template <int K>
inline void realFwdStep(const double* x, double* out, const double* factor)
{
    constexpr int N = 1 << K;
    if constexpr (K == 0) {
        out[0] = factor ? x[0] * *factor : x[0];
    } else if constexpr (K == 1) {
        // Both inputs are copied first, because out may be x and out[0] would otherwise destroy a
        // value that out[1] needs.
        const double a = x[0], b = x[1];
        out[0] = factor ? (a + b) * *factor : a + b;
        out[1] = factor ? (a - b) * *factor : a - b;
    } else {
        double s[N / 2], d[N / 2];
        FFT_UNROLL
        for (int n = 0; n < N / 2; ++n) {
            s[n] = x[n] + x[n + N / 2];
            d[n] = x[n] - x[n + N / 2];
        }
        // Scaling s and d once here reaches every output, as all later steps are linear. The
        // recursive call therefore gets a null factor; passing it on would scale the even bins
        // twice.
        if (factor) {
            FFT_UNROLL
            for (int n = 0; n < N / 2; ++n) {
                s[n] *= *factor;
                d[n] *= *factor;
            }
        }
        double E[N / 2];
        realFwdStep<K - 1>(s, E, nullptr);
        // Packs N/2 real differences into N/4 complex points. For bins 4j+1, moving on by N/4
        // samples multiplies by -i, so d[m + N/4] becomes the negated imaginary part. After the
        // rotation by m/N of a turn, z[j] of the transform is bin 4j+1.
        Cx z[N / 4];
        FFT_UNROLL
        for (int m = 0; m < N / 4; ++m)
            z[m] = rotate<-1>(Cx{d[m], 0.0 - d[m + N / 4]}, m, N);
        smallDft<N / 4, -1>(z);
        // Bins 0 and N/2 are real and share the first two slots. They are also the first two slots
        // of the half-size result, since its bin N/4 is bin N/2 here.
        out[0] = E[0];
        out[1] = E[1];
        FFT_UNROLL
        for (int j = 1; j < N / 4; ++j) {
            // Bin j of the half-size transform is bin 2j here, so the pair at 2j moves to 4j.
            out[4 * j] = E[2 * j];
            out[4 * j + 1] = E[2 * j + 1];
        }
        FFT_UNROLL
        for (int q = 1; q < N / 2; q += 2) {
            // Only bins 4j+1 were computed. A bin with q % 4 == 3 is the conjugate of bin N-q,
            // which is of the form 4j+1. For N = 8, q = 1 reads z[0], while q = 3 stands for bin 5
            // and reads z[1] with its imaginary part negated.
            if (q % 4 == 1) {
                const Cx v = z[(q - 1) / 4];
                out[2 * q] = v.re;
                out[2 * q + 1] = v.im;
            } else {
                const Cx v = z[(N - 1 - q) / 4];
                out[2 * q] = v.re;
                out[2 * q + 1] = 0.0 - v.im;
            }
        }
    }
}

// Inverse order K from its first-stage values st (N values): st[0], st[1] =
// X0 +- X(N/2); for k = 1..N/4-1 four values at 4k-2: Re sum, Re difference,
// Im sum, Im difference of bins k and N/2-k; the last two: twice the middle
// bin. The even bins recurse on the same layout one order down.
template <int K>
inline void realInvFromStage(const double* st, double* y)
{
    constexpr int N = 1 << K;
    // For two points the first-stage values already are the sum and the difference of the two
    // bins, so the result is complete.
    if constexpr (K == 1) {
        y[0] = st[0];
        y[1] = st[1];
    } else {
        // Gathers the first-stage values of the even bins. Bins j and N/4-j of the half-size
        // spectrum are bins 2j and N/2-2j here, so the group at 4j-2 comes from 8j-2.
        double sub[N / 2];
        sub[0] = st[0];
        sub[1] = st[1];
        FFT_UNROLL
        for (int j = 1; j < N / 8; ++j)
            FFT_UNROLL
            for (int l = 0; l < 4; ++l)
                sub[4 * j - 2 + l] = st[8 * j - 2 + l];
        // The middle bin N/4 is even only from N = 8 on. For N = 4, sub has two entries and these
        // writes would overwrite the values just stored in them.
        if (N / 2 >= 4) {
            sub[N / 2 - 2] = st[N - 2];
            sub[N / 2 - 1] = st[N - 1];
        }
        double a[N / 2];
        realInvFromStage<K - 1>(sub, a);
        double b[N / 2];
        if constexpr (K == 2) {
            // For N = 4 the odd half is bin 1 and its conjugate. They add up to twice the real
            // part at n = 0 and minus twice the imaginary part at n = 1, and st already holds the
            // doubled values.
            b[0] = st[2];
            b[1] = 0.0 - st[3];
        } else {
            constexpr int L = N / 4;
            Cx A[L / 2], B[L / 2];
            // The first radix-2 stage of the odd half pairs bin k = 4j+1 with
            // bin N/2-k; their first-stage values sit under the smaller one.
            FFT_UNROLL
            for (int j = 0; j < L / 2; ++j) {
                // The butterfly partner of bin k is bin k + N/2, which is the conjugate of bin
                // N/2-k. Hence the sum takes the real sum and the imaginary difference, and the
                // difference takes the other two. k is odd and N/4 is even here, so k never hits
                // the middle bin.
                const int k = 4 * j + 1;
                if (k < N / 4) {
                    const double* v = st + 4 * k - 2; // Re sum, Re diff, Im sum, Im diff
                    A[j] = Cx{v[0], v[3]};
                    B[j] = rotate<1>(Cx{v[1], v[2]}, j, L);
                } else {
                    // Here N/2-k is the smaller bin, so the stored differences run the other way
                    // and change sign, while the sums stay. For N = 16 and j = 1, k is 5, its
                    // partner is 3, and the values start at st[10].
                    const double* v = st + 4 * (N / 2 - k) - 2;
                    A[j] = Cx{v[0], 0.0 - v[3]};
                    B[j] = rotate<1>(Cx{0.0 - v[1], v[2]}, j, L);
                }
            }
            // The radix-2 stage above was done by hand, so two transforms of half the length
            // remain: A gives the even-numbered points and B the odd ones.
            smallDft<L / 2, 1>(A);
            smallDft<L / 2, 1>(B);
            FFT_UNROLL
            for (int m = 0; m < L; ++m) {
                const Cx z = (m % 2 == 0) ? A[m / 2] : B[m / 2];
                // Undoes the forward packing. Adding the conjugate bins doubles the real part, and
                // a shift by N/4 samples multiplies bins 4j+1 by i, which turns the real part into
                // minus the imaginary part.
                const Cx u = rotate<1>(z, m, N);
                b[m] = u.re + u.re;
                b[m + L] = 0.0 - (u.im + u.im);
            }
        }
        FFT_UNROLL
        for (int n = 0; n < N / 2; ++n) {
            // Over half the length the even bins repeat and the odd bins change sign, so one pair
            // a[n], b[n] gives two outputs.
            y[n] = a[n] + b[n];
            y[n + N / 2] = a[n] - b[n];
        }
    }
}

// Takes the packed layout written by realFwdStep and forms the first-stage values for
// realInvFromStage. K must be at least 2: with N = 2 the middle-bin lines would overwrite st[0]
// and st[1] and read past P. The result is not normalized, so forward followed by inverse gives N
// times the input unless a factor such as 1/N is passed.
template <int K>
inline void realInvStep(const double* P, double* y, const double* factor)
{
    constexpr int N = 1 << K;
    double st[N];
    st[0] = P[0] + P[1];
    st[1] = P[0] - P[1];
    FFT_UNROLL
    for (int k = 1; k < N / 4; ++k) {
        // Pairs each bin with its mirror around N/4. For N = 8, k = 1 goes with k2 = 3, and P[2],
        // P[3], P[6], P[7] fill st[2] to st[5].
        const int k2 = N / 2 - k;
        st[4 * k - 2] = P[2 * k] + P[2 * k2];
        st[4 * k - 1] = P[2 * k] - P[2 * k2];
        st[4 * k] = P[2 * k + 1] + P[2 * k2 + 1];
        st[4 * k + 1] = P[2 * k + 1] - P[2 * k2 + 1];
    }
    // Bin N/4 is its own mirror, so it is doubled instead of paired. For N = 8 these are twice
    // P[4] and twice P[5].
    st[N - 2] = P[N / 2] + P[N / 2];
    st[N - 1] = P[N / 2 + 1] + P[N / 2 + 1];
    // Each first-stage value is scaled once; realInvFromStage takes no factor and stays linear.
    if (factor)
        FFT_UNROLL
        for (int n = 0; n < N; ++n)
            st[n] *= *factor;
    realInvFromStage<K>(st, y);
}

template <int K>
void realFwd(const double* src, double* dst)
{
    realFwdStep<K>(src, dst, nullptr);
}
template <int K>
void realFwdScaled(const double* src, double* dst, double f)
{
    realFwdStep<K>(src, dst, &f);
}
template <int K>
void realInv(const double* src, double* dst)
{
    realInvStep<K>(src, dst, nullptr);
}
template <int K>
void realInvScaled(const double* src, double* dst, double f)
{
    realInvStep<K>(src, dst, &f);
}

// ---------------------------------------------------------------------------
// Complex codelets on one complex value per 128-bit vector; level 4 also
// runs its 32- and 64-point members on two values per 256-bit vector, with
// the same arithmetic on every value.

inline c2 cscale(c2 z, double k) { return cmulr(z, _mm_set1_pd(k)); }

#if FFT_LEVEL == 4
// Overloads beside the 128-bit helpers of the level namespace.
using FFT_NS::cadd;
using FFT_NS::csub;
using FFT_NS::crot;
// Two interleaved complex values: re, im of the first in the low half, re, im of the second in the
// high half.
typedef __m256d c4;
inline c4 cadd(c4 a, c4 b) { return _mm256_add_pd(a, b); }
inline c4 csub(c4 a, c4 b) { return _mm256_sub_pd(a, b); }
inline c4 cscale(c4 z, double k) { return _mm256_mul_pd(z, _mm256_set1_pd(k)); }
// Multiplies both values by -i, or by +i for the inverse: the permute swaps re and im, and the xor
// flips the sign of one of them. _mm256_set_pd lists the highest element first, so the last
// argument belongs to the first real part.
template <bool INV>
inline c4 crot(c4 a)
{
    const c4 mask = INV ? _mm256_set_pd(0.0, -0.0, 0.0, -0.0) : _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    return _mm256_xor_pd(_mm256_permute_pd(a, 0x5), mask);
}
#endif

// The arguments are points 0 to 3 in order, unlike cbfly4 in fft_complex.h, which expects 0, 2, 1,
// 3. T may be c2 or c4, and the overloads of cadd, csub and crot select the width.
template <bool INV, typename T>
inline void dft4(T& z0, T& z1, T& z2, T& z3)
{
    // natural order in and out
    const T a = cadd(z0, z2), b = csub(z0, z2), c = cadd(z1, z3), d = crot<INV>(csub(z1, z3));
    z0 = cadd(a, c);
    z2 = csub(a, c);
    z1 = cadd(b, d);
    z3 = csub(b, d);
}

// Split-radix 8-point transform, natural order in and out.
template <bool INV, typename T>
inline void dft8(T* z)
{
    T a[4], d[4];
    FFT_UNROLL
    for (int j = 0; j < 4; ++j) {
        a[j] = cadd(z[j], z[j + 4]);
        d[j] = csub(z[j], z[j + 4]);
    }
    dft4<INV>(a[0], a[1], a[2], a[3]);
    // The odd bins follow from w^2 being a quarter turn and w and w^3 differing only in the sign
    // of their real part. Bins 1 and 5 are g +- (s + t), and bins 3 and 7 are h -+ (s - t), so two
    // scalings by kSqrtHalf replace all general products.
    const T g = cadd(d[0], crot<INV>(d[2])), h = csub(d[0], crot<INV>(d[2]));
    const T p = cscale(d[1], kSqrtHalf), q = cscale(d[3], kSqrtHalf);
    const T s = csub(p, q), t = crot<INV>(cadd(p, q));
    z[0] = a[0];
    z[2] = a[1];
    z[4] = a[2];
    z[6] = a[3];
    z[1] = cadd(cadd(g, s), t);
    z[5] = csub(csub(g, s), t);
    z[3] = cadd(csub(h, s), t);
    z[7] = csub(cadd(h, s), t);
}

// Twiddle pair (a, a) and (-b, b) of w^t, w = e^(-+2*pi*i/M).
template <bool INV>
inline void twPair(int t, int M, c2* aa, c2* nbb)
{
    // M must divide 64, as the angle is looked up in 64ths of a turn.
    const int u = t * (64 / M);
    const double a = cos64(u), b = INV ? sin64(u) : -sin64(u);
    *aa = _mm_set1_pd(a);
    *nbb = _mm_set_pd(b, -b);
}

// Multiplies z by w^t. A zero or quarter turn skips the general product, so these factors bring in
// no rounding.
template <bool INV>
inline c2 twiddle(c2 z, int t, int M)
{
    if (t == 0)
        return z;
    if (t * 4 == M)
        return crot<INV>(z);
    c2 aa, nbb;
    twPair<INV>(t, M, &aa, &nbb);
    return cmulc(z, aa, nbb);
}

// Transforms the 2^K points of z in place, with natural order in and out and no scaling.
template <int K, bool INV>
inline void cdftCore(c2* z)
{
    if constexpr (K == 1) {
        const c2 a = z[0], b = z[1];
        z[0] = cadd(a, b);
        z[1] = csub(a, b);
    } else if constexpr (K == 2) {
        dft4<INV>(z[0], z[1], z[2], z[3]);
    } else if constexpr (K == 3) {
        dft8<INV>(z);
    } else if constexpr (K == 4) {
        c2 a[8], d[8];
        FFT_UNROLL
        for (int j = 0; j < 8; ++j) {
            a[j] = cadd(z[j], z[j + 8]);
            d[j] = csub(z[j], z[j + 8]);
        }
        dft8<INV>(a);
        c2 g[4], h[4];
        FFT_UNROLL
        for (int j = 0; j < 4; ++j) {
            // Splits the odd bins once more: g leads to bins 4m+1 with twiddle w^j, and h to bins
            // 4m+3 with w^(3j). This is why the results below are stored at a stride of 4.
            const c2 r = crot<INV>(d[j + 4]);
            g[j] = twiddle<INV>(cadd(d[j], r), j, 16);
            h[j] = twiddle<INV>(csub(d[j], r), (3 * j) % 16, 16);
        }
        dft4<INV>(g[0], g[1], g[2], g[3]);
        dft4<INV>(h[0], h[1], h[2], h[3]);
        FFT_UNROLL
        for (int m = 0; m < 8; ++m)
            z[2 * m] = a[m];
        FFT_UNROLL
        for (int m = 0; m < 4; ++m) {
            z[4 * m + 1] = g[m];
            z[4 * m + 3] = h[m];
        }
    } else if constexpr (K == 5) {
        // 4 x 8: radix-4 pass over columns, twiddles, 8-point transforms.
        c2 y[4][8];
        FFT_UNROLL
        for (int j = 0; j < 8; ++j) {
            // Column j holds the points j, j+8, j+16, j+24. Its output k is turned by j*k/32,
            // after which row k yields bins k + 4m: row 1, m = 2 is bin 9.
            c2 a0 = z[j], a1 = z[j + 8], a2 = z[j + 16], a3 = z[j + 24];
            dft4<INV>(a0, a1, a2, a3);
            y[0][j] = a0;
            y[1][j] = twiddle<INV>(a1, j, 32);
            y[2][j] = twiddle<INV>(a2, 2 * j, 32);
            y[3][j] = twiddle<INV>(a3, 3 * j, 32);
        }
        FFT_UNROLL
        for (int k = 0; k < 4; ++k) {
            dft8<INV>(y[k]);
            FFT_UNROLL
            for (int m = 0; m < 8; ++m)
                z[k + 4 * m] = y[k][m];
        }
    } else if constexpr (K == 6) {
        // Same scheme as 8 x 8: row k collects output k of every column, turned by j*k/64, and
        // yields bins k + 8m. Row 3, m = 2 is bin 19.
        c2 y[8][8];
        FFT_UNROLL
        for (int j = 0; j < 8; ++j) {
            c2 col[8];
            FFT_UNROLL
            for (int q = 0; q < 8; ++q)
                col[q] = z[j + 8 * q];
            dft8<INV>(col);
            FFT_UNROLL
            for (int k = 0; k < 8; ++k)
                y[k][j] = twiddle<INV>(col[k], j * k, 64);
        }
        FFT_UNROLL
        for (int k = 0; k < 8; ++k) {
            dft8<INV>(y[k]);
            FFT_UNROLL
            for (int m = 0; m < 8; ++m)
                z[k + 8 * m] = y[k][m];
        }
    }
}

#if FFT_LEVEL == 4
// z times w^t (lane 0) and w^u (lane 1): the general product, which leaves
// a trivial factor's lane unchanged.
template <bool INV>
inline c4 twiddlePair(c4 z, int t, int u, int M)
{
    // Both exponents are zero just for row 0 in cdftPairs, which then needs no product. If one
    // lane alone is trivial, the product still runs, with a = 1 and b = 0 in that lane.
    if (t == 0 && u == 0)
        return z;
    const int a = t * (64 / M), b = u * (64 / M);
    const double ca = cos64(a), sa = INV ? sin64(a) : -sin64(a);
    const double cb = cos64(b), sb = INV ? sin64(b) : -sin64(b);
    // Arguments go from the highest element down, so the factors of lane 1 come first.
    const c4 aa = _mm256_set_pd(cb, cb, ca, ca), nbb = _mm256_set_pd(sb, -sb, sa, -sa);
    return _mm256_add_pd(_mm256_mul_pd(z, aa), _mm256_mul_pd(_mm256_permute_pd(z, 0x5), nbb));
}

// 32 points (4 x 8) or 64 points (8 x 8): the first pass on neighbouring
// columns j, j+1, the second on neighbouring rows k, k+1 after exchanging
// the 128-bit halves.
template <int K, bool INV>
inline void cdftPairs(const double* src, double* dst, const double* factor)
{
    constexpr int R1 = K == 5 ? 4 : 8; // radix of the first pass
    c4 y[R1][4];                       // y[k][jp] = (y_k(2jp), y_k(2jp+1))
    FFT_UNROLL
    for (int jp = 0; jp < 4; ++jp) {
        const int j = 2 * jp;
        c4 col[R1];
        FFT_UNROLL
        for (int q = 0; q < R1; ++q) {
            // One load takes points j + 8q and j + 8q + 1, which belong to neighbouring columns.
            // All loads from src finish in this first pass, before the second pass stores to dst.
            col[q] = _mm256_loadu_pd(src + 2 * (j + 8 * q));
            if (factor)
                col[q] = _mm256_mul_pd(col[q], _mm256_set1_pd(*factor));
        }
        if constexpr (R1 == 4)
            dft4<INV>(col[0], col[1], col[2], col[3]);
        else
            dft8<INV>(col);
        FFT_UNROLL
        for (int k = 0; k < R1; ++k)
            y[k][jp] = twiddlePair<INV>(col[k], j * k, (j + 1) * k, 1 << K);
    }
    FFT_UNROLL
    for (int k = 0; k < R1; k += 2) {
        c4 col[8];
        FFT_UNROLL
        for (int jp = 0; jp < 4; ++jp) {
            // The first pass left two points of one row in each vector. Selector 0x20 joins the
            // low halves, point 2jp of rows k and k+1, and 0x31 the high halves, point 2jp+1, so
            // that each lane carries one row.
            col[2 * jp] = _mm256_permute2f128_pd(y[k][jp], y[k + 1][jp], 0x20);
            col[2 * jp + 1] = _mm256_permute2f128_pd(y[k][jp], y[k + 1][jp], 0x31);
        }
        // Afterwards col[m] holds bins k + R1*m and the one after it, which are neighbours in dst
        // and need one store. For K = 5, k = 2, m = 3 these are bins 14 and 15.
        dft8<INV>(col);
        FFT_UNROLL
        for (int m = 0; m < 8; ++m)
            _mm256_storeu_pd(dst + 2 * (k + R1 * m), col[m]);
    }
}
#endif

// Level 4 scales the inputs of its 8-point and larger codelets as they are
// loaded; everything else scales the results.
constexpr bool scaleInputs(int K) { return kLevel == 4 && K >= 3; }

// Loads the whole input into z before the first store, so src and dst may be the same array. There
// is no normalization.
template <int K, bool INV>
void cdft(const double* src, double* dst)
{
    constexpr int M = 1 << K;
    if constexpr (K == 0) {
        // A one-point transform is a copy, which is skipped when it is in place.
        if (src != dst) {
            dst[0] = src[0];
            dst[1] = src[1];
        }
    } else {
#if FFT_LEVEL == 4
        if constexpr (K >= 5) {
            cdftPairs<K, INV>(src, dst, nullptr);
            return;
        }
#endif
        c2 z[M];
        FFT_UNROLL
        for (int j = 0; j < M; ++j)
            z[j] = cload(src + 2 * j);
        cdftCore<K, INV>(z);
        FFT_UNROLL
        for (int j = 0; j < M; ++j)
            cstore(dst + 2 * j, z[j]);
    }
}

// Unlike cdft, order 0 must write even when src == dst, because the value still has to be scaled.
template <int K, bool INV>
void cdftScaled(const double* src, double* dst, double factor)
{
    constexpr int M = 1 << K;
#if FFT_LEVEL == 4
    if constexpr (K >= 5) {
        cdftPairs<K, INV>(src, dst, &factor);
        return;
    }
#endif
    const c2 f = _mm_set1_pd(factor);
    c2 z[M];
    // This loop and the store loop test the same scaleInputs(K), so the factor is applied exactly
    // once. Changing one test alone would scale twice or not at all.
    FFT_UNROLL
    for (int j = 0; j < M; ++j)
        z[j] = scaleInputs(K) ? cmulr(cload(src + 2 * j), f) : cload(src + 2 * j);
    if constexpr (K > 0)
        cdftCore<K, INV>(z);
    FFT_UNROLL
    for (int j = 0; j < M; ++j)
        cstore(dst + 2 * j, scaleInputs(K) ? z[j] : cmulr(z[j], f));
}

} // namespace
} // namespace FFT_NS

extern "C" {

// Named members of the tables.
#define FFT_REAL_MEMBERS(K)                                                                                     \
    static void FFT_FNK(fftRealFwdCodelet, K)(const double* s, double* d) { realFwd<K>(s, d); }         \
    static void FFT_FNK(fftRealInvCodelet, K)(const double* s, double* d) { realInv<K>(s, d); }         \
    static void FFT_FNK(fftRealFwdCodeletScaled, K)(const double* s, double* d, double f)               \
    {                                                                                                           \
        realFwdScaled<K>(s, d, f);                                                                              \
    }                                                                                                           \
    static void FFT_FNK(fftRealInvCodeletScaled, K)(const double* s, double* d, double f)               \
    {                                                                                                           \
        realInvScaled<K>(s, d, f);                                                                              \
    }

// Orders 0 and 1 serve both directions: one point is a copy, and the two-point sum and difference
// have the same form forward and inverse.
static void FFT_FN(fftRealCodelet0)(const double* s, double* d) { realFwd<0>(s, d); }
static void FFT_FN(fftRealCodelet1)(const double* s, double* d) { realFwd<1>(s, d); }
static void FFT_FN(fftRealCodeletScaled0)(const double* s, double* d, double f) { realFwdScaled<0>(s, d, f); }
static void FFT_FN(fftRealCodeletScaled1)(const double* s, double* d, double f) { realFwdScaled<1>(s, d, f); }
// The members with separate directions start at order 2, the smallest that realInvStep can handle.
FFT_REAL_MEMBERS(2)
FFT_REAL_MEMBERS(3)
FFT_REAL_MEMBERS(4)
FFT_REAL_MEMBERS(5)

const fftRealCodeletFn FFT_FN(fftRealFwdCodeletTable)[6] = {
    FFT_FN(fftRealCodelet0),  FFT_FN(fftRealCodelet1),  FFT_FNK(fftRealFwdCodelet, 2),
    FFT_FNK(fftRealFwdCodelet, 3), FFT_FNK(fftRealFwdCodelet, 4), FFT_FNK(fftRealFwdCodelet, 5),
};
// The index is the order K, so entry 5 handles 32 doubles. Entries 0 and 1 are the same functions
// as in the forward table.
const fftRealCodeletFn FFT_FN(fftRealInvCodeletTable)[6] = {
    FFT_FN(fftRealCodelet0),  FFT_FN(fftRealCodelet1),  FFT_FNK(fftRealInvCodelet, 2),
    FFT_FNK(fftRealInvCodelet, 3), FFT_FNK(fftRealInvCodelet, 4), FFT_FNK(fftRealInvCodelet, 5),
};
const fftRealCodeletScaledFn FFT_FN(fftRealFwdCodeletScaledTable)[6] = {
    FFT_FN(fftRealCodeletScaled0),  FFT_FN(fftRealCodeletScaled1),  FFT_FNK(fftRealFwdCodeletScaled, 2),
    FFT_FNK(fftRealFwdCodeletScaled, 3), FFT_FNK(fftRealFwdCodeletScaled, 4), FFT_FNK(fftRealFwdCodeletScaled, 5),
};
const fftRealCodeletScaledFn FFT_FN(fftRealInvCodeletScaledTable)[6] = {
    FFT_FN(fftRealCodeletScaled0),  FFT_FN(fftRealCodeletScaled1),  FFT_FNK(fftRealInvCodeletScaled, 2),
    FFT_FNK(fftRealInvCodeletScaled, 3), FFT_FNK(fftRealInvCodeletScaled, 4), FFT_FNK(fftRealInvCodeletScaled, 5),
};

#define FFT_COMPLEX_MEMBERS(K)                                                                                  \
    static void FFT_FNK(fftComplexFwdCodelet, K)(const double* s, double* d) { cdft<K, false>(s, d); }  \
    static void FFT_FNK(fftComplexInvCodelet, K)(const double* s, double* d) { cdft<K, true>(s, d); }   \
    static void FFT_FNK(fftComplexFwdCodeletScaled, K)(const double* s, double* d, double f)            \
    {                                                                                                           \
        cdftScaled<K, false>(s, d, f);                                                                          \
    }                                                                                                           \
    static void FFT_FNK(fftComplexInvCodeletScaled, K)(const double* s, double* d, double f)            \
    {                                                                                                           \
        cdftScaled<K, true>(s, d, f);                                                                           \
    }

// With one or two points no rotation occurs, so the forward instantiation also serves the inverse
// tables.
static void FFT_FN(fftComplexCodelet0)(const double* s, double* d) { cdft<0, false>(s, d); }
static void FFT_FN(fftComplexCodelet1)(const double* s, double* d) { cdft<1, false>(s, d); }
static void FFT_FN(fftComplexCodeletScaled0)(const double* s, double* d, double f) { cdftScaled<0, false>(s, d, f); }
static void FFT_FN(fftComplexCodeletScaled1)(const double* s, double* d, double f) { cdftScaled<1, false>(s, d, f); }
FFT_COMPLEX_MEMBERS(2)
FFT_COMPLEX_MEMBERS(3)
FFT_COMPLEX_MEMBERS(4)
FFT_COMPLEX_MEMBERS(5)
#if FFT_LEVEL == 4
FFT_COMPLEX_MEMBERS(6)
#define FFT_C6(stem) , FFT_FNK(stem, 6)
#else
#define FFT_C6(stem)
#endif

const fftComplexCodeletFn FFT_FN(fftComplexFwdCodeletTable)[] = {
    FFT_FN(fftComplexCodelet0),    FFT_FN(fftComplexCodelet1),    FFT_FNK(fftComplexFwdCodelet, 2),
    FFT_FNK(fftComplexFwdCodelet, 3), FFT_FNK(fftComplexFwdCodelet, 4), FFT_FNK(fftComplexFwdCodelet, 5)
    FFT_C6(fftComplexFwdCodelet)};
// This table has seven entries at level 4 and six otherwise, so order 6 may be looked up at level
// 4 alone. FFT_C6 brings its own leading comma, which is why the entry before it has none.
const fftComplexCodeletFn FFT_FN(fftComplexInvCodeletTable)[] = {
    FFT_FN(fftComplexCodelet0),    FFT_FN(fftComplexCodelet1),    FFT_FNK(fftComplexInvCodelet, 2),
    FFT_FNK(fftComplexInvCodelet, 3), FFT_FNK(fftComplexInvCodelet, 4), FFT_FNK(fftComplexInvCodelet, 5)
    FFT_C6(fftComplexInvCodelet)};
const fftComplexCodeletScaledFn FFT_FN(fftComplexFwdCodeletScaledTable)[] = {
    FFT_FN(fftComplexCodeletScaled0),    FFT_FN(fftComplexCodeletScaled1),
    FFT_FNK(fftComplexFwdCodeletScaled, 2), FFT_FNK(fftComplexFwdCodeletScaled, 3),
    FFT_FNK(fftComplexFwdCodeletScaled, 4), FFT_FNK(fftComplexFwdCodeletScaled, 5)
    FFT_C6(fftComplexFwdCodeletScaled)};
const fftComplexCodeletScaledFn FFT_FN(fftComplexInvCodeletScaledTable)[] = {
    FFT_FN(fftComplexCodeletScaled0),    FFT_FN(fftComplexCodeletScaled1),
    FFT_FNK(fftComplexInvCodeletScaled, 2), FFT_FNK(fftComplexInvCodeletScaled, 3),
    FFT_FNK(fftComplexInvCodeletScaled, 4), FFT_FNK(fftComplexInvCodeletScaled, 5)
    FFT_C6(fftComplexInvCodeletScaled)};

} // extern "C"
