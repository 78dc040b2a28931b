// Sine, bit-reversal and twiddle tables, and the middle-order complex
// transform that reads them.
#include "FftTestSupport.h"

#include <cmath>
#include <complex>

using namespace fftTest;

namespace {

// Error of a in units of the gap between the rounded exact value and the next larger double. The
// difference is taken in long double before dividing. An exact value of 0 would make the gap the
// smallest subnormal, so callers keep to nonzero values.
double ulpDistance(double a, long double exact)
{
    const double e = double(exact);
    const double ulp = std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
    return double(std::fabs((long double)a - exact) / (long double)ulp);
}

} // namespace

TEST(FftSineTable, StaticTableHoldsSinesToOneUlp)
{
    const long double pi = 3.141592653589793238462643383279502884L;
    // The ends of the quarter wave have to be exact: 0 at t = 0 and 1 at t = 256, a quarter of
    // 1024. The values between them may be off by one ulp.
    EXPECT_EQ(fftStaticSineTable[0], 0.0);
    EXPECT_EQ(fftStaticSineTable[256], 1.0);
    for (int t = 1; t < 256; ++t)
        EXPECT_LE(ulpDistance(fftStaticSineTable[t], std::sin(2.0L * pi * t / 1024.0L)), 1.0) << t;
}

// Order 11: 513 entries, sines up to N/8 and cosines of the complement above.
TEST(FftSineTable, BuiltTableTakesSinesBelowAndCosinesAboveTheOctant)
{
    for (int level : runnableLevels()) {
        SCOPED_TRACE(levelName(level));
        // Filled with -1, with 64 spare doubles for the padding that rounds the end up to a
        // 64-byte boundary.
        std::vector<double> mem(513 + 64, -1.0);
        double* t = mem.data();
        double* end = members(level).initSineTable(11, t);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(end) % 64, 0u);
        EXPECT_GE(end, t + 513);
        // Padding stays below 8 doubles, one 64-byte unit, so the end is the first boundary at or
        // after entry 513.
        EXPECT_LT(end, t + 513 + 8);
        const double x = 6.283185307179586 / 2048;
        // Exact equality pins the formula used on each side of N/8 = 256. Entry 257 is the cosine
        // of the complement, 512 - 257 = 255 steps, and by the same rule entry 512 is cos(0),
        // exactly 1.
        EXPECT_EQ(t[256], std::sin(256 * x));
        EXPECT_EQ(t[257], std::cos(255 * x));
        EXPECT_EQ(t[512], 1.0);
        EXPECT_EQ(t[0], 0.0);
        for (int j = 0; j <= 512; j += 8)
            EXPECT_NEAR(t[j], std::sin(j * x), 2e-16);
    }
}

TEST(FftBitRevTable, HoldsTwiceTheReversedIndexAndEndsWithZero)
{
    struct Row {
        int m;
        std::vector<int32_t> expected;
    };
    // For m = 4 there are 2^(m-2) = 4 indices of 2 bits; they reverse to 0, 2, 1, 3 and are stored
    // doubled as 0, 4, 2, 6, followed by the closing 0.
    const std::vector<Row> rows = {{2, {0, 0}}, {3, {0, 2, 0}}, {4, {0, 4, 2, 6, 0}}, {5, {0, 8, 4, 12, 2, 10, 6, 14, 0}}};
    for (int level : runnableLevels()) {
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " m " + std::to_string(r.m));
            alignas(64) int32_t mem[64];
            std::fill(std::begin(mem), std::end(mem), -9);
            int32_t* end = members(level).buildBitRevTable(r.m, mem);
            EXPECT_EQ(std::vector<int32_t>(mem, mem + r.expected.size()), r.expected);
            // The end is rounded up to 64 bytes, 16 entries, but the slot behind the closing zero
            // must keep its fill: the padding is skipped, not cleared.
            EXPECT_EQ(end, mem + 16);
            EXPECT_EQ(mem[r.expected.size()], -9);
        }
        alignas(64) int32_t one[4] = {-9, -9, -9, -9};
        // With m = 1 there is nothing to permute, so the builder returns its argument and writes
        // no closing zero either.
        EXPECT_EQ(members(level).buildBitRevTable(1, one), one);
        EXPECT_EQ(one[0], -9);
    }
}

