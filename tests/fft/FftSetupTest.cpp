// Size query and set-up.
#include "FftTestSupport.h"

#include <cmath>

using namespace fftTest;

TEST(FftGetSize, ReportsTheSizesOfEachOrder)
{
    // One expected result: the level and order asked for, then the spec, init and work sizes in
    // bytes.
    struct Row {
        int level, order, spec, init, work;
    };
    std::vector<Row> rows;
    for (int level = 0; level <= 3; ++level) {
        for (int order = 0; order <= 5; ++order)
            rows.push_back({level, order, 200, 0, 0});
        rows.push_back({level, 6, 768, 0, 0});
        // Where work is needed it is 16 bytes for each of the N/2 complex points plus 64: order 7
        // gives 64 * 16 + 64 = 1088.
        rows.push_back({level, 7, 2496, 0, 1088});
        rows.push_back({level, 8, 4608, 0, 2112});
        rows.push_back({level, 10, 17280, 0, 8256});
        // Order 11 is the first listed with set-up bytes. They hold N/4 + 1 = 513 doubles, 4104
        // bytes, rounded up to 4160 and increased by 64 to 4224.
        rows.push_back({level, 11, 34176, 4224, 16448});
        rows.push_back({level, 15, 541056, 65664, 262208});
    }
    for (int order = 0; order <= 4; ++order)
        rows.push_back({4, order, 200, 0, 0});
    // Level 4 differs from the others at small orders: order 5 already needs more than 200 bytes,
    // and order 7 still needs no work buffer.
    rows.push_back({4, 5, 512, 0, 0});
    rows.push_back({4, 7, 1280, 0, 0});
    rows.push_back({4, 15, 541056, 65664, 262208});
    // Two-level split tables: level 2 switches at 17, level 3 only at 19.
    rows.push_back({2, 17, 1132928, 262272, 1048640});
    // Two direct split tables of N/4 = 32768 entries at 16 bytes take 1048576 bytes, two two-level
    // ones of 512 + 64 entries 18432. The difference, 1030144, is exactly what separates this row
    // from the level 2 row.
    rows.push_back({3, 17, 2163072, 262272, 1048640});
    for (const Row& r : rows) {
        if (!machineRunsLevel(r.level))
            continue;
        SCOPED_TRACE(levelName(r.level) + " order " + std::to_string(r.order));
        LevelGuard lg(r.level);
        // The sizes do not depend on the scaling flag, so each valid flag must give the same row.
        for (int flag : {1, 2, 4, 8}) {
            // No expected size is -1, so a size of 0 has to be written by the call and cannot be
            // left over.
            int s = -1, i = -1, w = -1;
            ASSERT_EQ(fftGetSize(r.order, flag, 1, &s, &i, &w), fftOk);
            EXPECT_EQ(s, r.spec);
            EXPECT_EQ(i, r.init);
            EXPECT_EQ(w, r.work);
        }
    }
}

