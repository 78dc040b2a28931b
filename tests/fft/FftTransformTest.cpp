// Real forward and inverse transforms through the entry points, at every
// level this processor runs.
#include "FftTestSupport.h"
#include "SanitizedBuild.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace fftTest;

namespace {

const int kFlags[] = {fftNoScale, fftScaleForward, fftScaleInverse, fftScaleSqrt};

int middleLimit(int level) { return fftLimitsOfLevel(level).middle; }

// Forward and inverse factors that a flag applies at order n.
void flagFactors(int flag, int order, double* fwd, double* inv)
{
    const double N = std::ldexp(1.0, order);
    *fwd = flag == fftScaleForward ? 1.0 / N : flag == fftScaleSqrt ? 1.0 / std::sqrt(N) : 1.0;
    *inv = flag == fftScaleInverse ? 1.0 / N : flag == fftScaleSqrt ? 1.0 / std::sqrt(N) : 1.0;
}

std::vector<double> scaled(std::vector<double> v, double f)
{
    for (double& x : v)
        x *= f;
    return v;
}

struct Case {
    bool inPlace;
    size_t offset; // bytes past a 64-byte boundary
};
const Case kCases[] = {{false, 0}, {true, 0}, {false, 8}, {true, 8}};

} // namespace

// Every order up to the level's middle limit, every flag, in place and out of
// place, aligned and 8-byte aligned data, against a long double DFT (orders
// up to 12) or FFTW: forward within 2*log2(N)*eps, round trip within
// 4*log2(N)*eps, relative L2.
TEST(FftTransform, MatchesReferenceAtEveryLevelOrderAndFlag)
{
    for (int order = 0; order <= 18; ++order) {
        const size_t N = size_t(1) << order;
        const std::vector<double> x = randomSignal(N, 100 + unsigned(order));
        const std::vector<double> X = referenceForward(x);
        const double bound = 2.0 * order * kEps, tripBound = 4.0 * order * kEps;
        for (int level : runnableLevels()) {
            if (order > middleLimit(level))
                continue;
            LevelGuard lg(level);
            for (int flag : kFlags) {
                SpecHolder sh(order, flag);
                ASSERT_EQ(sh.status, fftOk);
                double fwdF, invF;
                flagFactors(flag, order, &fwdF, &invF);
                const std::vector<double> Xs = scaled(X, fwdF);
                for (const Case& c : kCases) {
                    SCOPED_TRACE(levelName(level) + " order " + std::to_string(order) + " flag " +
                                 std::to_string(flag) + (c.inPlace ? " in place" : " out of place") + " offset " +
                                 std::to_string(c.offset));
                    Doubles src(N, c.offset), dst(N, c.offset);
                    src.assign(x);
                    double* out = c.inPlace ? src.data() : dst.data();
                    ASSERT_EQ(fftForward(src.data(), out, sh.spec, sh.work()), fftOk);
                    EXPECT_LE(relError(out, Xs), bound);
                    if (!c.inPlace) {
                        EXPECT_TRUE(bitEqual(src.data(), x.data(), N)) << "source changed";
                    }
                    Doubles back(N, c.offset);
                    double* in = out;
                    double* res = c.inPlace ? out : back.data();
                    const std::vector<double> spectrum(in, in + N);
                    ASSERT_EQ(fftInverse(in, res, sh.spec, sh.work()), fftOk);
                    EXPECT_LE(relError(res, scaled(x, fwdF * invF * double(N))), tripBound);
                    if (!c.inPlace) {
                        EXPECT_TRUE(bitEqual(in, spectrum.data(), N)) << "inverse source changed";
                    }
                }
            }
        }
    }
}