TEST(FftStagePlan, EachLevelFollowsItsRadixRule)
{
    // The three plans belong to levels 0 and 1, levels 2 and 3, and level 4. Each digit is a radix
    // in the order stagePlan returns them.
    struct Row {
        int m;
        const char* l1;
        const char* l23;
        const char* l4;
    };
    // The radices of a plan multiply to 2^m: for m = 11 at level 4, 4 * 8 * 4 * 4 * 4 = 2048. A
    // changed plan must keep that product.
    const Row rows[] = {
        {4, "44", "44", "44"},         {5, "84", "48", "84"},         {6, "444", "88", "88"},
        {7, "844", "448", "844"},      {8, "884", "488", "884"},      {9, "888", "888", "888"},
        {10, "8844", "4848", "8844"},  {11, "8884", "8848", "48444"}, {12, "8888", "8888", "444444"},
        {13, "88844", "88448", "48884"}, {14, "88884", "88848", "4444444"}, {15, "88888", "88888", "488484"},
        {16, "888844", "888448", "44444444"}, {17, "888884", "888848", "4884844"},
    };
    for (int level : runnableLevels()) {
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " m " + std::to_string(r.m));
            int radices[32];
            const int count = members(level).stagePlan(r.m, radices);
            std::string plan;
            for (int i = 0; i < count; ++i)
                plan += char('0' + radices[i]);
            EXPECT_EQ(plan, level <= 1 ? r.l1 : level <= 3 ? r.l23 : r.l4);
        }
    }
}

// m = 3 has no table; m = 4 writes one radix-4 block of span 16 (24 doubles)
// and reserves 16*M bytes. A twiddle at a quarter turn is (+0, -1).
TEST(FftTwiddles, ReserveSixteenBytesAPointAndKeepZerosPositive)
{
    for (int level : runnableLevels()) {
        SCOPED_TRACE(levelName(level));
        const LevelMembers& lm = members(level);
        alignas(64) double mem[64];
        std::fill(std::begin(mem), std::end(mem), 9.0);
        // The pointer is deliberately off a 64-byte boundary: an order without a table returns it
        // as it came, not even rounded up.
        EXPECT_EQ(lm.initTwiddles(3, fftStaticSineTable, 10, mem + 1), mem + 1);
        EXPECT_EQ(mem[1], 9.0);
        // 32 doubles are 256 bytes, 16 for each of the 16 points, though only the first 24 are
        // written; mem[24] has to keep its 9.
        EXPECT_EQ(lm.initTwiddles(4, fftStaticSineTable, 10, mem), mem + 32);
        EXPECT_EQ(mem[24], 9.0);
        // Number of twiddles stored side by side: four at level 4, two below it. It sets the
        // spacing of the record read here.
        const int V = level == 4 ? 4 : 2;
        // Record of k = 0..V-1, powers 1..3: cos and -sin of 2*pi*p*k/16.
        for (int p = 1; p <= 3; ++p)
            for (int l = 0; l < V; ++l) {
                // Each power holds V cosines followed by V negated sines. With V = 4, power 2 has
                // its cosines at 8 to 11 and its sines at 12 to 15; with V = 2 they are at 4, 5
                // and 6, 7.
                const double c = mem[(p - 1) * 2 * V + l], s = mem[(p - 1) * 2 * V + V + l];
                EXPECT_NEAR(c, std::cos(2 * M_PI * p * l / 16), 2e-16);
                EXPECT_NEAR(s, -std::sin(2 * M_PI * p * l / 16), 2e-16);
                // Only p = 2 with l = 2 gives 4/16, a quarter turn, so this branch runs at level 4
                // alone; with V = 2, l stops at 1.
                if (p * l == 4) {
                    EXPECT_EQ(c, 0.0);
                    // A negative zero compares equal to 0.0, so the sign needs a test of its own.
                    EXPECT_FALSE(std::signbit(c));
                    EXPECT_EQ(s, -1.0);
                }
                if (l == 0) {
                    EXPECT_EQ(c, 1.0);
                    // At angle 0 a plain negation of sin(0) would store -0, so the table has to
                    // hold +0 explicitly.
                    EXPECT_FALSE(std::signbit(s));
                }
            }
    }
}