// Range first (unsigned, so negative orders too), then the pointers, then
// the flag, then the limit 28; outputs untouched on failure.
TEST(FftGetSize, ChecksArgumentsInTheirOrder)
{
    // These values are never reset: each call in this test must fail, so a stray write in any of
    // them would also show in the checks that follow.
    int s = 11, i = 22, w = 33;
    struct Row {
        int order, flag;
        bool nullOut;
        int expected;
    };
    // Rows with two faults fix the order of the checks. Order 29 passes the first range check, so
    // a null pointer or flag 3 is reported before the limit of 28; order 31 fails the range check
    // even with null outputs. The flag must be one single value: 0, 3, 16 and -8 are all refused.
    const Row rows[] = {
        {-1, 8, true, fftErrOrderRange}, {31, 8, true, fftErrOrderRange}, {-1, 3, false, fftErrOrderRange},
        {29, 8, true, fftErrNullPointer}, {28, 8, true, fftErrNullPointer}, {29, 3, false, fftErrBadFlag},
        {29, 8, false, fftErrOrderRange}, {30, 8, false, fftErrOrderRange}, {10, 0, false, fftErrBadFlag},
        {10, 3, false, fftErrBadFlag},   {10, 16, false, fftErrBadFlag},   {0, -8, false, fftErrBadFlag},
    };
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(r.order) + " flag " + std::to_string(r.flag));
            // Rows with nullOut run three times with a different output pointer null each time;
            // the others run once.
            for (int which = 0; which < (r.nullOut ? 3 : 1); ++which) {
                int* ps = (r.nullOut && which == 0) ? nullptr : &s;
                int* pi = (r.nullOut && which == 1) ? nullptr : &i;
                int* pw = (r.nullOut && which == 2) ? nullptr : &w;
                EXPECT_EQ(fftGetSize(r.order, r.flag, 1, ps, pi, pw), r.expected);
                EXPECT_EQ(s, 11);
                EXPECT_EQ(i, 22);
                EXPECT_EQ(w, 33);
            }
        }
    }
}

// Sizes of the blocked plan: tables, no set-up bytes, and the work of the
// largest of block, column tile and permutation tiles.
TEST(FftLargePlan, SizesFollowTheSplitChain)
{
    // m is the base-2 logarithm of the complex length, one less than the order of the real
    // transform. A table of -1 means that size is not compared for the row.
    struct Row {
        int level, m;
        int64_t table, work;
    };
    const Row rows[] = {
        {1, 15, 327808, 32768},        {1, 23, 67416192, 262144},     {1, 27, 1078202496, 262144},
        {2, 27, 1078592640, 131072},   {3, 27, 1078494336, 131072},   {4, 27, 1078985856, 524288},
        {4, 21, -1, 2097152},          {4, 25, -1, 2097152},          {4, 18, -1, 262144},
        {0, 15, 327808, 32768},
    };
    for (const Row& r : rows) {
        if (!machineRunsLevel(r.level))
            continue;
        SCOPED_TRACE(levelName(r.level) + " m " + std::to_string(r.m));
        int table = -1, init = -1, work = -1;
        // Each level's size function is called directly by name, so no LevelGuard is needed until
        // fftGetSize is called below.
        if (r.level == 0)
            fftLargeSpecSizeSse2(r.m, &table, &init, &work);
        else if (r.level == 1)
            fftLargeSpecSizeSse3(r.m, &table, &init, &work);
        else if (r.level == 2)
            fftLargeSpecSizeSsse3(r.m, &table, &init, &work);
        else if (r.level == 3)
            fftLargeSpecSizeSse41(r.m, &table, &init, &work);
        else
            fftLargeSpecSizeAvx(r.m, &table, &init, &work);
        if (r.table >= 0) {
            EXPECT_EQ(table, r.table);
        }
        EXPECT_EQ(init, 0);
        EXPECT_EQ(work, r.work);
        // The size query adds the split tables and the alignment margins.
        LevelGuard lg(r.level);
        int s = 0, i = 0, w = 0;
        // A real transform of order m + 1 runs on 2^m complex points, so this is the order that
        // uses the plan queried above.
        ASSERT_EQ(fftGetSize(r.m + 1, fftNoScale, 1, &s, &i, &w), fftOk);
        EXPECT_EQ(w, work + 64);
        const int64_t N = int64_t(1) << (r.m + 1);
        // This is the sine table of N/4 + 1 doubles rounded up to 64 bytes, plus a 64-byte margin.
        // For m = 15, N/4 is 16384, so 131080 bytes become 131136 and then 131200.
        EXPECT_EQ(i, ((8 * (N / 4) + 8 + 63) & ~int64_t(63)) + 64);
        EXPECT_GT(int64_t(s), int64_t(table));
    }
}