// The inverse alone against its own reference, from a spectrum that is not
// the transform of anything we computed.
TEST(FftTransform, InverseMatchesReferenceFromArbitrarySpectrum)
{
    for (int order : {0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 14}) {
        const size_t N = size_t(1) << order;
        const std::vector<double> P = randomSignal(N, 7 + unsigned(order));
        const std::vector<double> y = referenceInverse(P);
        for (int level : runnableLevels()) {
            if (order > middleLimit(level))
                continue;
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            LevelGuard lg(level);
            SpecHolder sh(order, fftNoScale);
            ASSERT_EQ(sh.status, fftOk);
            Doubles in(N, 8), out(N, 0);
            in.assign(P);
            ASSERT_EQ(fftInverse(in.data(), out.data(), sh.spec, sh.work()), fftOk);
            EXPECT_LE(relError(out.data(), y), 2.0 * (order + 1) * kEps);
        }
    }
}

// In place and out of place, aligned and misaligned, give the same bits.
TEST(FftTransform, InPlaceOutOfPlaceAndAlignmentGiveIdenticalBits)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order = 0; order <= middleLimit(level); ++order) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const size_t N = size_t(1) << order;
            const std::vector<double> x = randomSignal(N, 3 + unsigned(order));
            SpecHolder sh(order, fftScaleSqrt);
            ASSERT_EQ(sh.status, fftOk);
            Doubles a(N, 0), ra(N, 0);
            a.assign(x);
            ASSERT_EQ(fftForward(a.data(), ra.data(), sh.spec, sh.work()), fftOk);
            Doubles b(N, 0), rb(N, 0);
            b.assign(x);
            ASSERT_EQ(fftInverse(ra.data(), rb.data(), sh.spec, sh.work()), fftOk);
            for (size_t off : {size_t(0), size_t(8), size_t(16), size_t(24)}) {
                Doubles p(N, off);
                p.assign(x);
                ASSERT_EQ(fftForward(p.data(), p.data(), sh.spec, sh.work()), fftOk);
                EXPECT_TRUE(bitEqual(p.data(), ra.data(), N)) << "forward, offset " << off;
                ASSERT_EQ(fftInverse(p.data(), p.data(), sh.spec, sh.work()), fftOk);
                EXPECT_TRUE(bitEqual(p.data(), rb.data(), N)) << "inverse in place, offset " << off;
                Doubles q(N, off), r(N, (off + 8) % 32);
                q.assign(x);
                ASSERT_EQ(fftForward(q.data(), r.data(), sh.spec, sh.work()), fftOk);
                EXPECT_TRUE(bitEqual(r.data(), ra.data(), N)) << "forward out of place, offset " << off;
            }
        }
    }
}

// The inverse's DC and Nyquist step reads both inputs before writing: an
// in-place inverse of a spectrum with both set must equal the out-of-place one.
TEST(FftTransform, InPlaceInverseKeepsDcAndNyquistApart)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order : {5, 6, 7, 8, 10, 12}) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const size_t N = size_t(1) << order;
            SpecHolder sh(order, fftNoScale);
            ASSERT_EQ(sh.status, fftOk);
            std::vector<double> P(N, 0.0);
            P[0] = 3.0; // DC
            P[1] = 1.0; // Nyquist
            Doubles in(N, 0), out(N, 0);
            in.assign(P);
            ASSERT_EQ(fftInverse(in.data(), out.data(), sh.spec, sh.work()), fftOk);
            ASSERT_EQ(fftInverse(in.data(), in.data(), sh.spec, sh.work()), fftOk);
            for (size_t n = 0; n < N; ++n) {
                EXPECT_EQ(out[n], (n % 2) ? 2.0 : 4.0) << n;
                EXPECT_EQ(in[n], out[n]) << n;
            }
        }
    }
}

