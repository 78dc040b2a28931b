// Processor detection, the dispatch level and table, the entry points and
// the engine's aligned allocation. Built with the baseline flags only.
#include "fft_internal.h"

#include <atomic>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>

extern "C" {

// Picks one of five instruction-set levels from cpuid answers and sends the public FFT calls
// through a table indexed by that level. cpuid and xgetbv go through replaceable hooks into a
// packed feature mask, which is cached; detectLevel turns that mask into a level and an enabled
// mask. Until fftInitCpuDispatch or fftSelectCpuDispatch runs, the level is 0 and the entry points
// use the Sse2 bodies. The state is process-wide and held in atomics or reached by atomic loads
// and stores. Cache-size queries and 64-byte aligned allocation sit beside the dispatch and do not
// depend on the level.
int fftDispatchLevel = 0;
fftStreamCounts fftStreamCounters = {0, 0, 0};

} // extern "C"

namespace {

void realCpuid(fftCpuidRecord* out, int leaf, int subleaf)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(unsigned(leaf), unsigned(subleaf), a, b, c, d);
    *out = {a, b, c, d};
}

uint64_t realXgetbv(uint32_t index)
{
    uint32_t lo = 0, hi = 0;
    // The instruction faults unless the operating system has turned on OSXSAVE, so hasOsAvx tests
    // that cpuid bit before it gets here.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
    return (uint64_t(hi) << 32) | lo;
}

std::atomic<fftCpuidFn> gCpuid{realCpuid};
std::atomic<fftXgetbvFn> gXgetbv{realXgetbv};
std::atomic<fftAllocFn> gAlloc{std::malloc};
std::atomic<fftFreeFn> gFree{std::free};

// Cached answers: a complete value is published with one atomic store, so a
// racing first use only computes the same value twice.
std::atomic<uint64_t> gFeatureCache{0}; // bit 63 marks "computed"
std::atomic<uint64_t> gCacheSizeCache{0}; // bit 63 marks "computed"; status in bits 32..39
// Bits 0 to 2, the same set detectLevel can enable at level 0, so mask and level agree before any
// detection.
std::atomic<uint64_t> gEnabledMask{7};

// Keeps a computed result of zero distinct from "not computed yet"; readers strip it before
// handing the value out.
constexpr uint64_t kComputed = uint64_t(1) << 63;

bool hasOsAvx(const fftCpuidRecord& l1)
{
    const bool osxsave = (l1.ecx >> 27) & 1, avx = (l1.ecx >> 28) & 1;
    if (!osxsave || !avx)
        return false;
    // Bits 1 and 2 of XCR0 say that the system saves the XMM and YMM registers, and both are
    // needed. A value of 7 passes; 3 gives 2 and fails, although the processor itself has AVX.
    return (fftXgetbv(0) & 6) == 6;
}

// Repacks scattered cpuid bits into the engine's own numbering, which the masks in detectLevel and
// fftSelectCpuDispatch rely on; renumbering a bit here means changing those constants too. Bit 8
// is the processor's AVX flag alone, while bit 9 also needs the system's support.
uint64_t computeFeatures()
{
    fftCpuidRecord r0, l1;
    fftCpuid(&r0, 0, 0);
    const uint32_t maxLeaf = r0.eax;
    if (maxLeaf < 1)
        return 0;
    fftCpuid(&l1, 1, 0);
    uint64_t m = 0;
    auto set = [&m](int bit, bool on) {
        if (on)
            m |= uint64_t(1) << bit;
    };
    set(0, (l1.edx >> 23) & 1);
    set(1, (l1.edx >> 25) & 1);
    set(2, (l1.edx >> 26) & 1);
    set(3, l1.ecx & 1);
    set(4, (l1.ecx >> 9) & 1);
    set(5, (l1.ecx >> 22) & 1);
    set(6, (l1.ecx >> 19) & 1);
    set(7, (l1.ecx >> 20) & 1);
    set(8, (l1.ecx >> 28) & 1);
    set(9, hasOsAvx(l1));
    set(10, (l1.ecx >> 25) & 1);
    set(11, (l1.ecx >> 1) & 1);
    // Leaf 0x20000001 is asked only when the family field of leaf 1 is 11; otherwise bit 12 stays
    // clear.
    if (((l1.eax >> 8) & 0xF) == 0xB) {
        fftCpuidRecord x;
        fftCpuid(&x, 0x20000001, 0);
        set(12, (x.edx >> 1) & 1);
    }
    set(13, (l1.ecx >> 30) & 1);
    set(14, (l1.ecx >> 29) & 1);
    bool avx2 = false;
    // Leaf 7 is read only if the processor reports it, since a leaf above the maximum does not
    // give meaningful feature bits. Bit 15 then needs AVX2, BMI1 and BMI2 from here together with
    // FMA from leaf 1.
    if (maxLeaf >= 7) {
        fftCpuidRecord l7;
        fftCpuid(&l7, 7, 0);
        avx2 = ((l7.ebx >> 5) & 1) && ((l7.ebx >> 3) & 1) && ((l7.ebx >> 8) & 1);
    }
    set(15, ((l1.ecx >> 12) & 1) && avx2);
    return m;
}

