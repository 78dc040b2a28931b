// Real and complex codelets, called through each level's tables.
#include "FftTestSupport.h"

#include <cmath>
#include <complex>

using namespace fftTest;

// Checks the real and complex codelets through the tables that members(level) returns, once per
// level this machine can run. A table is indexed by order, the base-2 logarithm of the length, and
// a transform is unscaled unless the scaled member with its factor is called. Complex data is
// interleaved as real and imaginary doubles, so length n takes 2n of them. Expected values come
// from written-out results, from a direct DFT in long double, or from another call whose bits must
// match. Input seeds depend on the order but not on the level, which makes results comparable
// between levels.
TEST(FftRealCodelet, SmallOrdersGiveTheWrittenOutResults)
{
    const double c = 0.7071067811865476;
    struct Row {
        int order;
        bool forward;
        std::vector<double> in, out;
    };
    // A forward real result holds bin 0, then bin N/2, then the real and imaginary parts of the
    // bins between. For {1, 2, 3, 4} that is 10, then 1-2+3-4 = -2, then bin 1 = (1-3) + i(4-2) =
    // -2+2i. The order-3 row is an impulse at index 1, so bin k is exp(-2*pi*i*k/8): bin 1 gives
    // c, -c and bin 2 gives 0, -1.
    const std::vector<Row> rows = {
        {0, true, {2.5}, {2.5}},
        {1, true, {3, 5}, {8, -2}},
        {1, false, {8, -2}, {6, 10}},
        {2, true, {1, 2, 3, 4}, {10, -2, -2, 2}},
        {2, false, {10, -2, -2, 2}, {4, 8, 12, 16}},
        {3, true, {0, 1, 0, 0, 0, 0, 0, 0}, {1, -1, c, -c, 0, -1, -c, -c}},
        {5, true, std::vector<double>(32, 1.0), [] {
             std::vector<double> v(32, 0.0);
             v[0] = 32;
             return v;
         }()},
    };
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(r.order) + (r.forward ? " fwd" : " inv"));
            // An element the codelet fails to write keeps 99, a value no row expects.
            std::vector<double> out(r.in.size(), 99.0);
            (r.forward ? lm.realFwd : lm.realInv)[r.order](r.in.data(), out.data());
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_NEAR(out[i], r.out[i], 1e-15) << i;
        }
    }
}

// Every order: inverse of forward is N*x; scaled members with 1/N give the
// unscaled result times 1/N exactly; in place equals out of place, any
// alignment; and the four levels agree to the bit.
TEST(FftRealCodelet, RoundTripScalingAliasingAndLevelsAgree)
{
    for (int order = 0; order <= 5; ++order) {
        const size_t N = size_t(1) << order;
        const std::vector<double> x = randomSignal(N, 40 + unsigned(order));
        std::vector<double> refFwd, refInv;
        for (int level : runnableLevels()) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const LevelMembers& lm = members(level);
            Doubles a(N, 8), b(N, 0), c(N, 16);
            a.assign(x);
            lm.realFwd[order](a.data(), b.data());
            // The out-of-place call must leave its source as it was.
            EXPECT_TRUE(bitEqual(a.data(), x.data(), N));
            lm.realInv[order](b.data(), c.data());
            // The inverse is unscaled, so a sample of 0.5 at N = 32 comes back as 16; the
            // tolerance grows with N for the same reason.
            for (size_t i = 0; i < N; ++i)
                EXPECT_NEAR(c[i], double(N) * x[i], 8 * kEps * double(N)) << i;
            Doubles ip(N, 24);
            ip.assign(x);
            lm.realFwd[order](ip.data(), ip.data());
            EXPECT_TRUE(bitEqual(ip.data(), b.data(), N));
            const std::vector<double> spectrum = b.copy();
            lm.realInv[order](ip.data(), ip.data());
            // ip held the forward result, compared with b above, so the in-place inverse started
            // from the same input as the out-of-place one that filled c.
            EXPECT_TRUE(bitEqual(ip.data(), c.data(), N));
            Doubles sf(N, 0), si(N, 0);
            lm.realFwdScaled[order](x.data(), sf.data(), 1.0 / double(N));
            lm.realInvScaled[order](spectrum.data(), si.data(), 1.0 / double(N));
            // 1/N is a power of two (0.03125 at order 5), so multiplying by it matches dividing by
            // N and the results can be compared exactly.
            for (size_t i = 0; i < N; ++i) {
                EXPECT_EQ(sf[i], spectrum[i] / double(N)) << i;
                EXPECT_EQ(si[i], c[i] / double(N)) << i;
            }
            // The first level run becomes the reference for both directions; later levels are
            // compared with it bit by bit.
            if (refFwd.empty()) {
                refFwd = spectrum;
                refInv = c.copy();
            } else {
                EXPECT_TRUE(bitEqual(spectrum.data(), refFwd.data(), N)) << "forward differs between levels";
                EXPECT_TRUE(bitEqual(c.data(), refInv.data(), N)) << "inverse differs between levels";
            }
        }
    }
}

