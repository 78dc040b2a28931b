// Double-precision real FFT engine: power-of-two real transforms to a packed
// half spectrum and back, spectrum products, and processor dispatch.
//
// All memory is provided by the caller: ask fftGetSize for the byte counts,
// allocate, run fftInit, then transform any number of times. Every operation
// returns a status (fftOk or a negative error); nothing throws.
#pragma once

#include <cstdint>

extern "C" {

enum {
    fftOk = 0,
    fftErrBadLength = -6,
    fftErrNullPointer = -8,
    fftErrNoMemory = -9,
    fftErrOrderRange = -15,
    fftErrBadFlag = -16,
    fftErrBadSpec = -17,

    // Start-up warnings of the processor detection; the engine stays usable.
    fftWarnNotIntel = 20,
    fftWarnUnknownCpu = 21,
    fftWarnCpuNotSupported = 36,
    fftWarnNoCacheInfo = 37,
};

enum {
    fftScaleForward = 1,
    fftScaleInverse = 2,
    fftScaleSqrt = 4,
    fftNoScale = 8,
};

// The transform spec lives at the first 64-byte boundary of the caller's
// spec memory; its tables follow it in the same block. Read-only once set up.
struct fftSpec {
    int32_t tag;        // 9 when ready
    int32_t order;
    int32_t scaleFwd;
    int32_t scaleInv;
    double factor;
    int32_t hint;
    int32_t workBytes;
    int32_t* bitRevTable;
    double* twiddles;
    double* realFwdTwiddles;
    double* realInvTwiddles;
    int32_t level;      // dispatch level whose tables these are
    int32_t reserved[11];
    double* levelTwiddles[3];
};

typedef unsigned char byte;

// Entry points: each forwards to the body of the current dispatch level.
int fftGetSize(int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes);
int fftInit(fftSpec** spec, int order, int flag, int hint, byte* specMem, byte* initBuf);
int fftForward(const double* src, double* dst, const fftSpec* spec, byte* work);
int fftInverse(const double* src, double* dst, const fftSpec* spec, byte* work);
int fftMulPacked(const double* a, const double* b, double* dst, int len);
int fftMulAddComplex(const double* a, const double* b, double* dst, int n);

// Processor dispatch. fftInitCpuDispatch runs once at start-up;
// fftSelectCpuDispatch forces a level by processor code (-1 re-detects).
int fftInitCpuDispatch();
int fftSelectCpuDispatch(int code);
int fftGetDispatchLevel();
int fftGetCacheSize(int* bytes);

struct fftCpuidRecord {
    uint32_t eax, ebx, ecx, edx;
};
int fftGetCpuFeatures(uint64_t* mask, fftCpuidRecord* info);
int fftSetEnabledFeatures(uint64_t mask);
uint64_t fftGetEnabledFeatures();
bool fftHasEnabledFeatures(uint64_t mask);

// 64-byte aligned blocks from the engine's allocation function.
void* fftAlignedAlloc(int bytes);
void fftAlignedFree(void* p);

} // extern "C"