TEST(FftLargePlan, SwapTablesListPairsThenSelfReversedIndices)
{
    struct Row {
        int k;
        std::vector<int32_t> expected;
    };
    // Entries are four times an index of k - 2 bits. For k = 5, 1 and 4 swap as 4, 16 and 3 and 6
    // as 12, 24, while 7, 5 and 2 map to themselves as 28, 20, 8. Zero appears twice, so a table
    // has 2^(k-2) + 1 entries.
    const std::vector<Row> rows = {
        {2, {0, 0}}, {3, {0, 4, 0}}, {4, {4, 8, 0, 12, 0}}, {5, {4, 16, 12, 24, 0, 28, 20, 8, 0}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.k);
        alignas(64) int32_t mem[32];
        std::fill(std::begin(mem), std::end(mem), -1);
        int32_t* end = fftBuildSwapTableSse3(r.k, mem);
        EXPECT_EQ(std::vector<int32_t>(mem, mem + r.expected.size()), r.expected);
        // The returned pointer is rounded up to the next 64-byte boundary, 16 entries on, although
        // the longest list here has 9.
        EXPECT_EQ(end, mem + 16);
        // Without level 4 on this machine the AVX builder must not run; using end instead makes
        // the comparison below hold trivially.
        int32_t* endAvx = machineRunsLevel(4) ? fftBuildSwapTableAvx(r.k, mem) : end;
        EXPECT_EQ(endAvx, end);
    }
    alignas(64) int32_t one[2] = {-1, -1};
    // Two points are already in bit-reversed order, so k = 1 writes nothing and returns its
    // argument unchanged.
    EXPECT_EQ(fftBuildSwapTableSse3(1, one), one);
    EXPECT_EQ(one[0], -1);
}

// Level 1 at m = 19 and level 4 at m = 18: the first blocked permutations.
TEST(FftLargePlan, BlockIndexTablesHoldReversedTileStarts)
{
    struct Row {
        int level, m, t;
        int64_t bytes;
    };
    // There are 2^(m - 2t) block starts of 4 bytes: 7 bits and 512 bytes at level 1, 8 bits and
    // 1024 bytes at level 4. The remaining 1088 bytes at level 4 match a swap table for k = 2t =
    // 10, 257 entries rounded up to 64 bytes.
    const Row rows[] = {{1, 19, 6, 4672}, {4, 18, 5, 1024 + 1088}};
    for (const Row& r : rows) {
        if (!machineRunsLevel(r.level))
            continue;
        SCOPED_TRACE(levelName(r.level));
        std::vector<int32_t> mem(8192, -1);
        // A vector of int32_t is not sure to start on a 64-byte boundary, so the base is rounded
        // up; the 8192 entries leave ample room for that.
        int32_t* base = reinterpret_cast<int32_t*>((reinterpret_cast<uintptr_t>(mem.data()) + 63) & ~uintptr_t(63));
        int32_t* end = r.level == 1 ? fftBuildBlockBitRevTablesSse3(r.m, r.t, base)
                                    : fftBuildBlockBitRevTablesAvx(r.m, r.t, base);
        EXPECT_EQ((end - base) * 4, r.bytes);
        const int bits = r.m - 2 * r.t;
        for (int j = 0; j < (1 << bits); ++j) {
            int rev = 0;
            for (int b = 0; b < bits; ++b)
                rev |= ((j >> b) & 1) << (bits - 1 - b);
            // Only the middle m - 2t bits are reversed, then shifted above the low t bits. At
            // level 4, j = 1 reverses to 128 in 8 bits, and 128 << 5 gives 4096.
            ASSERT_EQ(base[j], rev << r.t) << j;
        }
    }
}