uint64_t cachedFeatures()
{
    uint64_t v = gFeatureCache.load(std::memory_order_acquire);
    if (!(v & kComputed)) {
        v = computeFeatures() | kComputed;
        gFeatureCache.store(v, std::memory_order_release);
    }
    return v & ~kComputed;
}

// Tests the strongest level first and stores both the level and the feature bits allowed with it.
// The mask comes from the feature cache, so after fftSelectCpuDispatch has pinned a processor this
// derives the level from the pinned mask, not from cpuid.
int detectLevel()
{
    fftCpuidRecord unused;
    // Must be set before the call, because fftGetCpuFeatures reads the old contents as a possible
    // request marker.
    uint64_t mask = 0;
    fftGetCpuFeatures(&mask, &unused);
    int status = fftOk;
    int level;
    uint64_t enabled;
    if ((mask & (1u << 8)) && (mask & (1u << 9))) {
        level = 4;
        enabled = mask & 0x6FDF;
    } else if (mask & (1u << 6)) {
        level = 3;
        enabled = mask & 0x0CDF;
    } else if (mask & (1u << 4)) {
        level = 2;
        enabled = mask & 0x1F;
    } else if (mask & (1u << 3)) {
        level = 1;
        enabled = mask & 0x0F;
    } else {
        level = 0;
        enabled = mask & 7;
        status = fftWarnCpuNotSupported;
    }
    // Replaces the "not supported" warning if both apply. The warning does not hold anything back:
    // the level found above is still published.
    if (!fftIsGenuineIntel())
        status = fftWarnNotIntel;
    __atomic_store_n(&fftDispatchLevel, level, __ATOMIC_RELEASE);
    gEnabledMask.store(enabled);
    return status;
}

// Returns the largest single data or unified cache, not the sum of the levels. The bound of 32
// ends the loop even if a cpuid hook never reports type 0.
int64_t leaf4CacheBytes()
{
    int64_t best = 0;
    for (int sub = 0; sub < 32; ++sub) {
        fftCpuidRecord r;
        fftCpuid(&r, 4, sub);
        const uint32_t type = r.eax & 0x1F;
        if (type == 0)
            break;
        // Type 2 is an instruction cache, which holds no transform data.
        if (type == 2)
            continue;
        // The four geometry fields are stored minus one, hence the added ones. Fields 7, 0, 63 and
        // 8191 mean 8 ways * 1 partition * 64 bytes * 8192 sets = 4 MiB.
        const int64_t ways = ((r.ebx >> 22) & 0x3FF) + 1;
        const int64_t parts = ((r.ebx >> 12) & 0x3FF) + 1;
        const int64_t line = (r.ebx & 0xFFF) + 1;
        const int64_t sets = int64_t(r.ecx) + 1;
        const int64_t size = ways * parts * line * sets;
        if (size > best)
            best = size;
    }
    return best;
}

// Descriptor bytes of cpuid leaf 2, or false when it has none.
bool leaf2Descriptors(unsigned char* bytes, int* count)
{
    fftCpuidRecord r;
    fftCpuid(&r, 2, 0);
    if ((r.eax & 0xFF) != 1)
        return false;
    const uint32_t regs[4] = {r.eax, r.ebx, r.ecx, r.edx};
    *count = 0;
    for (int i = 0; i < 4; ++i) {
        // A set top bit marks a register without valid descriptors.
        if (regs[i] & 0x80000000u)
            continue;
        // The low byte of EAX is the count checked above, not a descriptor, so EAX starts at byte
        // 1. At most 3 + 3 * 4 = 15 bytes result, which fits the callers' 16-byte arrays.
        for (int b = (i == 0 ? 1 : 0); b < 4; ++b)
            bytes[(*count)++] = (regs[i] >> (8 * b)) & 0xFF;
    }
    return true;
}

