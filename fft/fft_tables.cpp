// Sine, bit-reversal and twiddle tables, built once per set-up record.
#include "fft_level.h"

#include <cmath>

using namespace FFT_NS;

extern "C" {

// Radices of the complex transform of order m, first stage first. The
// twiddle builder and the transforms must agree on this plan.
int FFT_FN(fftStagePlan)(int m, int* radices)
{
    int count = 0;
    int first;
    if (kLevel <= 1)
        first = (m == 4 || m == 6) ? 4 : 8;
    else if (kLevel <= 3)
        first = (m == 4 || m == 5 || m == 7 || m == 8 || m == 10) ? 4 : 8;
    else
        first = (m == 4 || m >= 11) ? 4 : 8;
    radices[count++] = first;
    int o = first == 4 ? 2 : 3;
    // r is the order still to cover. At r = 4 a radix-8 stage would leave an order of 1 that no
    // stage can handle, so two radix-4 stages finish it. At level 4, m = 11 gives 4, 8, 4, 4, 4.
    while (o < m) {
        const int r = m - o;
        int radix;
        if (kLevel <= 1) {
            radix = (r == 2 || r == 4) ? 4 : 8;
        } else if (kLevel <= 3) {
            radix = (r == 2 || r == 4 || r == 5 || r == 7) ? 4 : 8;
        } else {
            if (r == 2 || r == 4)
                radix = 4;
            else if (m <= 10)
                radix = 8;
            else if (m % 2 == 0)
                radix = 4;
            else if (m == 11)
                radix = o >= 5 ? 4 : 8;
            else if (m == 13)
                radix = 8;
            else
                radix = o == 8 ? 4 : 8;
        }
        radices[count++] = radix;
        o += radix == 4 ? 2 : 3;
    }
    return count;
}

double* FFT_FN(fftInitSineTable)(int order, double* dst)
{
    const int64_t N = int64_t(1) << order;
    const double x = 6.283185307179586 / double(N);
    for (int64_t j = 0; j <= N / 8; ++j)
        dst[j] = std::sin(double(j) * x);
    // The upper half uses the cosine of the complement, so no argument exceeds an eighth of a turn
    // and the last entry is exactly 1.
    for (int64_t j = N / 8 + 1; j <= N / 4; ++j)
        dst[j] = std::cos(double(N / 4 - j) * x);
    return alignUp64(dst + N / 4 + 1);
}

int32_t* FFT_FN(fftBuildBitRevTable)(int m, int32_t* dst)
{
    if (m < 2)
        return dst;
    const int64_t L = int64_t(1) << (m - 2);
    int64_t c = 0;
    for (int64_t i = 1; i < L; ++i) {
        // c counts in bit-reversed order: the carry enters at the top bit and moves down. With L =
        // 8, c runs 0, 4, 2, 6 and the entries are 0, 8, 4, 12. The loop ends before c would have
        // to wrap around.
        int64_t h = L / 2;
        while (h <= c) {
            c -= h;
            h /= 2;
        }
        c += h;
        dst[i] = int32_t(2 * c);
    }
    dst[0] = 0;
    dst[L] = 0;
    return alignUp64(dst + L + 1);
}

double* FFT_FN(fftInitTwiddles)(int m, const double* sines, int sineOrder, double* dst)
{
    if (m <= 3)
        return dst;
    const int64_t M = int64_t(1) << m;
    int radices[32];
    const int stages = FFT_FN(fftStagePlan)(m, radices);
    int64_t span = radices[0];
    double* out = dst;
    // The first stage needs no twiddles. For each later one, a block of VW points holds R - 1
    // groups of VW cosines and VW negated sines, in the order they are written here.
    for (int st = 1; st < stages; ++st) {
        const int R = radices[st];
        const int64_t s = span;
        const int64_t d = s * R;
        for (int64_t k0 = 0; k0 < s; k0 += VW) {
            for (int p = 1; p < R; ++p) {
                for (int l = 0; l < VW; ++l)
                    sineLookup(sines, sineOrder, d, p * (k0 + l), out + l, out + VW + l);
                out += 2 * VW;
            }
        }
        span = d;
    }
    // The stages write M - radices[0] complex values in total, so 2M doubles is an upper bound: m
    // = 5 with radices 8 and 4 fills 48 of 64.
    return alignUp64(dst + 2 * M);
}

static double* realSplitTable(int order, const double* S, int q, double* dst, bool forward)
{
    const int64_t N = int64_t(1) << order;
    const int64_t step = (int64_t(1) << q) / N;
    double* out = dst;
    if (order < kLimits.twoLevelOrder) {
        for (int64_t k = 1; k <= N / 4; k += 2) {
            for (int l = 0; l < 2; ++l) {
                const double c = S[(N / 4 - (k + l)) * step];
                const double s = S[(k + l) * step];
                // The forward form is the one fwdSplitDirect expects and the inverse form the one
                // invSplitStep expects, so the two tables are not interchangeable.
                if (forward) {
                    out[l] = 0.5 * c;
                    out[2 + l] = 0.5 - 0.5 * s;
                } else {
                    out[l] = c;
                    out[2 + l] = 0.0 - s;
                }
            }
            out += 4;
        }
        return alignUp64(dst + 2 * (N / 4));
    }
    // In two-level form the direction makes no difference; the forward split halves its data
    // instead.
    for (int64_t k = 1; k <= 512; k += 2) {
        for (int l = 0; l < 2; ++l) {
            out[l] = S[(N / 4 - (k + l)) * step];
            out[2 + l] = 0.0 - S[(k + l) * step];
        }
        out += 4;
    }
    // Coarse angles are multiples of 512 bins below N/4. For N = 16384 the last is 3584, and with
    // fine index 512 it reaches bin 4096, the middle of the spectrum.
    for (int64_t c = 0; c < N / 2048; ++c) {
        sineLookup(S, q, N, 512 * c, out, out + 1);
        out += 2;
    }
    return alignUp64(dst + 2 * (512 + N / 2048));
}

double* FFT_FN(fftInitRealFwdTwiddles)(int order, const double* sines, int sineOrder, double* dst)
{
    return realSplitTable(order, sines, sineOrder, dst, true);
}

double* FFT_FN(fftInitRealInvTwiddles)(int order, const double* sines, int sineOrder, double* dst)
{
    return realSplitTable(order, sines, sineOrder, dst, false);
}

} // extern "C"
