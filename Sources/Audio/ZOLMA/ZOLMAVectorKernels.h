#pragma once
// Element-wise kernels over double arrays, with the filter kernels' calling
// contract (ZOLMAKernel.h): args[0] the output, args[1..4] the inputs a1..a4,
// sampleRate the scalar s, count the number of elements (0 or less does
// nothing). Two doubles at a time, four per iteration, when the output keeps
// 32 bytes clear of every input; element by element otherwise. "In place"
// kernels read the output as well.
#include "Audio/ZOLMA/ZOLMAKernel.h"

void ZOLMA_veccopy(ZOLMAKernelCall* call);        // a1
void ZOLMA_vecadds(ZOLMAKernelCall* call);        // a1 + s
void ZOLMA_vecadd1i(ZOLMAKernelCall* call);       // out + a1[0]
void ZOLMA_vecadd2(ZOLMAKernelCall* call);        // a1 + a2
void ZOLMA_vecacci(ZOLMAKernelCall* call);        // out + a1
void ZOLMA_vecadd3(ZOLMAKernelCall* call);        // a1 + a2 + a3
void ZOLMA_vecadd4(ZOLMAKernelCall* call);        // a1 + a2 + a3 + a4
void ZOLMA_vecmuladds(ZOLMAKernelCall* call);     // a1·s + a2
void ZOLMA_vecaccsi(ZOLMAKernelCall* call);       // out + a1·s
void ZOLMA_vecsub(ZOLMAKernelCall* call);         // a1 − a2
void ZOLMA_vecmax2(ZOLMAKernelCall* call);        // max(a1, a2)
void ZOLMA_vecmaxi(ZOLMAKernelCall* call);        // max(out, a1)
void ZOLMA_vecmax3(ZOLMAKernelCall* call);        // max(a1, a2, a3)
void ZOLMA_vecmax4(ZOLMAKernelCall* call);        // max(a1, a2, a3, a4)
void ZOLMA_vecmin2(ZOLMAKernelCall* call);        // min(a1, a2)
void ZOLMA_vecmin3(ZOLMAKernelCall* call);        // min(a1, a2, a3)
void ZOLMA_vecmin4(ZOLMAKernelCall* call);        // min(a1, a2, a3, a4)
void ZOLMA_vecblends(ZOLMAKernelCall* call);      // (a1 − a2)·s + a2
void ZOLMA_vecmixg(ZOLMAKernelCall* call);        // a1·a3[0] + a2·a3[1]
void ZOLMA_vecblend(ZOLMAKernelCall* call);       // (a1 − a2)·a3 + a2
void ZOLMA_vecblendscale(ZOLMAKernelCall* call);  // ((a1 − a2)·a3 + a2)·s
void ZOLMA_vecsum2s(ZOLMAKernelCall* call);       // (a1 + a2)·s
void ZOLMA_vecsum3s(ZOLMAKernelCall* call);       // (a1 + a2 + a3)·s
void ZOLMA_vecscale(ZOLMAKernelCall* call);       // a1·s
void ZOLMA_vecscalei(ZOLMAKernelCall* call);      // out·s
void ZOLMA_vecmul(ZOLMAKernelCall* call);         // a1·a2
void ZOLMA_vecmuli(ZOLMAKernelCall* call);        // out·a1
void ZOLMA_vecmaci(ZOLMAKernelCall* call);        // out + a1·a2
void ZOLMA_vecdiv(ZOLMAKernelCall* call);         // a1 / a2
void ZOLMA_vecabs(ZOLMAKernelCall* call);         // |a1| (sign bit cleared)
void ZOLMA_vecsqrt(ZOLMAKernelCall* call);        // sqrt(a1)
void ZOLMA_veczero(ZOLMAKernelCall* call);        // 0
void ZOLMA_vecfills(ZOLMAKernelCall* call);       // s
void ZOLMA_vecfill1(ZOLMAKernelCall* call);       // a1[0]
void ZOLMA_vecclip(ZOLMAKernelCall* call);        // a1 limited to −s..s; s for NaN
