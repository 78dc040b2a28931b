// Engine internals shared by the dispatcher, the per-level bodies and the
// tests. Every role has one member per instruction-set level, named by the
// role stem and the level suffix: Sse2 (level 0), Sse3 (1), Ssse3 (2),
// Sse41 (3), Avx (4).
#pragma once

#include "fft.h"

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*fftRealCodeletFn)(const double* src, double* dst);
typedef void (*fftRealCodeletScaledFn)(const double* src, double* dst, double factor);
typedef void (*fftComplexCodeletFn)(const double* src, double* dst);
typedef void (*fftComplexCodeletScaledFn)(const double* src, double* dst, double factor);

// Quarter-wave sine table of order 10: sin(2*pi*t/1024), t = 0..256.
extern const double fftStaticSineTable[257];

// Cache descriptors of cpuid leaf 2 with size codes, largest cache first.
struct fftCacheSizeCode {
    unsigned char descriptor;
    unsigned char sizeCode;
};
extern const fftCacheSizeCode fftCacheSizeCodes[43];

// Processor facts. The hooks default to the real instructions; tests replace
// them to stand in for other processors. Setting a hook forgets every cached
// answer.
typedef void (*fftCpuidFn)(fftCpuidRecord* out, int leaf, int subleaf);
typedef uint64_t (*fftXgetbvFn)(uint32_t index);
void fftSetCpuidHooks(fftCpuidFn cpuid, fftXgetbvFn xgetbv);
void fftCpuid(fftCpuidRecord* out, int leaf, int subleaf);
uint64_t fftXgetbv(uint32_t index);
bool fftIsGenuineIntel();
// Largest leaf-2 cache (descriptor table) in bytes, 0 when unknown; asked
// afresh on every call. divideByCores also divides by the cores sharing it.
int64_t fftLeaf2CacheBytes(bool divideByCores);

typedef void* (*fftAllocFn)(size_t bytes);
typedef void (*fftFreeFn)(void* p);
void fftSetAllocHooks(fftAllocFn alloc, fftFreeFn release);

// Counters of the non-temporal store paths, so tests can see which path ran.
struct fftStreamCounts {
    long long zeroStreamed;
    long long copyStreamed;
    long long copyStringMoves;
};
extern fftStreamCounts fftStreamCounters;

// Dispatch state.
extern int fftDispatchLevel;

// Order limits of a level: the last order served by the real codelets, by
// the complex codelets and by the middle-order transform, and the order from
// which the real-split tables take their two-level form.
struct fftLevelLimits {
    int realCodelet;
    int complexCodelet;
    int middle;
    int twoLevelOrder;
};
// Blocked large-order plan of a level: the complex order from which it
// serves, the largest block order run directly, the tile bits of the
// blocked permutation and the order from which that permutation is used.
struct fftLargeParams {
    int firstOrder;
    int innermostLimit;
    int tileBits;
    int blockedPermutation;
};
inline constexpr fftLargeParams fftLargeParamsOfLevel(int level)
{
    return level <= 1 ? fftLargeParams{15, 14, 6, 19}
           : level <= 3 ? fftLargeParams{17, 16, 5, 18}
                        : fftLargeParams{18, 17, 5, 18};
}

inline constexpr fftLevelLimits fftLimitsOfLevel(int level)
{
    return level <= 1   ? fftLevelLimits{5, 6, 15, 18}
           : level == 2 ? fftLevelLimits{5, 6, 17, 17}
           : level == 3 ? fftLevelLimits{5, 6, 17, 19}
                        : fftLevelLimits{4, 7, 18, 17};
}