// Direct split tables below the level's two-level order, the two-level form
// from it on; the forward direct table ends with exact zeros.
TEST(FftRealSplitTables, SwitchToTwoLevelFormAtTheLevelsOrder)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        const int two = fftLimitsOfLevel(level).twoLevelOrder;
        // Covers two orders served by the static sines and the orders on either side of the
        // switch, where a wrong comparison with the limit would show.
        for (int order : {6, 10, two - 1, two}) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            const int64_t N = int64_t(1) << order;
            std::vector<double> sines(size_t(N / 4 + 1 + 8));
            const double* S = fftStaticSineTable;
            int q = 10;
            // The static table reaches order 10 only. Above that a table is built for the order
            // itself, and q tells the split builders which order S was made for.
            if (order > 10) {
                members(level).initSineTable(order, sines.data());
                S = sines.data();
                q = order;
            }
            Doubles fwd(size_t(N / 2 + 4096), 0), inv(size_t(N / 2 + 4096), 0);
            double* fe = lm.initRealFwdTwiddles(order, S, q, fwd.data());
            double* ie = lm.initRealInvTwiddles(order, S, q, inv.data());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(fe) % 64, 0u);
            // At order 17 the direct form needs 32768 entries and the two-level form 512 + 64 =
            // 576. An entry is two doubles, hence the factor 2 in the checks.
            const int64_t entries = order < two ? N / 4 : 512 + N / 2048;
            EXPECT_GE(fe - fwd.data(), 2 * entries);
            EXPECT_LT(fe - fwd.data(), 2 * entries + 8);
            // Both directions occupy the same space, whichever form is in use.
            EXPECT_EQ(ie - inv.data(), fe - fwd.data());
            if (order < two) {
                // Last group is bins N/4-1, N/4: forward (0.5 cos, 0.5 - 0.5 sin).
                const double* g = fwd.data() + 2 * (N / 4) - 4;
                // A group stores two first parts, then two second parts. g[1] and g[3] therefore
                // belong to bin N/4, where the cosine is 0 and the sine 1, which makes both parts
                // exactly 0.
                EXPECT_EQ(g[1], 0.0);
                EXPECT_EQ(g[3], 0.0);
                EXPECT_NEAR(g[0], 0.5 * std::cos(2 * M_PI * double(N / 4 - 1) / double(N)), 1e-16);
                const double* h = inv.data() + 2 * (N / 4) - 4;
                EXPECT_EQ(h[1], 0.0);
                // The inverse table's second part at bin N/4 is exactly -1, where the forward one
                // has 0.
                EXPECT_EQ(h[3], -1.0);
            } else {
                // In the two-level form the table holds plain twiddles without a
                // direction-specific part, so forward and inverse tables are identical.
                EXPECT_TRUE(bitEqual(fwd.data(), inv.data(), size_t(2 * entries)));
                // Coarse entry q times fine entry r reproduces bin 512q + r + 1.
                const int64_t k = 512 * 3 + 17 + 1;
                // The 512 fine entries take the first 1024 doubles. Coarse entries follow as (re,
                // im) pairs, so q = 3 sits at 1024 + 6 and stands for bin 1536.
                const std::complex<double> coarse(fwd[1024 + 6], fwd[1024 + 7]);
                const std::complex<double> fine(fwd[4 * 8 + 1], fwd[4 * 8 + 3]); // bins 17, 18: r = 17 is lane 1
                // Multiplying twiddles adds their bins: 1536 from the coarse part and 18 from the
                // fine part give 1554, the k checked below.
                const std::complex<double> w = coarse * fine;
                EXPECT_NEAR(w.real(), std::cos(2 * M_PI * double(k) / double(N)), 1e-15);
                EXPECT_NEAR(w.imag(), -std::sin(2 * M_PI * double(k) / double(N)), 1e-15);
            }
        }
    }
}

namespace {

// Complex transform of one level's member from the set-up record of a real order.
struct ComplexRig {
    // Owns the record whose twiddles and bit-reversal table the tests pass to the member
    // functions, so it must outlive those calls.
    SpecHolder sh;
    int64_t n;
    // The order is that of the real transform, so there are half as many complex points: order 10
    // gives n = 512. The order must be at least 1, or the shift count is negative.
    explicit ComplexRig(int order) : sh(order, fftNoScale), n(int64_t(1) << (order - 1)) {}
};

// Unscaled DFT by the defining sum over interleaved (re, im) input; sign -1 gives the forward
// direction and +1 the inverse. The cost grows with n squared, so keep n small.
std::vector<std::complex<long double>> directDft(const std::vector<double>& x, int sign)
{
    const size_t n = x.size() / 2;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<std::complex<long double>> w(n);
    for (size_t t = 0; t < n; ++t)
        w[t] = std::polar(1.0L, sign * 2.0L * pi * (long double)t / (long double)n);
    std::vector<std::complex<long double>> X(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<long double> s = 0;
        size_t idx = 0;
        for (size_t t = 0; t < n; ++t) {
            s += std::complex<long double>(x[2 * t], x[2 * t + 1]) * w[idx];
            // Steps the exponent k * t modulo n without forming the product: for n = 8 and k = 3
            // the index runs 0, 3, 6, 1 and so on.
            idx = (idx + k) % n;
        }
        X[k] = s;
    }
    return X;
}

} // namespace

