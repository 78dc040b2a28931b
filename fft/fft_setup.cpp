// Size query and set-up of a transform spec, and work-buffer allocation.
#include "fft_level.h"

#include <cmath>
#include <cstddef>

using namespace FFT_NS;

namespace FFT_NS {
namespace {

// fftInit clears this many bytes and places the tables directly behind them, so a changed header
// must stop the build rather than shift the tables.
constexpr int kHeaderBytes = 136;
static_assert(sizeof(fftSpec) == kHeaderBytes, "spec header layout");
static_assert(offsetof(fftSpec, workBytes) == 28 && offsetof(fftSpec, bitRevTable) == 32, "spec header layout");
static_assert(offsetof(fftSpec, level) == 64 && offsetof(fftSpec, levelTwiddles) == 112, "spec header layout");

bool validFlag(int flag) { return flag == fftScaleForward || flag == fftScaleInverse || flag == fftScaleSqrt || flag == fftNoScale; }

// Must agree with what realSplitTable writes: 16 bytes per bin for N/4 bins, or 512 fine bins
// (8192 bytes) plus N/2048 coarse ones. At order 15 the formulas give 131072 and 8448 bytes.
int64_t realSplitTableBytes(int order)
{
    const int64_t N = int64_t(1) << order;
    if (order < kLimits.twoLevelOrder)
        return r64(16 * (N / 4));
    return r64(16 * (int64_t(1) << (order - 11)) + 8192);
}

} // namespace
} // namespace FFT_NS

extern "C" {

void* FFT_FN(fftAllocWork)(int bytes) { return bytes <= 0 ? nullptr : fftAlignedAlloc(bytes); }

void FFT_FN(fftFreeWork)(void* p) { fftAlignedFree(p); }

int FFT_FN(fftGetSize)(int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes)
{
    (void)hint;
    // The cast turns a negative order into a huge value, so one comparison rejects both ends.
    if (unsigned(order) > 30u)
        return fftErrOrderRange;
    if (!specBytes || !initBytes || !workBytes)
        return fftErrNullPointer;
    if (!validFlag(flag))
        return fftErrBadFlag;
    if (order > 28)
        return fftErrOrderRange;
    // 200 bytes still hold the 136-byte header after alignUp64 has moved it by up to 63.
    if (order <= kLimits.realCodelet) {
        *specBytes = 200;
        *initBytes = 0;
        *workBytes = 0;
        return fftOk;
    }
    const int64_t N = int64_t(1) << order;
    const int64_t M = N / 2;
    int64_t specC = 0, workC = 0;
    if (order > kLimits.middle) {
        int table = 0, init = 0, work = 0;
        FFT_FN(fftLargeSpecSize)(order - 1, &table, &init, &work);
        specC = table;
        workC = work;
    } else if (order > kLimits.complexCodelet) {
        // Room for 2M doubles of twiddles and the M/4 + 1 entries of the bit-reversal table.
        specC = r64(16 * M + 16) + r64(4 * (M / 4) + 4);
        workC = r64(16 * M);
    }
    // The added 256 bytes cover an alignment shift of up to 63 and the header padded from 136 to
    // 192.
    const int64_t spec = specC + 2 * realSplitTableBytes(order) + 256;
    // Up to order 10 the static sine table serves; above it fftInit needs N/4 + 1 doubles plus
    // room to align them.
    const int64_t init = order <= 10 ? 0 : r64(8 * (N / 4) + 8) + 64;
    *specBytes = int(spec);
    *initBytes = int(init);
    *workBytes = workC > 0 ? int(workC + 64) : 0;
    return fftOk;
}

int FFT_FN(fftInit)(fftSpec** specOut, int order, int flag, int hint, byte* specMem, byte* initBuf)
{
    if (!specOut)
        return fftErrNullPointer;
    if (unsigned(order) > 30u || order > 28)
        return fftErrOrderRange;
    if (!specMem)
        return fftErrNullPointer;
    // The spec starts at the aligned address, which may differ from specMem. It stores pointers
    // into its own block, so a byte copy elsewhere would still point at the old tables.
    fftSpec* spec = reinterpret_cast<fftSpec*>(alignUp64(specMem));
    FFT_FN(fftZeroBytes)(spec, kHeaderBytes);
    spec->hint = hint;
    spec->order = order;
    spec->level = kLevel;
    const double N = std::ldexp(1.0, order);
    // The square-root form scales both directions, so a round trip is still scaled by 1/N. Without
    // scaling both flags stay 0 and the transforms do not read factor.
    switch (flag) {
    case fftScaleForward: spec->scaleFwd = 1; spec->factor = 1.0 / N; break;
    case fftScaleInverse: spec->scaleInv = 1; spec->factor = 1.0 / N; break;
    case fftScaleSqrt: spec->scaleFwd = spec->scaleInv = 1; spec->factor = 1.0 / std::sqrt(N); break;
    case fftNoScale: break;
    default: spec->tag = 0; return fftErrBadFlag;
    }
    spec->tag = 9;
    if (order <= kLimits.realCodelet) {
        spec->workBytes = 0;
        *specOut = spec;
        return fftOk;
    }
    // A table of higher order than the transform also works, because the builders step through it
    // with a stride: order 8 reads every fourth entry of this order-10 table.
    const double* sines = fftStaticSineTable;
    int sineOrder = 10;
    if (order > 10) {
        if (!initBuf) {
            spec->tag = 0;
            return fftErrNullPointer;
        }
        double* table = reinterpret_cast<double*>(alignUp64(initBuf));
        FFT_FN(fftInitSineTable)(order, table);
        sines = table;
        sineOrder = order;
    }
    byte* behind = reinterpret_cast<byte*>(spec) + kHeaderBytes;
    double* next;
    if (order <= kLimits.complexCodelet) {
        spec->workBytes = 0;
        next = reinterpret_cast<double*>(alignUp64(behind));
    } else if (order > kLimits.middle) {
        spec->bitRevTable = reinterpret_cast<int32_t*>(behind);
        next = reinterpret_cast<double*>(FFT_FN(fftInitLargeSpec)(spec, order - 1, sines, sineOrder, behind));
    } else {
        const int m = order - 1;
        spec->bitRevTable = reinterpret_cast<int32_t*>(behind);
        // The builders return the next free 64-byte aligned address, so the tables must be laid
        // down in this sequence.
        spec->twiddles = reinterpret_cast<double*>(FFT_FN(fftBuildBitRevTable)(m, spec->bitRevTable));
        next = FFT_FN(fftInitTwiddles)(m, sines, sineOrder, spec->twiddles);
        spec->workBytes = int(r64(16 * (int64_t(1) << m)));
    }
    spec->realFwdTwiddles = next;
    spec->realInvTwiddles = FFT_FN(fftInitRealFwdTwiddles)(order, sines, sineOrder, next);
    FFT_FN(fftInitRealInvTwiddles)(order, sines, sineOrder, spec->realInvTwiddles);
    *specOut = spec;
    return fftOk;
}

} // extern "C"