// Compares function pointers, not results. Length 1 has nothing to combine and length 2 is a sum
// and a difference, so the sign of the exponent plays no part. A table entry with a separate but
// equivalent function would still fail here.
TEST(FftRealCodelet, OrdersZeroAndOneShareOneMemberForBothDirections)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(lm.realFwd[k], lm.realInv[k]);
            EXPECT_EQ(lm.realFwdScaled[k], lm.realInvScaled[k]);
        }
    }
}

namespace {

// Reference transform: sums the definition directly in long double, without scaling. z is
// interleaved, and sign is -1 for forward and 1 for inverse.
std::vector<std::complex<long double>> dft(const std::vector<double>& z, int sign)
{
    const size_t n = z.size() / 2;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> X(n);
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t) {
            // Reducing k*t modulo n keeps the angle within one turn, so cos and sin lose no
            // accuracy to a large argument. With n = 32 and k = t = 31, 961 % 32 = 1 and the angle
            // is just 2*pi/32.
            const long double a = sign * 2.0L * pi * (long double)((k * t) % n) / (long double)n;
            X[k] += std::complex<long double>(z[2 * t], z[2 * t + 1]) * std::complex<long double>(std::cos(a), std::sin(a));
        }
    return X;
}

} // namespace

// Complex codelets against a direct DFT, with their exact cases: the impulse
// gives exactly 1 (or the factor) everywhere, a constant exactly n*c at bin 0
// and zeros elsewhere.
TEST(FftComplexCodelet, MatchDirectDftAndExactCases)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        // The level states how many complex orders it has, so the loop stays inside its tables.
        for (int k = 0; k < lm.complexCodelets; ++k) {
            const size_t n = size_t(1) << k;
            for (int sign : {-1, 1}) {
                SCOPED_TRACE(levelName(level) + " order " + std::to_string(k) + (sign < 0 ? " fwd" : " inv"));
                const fftComplexCodeletFn f = (sign < 0 ? lm.complexFwdCodelets : lm.complexInvCodelets)[k];
                const fftComplexCodeletScaledFn fs =
                    (sign < 0 ? lm.complexFwdCodeletsScaled : lm.complexInvCodeletsScaled)[k];
                const std::vector<double> z = randomSignal(2 * n, 60 + unsigned(k));
                std::vector<double> out(2 * n);
                f(z.data(), out.data());
                const auto ref = dft(z, sign);
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_NEAR(out[2 * i], double(ref[i].real()), 4 * kEps * n) << i;
                    EXPECT_NEAR(out[2 * i + 1], double(ref[i].imag()), 4 * kEps * n) << i;
                }
                // Both inputs are chosen for exact arithmetic: 0.75, -0.5 and their multiples by n
                // are representable in binary. At n = 32 bin 0 must be exactly 24 - 16i.
                std::vector<double> imp(2 * n, 0.0), cst(2 * n);
                imp[0] = 1.0;
                for (size_t i = 0; i < n; ++i) {
                    cst[2 * i] = 0.75;
                    cst[2 * i + 1] = -0.5;
                }
                // The factor 0.125 is a power of two and adds no rounding, whether a codelet
                // scales its inputs or its outputs.
                fs(imp.data(), out.data(), 0.125);
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_EQ(out[2 * i], 0.125);
                    // This comparison also accepts -0.0, so the sign of a zero is left open.
                    EXPECT_EQ(out[2 * i + 1], 0.0);
                }
                f(cst.data(), out.data());
                EXPECT_EQ(out[0], 0.75 * double(n));
                EXPECT_EQ(out[1], -0.5 * double(n));
                // Slots 0 and 1 are bin 0, checked above; at n = 1 nothing is left and the loop
                // does not run.
                for (size_t i = 2; i < 2 * n; ++i)
                    EXPECT_EQ(out[i], 0.0) << i;
            }
        }
    }
}

// Order 2, z = (0, 1, 0, 0): forward (1, -i, -1, i), inverse (1, i, -1, -i).
// Order 1: (1+2i, 3+4i) gives (4+6i, -2-2i) both ways.
TEST(FftComplexCodelet, SmallOrdersGiveTheWrittenOutResults)
{
    for (int level : runnableLevels()) {
        SCOPED_TRACE(levelName(level));
        const LevelMembers& lm = members(level);
        const std::vector<double> z = {0, 0, 1, 0, 0, 0, 0, 0};
        std::vector<double> out(8);
        lm.complexFwdCodelets[2](z.data(), out.data());
        EXPECT_EQ(out, (std::vector<double>{1, 0, 0, -1, -1, 0, 0, 1}));
        lm.complexInvCodelets[2](z.data(), out.data());
        EXPECT_EQ(out, (std::vector<double>{1, 0, 0, 1, -1, 0, 0, -1}));
        const std::vector<double> p = {1, 2, 3, 4};
        std::vector<double> q(4);
        lm.complexFwdCodelets[1](p.data(), q.data());
        EXPECT_EQ(q, (std::vector<double>{4, 6, -2, -2}));
        lm.complexInvCodelets[1](p.data(), q.data());
        EXPECT_EQ(q, (std::vector<double>{4, 6, -2, -2}));
        // Orders 0 and 1 do not depend on direction, so the tables must hold the same function for
        // both, as with the real codelets.
        EXPECT_EQ(lm.complexFwdCodelets[0], lm.complexInvCodelets[0]);
        EXPECT_EQ(lm.complexFwdCodelets[1], lm.complexInvCodelets[1]);
    }
}

