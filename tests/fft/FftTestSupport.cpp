/*
 * Support code for the FFT tests: it steers the engine's level detection, lays out memory at
 * chosen misalignments and computes spectra to compare against. The guards work through global
 * state, the engine's hooks and gFake, so their lifetimes must not overlap carelessly: each
 * destructor removes the hooks and detects the real level again. The references use a direct sum
 * up to 4096 points and FFTW above that, both in the same packed layout.
 */
#include "FftTestSupport.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>

namespace fftTest {

namespace {

// Not owned. Both hooks dereference it unchecked, so it is set before they are installed and
// cleared only after they are removed.
const FakeCpu* gFake = nullptr;

void fakeCpuid(fftCpuidRecord* out, int leaf, int subleaf)
{
    const FakeCpu& c = *gFake;
    *out = {0, 0, 0, 0};
    // Leaves above maxLeaf keep the zeros stored above: with maxLeaf 1, leaf 4 reports no cache
    // even if leaf4 is filled.
    if (uint32_t(leaf) > c.maxLeaf && leaf < 0x20000000)
        return;
    switch (leaf) {
    case 0:
        out->eax = c.maxLeaf;
        // The vendor string comes back in the order EBX, EDX, ECX: "Genu", "ineI", "ntel".
        std::memcpy(&out->ebx, c.vendor, 4);
        std::memcpy(&out->edx, c.vendor + 4, 4);
        std::memcpy(&out->ecx, c.vendor + 8, 4);
        break;
    case 1:
        out->eax = c.leaf1Eax;
        out->ecx = c.leaf1Ecx;
        out->edx = c.leaf1Edx;
        break;
    case 2: *out = c.leaf2; break;
    case 4:
        // Past the last entry the record stays zero; its cache type 0 ends an enumeration.
        if (size_t(subleaf) < c.leaf4.size())
            *out = c.leaf4[size_t(subleaf)];
        break;
    case 7: out->ebx = c.leaf7Ebx; break;
    default: break;
    }
}

uint64_t fakeXgetbv(uint32_t) { return gFake->xcr0; }

FakeCpu sse2OnlyCpu()
{
    FakeCpu c;
    return c;
}

// Asks the real processor, whatever hooks are installed. The builtin accepts only string literals,
// hence one line per name; an unknown name gives false.
bool realHas(const char* feature)
{
    __builtin_cpu_init();
    if (std::strcmp(feature, "sse3") == 0) return __builtin_cpu_supports("sse3");
    if (std::strcmp(feature, "ssse3") == 0) return __builtin_cpu_supports("ssse3");
    if (std::strcmp(feature, "sse4.1") == 0) return __builtin_cpu_supports("sse4.1");
    if (std::strcmp(feature, "avx") == 0) return __builtin_cpu_supports("avx");
    return false;
}

} // namespace

// Keeps the address, not a copy, so cpu must outlive the guard. Only the hooks change here; no
// level is selected.
FakeCpuGuard::FakeCpuGuard(const FakeCpu& cpu)
{
    gFake = &cpu;
    fftSetCpuidHooks(fakeCpuid, fakeXgetbv);
}

FakeCpuGuard::~FakeCpuGuard()
{
    // The hooks go first: detection with fakeCpuid still installed would dereference a null gFake.
    fftSetCpuidHooks(nullptr, nullptr);
    gFake = nullptr;
    fftInitCpuDispatch();
}

// Counts are stored minus one, as cpuid leaf 4 does. 8 ways, 1 partition, 64-byte lines and 64
// sets give ebx 0x01C0003F and ecx 63, a cache of 32768 bytes.
fftCpuidRecord leaf4Cache(int type, int ways, int partitions, int lineSize, int sets)
{
    fftCpuidRecord r = {0, 0, 0, 0};
    r.eax = uint32_t(type);
    r.ebx = uint32_t(ways - 1) << 22 | uint32_t(partitions - 1) << 12 | uint32_t(lineSize - 1);
    r.ecx = uint32_t(sets - 1);
    return r;
}

// The level must be 0 to 4 and is not checked. codes[0] is never read, because level 0 takes the
// detection branch.
LevelGuard::LevelGuard(int level)
{
    static const int codes[5] = {-1, 32, 33, 35, 70};
    if (level == 0) {
        const FakeCpu cpu = sse2OnlyCpu();
        gFake = &cpu;
        fftSetCpuidHooks(fakeCpuid, fakeXgetbv);
        fftSelectCpuDispatch(-1);
        // cpu dies with this block, so the hooks and the pointer to it are dropped as soon as the
        // selection is made.
        fftSetCpuidHooks(nullptr, nullptr);
        gFake = nullptr;
    } else {
        fftSelectCpuDispatch(codes[level]);
    }
}

// Goes back to the detected level, not to that of an enclosing guard. Destroy an old guard before
// building its replacement, or this undoes the new selection.
LevelGuard::~LevelGuard()
{
    fftSetCpuidHooks(nullptr, nullptr);
    fftInitCpuDispatch();
}

bool machineRunsLevel(int level)
{
    switch (level) {
    case 0: return true;
    case 1: return realHas("sse3");
    case 2: return realHas("ssse3");
    case 3: return realHas("sse4.1");
    case 4: return realHas("avx");
    default: return false;
    }
}

// Ascending, and never empty since level 0 always qualifies.
std::vector<int> runnableLevels()
{
    std::vector<int> v;
    for (int l = 0; l <= 4; ++l)
        if (machineRunsLevel(l))
            v.push_back(l);
    return v;
}

std::string levelName(int level) { return "level " + std::to_string(level); }

Buffer::Buffer(size_t bytes, size_t offset, unsigned char fill) : bytes_(bytes), fill_(fill)
{
    storage_.assign(bytes + offset + 3 * 64, fill);
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    // Rounds up to a 64-byte boundary at least 64 bytes in: base 1000 gives 1088, so start_ is 88
    // plus offset. At least 64 guard bytes remain on either side. Moving a Buffer keeps this
    // address; a copy gets a new base with the old start_ and may lose the alignment.
    start_ = size_t(((base + 64 + 63) & ~uintptr_t(63)) - base) + offset;
}

// Checks both sides of the usable range. A stray write of the fill value itself goes unnoticed.
bool Buffer::guardIntact() const
{
    for (size_t i = 0; i < start_; ++i)
        if (storage_[i] != fill_)
            return false;
    for (size_t i = start_ + bytes_; i < storage_.size(); ++i)
        if (storage_[i] != fill_)
            return false;
    return true;
}

// status holds the first failure; if the size query fails, spec stays null and the buffers empty.
// A size of 0 leaves its buffer empty, so data() passes null.
SpecHolder::SpecHolder(int order, int flag, size_t offset)
{
    status = fftGetSize(order, flag, 1, &specBytes, &initBytes, &workBytes);
    if (status != fftOk)
        return;
    specMem = Buffer(size_t(specBytes), offset);
    if (initBytes > 0)
        initMem = Buffer(size_t(initBytes), offset);
    if (workBytes > 0)
        workMem = Buffer(size_t(workBytes), offset);
    status = fftInit(&spec, order, flag, 1, specMem.data(), initMem.data());
}

// The 8 spare bytes keep data() non-null for n = 0. They are not guard bytes.
Doubles::Doubles(size_t n, size_t offset) : buf_(n * sizeof(double) + 8, offset, 0), n_(n) {}

std::vector<double> randomSignal(size_t n, unsigned seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = dist(rng);
    return v;
}

namespace {

std::mutex gFftwLock; // planning is not thread-safe

std::vector<long double> cosTable(size_t N)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> c(N);
    for (size_t t = 0; t < N; ++t)
        c[t] = std::cos(2.0L * pi * (long double)t / (long double)N);
    return c;
}

} // namespace