// The middle-order complex transform against a direct DFT; the inverse is
// bit for bit the conjugate of the forward transform of the conjugate; an
// out-of-place transform into an aligned dst leaves the work buffer alone.
TEST(FftComplexTransform, MatchesDirectDftAndMirrorsInverse)
{
    for (int order = 7; order <= 12; ++order) {
        const size_t n = size_t(1) << (order - 1);
        const std::vector<double> x = randomSignal(2 * n, 21 + unsigned(order));
        // The slow reference depends only on the input, so it is computed once per order and
        // shared by all levels.
        const auto ref = directDft(x, -1);
        for (int level : runnableLevels()) {
            if (order <= fftLimitsOfLevel(level).complexCodelet)
                continue;
            LevelGuard lg(level);
            const LevelMembers& lm = members(level);
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            ComplexRig rig(order);
            ASSERT_EQ(rig.sh.status, fftOk);
            // Negating the odd elements conjugates the interleaved input, which sets up the
            // identity inverse(x) = conj(forward(conj(x))) for unscaled transforms.
            std::vector<double> conjX = x;
            for (size_t i = 1; i < 2 * n; i += 2)
                conjX[i] = -conjX[i];
            Buffer work(size_t(rig.sh.workBytes), 0, 0x42);
            Doubles fwd(2 * n, 0), inv(2 * n, 0), cf(2 * n, 0);
            const fftSpec* s = rig.sh.spec;
            lm.complexFwd(x.data(), fwd.data(), rig.n, s->twiddles, s->bitRevTable, work.data());
            // This must run right after the first transform, before the two later calls receive
            // the same buffer; only the first call is covered by the claim.
            for (size_t i = 0; i < size_t(rig.sh.workBytes); ++i)
                ASSERT_EQ(work.data()[i], 0x42) << "work touched at " << i;
            lm.complexInv(x.data(), inv.data(), rig.n, s->twiddles, s->bitRevTable, work.data());
            lm.complexFwd(conjX.data(), cf.data(), rig.n, s->twiddles, s->bitRevTable, work.data());
            for (size_t i = 0; i < 2 * n; i += 2) {
                // The comparison is by value, so zeros of opposite sign count as equal, which the
                // negation in the next check can produce.
                ASSERT_EQ(inv[i], cf[i]);
                ASSERT_EQ(inv[i + 1], -cf[i + 1]);
            }
            long double num = 0, den = 0;
            for (size_t k = 0; k < n; ++k) {
                num += std::norm(std::complex<long double>(fwd[2 * k], fwd[2 * k + 1]) - ref[k]);
                den += std::norm(ref[k]);
            }
            // The bound on the relative error grows with the number of halvings, order - 1; at
            // order 12 it is 22 kEps.
            EXPECT_LE(double(std::sqrt(num / den)), 2.0 * (order - 1) * kEps);
        }
    }
}

// At level 4 a dst aligned to 16 but not to 32 bytes makes the transform
// work in the work buffer; levels 0 to 3 use such a dst as the work area.
TEST(FftComplexTransform, WorksInDstOnlyWhenAlignedToTheVectorWidth)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        const LevelMembers& lm = members(level);
        SCOPED_TRACE(levelName(level));
        ComplexRig rig(10);
        ASSERT_EQ(rig.sh.status, fftOk);
        const size_t n = size_t(rig.n);
        const std::vector<double> x = randomSignal(2 * n, 4);
        Buffer work(size_t(rig.sh.workBytes), 0, 0x42);
        Doubles dst(2 * n, 16), ref(2 * n, 0);
        const fftSpec* s = rig.sh.spec;
        // The reference call writes to a fully aligned dst and so leaves the work buffer at its
        // fill. Any change found afterwards thus comes from the second call.
        lm.complexFwd(x.data(), ref.data(), rig.n, s->twiddles, s->bitRevTable, work.data());
        lm.complexFwd(x.data(), dst.data(), rig.n, s->twiddles, s->bitRevTable, work.data());
        // Where the intermediate stages are kept must not influence the result, so both placements
        // have to agree bit for bit.
        EXPECT_TRUE(bitEqual(dst.data(), ref.data(), 2 * n));
        bool touched = false;
        for (size_t i = 0; i < size_t(rig.sh.workBytes); ++i)
            touched |= work.data()[i] != 0x42;
        EXPECT_EQ(touched, level == 4);
    }
}