// In place, out of place and every alignment give the same bits; outside
// dst nothing changes; the unscaled order-0 member copies bit patterns.
TEST(FftComplexCodelet, AliasingAndAlignmentGiveIdenticalBits)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (int k = 0; k < lm.complexCodelets; ++k) {
            const size_t n = size_t(1) << k;
            for (int dir = 0; dir < 2; ++dir) {
                SCOPED_TRACE(levelName(level) + " order " + std::to_string(k) + " dir " + std::to_string(dir));
                const fftComplexCodeletFn f = (dir ? lm.complexInvCodelets : lm.complexFwdCodelets)[k];
                const fftComplexCodeletScaledFn fs = (dir ? lm.complexInvCodeletsScaled : lm.complexFwdCodeletsScaled)[k];
                const std::vector<double> z = randomSignal(2 * n, 80 + unsigned(k));
                // Reference bits from out-of-place calls; the in-place runs at each offset below
                // are held against them.
                Doubles ref(2 * n, 0), refS(2 * n, 0);
                f(z.data(), ref.data());
                // 0.3 is not a power of two, so scaling rounds, and a path that applied the factor
                // at another step would tend to show different bits.
                fs(z.data(), refS.data(), 0.3);
                for (size_t off : {size_t(8), size_t(16), size_t(24)}) {
                    // A complex value takes 16 bytes. The offsets are multiples of 8, the size of
                    // a double, and the bytes around the block reveal a write outside it.
                    Buffer guard(16 * n, off, 0xEE);
                    double* p = reinterpret_cast<double*>(guard.data());
                    std::memcpy(p, z.data(), 16 * n);
                    f(p, p);
                    EXPECT_TRUE(bitEqual(p, ref.data(), 2 * n)) << "offset " << off;
                    // The in-place call above overwrote the input, so it is loaded again before
                    // the scaled run.
                    std::memcpy(p, z.data(), 16 * n);
                    fs(p, p, 0.3);
                    EXPECT_TRUE(bitEqual(p, refS.data(), 2 * n)) << "scaled, offset " << off;
                    EXPECT_TRUE(guard.guardIntact());
                }
            }
        }
        // A NaN with a payload and a negative zero show whether order 0 copies bits. Ordinary
        // comparison could not tell, since a NaN is unequal to itself and -0.0 equals 0.0.
        const double nan = std::nan("0x123");
        const std::vector<double> z = {nan, -0.0};
        std::vector<double> out(2);
        lm.complexFwdCodelets[0](z.data(), out.data());
        EXPECT_TRUE(bitEqual(out.data(), z.data(), 2));
    }
}

// Levels 0 to 3 agree to the bit on every complex codelet; level 4 agrees
// with them on orders 0 to 2 and on the unscaled 32-point transform, and its
// scaled 8-point and larger members scale their inputs.
TEST(FftComplexCodelet, LevelsAgreeWhereTheyShareArithmetic)
{
    const std::vector<int> levels = runnableLevels();
    // Orders 0 to 5 are indexed directly, so each runnable level must provide at least six complex
    // entries per table.
    for (int k = 0; k <= 5; ++k) {
        const size_t n = size_t(1) << k;
        const std::vector<double> z = randomSignal(2 * n, 90 + unsigned(k));
        std::vector<double> base(2 * n), baseS(2 * n);
        members(levels.front()).complexFwdCodelets[k](z.data(), base.data());
        members(levels.front()).complexFwdCodeletsScaled[k](z.data(), baseS.data(), 0.3);
        for (int level : levels) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(k));
            std::vector<double> out(2 * n), outS(2 * n);
            members(level).complexFwdCodelets[k](z.data(), out.data());
            members(level).complexFwdCodeletsScaled[k](z.data(), outS.data(), 0.3);
            // Unscaled results of level 4 at orders 3 and 4 are exempt from the comparison between
            // levels.
            if (level <= 3 || k <= 2 || k == 5) {
                EXPECT_TRUE(bitEqual(out.data(), base.data(), 2 * n));
            }
            if (level <= 3 || k <= 2) {
                EXPECT_TRUE(bitEqual(outS.data(), baseS.data(), 2 * n));
            } else {
                // Here the scaled member must equal scaling the inputs first and then running the
                // same level's unscaled codelet. Because 0.3 rounds, this generally differs in the
                // last bits from scaling the outputs.
                std::vector<double> zs(z), expect(2 * n);
                for (double& v : zs)
                    v *= 0.3;
                members(level).complexFwdCodelets[k](zs.data(), expect.data());
                EXPECT_TRUE(bitEqual(outS.data(), expect.data(), 2 * n));
            }
        }
    }
}
