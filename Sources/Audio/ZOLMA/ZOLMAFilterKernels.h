#pragma once
// The filter kernels of the ZOLMA family and their descriptor tables, one
// table per generator class with rows in the order the generators address
// them. Contract: ZOLMAKernel.h.
#include "Audio/ZOLMA/ZOLMAKernel.h"

// Biquads, direct form II with the feedback coefficients stored negated;
// coefficients b0, b1, b2, a1, a2 (a0 = 1). Init and update glide over 25 ms.
void ZOLMA_fltbiqi(ZOLMAKernelCall* call);
void ZOLMA_fltbiqu(ZOLMAKernelCall* call);
// Numerator forms: b0·w + b1·w1 + b2·w2, then the structured ones that read
// only b0 (and b1 for the notch): low-pass, high-pass, band-pass, notch.
void ZOLMA_fltbiqcommon(ZOLMAKernelCall* call);
void ZOLMA_fltbiqlp(ZOLMAKernelCall* call);
void ZOLMA_fltbiqhp(ZOLMAKernelCall* call);
void ZOLMA_fltbiqbp(ZOLMAKernelCall* call);
void ZOLMA_fltbiqnotch(ZOLMAKernelCall* call);

// First order; coefficients b0, b1, a1. Init and update glide over 15 ms.
void ZOLMA_fltlphp1i(ZOLMAKernelCall* call);
void ZOLMA_fltlphp1u(ZOLMAKernelCall* call);
void ZOLMA_fltlp1(ZOLMAKernelCall* call);
void ZOLMA_flthp1(ZOLMAKernelCall* call);
void ZOLMA_flthp1g(ZOLMAKernelCall* call);

// Six first-order allpass sections in series; coefficients c1..c6. The init
// kernel is also the update kernel: new coefficients restart from silence.
void ZOLMA_fltapf1_6i(ZOLMAKernelCall* call);
void ZOLMA_fltapf1_6(ZOLMAKernelCall* call);

// Polyphase half-band stages with k allpass sections in z² per branch
// (2k coefficients: branch A, then branch B). Init is also the update.
void ZOLMA_flthbf2i(ZOLMAKernelCall* call);
void ZOLMA_flthbf2(ZOLMAKernelCall* call);
void ZOLMA_flthbf4i(ZOLMAKernelCall* call);
void ZOLMA_flthbf4(ZOLMAKernelCall* call);
void ZOLMA_flthbf6i(ZOLMAKernelCall* call);
void ZOLMA_flthbf6(ZOLMAKernelCall* call);
void ZOLMA_flthbf8i(ZOLMAKernelCall* call);
void ZOLMA_flthbf8(ZOLMAKernelCall* call);
void ZOLMA_flthbf10i(ZOLMAKernelCall* call);
void ZOLMA_flthbf10(ZOLMAKernelCall* call);
void ZOLMA_flthbf12i(ZOLMAKernelCall* call);
void ZOLMA_flthbf12(ZOLMAKernelCall* call);
void ZOLMA_flthbf14i(ZOLMAKernelCall* call);
void ZOLMA_flthbf14(ZOLMAKernelCall* call);
void ZOLMA_flthbf16i(ZOLMAKernelCall* call);
void ZOLMA_flthbf16(ZOLMAKernelCall* call);

// Descriptor tables.
extern const ZOLMAKernelDesc ZOLMA_apf1Kernels[2];    // init, process
extern const ZOLMAKernelDesc ZOLMA_hbfKernels[16];    // init, process for 2, 4, ..., 16 coefficients
// Per-block kernels of the same half-band states next to a rate changer, row
// k - 1 for k sections per branch, for blocks of even length. After a
// zero-stuffing interpolator (odd inputs 0): the stage's output from the
// even inputs alone. Before a decimator that keeps the even (odd) outputs:
// those outputs, the others written as 0; the histories the other parity
// would need go stale, so a change of parity starts from the init kernel.
extern const ZOLMAKernelDesc (&ZOLMA_hbfInterpKernels)[8];
extern const ZOLMAKernelDesc (&ZOLMA_hbfDecimEvenKernels)[8];
extern const ZOLMAKernelDesc (&ZOLMA_hbfDecimOddKernels)[8];
// The half-band per-block kernels of one arithmetic, row k - 1 for k
// sections (the tables above pick one at run time; tests check each):
// plain, y = c·(x − y[n−2]) + x[n−2], or fused, y = (c·x + x[n−2]) − c·y[n−2]
// in two fused multiply-adds, null where the processor lacks FMA.
struct ZOLMAHalfBandKernels {
    ZOLMAKernelDesc full[8];
    ZOLMAKernelDesc interpolating[8];
    ZOLMAKernelDesc decimatingEven[8];
    ZOLMAKernelDesc decimatingOdd[8];
};
extern const ZOLMAHalfBandKernels ZOLMA_hbfPlain;
const ZOLMAHalfBandKernels* ZOLMA_hbfFused();
// The rate-changer kernels above for two channels' stages in one pass, row
// k - 1 for k sections: bit for bit what the fused kernels give each channel
// alone; null where the processor lacks AVX or FMA. `out`, `state` and `in`
// hold one pointer per channel; counts are even as above.
using ZOLMAHalfBandPairFn = void (*)(std::int32_t count, double* const out[2], double* const state[2],
                                     const double* const in[2]);
struct ZOLMAHalfBandPairKernels {
    ZOLMAHalfBandPairFn interpolating[8];
    ZOLMAHalfBandPairFn decimatingEven[8];
    ZOLMAHalfBandPairFn decimatingOdd[8];
    // The interpolating ones reading the zero-stuffer's input (count / 2
    // samples, doubled as the stuffer would) in place of its output, and the
    // decimating ones writing only the kept samples (count / 2 values).
    ZOLMAHalfBandPairFn interpolatingFromInput[8];
    ZOLMAHalfBandPairFn decimatingEvenKept[8];
    ZOLMAHalfBandPairFn decimatingOddKept[8];
};
const ZOLMAHalfBandPairKernels* ZOLMA_hbfPairs();
extern const ZOLMAKernelDesc ZOLMA_lphp1Kernels[5];   // init, update, lp1, hp1, hp1g
extern const ZOLMAKernelDesc ZOLMA_tarsenKernels[3];  // init, update, common
extern const ZOLMAKernelDesc ZOLMA_rbjKernels[7];     // init, update, common, lp, hp, bp, notch