TEST(FftInit, ChecksArgumentsInTheirOrder)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        Buffer mem(4096, 0);
        fftSpec* spec = nullptr;
        SCOPED_TRACE(levelName(level));
        // Every other argument is bad as well, so the address for the result is checked first.
        EXPECT_EQ(fftInit(nullptr, 29, 3, 1, nullptr, nullptr), fftErrNullPointer);
        // The order, with its limit of 28, is tested before the memory pointer here, whereas
        // fftGetSize tests its pointers before that limit.
        EXPECT_EQ(fftInit(&spec, 29, 8, 1, nullptr, nullptr), fftErrOrderRange);
        EXPECT_EQ(fftInit(&spec, -1, 8, 1, nullptr, nullptr), fftErrOrderRange);
        EXPECT_EQ(fftInit(&spec, 31, 3, 1, mem.data(), nullptr), fftErrOrderRange);
        // Null memory is reported although flag 3 is invalid too, so the flag comes after the
        // pointer.
        EXPECT_EQ(fftInit(&spec, 4, 3, 1, nullptr, nullptr), fftErrNullPointer);
        EXPECT_EQ(spec, nullptr);
    }
}

// A rejected flag or a missing set-up buffer leaves tag 0 and *spec
// unwritten; transforms then refuse the memory.
TEST(FftInit, RejectedSetUpLeavesAnUnusableHeader)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        struct Row {
            int order, flag;
            bool initBuf;
            int expected;
        };
        // The last two rows use valid flags and orders above 10, where a set-up buffer is
        // required, and pass none.
        const Row rows[] = {{4, 3, true, fftErrBadFlag}, {12, 0, true, fftErrBadFlag}, {11, 8, false, fftErrNullPointer},
                            {12, 1, false, fftErrNullPointer}};
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(r.order));
            int s = 0, i = 0, w = 0;
            // The row's own flag may be invalid and would make the query fail, so flag 8 is used;
            // the sizes are the same for every flag.
            ASSERT_EQ(fftGetSize(r.order, 8, 1, &s, &i, &w), fftOk);
            // The 0x77 fill makes sure that a tag of 0 was written by fftInit and was not in the
            // memory before.
            Buffer mem(size_t(s), 0, 0x77), init(size_t(i), 0);
            // An arbitrary non-null marker that is only compared, never dereferenced; it tells an
            // untouched pointer from one set to null.
            fftSpec* spec = reinterpret_cast<fftSpec*>(uintptr_t(0x1234));
            EXPECT_EQ(fftInit(&spec, r.order, r.flag, 1, mem.data(), r.initBuf ? init.data() : nullptr), r.expected);
            EXPECT_EQ(spec, reinterpret_cast<fftSpec*>(uintptr_t(0x1234)));
            // The memory has offset 0, so the record starts at its first byte and can be read
            // although spec was not set.
            const fftSpec* header = reinterpret_cast<const fftSpec*>(mem.data());
            EXPECT_EQ(header->tag, 0);
            std::vector<double> x(size_t(1) << r.order, 1.0);
            EXPECT_EQ(fftForward(x.data(), x.data(), header, nullptr), fftErrBadSpec);
        }
    }
}

// The flag decides the scaling fields; the hint is stored as passed.
TEST(FftInit, FlagSetsScalingFields)
{
    struct Row {
        int order, flag, fwd, inv;
        double factor;
    };
    // The square-root flag scales both directions by 1/sqrt(N), 0.25 for N = 16; the one-way flags
    // scale one direction by 1/N. Without scaling the factor is exactly 0.
    const Row rows[] = {{4, fftScaleSqrt, 1, 1, 0.25},
                        {10, fftScaleForward, 1, 0, 1.0 / 1024},
                        {10, fftScaleInverse, 0, 1, 1.0 / 1024},
                        {7, fftNoScale, 0, 0, 0.0},
                        {9, fftScaleSqrt, 1, 1, 1.0 / std::sqrt(512.0)}};
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (const Row& r : rows) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(r.order));
            int s = 0, i = 0, w = 0;
            ASSERT_EQ(fftGetSize(r.order, r.flag, 5, &s, &i, &w), fftOk);
            Buffer mem(size_t(s), 0);
            fftSpec* spec = nullptr;
            ASSERT_EQ(fftInit(&spec, r.order, r.flag, 5, mem.data(), nullptr), fftOk);
            // Tag 9 marks a finished record, as opposed to the 0 left by a rejected set-up.
            EXPECT_EQ(spec->tag, 9);
            EXPECT_EQ(spec->order, r.order);
            EXPECT_EQ(spec->hint, 5);
            EXPECT_EQ(spec->scaleFwd, r.fwd);
            EXPECT_EQ(spec->scaleInv, r.inv);
            EXPECT_EQ(spec->factor, r.factor);
        }
    }
}