// Known spectra: impulse, constant, alternating sequence.
TEST(FftTransform, KnownSignalsGiveKnownSpectra)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order = 1; order <= 14; ++order) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const size_t N = size_t(1) << order;
            SpecHolder sh(order, fftNoScale);
            ASSERT_EQ(sh.status, fftOk);
            Doubles v(N, 0);
            struct Signal {
                const char* name;
                double (*sample)(size_t);
                double (*bin)(size_t, size_t); // packed element i of N
            };
            const Signal signals[] = {
                {"impulse", [](size_t n) { return n == 0 ? 1.0 : 0.0; },
                 [](size_t i, size_t) { return (i < 2 || i % 2 == 0) ? 1.0 : 0.0; }},
                {"constant", [](size_t) { return 1.0; }, [](size_t i, size_t N) { return i == 0 ? double(N) : 0.0; }},
                {"alternating", [](size_t n) { return n % 2 ? -1.0 : 1.0; },
                 [](size_t i, size_t N) { return i == 1 ? double(N) : 0.0; }},
            };
            for (const Signal& s : signals) {
                SCOPED_TRACE(s.name);
                for (size_t n = 0; n < N; ++n)
                    v[n] = s.sample(n);
                ASSERT_EQ(fftForward(v.data(), v.data(), sh.spec, sh.work()), fftOk);
                for (size_t i = 0; i < N; ++i)
                    EXPECT_NEAR(v[i], s.bin(i, N), 1e-12 * double(N)) << i;
            }
        }
    }
}

// Bit identity across levels where the levels share their arithmetic:
// level 0 and level 1 everywhere; levels 2 and 3 below order 17; the real
// codelet orders at every level; order 6 (the 32-point codelet plus the
// split pass) at every level.
TEST(FftTransform, LevelsSharingArithmeticGiveIdenticalBits)
{
    struct Pair {
        int a, b, fromOrder, toOrder;
        bool unscaledOnly;
    };
    const Pair pairs[] = {
        {0, 1, 0, 15, false}, {2, 3, 0, 16, false}, {1, 2, 0, 5, false}, {1, 4, 0, 4, false},
        {1, 2, 6, 6, false},  {1, 4, 6, 6, true},
    };
    for (const Pair& p : pairs) {
        if (!machineRunsLevel(p.a) || !machineRunsLevel(p.b))
            continue;
        for (int order = p.fromOrder; order <= p.toOrder; ++order) {
            for (int flag : kFlags) {
                if (p.unscaledOnly && flag != fftNoScale)
                    continue;
                SCOPED_TRACE(levelName(p.a) + " vs " + levelName(p.b) + " order " + std::to_string(order) +
                             " flag " + std::to_string(flag));
                const size_t N = size_t(1) << order;
                const std::vector<double> x = randomSignal(N, 11 + unsigned(order));
                std::vector<double> fwd[2], inv[2];
                for (int k = 0; k < 2; ++k) {
                    LevelGuard lg(k == 0 ? p.a : p.b);
                    SpecHolder sh(order, flag);
                    ASSERT_EQ(sh.status, fftOk);
                    Doubles v(N, 8);
                    v.assign(x);
                    ASSERT_EQ(fftForward(v.data(), v.data(), sh.spec, sh.work()), fftOk);
                    fwd[k] = v.copy();
                    ASSERT_EQ(fftInverse(v.data(), v.data(), sh.spec, sh.work()), fftOk);
                    inv[k] = v.copy();
                }
                EXPECT_TRUE(bitEqual(fwd[0].data(), fwd[1].data(), N)) << "forward";
                EXPECT_TRUE(bitEqual(inv[0].data(), inv[1].data(), N)) << "inverse";
            }
        }
    }
}

// Status order of the transforms: spec first, then its tag, then src and dst;
// nothing is written on failure.
TEST(FftTransform, ChecksArgumentsInOrderAndWritesNothingOnFailure)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        SpecHolder sh(8, fftNoScale);
        ASSERT_EQ(sh.status, fftOk);
        Buffer raw(sizeof(fftSpec), 0, 0);
        fftSpec* notReady = reinterpret_cast<fftSpec*>(raw.data());
        std::vector<double> src(256, 1.0), dst(256, -7.0);
        struct Row {
            const char* what;
            const double* src;
            double* dst;
            const fftSpec* spec;
            int expected;
        };
        const Row rows[] = {
            {"null spec", src.data(), dst.data(), nullptr, fftErrNullPointer},
            {"null spec and src", nullptr, dst.data(), nullptr, fftErrNullPointer},
            {"spec not ready", src.data(), dst.data(), notReady, fftErrBadSpec},
            {"spec not ready, null src", nullptr, dst.data(), notReady, fftErrBadSpec},
            {"null src", nullptr, dst.data(), sh.spec, fftErrNullPointer},
            {"null dst", src.data(), nullptr, sh.spec, fftErrNullPointer},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " " + r.what);
            EXPECT_EQ(fftForward(r.src, r.dst, r.spec, sh.work()), r.expected);
            EXPECT_EQ(fftInverse(r.src, r.dst, r.spec, sh.work()), r.expected);
            for (double d : dst)
                ASSERT_EQ(d, -7.0);
        }
    }
}