// N must be a power of two. Packed layout: element 0 is DC, element 1 the Nyquist bin, then real
// and imaginary parts of bins 1 to N/2 - 1. A single point has no Nyquist slot, hence its own
// branch.
std::vector<double> referenceForward(const std::vector<double>& x)
{
    const size_t N = x.size();
    std::vector<double> out(N);
    if (N == 1) {
        out[0] = x[0];
        return out;
    }
    if (N <= 4096) {
        const std::vector<long double> c = cosTable(N);
        // Sine is the cosine three quarters of a turn on: for N = 8, t = 1 reads c[7], about
        // 0.707. For N = 2 the shift is not exact, but both bins there drop their imaginary part.
        auto sinAt = [&](size_t t) { return c[(t + 3 * N / 4) % N]; };
        for (size_t k = 0; k <= N / 2; ++k) {
            long double re = 0, im = 0;
            size_t t = 0;
            for (size_t j = 0; j < N; ++j) {
                re += (long double)x[j] * c[t];
                im -= (long double)x[j] * sinAt(t);
                // t is j * k mod N; as k is below N, one subtraction is enough.
                t += k;
                if (t >= N)
                    t -= N;
            }
            if (k == 0)
                out[0] = double(re);
            else if (k == N / 2)
                out[1] = double(re);
            else {
                out[2 * k] = double(re);
                out[2 * k + 1] = double(im);
            }
        }
        return out;
    }
    // Held until return, because destroying a plan is not thread-safe either.
    std::lock_guard<std::mutex> lock(gFftwLock);
    std::vector<double> in(x);
    fftw_complex* spec = fftw_alloc_complex(N / 2 + 1);
    fftw_plan p = fftw_plan_dft_r2c_1d(int(N), in.data(), spec, FFTW_ESTIMATE);
    fftw_execute(p);
    out[0] = spec[0][0];
    out[1] = spec[N / 2][0];
    for (size_t k = 1; k < N / 2; ++k) {
        out[2 * k] = spec[k][0];
        out[2 * k + 1] = spec[k][1];
    }
    fftw_destroy_plan(p);
    fftw_free(spec);
    return out;
}