namespace {

// Reverses the low bits of x and drops any above them; in 4 bits, 1 becomes 8 and 6 stays 6.
// Applying it twice restores a value that fits in those bits.
uint32_t reverseBits(uint32_t x, int bits)
{
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((x >> b) & 1u) << (bits - 1 - b);
    return r;
}

} // namespace

// The permutations of the blocked transform: plain in place and as a copy
// through the middle-order table, and the tile reversal by the swap table.
TEST(FftPermutation, EveryFormProducesTheBitReversal)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (int m : {4, 5, 8, 11, 15}) {
            SCOPED_TRACE(levelName(level) + " m " + std::to_string(m));
            const int64_t n = int64_t(1) << m;
            // The table has n/4 entries and a closing zero; the 16 extra slots cover the rounding
            // of its end up to a 64-byte boundary.
            std::vector<int32_t> table(size_t(n / 4 + 1 + 16));
            lm.buildBitRevTable(m, table.data());
            // The source sits 8 bytes off, so the in-place form is also run on data without vector
            // alignment, while the copy goes to an aligned target.
            Doubles a(size_t(2 * n), 8), b(size_t(2 * n), 0);
            for (int64_t i = 0; i < n; ++i) {
                a[size_t(2 * i)] = double(i);
                // The imaginary part is the negated index, so a swap that moves only one half of a
                // point, or exchanges the halves, is noticed.
                a[size_t(2 * i + 1)] = -double(i);
            }
            // The copy has to come first, since it reads the original order from a, which the
            // in-place call then destroys.
            lm.bitRevCopy(a.data(), b.data(), n, table.data());
            lm.bitRevInPlace(a.data(), n, table.data());
            for (int64_t i = 0; i < n; ++i) {
                // Position i must hold the point that came from the reversed index: for m = 4,
                // position 1 holds 8. Reversal is its own inverse, so moving from or to that index
                // is the same.
                const double v = double(reverseBits(uint32_t(i), m));
                ASSERT_EQ(a[size_t(2 * i)], v) << i;
                ASSERT_EQ(a[size_t(2 * i + 1)], -v) << i;
                ASSERT_EQ(b[size_t(2 * i)], v) << i;
            }
        }
        for (int k : {2, 3, 4, 7, 10, 12}) {
            SCOPED_TRACE(levelName(level) + " k " + std::to_string(k));
            const int64_t n = int64_t(1) << k;
            // The largest case, k = 12, has 1024 + 1 entries, which round up to 1040 and still
            // fit.
            alignas(64) int32_t table[1100];
            lm.buildSwapTable(k, table);
            std::vector<double> tile(size_t(2 * n));
            for (int64_t i = 0; i < n; ++i)
                tile[size_t(2 * i)] = tile[size_t(2 * i + 1)] = double(i);
            lm.swapPairs(tile.data(), n, table);
            for (int64_t i = 0; i < n; ++i)
                ASSERT_EQ(tile[size_t(2 * i)], double(reverseBits(uint32_t(i), k))) << i;
        }
    }
}

