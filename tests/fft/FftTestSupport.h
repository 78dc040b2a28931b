// Helpers of the FFT engine tests: forcing a dispatch level, specs in
// caller memory, reference transforms and error measures.
#pragma once

#include "fft/fft_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fftTest {

constexpr double kEps = 2.220446049250313e-16;

// Forces a dispatch level for the lifetime of the object and restores the
// detected level afterwards. Level 0 is reached by detection on a simulated
// processor without SSE3.
class LevelGuard {
public:
    explicit LevelGuard(int level);
    ~LevelGuard();
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;
};

bool machineRunsLevel(int level);
std::vector<int> runnableLevels();
std::string levelName(int level);

// A block of bytes whose usable start lies `offset` bytes past a 64-byte
// boundary, with guard bytes behind the usable size.
class Buffer {
public:
    Buffer() = default;
    Buffer(size_t bytes, size_t offset, unsigned char fill = 0xA5);
    unsigned char* data() { return bytes_ ? storage_.data() + start_ : nullptr; }
    size_t size() const { return bytes_; }
    bool guardIntact() const;

private:
    std::vector<unsigned char> storage_;
    size_t start_ = 0;
    size_t bytes_ = 0;
    unsigned char fill_ = 0;
};

// Set-up of one spec at the current level with the reported sizes.
struct SpecHolder {
    int status = 0;
    fftSpec* spec = nullptr;
    int specBytes = 0, initBytes = 0, workBytes = 0;
    Buffer specMem, initMem, workMem;
    SpecHolder(int order, int flag, size_t offset = 0);
    unsigned char* work() { return workMem.data(); }
};

// Doubles at a chosen byte offset from a 64-byte boundary.
class Doubles {
public:
    Doubles(size_t n, size_t offset);
    double* data() { return reinterpret_cast<double*>(buf_.data()); }
    double& operator[](size_t i) { return data()[i]; }
    size_t size() const { return n_; }
    std::vector<double> copy() { return std::vector<double>(data(), data() + n_); }
    void assign(const std::vector<double>& v) { std::memcpy(data(), v.data(), v.size() * sizeof(double)); }

private:
    Buffer buf_;
    size_t n_;
};

std::vector<double> randomSignal(size_t n, unsigned seed);

// Packed spectrum of real x, and the samples of a packed spectrum, by a
// direct transform in long double (for orders up to 12) or by FFTW.
std::vector<double> referenceForward(const std::vector<double>& x);
std::vector<double> referenceInverse(const std::vector<double>& packed);

// Relative L2 error of a against the reference r.
double relError(const double* a, const std::vector<double>& r);
bool bitEqual(const double* a, const double* b, size_t n);

bool longTestsEnabled();

} // namespace fftTest

namespace fftTest {

// A simulated processor behind the engine's cpuid and xgetbv hooks.
struct FakeCpu {
    const char* vendor = "GenuineIntel";
    uint32_t maxLeaf = 7;
    uint32_t leaf1Eax = 0x000906EA;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = (1u << 23) | (1u << 25) | (1u << 26);
    uint32_t leaf7Ebx = 0;
    uint64_t xcr0 = 7;
    fftCpuidRecord leaf2 = {0, 0, 0, 0};
    std::vector<fftCpuidRecord> leaf4; // sub-leaves; an empty one ends the list
};

// Installs a simulated processor for the lifetime of the object; the real
// processor's hooks come back afterwards (cached answers are forgotten both
// ways, the dispatch level is re-detected).
class FakeCpuGuard {
public:
    explicit FakeCpuGuard(const FakeCpu& cpu);
    ~FakeCpuGuard();
    FakeCpuGuard(const FakeCpuGuard&) = delete;
    FakeCpuGuard& operator=(const FakeCpuGuard&) = delete;
};

// Feature bits of leaf 1 ECX used by the simulations.
constexpr uint32_t kSse3 = 1u << 0, kSsse3 = 1u << 9, kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;

// A leaf-4 record describing one cache.
fftCpuidRecord leaf4Cache(int type, int ways, int partitions, int lineSize, int sets);

} // namespace fftTest

namespace fftTest {

// The members of one level, for tests of the roles behind the entry points.
struct LevelMembers {
    int level;
    double* (*initSineTable)(int, double*);
    int32_t* (*buildBitRevTable)(int, int32_t*);
    double* (*initTwiddles)(int, const double*, int, double*);
    double* (*initRealFwdTwiddles)(int, const double*, int, double*);
    double* (*initRealInvTwiddles)(int, const double*, int, double*);
    int (*stagePlan)(int, int*);
    void (*complexFwd)(const double*, double*, int64_t, const double*, const int32_t*, byte*);
    void (*complexInv)(const double*, double*, int64_t, const double*, const int32_t*, byte*);
    int (*zeroBytes)(void*, int);
    int (*zeroDoubles)(double*, int);
    int (*copyBytes)(const void*, void*, int);
    int (*scale)(double*, int, double);
    void* (*allocWork)(int);
    void (*freeWork)(void*);
    const fftRealCodeletFn* realFwd;
    const fftRealCodeletFn* realInv;
    const fftRealCodeletScaledFn* realFwdScaled;
    const fftRealCodeletScaledFn* realInvScaled;
    const fftComplexCodeletFn* complexFwdCodelets;
    const fftComplexCodeletFn* complexInvCodelets;
    const fftComplexCodeletScaledFn* complexFwdCodeletsScaled;
    const fftComplexCodeletScaledFn* complexInvCodeletsScaled;
    int complexCodelets; // entries of the complex tables
    void (*complexFwdBlock)(double*, int64_t, const double*, byte*);
    void (*complexInvBlock)(double*, int64_t, const double*, byte*);
    void (*bitRevInPlace)(double*, int64_t, const int32_t*);
    void (*bitRevCopy)(const double*, double*, int64_t, const int32_t*);
    void (*swapPairs)(double*, int64_t, const int32_t*);
    int32_t* (*buildSwapTable)(int, int32_t*);
};

const LevelMembers& members(int level);

} // namespace fftTest