// The descriptor table of the cache-size service reaches down to 128 KiB.
struct DescriptorSize {
    unsigned char descriptor;
    int32_t bytes;
};
constexpr int32_t KiB = 1024, MiB = 1024 * 1024;
// Must stay sorted from largest to smallest: computeCacheSize stops at the first entry found among
// the descriptors. With 0x43 and 0x29 both present, 0x29 comes first and gives 4 MiB rather than
// 512 KiB.
constexpr DescriptorSize kServiceDescriptors[] = {
    {0xEC, 24 * MiB}, {0xEB, 18 * MiB}, {0x4D, 16 * MiB}, {0xEA, 12 * MiB}, {0x4C, 12 * MiB},
    {0xE4, 8 * MiB},  {0xDE, 8 * MiB},  {0x4B, 8 * MiB},  {0x47, 8 * MiB},  {0x4E, 6 * MiB},
    {0x4A, 6 * MiB},  {0xE3, 4 * MiB},  {0xDD, 4 * MiB},  {0xD8, 4 * MiB},  {0x49, 4 * MiB},
    {0x29, 4 * MiB},  {0x46, 4 * MiB},  {0x48, 3 * MiB},  {0xE2, 2 * MiB},  {0xDC, 2 * MiB},
    {0xD7, 2 * MiB},  {0xD2, 2 * MiB},  {0x25, 2 * MiB},  {0x7D, 2 * MiB},  {0x85, 2 * MiB},
    {0x45, 2 * MiB},  {0xD6, 1 * MiB},  {0xD1, 1 * MiB},  {0x23, 1 * MiB},  {0x87, 1 * MiB},
    {0x7C, 1 * MiB},  {0x78, 1 * MiB},  {0x84, 1 * MiB},  {0x44, 1 * MiB},  {0xD0, 512 * KiB},
    {0x22, 512 * KiB}, {0x7B, 512 * KiB}, {0x80, 512 * KiB}, {0x86, 512 * KiB}, {0x3E, 512 * KiB},
    {0x7F, 512 * KiB}, {0x83, 512 * KiB}, {0x43, 512 * KiB}, {0x3D, 384 * KiB}, {0x21, 256 * KiB},
    {0x7A, 256 * KiB}, {0x82, 256 * KiB}, {0x3C, 256 * KiB}, {0x3F, 256 * KiB}, {0x42, 256 * KiB},
    {0x3A, 192 * KiB}, {0x79, 128 * KiB}, {0x39, 128 * KiB}, {0x3B, 128 * KiB}, {0x41, 128 * KiB},
};

void computeCacheSize(int32_t* size, int* status)
{
    fftCpuidRecord r0;
    fftCpuid(&r0, 0, 0);
    const uint32_t maxLeaf = r0.eax;
    *size = 0;
    if (maxLeaf < 2 || !fftIsGenuineIntel()) {
        *status = fftWarnCpuNotSupported;
        return;
    }
    // Leaf 4 has the final word where it exists; if it lists no usable cache, the result is a
    // warning and leaf 2 is not tried.
    if (maxLeaf >= 4) {
        const int64_t best = leaf4CacheBytes();
        if (best > 0) {
            *size = best > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(best);
            *status = fftOk;
        } else {
            *status = fftWarnNoCacheInfo;
        }
        return;
    }
    unsigned char bytes[16];
    int count = 0;
    if (leaf2Descriptors(bytes, &count)) {
        for (const DescriptorSize& d : kServiceDescriptors)
            for (int i = 0; i < count; ++i)
                if (bytes[i] == d.descriptor) {
                    *size = d.bytes;
                    *status = fftOk;
                    return;
                }
    }
    *status = fftWarnNoCacheInfo;
}

// Drops only the cached facts. The dispatch level and enabled mask keep their values until
// fftInitCpuDispatch or fftSelectCpuDispatch sets them.
void forgetCachedAnswers()
{
    gFeatureCache.store(0);
    gCacheSizeCache.store(0);
}

// Levels 0 to 4 of each entry point. Level 0 runs bodies built without SSE3.
typedef int (*GetSizeFn)(int, int, int, int*, int*, int*);
typedef int (*InitFn)(fftSpec**, int, int, int, byte*, byte*);
typedef int (*TransformFn)(const double*, double*, const fftSpec*, byte*);
typedef int (*ProductFn)(const double*, const double*, double*, int);

// The member order must match the rows of fftDispatchTable. Forward and inverse share a type, as
// do the two products, so swapping such a pair would compile and silently call the wrong
// transform.
struct DispatchTable {
    ProductFn mulAddComplex[5];
    TransformFn forward[5];
    GetSizeFn getSize[5];
    InitFn init[5];
    TransformFn inverse[5];
    ProductFn mulPacked[5];
};