// The in-cache block transform takes bit-reversed input and leaves the
// transform in natural order in the split layout.
TEST(FftBlockTransform, TransformsBitReversedBlocksIntoSplitLayout)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        const fftLargeParams lp = fftLargeParamsOfLevel(level);
        const int V = level == 4 ? 4 : 2;
        // Tests the largest block that is transformed directly and one eight times smaller; sizes
        // below 2^11 are left out.
        for (int m : {lp.innermostLimit - 3, lp.innermostLimit}) {
            if (m < 11)
                continue;
            SCOPED_TRACE(levelName(level) + " m " + std::to_string(m));
            const int64_t n = int64_t(1) << m;
            // The sine table is built for order m + 1, whose quarter wave has n/2 + 1 entries; the
            // remaining slots take the padding.
            std::vector<double> sines(size_t(n / 2 + 16));
            lm.initSineTable(m + 1, sines.data());
            Doubles tw(size_t(2 * n + 64), 0);
            lm.initTwiddles(m, sines.data(), m + 1, tw.data());
            // Random input, given in bit-reversed order.
            const std::vector<double> x = randomSignal(size_t(2 * n), 5);
            Doubles data(size_t(2 * n), 0);
            for (int64_t i = 0; i < n; ++i) {
                const int64_t r = reverseBits(uint32_t(i), m);
                // Point i goes to its reversed position, because the block transform expects its
                // input already permuted. The result can then be compared with a DFT of x itself.
                data[size_t(2 * r)] = x[size_t(2 * i)];
                data[size_t(2 * r + 1)] = x[size_t(2 * i + 1)];
            }
            // The transform overwrites data, so the permuted input is kept for the misaligned and
            // inverse runs below.
            const std::vector<double> input = data.copy();
            Buffer work(size_t(16 * n), 0, 0x24);
            lm.complexFwdBlock(data.data(), n, tw.data(), work.data());
            bool touched = false;
            for (size_t i = 0; i < work.size(); ++i)
                touched |= work.data()[i] != 0x24;
            EXPECT_FALSE(touched) << "aligned data needs no work buffer";
            // Compare a few bins with a direct sum.
            const long double pi = 3.141592653589793238462643383279502884L;
            // Each reference bin costs a sum over all n points, so only five are checked; they
            // include both ends and positions in different vector lanes.
            for (int64_t k : {int64_t(0), int64_t(1), int64_t(7), n / 2 + 3, n - 1}) {
                std::complex<long double> ref = 0;
                for (int64_t t = 0; t < n; ++t)
                    ref += std::complex<long double>(x[size_t(2 * t)], x[size_t(2 * t + 1)]) *
                           std::polar(1.0L, -2.0L * pi * (long double)((k * t) % n) / (long double)n);
                // In the split layout V real parts are followed by V imaginary parts. With V = 4,
                // bin 7 is unit 1, lane 3, so its parts are at 11 and 15; with V = 2 it is unit 3,
                // lane 1, at 13 and 15.
                const int64_t unit = k / V, lane = k % V;
                const double re = data[size_t(2 * V * unit + lane)], im = data[size_t(2 * V * unit + V + lane)];
                // The tolerance follows the typical size of a bin for random input, which grows
                // with the square root of n; for n = 2048 it is about 4.5e-11.
                EXPECT_NEAR(re, double(ref.real()), 1e-12 * std::sqrt(double(n))) << k;
                EXPECT_NEAR(im, double(ref.imag()), 1e-12 * std::sqrt(double(n))) << k;
            }
            // Misaligned data goes through the work buffer with the same bits.
            for (size_t off : {size_t(8), size_t(16)}) {
                Doubles mis(size_t(2 * n), off);
                // Each run starts from the permuted input again, since the transform works in
                // place.
                mis.assign(input);
                lm.complexFwdBlock(mis.data(), n, tw.data(), work.data());
                const bool sameBits = bitEqual(mis.data(), data.data(), size_t(2 * n));
                EXPECT_TRUE(sameBits) << "offset " << off;
            }
            // The inverse is the conjugate of the forward of the conjugate.
            Doubles inv(size_t(2 * n), 0), conj(size_t(2 * n), 0);
            inv.assign(input);
            conj.assign(input);
            for (int64_t i = 0; i < n; ++i)
                conj[size_t(2 * i + 1)] = -conj[size_t(2 * i + 1)];
            // The split layout applies to the output only. The conjugation above therefore flips
            // every second element, while the check below finds the imaginary parts V places after
            // the real ones.
            lm.complexInvBlock(inv.data(), n, tw.data(), work.data());
            lm.complexFwdBlock(conj.data(), n, tw.data(), work.data());
            for (int64_t u = 0; u < n / V; ++u)
                for (int l = 0; l < V; ++l) {
                    ASSERT_EQ(inv[size_t(2 * V * u + l)], conj[size_t(2 * V * u + l)]);
                    ASSERT_EQ(inv[size_t(2 * V * u + V + l)], -conj[size_t(2 * V * u + V + l)]);
                }
        }
    }
}