// A spec holds the tables of the level that built it: another level refuses
// it instead of reading tables of another layout.
TEST(FftTransform, SpecOfAnotherLevelIsRefused)
{
    const std::vector<int> levels = runnableLevels();
    for (int built : levels) {
        for (int used : levels) {
            if (built == used)
                continue;
            SCOPED_TRACE("built at " + levelName(built) + ", used at " + levelName(used));
            std::vector<double> buf(1 << 12, 0.5);
            const std::vector<double> before = buf;
            fftSpec* spec = nullptr;
            int specBytes = 0, initBytes = 0, workBytes = 0;
            std::unique_ptr<LevelGuard> lg(new LevelGuard(built));
            ASSERT_EQ(fftGetSize(12, fftNoScale, 1, &specBytes, &initBytes, &workBytes), fftOk);
            Buffer specMem(size_t(specBytes), 0), initMem(size_t(initBytes), 0), work(size_t(workBytes), 0);
            ASSERT_EQ(fftInit(&spec, 12, fftNoScale, 1, specMem.data(), initMem.data()), fftOk);
            lg.reset();
            lg.reset(new LevelGuard(used));
            EXPECT_EQ(fftForward(buf.data(), buf.data(), spec, work.data()), fftErrBadSpec);
            EXPECT_EQ(fftInverse(buf.data(), buf.data(), spec, work.data()), fftErrBadSpec);
            EXPECT_TRUE(bitEqual(buf.data(), before.data(), buf.size()));
        }
    }
}

namespace {

int gAllocCalls = 0, gFreeCalls = 0;
void* countingAlloc(size_t n)
{
    ++gAllocCalls;
    return std::malloc(n);
}
void countingFree(void* p)
{
    ++gFreeCalls;
    std::free(p);
}
void* failingAlloc(size_t) { return nullptr; }

struct AllocHookGuard {
    AllocHookGuard(fftAllocFn a, fftFreeFn f)
    {
        gAllocCalls = gFreeCalls = 0;
        fftSetAllocHooks(a, f);
    }
    ~AllocHookGuard() { fftSetAllocHooks(nullptr, nullptr); }
};

} // namespace

// Without a work buffer a middle order allocates one and frees it; when that
// fails the transform returns -9 and leaves dst alone. Orders without work
// bytes never allocate.
TEST(FftTransform, AllocatesWorkWhenNoneGivenAndReportsFailure)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order : {4, 6, 7, 9, 13}) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            SpecHolder sh(order, fftNoScale);
            ASSERT_EQ(sh.status, fftOk);
            const size_t N = size_t(1) << order;
            const bool needsWork = sh.workBytes > 0;
            std::vector<double> x = randomSignal(N, 5), y(N), expect(N);
            ASSERT_EQ(fftForward(x.data(), expect.data(), sh.spec, sh.work()), fftOk);
            {
                AllocHookGuard hooks(countingAlloc, countingFree);
                ASSERT_EQ(fftForward(x.data(), y.data(), sh.spec, nullptr), fftOk);
                EXPECT_EQ(gAllocCalls, needsWork ? 1 : 0);
                EXPECT_EQ(gFreeCalls, gAllocCalls);
                EXPECT_TRUE(bitEqual(y.data(), expect.data(), N));
                ASSERT_EQ(fftInverse(y.data(), y.data(), sh.spec, nullptr), fftOk);
                EXPECT_EQ(gFreeCalls, gAllocCalls);
            }
            {
                AllocHookGuard hooks(failingAlloc, countingFree);
                std::vector<double> z(N, -3.0);
                const int expected = needsWork ? fftErrNoMemory : fftOk;
                EXPECT_EQ(fftForward(x.data(), z.data(), sh.spec, nullptr), expected);
                if (needsWork) {
                    for (double v : z)
                        ASSERT_EQ(v, -3.0);
                }
                EXPECT_EQ(fftInverse(x.data(), z.data(), sh.spec, nullptr), expected);
                if (needsWork) {
                    for (double v : z)
                        ASSERT_EQ(v, -3.0);
                }
            }
        }
    }
}