// Unnormalised: feeding it referenceForward's output returns N times the signal.
std::vector<double> referenceInverse(const std::vector<double>& P)
{
    const size_t N = P.size();
    std::vector<double> out(N);
    if (N == 1) {
        out[0] = P[0];
        return out;
    }
    if (N <= 4096) {
        const std::vector<long double> c = cosTable(N);
        auto sinAt = [&](size_t t) { return c[(t + 3 * N / 4) % N]; };
        for (size_t n = 0; n < N; ++n) {
            // DC and Nyquist count once, the latter with alternating sign: P[0] = 3 and P[1] = 1
            // alone give 4, 2, 4, 2. The other bins count twice, for their conjugate halves.
            long double y = (long double)P[0] + ((n % 2) ? -(long double)P[1] : (long double)P[1]);
            size_t t = n;
            for (size_t k = 1; k < N / 2; ++k) {
                y += 2.0L * ((long double)P[2 * k] * c[t] - (long double)P[2 * k + 1] * sinAt(t));
                t += n;
                if (t >= N)
                    t -= N;
            }
            out[n] = double(y);
        }
        return out;
    }
    std::lock_guard<std::mutex> lock(gFftwLock);
    fftw_complex* spec = fftw_alloc_complex(N / 2 + 1);
    spec[0][0] = P[0];
    spec[0][1] = 0;
    spec[N / 2][0] = P[1];
    spec[N / 2][1] = 0;
    for (size_t k = 1; k < N / 2; ++k) {
        spec[k][0] = P[2 * k];
        spec[k][1] = P[2 * k + 1];
    }
    // spec can be filled before planning only because FFTW_ESTIMATE leaves the arrays alone.
    // Execution may overwrite spec, which is scratch.
    fftw_plan p = fftw_plan_dft_c2r_1d(int(N), spec, out.data(), FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
    fftw_free(spec);
    return out;
}

// a must hold r.size() values. r = {3, 4} and a = {3, 5} give sqrt(1 / 25) = 0.2; an all-zero
// reference gives the absolute norm instead.
double relError(const double* a, const std::vector<double>& r)
{
    long double num = 0, den = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const long double d = (long double)a[i] - (long double)r[i];
        num += d * d;
        den += (long double)r[i] * (long double)r[i];
    }
    if (den == 0)
        return double(std::sqrt(num));
    return double(std::sqrt(num / den));
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with equal bits match.
bool bitEqual(const double* a, const double* b, size_t n) { return std::memcmp(a, b, n * sizeof(double)) == 0; }

bool longTestsEnabled()
{
    const char* v = std::getenv("QOR_LONG_TESTS");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace fftTest

namespace fftTest {

// Filled by position, so the order must follow LevelMembers; swapping two entries of the same
// type, such as a forward and an inverse table, would still compile.
#define FFT_TEST_MEMBERS(L, S, C)                                                                               \
    {L, fftInitSineTable##S, fftBuildBitRevTable##S, fftInitTwiddles##S, fftInitRealFwdTwiddles##S,            \
     fftInitRealInvTwiddles##S, fftStagePlan##S, fftComplexFwd##S, fftComplexInv##S, fftZeroBytes##S,           \
     fftZeroDoubles##S, fftCopyBytes##S, fftScale##S, fftAllocWork##S, fftFreeWork##S,                          \
     fftRealFwdCodeletTable##S, fftRealInvCodeletTable##S, fftRealFwdCodeletScaledTable##S,                     \
     fftRealInvCodeletScaledTable##S, fftComplexFwdCodeletTable##S, fftComplexInvCodeletTable##S,               \
     fftComplexFwdCodeletScaledTable##S, fftComplexInvCodeletScaledTable##S, C, fftComplexFwdBlock##S,          \
     fftComplexInvBlock##S, fftBitRevInPlace##S, fftBitRevCopy##S, fftSwapPairs##S, fftBuildSwapTable##S}

// The lookup neither checks level nor changes the selected dispatch; ask machineRunsLevel before
// calling a level's functions.
const LevelMembers& members(int level)
{
    static const LevelMembers table[5] = {
        FFT_TEST_MEMBERS(0, Sse2, 6), FFT_TEST_MEMBERS(1, Sse3, 6), FFT_TEST_MEMBERS(2, Ssse3, 6),
        FFT_TEST_MEMBERS(3, Sse41, 6), FFT_TEST_MEMBERS(4, Avx, 7),
    };
    return table[level];
}

} // namespace fftTest