#define FFT_DECLARE_LEVEL(S)                                                                         \
    int fftGetSize##S(int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes); \
    int fftInit##S(fftSpec** spec, int order, int flag, int hint, byte* specMem, byte* initBuf);      \
    int fftForward##S(const double* src, double* dst, const fftSpec* spec, byte* work);              \
    int fftInverse##S(const double* src, double* dst, const fftSpec* spec, byte* work);              \
    int fftMulPacked##S(const double* a, const double* b, double* dst, int len);                     \
    int fftMulPackedInPlace##S(const double* src, double* srcDst, int len);                          \
    void fftMulComplexKernel##S(const double* a, const double* b, double* dst, int64_t n);           \
    void fftMulComplexInPlaceKernel##S(const double* src, double* srcDst, int64_t n);                \
    int fftMulAddComplex##S(const double* a, const double* b, double* dst, int n);                   \
    void* fftAllocWork##S(int bytes);                                                                \
    void fftFreeWork##S(void* p);                                                                    \
    int fftZeroBytes##S(void* dst, int n);                                                           \
    int fftZeroDoubles##S(double* dst, int n);                                                       \
    int fftCopyBytes##S(const void* src, void* dst, int n);                                          \
    int fftScale##S(double* data, int n, double factor);                                             \
    double* fftInitSineTable##S(int order, double* dst);                                             \
    int32_t* fftBuildBitRevTable##S(int m, int32_t* dst);                                            \
    double* fftInitTwiddles##S(int m, const double* sines, int sineOrder, double* dst);              \
    double* fftInitRealFwdTwiddles##S(int order, const double* sines, int sineOrder, double* dst);   \
    double* fftInitRealInvTwiddles##S(int order, const double* sines, int sineOrder, double* dst);   \
    void fftComplexFwd##S(const double* src, double* dst, int64_t n, const double* twiddles,         \
                          const int32_t* bitRevTable, byte* work);                                   \
    void fftComplexInv##S(const double* src, double* dst, int64_t n, const double* twiddles,         \
                          const int32_t* bitRevTable, byte* work);                                   \
    void fftRealFwdSplit##S(double* data, int M, const double* twiddles);                            \
    void fftRealInvSplit##S(const double* src, double* dst, int M, const double* twiddles);          \
    int fftStagePlan##S(int m, int* radices);                                                        \
    void fftLargeSpecSize##S(int m, int* tableBytes, int* initBytes, int* workBytes);                \
    void fftLargeSpecSizeLevel##S(int m, int* tableBytes, int* initBytes, int* workBytes);           \
    byte* fftInitLargeSpec##S(fftSpec* spec, int m, const double* sines, int sineOrder, byte* dst);  \
    byte* fftInitLargeSpecLevel##S(fftSpec* spec, int m, const double* sines, int sineOrder, int depth, \
                                   byte* dst);                                                       \
    int32_t* fftBuildBlockBitRevTables##S(int m, int t, int32_t* dst);                               \
    int32_t* fftBuildSwapTable##S(int k, int32_t* dst);                                              \
    void fftComplexFwdLarge##S(const fftSpec* spec, const double* src, double* dst, int m, byte* work); \
    void fftComplexInvLarge##S(const fftSpec* spec, const double* src, double* dst, int m, byte* work); \
    void fftComplexFwdBlock##S(double* data, int64_t n, const double* twiddles, byte* work);         \
    void fftComplexInvBlock##S(double* data, int64_t n, const double* twiddles, byte* work);         \
    void fftBitRevInPlace##S(double* data, int64_t n, const int32_t* table);                         \
    void fftBitRevCopy##S(const double* src, double* dst, int64_t n, const int32_t* table);          \
    void fftSwapPairs##S(double* tile, int64_t count, const int32_t* swapTable);                     \
    void fftGatherStrided##S(const double* src, double* dst, int64_t stride, int64_t rows, int64_t width); \
    void fftInterleaveStrided##S(double* dst, const double* src, int64_t stride, int64_t rows,       \
                                 int64_t width, int toInterleaved);                                  \
    extern const fftRealCodeletFn fftRealFwdCodeletTable##S[6];                                      \
    extern const fftRealCodeletFn fftRealInvCodeletTable##S[6];                                      \
    extern const fftRealCodeletScaledFn fftRealFwdCodeletScaledTable##S[6];                          \
    extern const fftRealCodeletScaledFn fftRealInvCodeletScaledTable##S[6];                          \
    extern const fftComplexCodeletFn fftComplexFwdCodeletTable##S[];                                 \
    extern const fftComplexCodeletFn fftComplexInvCodeletTable##S[];                                 \
    extern const fftComplexCodeletScaledFn fftComplexFwdCodeletScaledTable##S[];                     \
    extern const fftComplexCodeletScaledFn fftComplexInvCodeletScaledTable##S[];

FFT_DECLARE_LEVEL(Sse2)
FFT_DECLARE_LEVEL(Sse3)
FFT_DECLARE_LEVEL(Ssse3)
FFT_DECLARE_LEVEL(Sse41)
FFT_DECLARE_LEVEL(Avx)

// Kernels without checks. Levels 0 to 3 share one scheme; level 4 has its own.
#define FFT_DECLARE_SSE_KERNELS(S)                                                      \
    void* fftZeroBytesKernel##S(void* dst, int64_t n);                                  \
    void* fftCopyKernel##S(const void* src, void* dst, int64_t n);                      \
    double* fftScaleKernel##S(double* data, int64_t n, double factor);                  \
    void fftMulAddComplexKernel##S(const double* a, const double* b, double* dst, int64_t n);

FFT_DECLARE_SSE_KERNELS(Sse2)
FFT_DECLARE_SSE_KERNELS(Sse3)
FFT_DECLARE_SSE_KERNELS(Ssse3)
FFT_DECLARE_SSE_KERNELS(Sse41)

void* fftZeroBytesKernelAvx(void* dst, int64_t n);
void* fftZeroBytesBlockAvx(void* dst, int64_t n);
void* fftCopyKernelAvx(const void* src, void* dst, int64_t n);
void* fftCopyLargeKernelAvx(const void* src, void* dst, int64_t n);
void fftMulAddComplexPrefetchAvx(const double* a, const double* b, double* dst, int64_t n);
void fftMulAddComplexKernelAvx(const double* a, const double* b, double* dst, int64_t n,
                               int64_t prefetchA, int64_t prefetchB, int64_t prefetchDst);

} // extern "C"