// The caller's work buffer is used from its first 64-byte boundary: a
// buffer starting 8 bytes past one, of the reported size, suffices, and
// nothing behind it is touched.
TEST(FftTransform, UsesCallerWorkBufferFromItsNextBoundary)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order : {7, 10, 14}) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            SpecHolder sh(order, fftNoScale);
            ASSERT_EQ(sh.status, fftOk);
            const size_t N = size_t(1) << order;
            Buffer work(size_t(sh.workBytes), 8, 0x5A);
            std::vector<double> x = randomSignal(N, 9), expect(N);
            ASSERT_EQ(fftForward(x.data(), expect.data(), sh.spec, sh.work()), fftOk);
            ASSERT_EQ(fftForward(x.data(), x.data(), sh.spec, work.data()), fftOk);
            EXPECT_TRUE(bitEqual(x.data(), expect.data(), N));
            EXPECT_TRUE(work.guardIntact());
        }
    }
}

namespace {

// Memory of the large-order tests, allocated once for the largest order and
// reused: first touches of fresh pages cost more than the transforms.
struct LargeArena {
    Buffer src, dst, spec, init, work;
    explicit LargeArena(int maxOrder)
    {
        int specMax = 0, initMax = 0, workMax = 0;
        // Work sizes do not grow with the order everywhere: take the largest.
        for (int level : runnableLevels()) {
            LevelGuard lg(level);
            for (int order = 0; order <= maxOrder; ++order) {
                int s = 0, i = 0, w = 0;
                if (fftGetSize(order, fftNoScale, 1, &s, &i, &w) == fftOk) {
                    specMax = std::max(specMax, s);
                    initMax = std::max(initMax, i);
                    workMax = std::max(workMax, w);
                }
            }
        }
        const size_t bytes = (size_t(1) << maxOrder) * sizeof(double) + 64;
        src = Buffer(bytes, 0);
        dst = Buffer(bytes, 0);
        spec = Buffer(size_t(specMax), 0);
        init = Buffer(size_t(initMax), 0);
        work = Buffer(size_t(workMax), 0);
    }
    double* at(Buffer& b, size_t offset) { return reinterpret_cast<double*>(b.data() + offset); }
    fftSpec* setUp(int order, int flag)
    {
        fftSpec* s = nullptr;
        return fftInit(&s, order, flag, 1, spec.data(), init.data()) == fftOk ? s : nullptr;
    }
};

} // namespace