// The position in the row is the level number, so the suffixes must stay in the order of levels 0
// to 4.
#define FFT_ROW(stem) {stem##Sse2, stem##Sse3, stem##Ssse3, stem##Sse41, stem##Avx}
const DispatchTable fftDispatchTable = {
    FFT_ROW(fftMulAddComplex), FFT_ROW(fftForward), FFT_ROW(fftGetSize),
    FFT_ROW(fftInit),          FFT_ROW(fftInverse), FFT_ROW(fftMulPacked),
};
#undef FFT_ROW

// fftDispatchLevel is a plain global that other code can write, so a value outside 0 to 4, such as
// -1 or 7, falls back to 0 and the table index stays in range.
inline int level()
{
    const int l = __atomic_load_n(&fftDispatchLevel, __ATOMIC_ACQUIRE);
    return (l < 0 || l > 4) ? 0 : l;
}

} // namespace

extern "C" {

void fftCpuid(fftCpuidRecord* out, int leaf, int subleaf) { gCpuid.load()(out, leaf, subleaf); }
uint64_t fftXgetbv(uint32_t index) { return gXgetbv.load()(index); }

void fftSetCpuidHooks(fftCpuidFn cpuid, fftXgetbvFn xgetbv)
{
    gCpuid.store(cpuid ? cpuid : realCpuid);
    gXgetbv.store(xgetbv ? xgetbv : realXgetbv);
    forgetCachedAnswers();
}

bool fftIsGenuineIntel()
{
    fftCpuidRecord r;
    fftCpuid(&r, 0, 0);
    // The vendor string "GenuineIntel" is spread over EBX, EDX and ECX in that order, not in
    // register order.
    return std::memcmp(&r.ebx, "Genu", 4) == 0 && std::memcmp(&r.edx, "ineI", 4) == 0 &&
           std::memcmp(&r.ecx, "ntel", 4) == 0;
}

int64_t fftLeaf2CacheBytes(bool divideByCores)
{
    if (!fftIsGenuineIntel())
        return 0;
    unsigned char bytes[16];
    int count = 0;
    if (!leaf2Descriptors(bytes, &count))
        return 0;
    int64_t z = 0;
    for (const fftCacheSizeCode& e : fftCacheSizeCodes) {
        // A size code is a multiplier in the high four bits and a shift in the low four, in units
        // of 256 KiB (2^18). Code 0x31 gives 3 << 19, or 1.5 MiB.
        for (int i = 0; i < count && !z; ++i)
            if (bytes[i] == e.descriptor)
                z = int64_t(e.sizeCode / 16) << ((e.sizeCode % 16) + 18);
        if (z)
            break;
    }
    if (z && divideByCores) {
        fftCpuidRecord r0;
        fftCpuid(&r0, 0, 0);
        int64_t k = 1;
        if (r0.eax >= 4) {
            fftCpuidRecord r4;
            fftCpuid(&r4, 4, 0);
            // Bits 26 to 31 of EAX hold the package's core count minus one: a field of 3 turns 8
            // MiB into 2 MiB. Below leaf 4 the divisor stays 1.
            k = int64_t((r4.eax >> 26) & 0x3F) + 1;
        }
        z /= k;
    }
    return z;
}

void fftSetAllocHooks(fftAllocFn alloc, fftFreeFn release)
{
    gAlloc.store(alloc ? alloc : std::malloc);
    gFree.store(release ? release : std::free);
}

// The mask is both input and output, so callers must initialise it. If its eight bytes spell
// "getinfoa", info supplies the leaf in eax and the subleaf in ecx; otherwise info receives leaf
// 1. A null info skips that query.
int fftGetCpuFeatures(uint64_t* mask, fftCpuidRecord* info)
{
    if (!mask)
        return fftErrNullPointer;
    const bool asksLeaf = std::memcmp(mask, "getinfoa", 8) == 0;
    if (info) {
        if (asksLeaf)
            fftCpuid(info, int(info->eax), int(info->ecx));
        else
            fftCpuid(info, 1, 0);
    }
    *mask = cachedFeatures();
    return fftOk;
}

// Changes only what the enabled-feature queries report; the dispatch level and the feature cache
// stay as they are.
int fftSetEnabledFeatures(uint64_t mask)
{
    gEnabledMask.store(mask);
    return fftOk;
}
uint64_t fftGetEnabledFeatures() { return gEnabledMask.load(); }
// True only if all requested bits are enabled; an empty request is therefore true.
bool fftHasEnabledFeatures(uint64_t mask) { return (gEnabledMask.load() & mask) == mask; }

int fftInitCpuDispatch() { return detectLevel(); }

// Forces the level and masks of a given processor code without asking cpuid. The mask also goes
// into the feature cache, so later feature queries and fftInitCpuDispatch see the chosen processor
// until fftSetCpuidHooks clears it. An unknown code changes nothing.
int fftSelectCpuDispatch(int code)
{
    uint64_t mask;
    int lvl;
    switch (code) {
    case 0: case 32: case 66: mask = 0x0F; lvl = 1; break;
    case 33: case 34: case 36: case 67: mask = 0x1F; lvl = 2; break;
    case 35: case 68: mask = 0x5F; lvl = 3; break;
    case 37: case 69: mask = 0xDF; lvl = 3; break;
    case 38: case 71: mask = 0xCDF; lvl = 3; break;
    case 70: case 73: case 74: mask = 0xFDF; lvl = 4; break;
    case -1: return fftInitCpuDispatch();
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 64: case 65: case 96:
        // Unsupported processors: the level and mask stay, the cache takes them.
        gFeatureCache.store(gEnabledMask.load() | kComputed);
        return fftWarnCpuNotSupported;
    default: return fftWarnUnknownCpu;
    }
    gEnabledMask.store(mask);
    gFeatureCache.store(mask | kComputed);
    __atomic_store_n(&fftDispatchLevel, lvl, __ATOMIC_RELEASE);
    return fftOk;
}

int fftGetDispatchLevel() { return level(); }

int fftGetCacheSize(int* bytes)
{
    if (!bytes)
        return fftErrNullPointer;
    uint64_t v = gCacheSizeCache.load(std::memory_order_acquire);
    if (!(v & kComputed)) {
        int32_t size = 0;
        int status = 0;
        computeCacheSize(&size, &status);
        // The casts to unsigned keep a negative status from spreading over the neighbouring bits.
        // The status has 8 bits and is sign-extended on return, so status codes must lie in -128
        // to 127: -5 is stored as 0xFB and comes back as -5.
        v = kComputed | (uint64_t(uint8_t(status)) << 32) | uint32_t(size);
        gCacheSizeCache.store(v, std::memory_order_release);
    }
    *bytes = int32_t(uint32_t(v));
    return int(int8_t(uint8_t(v >> 32)));
}

void* fftAlignedAlloc(int bytes)
{
    if (bytes < 1)
        return nullptr;
    // 64-bit arithmetic: the slack must not wrap a count near 2^31.
    const size_t request = size_t(bytes) + 72;
    unsigned char* raw = static_cast<unsigned char*>(gAlloc.load()(request));
    if (!raw)
        return nullptr;
    // Rounding raw + 71 down to a multiple of 64 leaves a gap of 8 to 71 bytes, enough for the raw
    // pointer stored just before p, and the 72 extra bytes cover the largest gap. For example, raw
    // 0x1038 gives 0x1040 and raw 0x1039 gives 0x1080.
    unsigned char* p = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(raw) + 71) & ~uintptr_t(63));
    std::memcpy(p - 8, &raw, sizeof(raw));
    return p;
}