// Set-up memory 8 bytes past a 64-byte boundary: the record starts 56 bytes in,
// no set-up writes behind the reported sizes, and the record keeps working
// once the set-up buffer is gone.
TEST(FftInit, StaysWithinReportedSizesAndOwnsNoSetUpMemory)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order = 0; order <= (longTestsEnabled() ? 26 : 20); ++order) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            int s = 0, i = 0, w = 0;
            ASSERT_EQ(fftGetSize(order, fftNoScale, 1, &s, &i, &w), fftOk);
            const size_t N = size_t(1) << order;
            const std::vector<double> x = randomSignal(N, 1);
            std::vector<double> expect(N);
            {
                // The reference record lives in its own scope, so its memory is released before
                // the set-up under test begins.
                SpecHolder ref(order, fftNoScale);
                ASSERT_EQ(ref.status, fftOk);
                ASSERT_EQ(fftForward(x.data(), expect.data(), ref.spec, ref.work()), fftOk);
            }
            Buffer mem(size_t(s), 8);
            fftSpec* spec = nullptr;
            {
                Buffer init(size_t(i), 8, 0x3C);
                // Orders that report no set-up bytes are given a null buffer.
                ASSERT_EQ(fftInit(&spec, order, fftNoScale, 1, mem.data(), i ? init.data() : nullptr), fftOk);
                EXPECT_EQ(reinterpret_cast<unsigned char*>(spec), mem.data() + 56);
                EXPECT_TRUE(init.guardIntact());
                // Bytes of 0xFF read as NaN doubles, so any later use of the old sine table would
                // spoil the transform result compared below.
                if (i)
                    std::memset(init.data(), 0xFF, init.size()); // the set-up buffer is dead now
            }
            EXPECT_TRUE(mem.guardIntact());
            // workBytes holds the need without the alignment margin, while the query adds 64 bytes
            // to it; when nothing is needed both are 0, with no margin.
            EXPECT_EQ(spec->workBytes == 0, w == 0);
            if (spec->workBytes) {
                EXPECT_EQ(spec->workBytes + 64, w);
            }
            std::vector<double> y(N);
            // The work buffer is 8 bytes off alignment, so the transform has to align it within
            // the 64-byte margin without passing the end.
            Buffer work(size_t(w), 8);
            ASSERT_EQ(fftForward(x.data(), y.data(), spec, work.data()), fftOk);
            EXPECT_TRUE(bitEqual(y.data(), expect.data(), N));
            EXPECT_TRUE(work.guardIntact());
        }
    }
}

// Orders up to 10 take their sines from the static table: no set-up buffer.
TEST(FftInit, SmallOrdersNeedNoSetUpBuffer)
{
    for (int level : runnableLevels()) {
        LevelGuard lg(level);
        for (int order = 0; order <= 10; ++order) {
            SCOPED_TRACE(levelName(level) + " order " + std::to_string(order));
            int s = 0, i = 0, w = 0;
            ASSERT_EQ(fftGetSize(order, fftNoScale, 1, &s, &i, &w), fftOk);
            // From order 11 on the query reports a size above 0, and fftInit then refuses a null
            // set-up buffer.
            EXPECT_EQ(i, 0);
            Buffer mem(size_t(s), 0);
            fftSpec* spec = nullptr;
            EXPECT_EQ(fftInit(&spec, order, fftNoScale, 1, mem.data(), nullptr), fftOk);
        }
    }
}