// Orders of the blocked transform against FFTW with the same bounds, at every
// level, in place and out of place, aligned and 8-byte aligned, with the
// scaling flags. Up to 2^24 in the normal run (2^23 under a sanitizer);
// QOR_LONG_TESTS=1 reaches 2^28.
TEST(FftTransform, LargeOrdersMatchFftw)
{
    // Order 24 takes two fifths of a sanitized run: there it waits for
    // QOR_LONG_TESTS=1 (it is the one order here that splits its blocks twice
    // at levels 0 and 1, so the plain build always runs it).
    const int maxOrder = longTestsEnabled() ? 28 : QOR_TEST_SANITIZED ? 23 : 24;
    LargeArena arena(maxOrder);
    struct Combo {
        int flag;
        Case c;
    };
    const Combo all[] = {{fftNoScale, {true, 0}},       {fftScaleForward, {false, 8}}, {fftScaleInverse, {true, 8}},
                         {fftScaleSqrt, {false, 0}},    {fftNoScale, {false, 8}}};
    for (int order = 16; order <= maxOrder; ++order) {
        const size_t N = size_t(1) << order;
        const std::vector<double> x = randomSignal(N, 200 + unsigned(order));
        const std::vector<double> X = referenceForward(x);
        const double bound = 2.0 * order * kEps, tripBound = 4.0 * order * kEps;
        // Fewer combinations as the orders grow, to keep the run short.
        const size_t combos = order <= 19 ? 5 : order <= 21 ? 3 : order <= 22 ? 2 : 1;
        for (int level : runnableLevels()) {
            if (order <= middleLimit(level))
                continue;
            LevelGuard lg(level);
            for (size_t ci = 0; ci < combos; ++ci) {
                const Combo& cb = all[(ci + size_t(level) + size_t(order)) % 5];
                SCOPED_TRACE(levelName(level) + " order " + std::to_string(order) + " flag " +
                             std::to_string(cb.flag) + (cb.c.inPlace ? " in place" : " out of place") + " offset " +
                             std::to_string(cb.c.offset));
                const fftSpec* spec = arena.setUp(order, cb.flag);
                ASSERT_NE(spec, nullptr);
                double fwdF, invF;
                flagFactors(cb.flag, order, &fwdF, &invF);
                double* src = arena.at(arena.src, cb.c.offset);
                std::memcpy(src, x.data(), N * sizeof(double));
                double* out = cb.c.inPlace ? src : arena.at(arena.dst, (cb.c.offset + 8) % 16);
                ASSERT_EQ(fftForward(src, out, spec, arena.work.data()), fftOk);
                long double num = 0, den = 0;
                for (size_t i = 0; i < N; ++i) {
                    const long double d = (long double)out[i] - (long double)X[i] * fwdF;
                    num += d * d;
                    den += (long double)X[i] * X[i] * fwdF * fwdF;
                }
                EXPECT_LE(double(std::sqrt(num / den)), bound);
                if (!cb.c.inPlace) {
                    EXPECT_TRUE(bitEqual(src, x.data(), N)) << "source changed";
                }
                ASSERT_EQ(fftInverse(out, out, spec, arena.work.data()), fftOk);
                num = den = 0;
                const double f = fwdF * invF * double(N);
                for (size_t i = 0; i < N; ++i) {
                    const long double d = (long double)out[i] - (long double)x[i] * f;
                    num += d * d;
                    den += (long double)x[i] * x[i] * f * f;
                }
                EXPECT_LE(double(std::sqrt(num / den)), tripBound);
            }
        }
    }
    EXPECT_TRUE(arena.spec.guardIntact());
    EXPECT_TRUE(arena.work.guardIntact());
}

// Blocked orders: in place, out of place and misaligned give the same bits.
TEST(FftTransform, LargeOrdersGiveIdenticalBitsWhateverTheLayout)
{
    // Order 22 takes most of the time; under a sanitizer its plan runs in
    // LargeOrdersMatchFftw, and every layout here at the smaller orders.
    const int maxOrder = longTestsEnabled() || !QOR_TEST_SANITIZED ? 22 : 20;
    LargeArena arena(maxOrder);
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        const int first = middleLimit(level) + 1;
        for (int order : {first, first + 1, 20, 22}) {
            if (order > maxOrder)
                continue;
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const size_t N = size_t(1) << order;
            const std::vector<double> x = randomSignal(N, 77);
            const fftSpec* spec = arena.setUp(order, fftScaleForward);
            ASSERT_NE(spec, nullptr);
            std::vector<double> ref(N);
            ASSERT_EQ(fftForward(x.data(), ref.data(), spec, arena.work.data()), fftOk);
            for (size_t off : {size_t(0), size_t(8), size_t(16)}) {
                double* p = arena.at(arena.src, off);
                std::memcpy(p, x.data(), N * sizeof(double));
                ASSERT_EQ(fftForward(p, p, spec, arena.work.data()), fftOk);
                EXPECT_TRUE(bitEqual(p, ref.data(), N)) << "in place, offset " << off;
                std::memcpy(p, x.data(), N * sizeof(double));
                double* q = arena.at(arena.dst, (off + 8) % 32);
                ASSERT_EQ(fftForward(p, q, spec, arena.work.data()), fftOk);
                EXPECT_TRUE(bitEqual(q, ref.data(), N)) << "out of place, offset " << off;
            }
        }
    }
}