// Accepts null or a pointer from fftAlignedAlloc; anything else would make it read a bogus raw
// pointer. The free hook is looked up now, not at allocation, so fftSetAllocHooks must not change
// the pair while blocks are still held.
void fftAlignedFree(void* p)
{
    if (!p)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<unsigned char*>(p) - 8, sizeof(raw));
    gFree.load()(raw);
}

// Each entry point reads the level anew, so changing it between fftGetSize, fftInit and a
// transform sends the later calls to bodies of another level.
int fftGetSize(int order, int flag, int hint, int* specBytes, int* initBytes, int* workBytes)
{
    return fftDispatchTable.getSize[level()](order, flag, hint, specBytes, initBytes, workBytes);
}
int fftInit(fftSpec** spec, int order, int flag, int hint, byte* specMem, byte* initBuf)
{
    return fftDispatchTable.init[level()](spec, order, flag, hint, specMem, initBuf);
}
int fftForward(const double* src, double* dst, const fftSpec* spec, byte* work)
{
    return fftDispatchTable.forward[level()](src, dst, spec, work);
}
int fftInverse(const double* src, double* dst, const fftSpec* spec, byte* work)
{
    return fftDispatchTable.inverse[level()](src, dst, spec, work);
}
int fftMulPacked(const double* a, const double* b, double* dst, int len)
{
    return fftDispatchTable.mulPacked[level()](a, b, dst, len);
}
int fftMulAddComplex(const double* a, const double* b, double* dst, int n)
{
    return fftDispatchTable.mulAddComplex[level()](a, b, dst, n);
}

} // extern "C"
