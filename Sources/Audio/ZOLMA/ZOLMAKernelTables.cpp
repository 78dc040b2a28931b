// Descriptor tables of the filter kernels. Init and update kernels take the
// state and the coefficients and write the state; per-block kernels take
// output, state and input and write the first two.
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

#define ZOLMA_SETUP_ROW(fn) \
    { &fn, 2, 1, #fn }
#define ZOLMA_BLOCK_ROW(fn) \
    { &fn, 3, 3, #fn }

const ZOLMAKernelDesc ZOLMA_apf1Kernels[2] = {
    ZOLMA_SETUP_ROW(ZOLMA_fltapf1_6i),
    ZOLMA_BLOCK_ROW(ZOLMA_fltapf1_6),
};

const ZOLMAKernelDesc ZOLMA_hbfKernels[16] = {
    ZOLMA_SETUP_ROW(ZOLMA_flthbf2i),  ZOLMA_BLOCK_ROW(ZOLMA_flthbf2),   ZOLMA_SETUP_ROW(ZOLMA_flthbf4i),
    ZOLMA_BLOCK_ROW(ZOLMA_flthbf4),   ZOLMA_SETUP_ROW(ZOLMA_flthbf6i),  ZOLMA_BLOCK_ROW(ZOLMA_flthbf6),
    ZOLMA_SETUP_ROW(ZOLMA_flthbf8i),  ZOLMA_BLOCK_ROW(ZOLMA_flthbf8),   ZOLMA_SETUP_ROW(ZOLMA_flthbf10i),
    ZOLMA_BLOCK_ROW(ZOLMA_flthbf10),  ZOLMA_SETUP_ROW(ZOLMA_flthbf12i), ZOLMA_BLOCK_ROW(ZOLMA_flthbf12),
    ZOLMA_SETUP_ROW(ZOLMA_flthbf14i), ZOLMA_BLOCK_ROW(ZOLMA_flthbf14),  ZOLMA_SETUP_ROW(ZOLMA_flthbf16i),
    ZOLMA_BLOCK_ROW(ZOLMA_flthbf16),
};

const ZOLMAKernelDesc ZOLMA_lphp1Kernels[5] = {
    ZOLMA_SETUP_ROW(ZOLMA_fltlphp1i), ZOLMA_SETUP_ROW(ZOLMA_fltlphp1u), ZOLMA_BLOCK_ROW(ZOLMA_fltlp1),
    ZOLMA_BLOCK_ROW(ZOLMA_flthp1),    ZOLMA_BLOCK_ROW(ZOLMA_flthp1g),
};

const ZOLMAKernelDesc ZOLMA_tarsenKernels[3] = {
    ZOLMA_SETUP_ROW(ZOLMA_fltbiqi),
    ZOLMA_SETUP_ROW(ZOLMA_fltbiqu),
    ZOLMA_BLOCK_ROW(ZOLMA_fltbiqcommon),
};

const ZOLMAKernelDesc ZOLMA_rbjKernels[7] = {
    ZOLMA_SETUP_ROW(ZOLMA_fltbiqi),     ZOLMA_SETUP_ROW(ZOLMA_fltbiqu),  ZOLMA_BLOCK_ROW(ZOLMA_fltbiqcommon),
    ZOLMA_BLOCK_ROW(ZOLMA_fltbiqlp),    ZOLMA_BLOCK_ROW(ZOLMA_fltbiqhp), ZOLMA_BLOCK_ROW(ZOLMA_fltbiqbp),
    ZOLMA_BLOCK_ROW(ZOLMA_fltbiqnotch),
};
