// Zero fill, copy and scale with their checks, alignment paths and
// streaming thresholds.
#include "FftTestSupport.h"

#include <cmath>

using namespace fftTest;

// Runs the zero fill, copy and scale members of each runnable level over argument errors, many
// lengths and many start offsets. A Buffer places the data at a chosen offset and surrounds it
// with bytes that show a write outside the range. Which path a call took is read from
// fftStreamCounters; these are running totals, so tests compare values from before and after. The
// streaming test simulates the processor to control the vendor and cache sizes, but still needs a
// machine able to execute the level.
TEST(FftKernels, ChecksComeInTheirOrder)
{
    for (int level : runnableLevels()) {
        SCOPED_TRACE(levelName(level));
        const LevelMembers& lm = members(level);
        double d[4] = {1, 2, 3, 4};
        // Passing a null pointer together with a bad length shows which check comes first: the
        // pointer wins.
        EXPECT_EQ(lm.zeroBytes(nullptr, 0), fftErrNullPointer);
        EXPECT_EQ(lm.zeroBytes(d, 0), fftErrBadLength);
        EXPECT_EQ(lm.zeroBytes(d, -3), fftErrBadLength);
        EXPECT_EQ(lm.zeroDoubles(nullptr, -1), fftErrNullPointer);
        EXPECT_EQ(lm.zeroDoubles(d, 0), fftErrBadLength);
        EXPECT_EQ(lm.copyBytes(nullptr, d, 0), fftErrNullPointer);
        EXPECT_EQ(lm.copyBytes(d, nullptr, 8), fftErrNullPointer);
        EXPECT_EQ(lm.copyBytes(d, d + 2, 0), fftErrBadLength);
        EXPECT_EQ(lm.scale(nullptr, 0, 2.0), fftErrNullPointer);
        EXPECT_EQ(lm.scale(d, 0, 2.0), fftErrBadLength);
        // The rejected calls must have left the data as it was.
        EXPECT_EQ(d[0], 1.0);
        EXPECT_EQ(d[3], 4.0);
    }
}

// Every size and start offset clears exactly its bytes.
TEST(FftKernels, ZeroFillWritesExactlyItsRange)
{
    // The lengths lie on and around powers of two, such as 15, 16, 17 and 32767, 32768, where a
    // fill may change its block size or its handling of the tail.
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 200, 255, 256, 257, 1000, 32767, 32768, 40000};
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (int n : sizes) {
            for (size_t off : {0, 1, 3, 8, 13, 16, 24, 31, 40}) {
                SCOPED_TRACE(levelName(level) + " n " + std::to_string(n) + " offset " + std::to_string(off));
                // The nonzero fill makes a skipped byte inside the range visible, as well as a
                // cleared one outside it.
                Buffer b(size_t(n), off, 0xCD);
                // The byte just in front is checked directly, in addition to guardIntact, to catch
                // a fill that starts too early.
                unsigned char* before = b.data() - 1;
                ASSERT_EQ(lm.zeroBytes(b.data(), n), fftOk);
                EXPECT_EQ(*before, 0xCD);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(b.data()[i], 0) << i;
                EXPECT_TRUE(b.guardIntact());
            }
        }
    }
}

TEST(FftKernels, CopyMovesExactlyItsBytesOnEveryAlignment)
{
    const int sizes[] = {1, 7, 8, 9, 63, 64, 65, 100, 1000, 16383, 16384, 32767, 32768, 40001, (1 << 20) + 5};
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        for (int n : sizes) {
            // Source and destination offsets vary independently. A pair such as 3 and 5 cannot be
            // brought to a common alignment by skipping leading bytes.
            for (size_t so : {0, 3, 8}) {
                for (size_t d0 : {0, 5, 8, 16}) {
                    SCOPED_TRACE(levelName(level) + " n " + std::to_string(n) + " src " + std::to_string(so) +
                                 " dst " + std::to_string(d0));
                    Buffer src(size_t(n), so), dst(size_t(n), d0, 0x11);
                    // The factor 7 is odd, so the pattern repeats only after 256 bytes and a copy
                    // shifted by less than that is noticed.
                    for (int i = 0; i < n; ++i)
                        src.data()[i] = static_cast<unsigned char>(i * 7 + 3);
                    ASSERT_EQ(lm.copyBytes(src.data(), dst.data(), n), fftOk);
                    ASSERT_EQ(std::memcmp(src.data(), dst.data(), size_t(n)), 0);
                    EXPECT_EQ(dst.data()[-1], 0x11);
                    EXPECT_TRUE(dst.guardIntact());
                }
            }
        }
    }
}

// Factor 1 leaves data alone (NaNs too), factor +-0 writes +0 everywhere,
// a NaN factor multiplies; results do not depend on alignment or length.
TEST(FftKernels, ScaleHandlesSpecialFactorsAndEveryPath)
{
    for (int level : runnableLevels()) {
        const LevelMembers& lm = members(level);
        SCOPED_TRACE(levelName(level));
        const double nan = std::nan("");
        // The NaN and the infinity tell a fill from a multiplication: either one times zero would
        // give NaN, not 0.
        std::vector<double> v = {1.5, nan, -INFINITY, 2.0};
        ASSERT_EQ(lm.scale(v.data(), 4, 1.0), fftOk);
        EXPECT_EQ(v[0], 1.5);
        EXPECT_TRUE(std::isnan(v[1]));
        // 1.5 * -0.0 would be -0.0, so a positive zero in that place also requires a fill.
        ASSERT_EQ(lm.scale(v.data(), 4, -0.0), fftOk);
        for (double x : v) {
            EXPECT_EQ(x, 0.0);
            // The equality above accepts -0.0, so the sign bit needs its own check.
            EXPECT_FALSE(std::signbit(x));
        }
        std::vector<double> w = {1.0, 2.0, 3.0};
        // A NaN compares unequal to 0 and 1, so it must miss both special cases and reach the
        // multiplication.
        ASSERT_EQ(lm.scale(w.data(), 3, nan), fftOk);
        for (double x : w)
            EXPECT_TRUE(std::isnan(x));
        for (int n : {1, 4, 5, 16, 17, 33, 1000}) {
            // At offset 4 the doubles are not on 8-byte boundaries, and stepping by whole doubles
            // cannot reach a 16-byte boundary.
            for (size_t off : {0, 4, 8, 16, 24}) {
                SCOPED_TRACE("n " + std::to_string(n) + " offset " + std::to_string(off));
                Buffer b(size_t(n) * 8, off);
                const std::vector<double> x = randomSignal(size_t(n), unsigned(n));
                std::memcpy(b.data(), x.data(), size_t(n) * 8);
                ASSERT_EQ(lm.scale(reinterpret_cast<double*>(b.data()), n, 0.37), fftOk);
                for (int i = 0; i < n; ++i) {
                    // Read through memcpy, since the address may not be aligned for a double.
                    double got;
                    std::memcpy(&got, b.data() + 8 * i, 8);
                    // Each element is a single rounded product, so exact equality holds whichever
                    // path handled it.
                    ASSERT_EQ(got, x[size_t(i)] * 0.37) << i;
                }
                EXPECT_TRUE(b.guardIntact());
            }
        }
    }
}

namespace {

// An Intel processor with the given leaf-2 cache and leaf-4 cache.
FakeCpu intelWithCaches(unsigned char leaf2Descriptor, int leaf4Sets)
{
    FakeCpu c;
    c.leaf1Ecx = kSse3 | kSsse3 | kSse41 | kAvx | kOsxsave;
    // The descriptor goes into the second byte of EAX, above the count 1 in the lowest: 0x43 gives
    // 0x4301.
    c.leaf2 = {0x00000001u | (uint32_t(leaf2Descriptor) << 8), 0, 0, 0};
    // 16 ways of 64-byte lines make 1024 bytes per set, so 1024 sets describe 1 MiB.
    c.leaf4 = {leaf4Cache(3, 16, 1, 64, leaf4Sets)};
    return c;
}

} // namespace

// This machine's processor never takes the non-temporal paths; a simulated
// Intel processor with a small cache does, above the fixed floors only, and
// the results stay exact.
TEST(FftKernels, StreamingPathsFollowCacheAndThresholds)
{
    struct Row {
        const char* what;
        FakeCpu cpu;
        int level;
        bool zero; // else copy
        int bytes;
        bool streams;
    };
    const FakeCpu small = intelWithCaches(0x43, 1024);  // 512 KiB leaf 2, 1 MiB leaf 4
    // Only the vendor differs from small, so a different outcome at these large sizes is due to
    // the vendor check.
    FakeCpu amd = small;
    amd.vendor = "AuthenticAMD";
    // The limits are exclusive: a fill of exactly 512 KiB on level 1 does not stream, and one 4096
    // bytes longer does. Level 4 fills stay ordinary at 2 MiB although the cache is smaller, which
    // shows the fixed floor at work. The level 2 copies sit on either side of 1 MiB.
    const Row rows[] = {
        {"fill above 512 KiB and the cache", small, 1, true, (1 << 19) + 4096, true},
        {"fill at the floor", small, 1, true, 1 << 19, false},
        {"fill, another vendor", amd, 1, true, 8 << 20, false},
        {"fill level 3", small, 3, true, 1 << 20, true},
        {"copy level 2 above 1 MiB", small, 2, false, (1 << 20) + 40, true},
        {"copy level 2 below 1 MiB", small, 2, false, (1 << 20) - 64, false},
        {"copy level 1 above 512 KiB", small, 1, false, (1 << 19) + 40, true},
        {"copy, another vendor", amd, 2, false, 4 << 20, false},
        {"fill level 4 above 2 MiB and cache", small, 4, true, (2 << 20) + 100, true},
        {"fill level 4 at 2 MiB", small, 4, true, 2 << 20, false},
        {"fill level 4, another vendor", amd, 4, true, 8 << 20, false},
        {"fill level 0", small, 0, true, 1 << 20, true},
    };
    for (const Row& r : rows) {
        // The simulation changes what detection reports, not what the processor can execute, so
        // levels beyond the real machine are left out.
        if (!machineRunsLevel(r.level))
            continue;
        SCOPED_TRACE(r.what);
        FakeCpuGuard fake(r.cpu);
        const LevelMembers& lm = members(r.level);
        // Snapshots taken before the three calls of this row, so that earlier streaming does not
        // count.
        const long long z0 = fftStreamCounters.zeroStreamed, c0 = fftStreamCounters.copyStreamed;
        for (size_t off : {size_t(0), size_t(8), size_t(13)}) {
            Buffer dst(size_t(r.bytes), off, 0x99);
            if (r.zero) {
                ASSERT_EQ(lm.zeroBytes(dst.data(), r.bytes), fftOk);
                for (int i = 0; i < r.bytes; ++i)
                    ASSERT_EQ(dst.data()[i], 0) << i;
            } else {
                // The source offsets become 0, 8 and 7 for destination offsets 0, 8 and 13, which
                // includes a pair with different misalignment.
                Buffer src(size_t(r.bytes), (off * 3) % 16);
                // Mixing in the higher bits of i keeps the pattern from repeating every 256 bytes:
                // byte 0 is 0 but byte 256 is 1. Blocks copied to the wrong place therefore show
                // up.
                for (int i = 0; i < r.bytes; ++i)
                    src.data()[i] = static_cast<unsigned char>(i ^ (i >> 8));
                ASSERT_EQ(lm.copyBytes(src.data(), dst.data(), r.bytes), fftOk);
                ASSERT_EQ(std::memcmp(src.data(), dst.data(), size_t(r.bytes)), 0);
            }
            EXPECT_EQ(dst.data()[-1], 0x99);
            EXPECT_TRUE(dst.guardIntact());
        }
        const long long streamed =
            r.zero ? fftStreamCounters.zeroStreamed - z0 : fftStreamCounters.copyStreamed - c0;
        // One count per call at each of the three offsets, or none.
        EXPECT_EQ(streamed, r.streams ? 3 : 0);
    }
}

// Level 4 copies from 32768 bytes on with string moves, below with vectors.
TEST(FftKernels, LevelFourCopiesLargeBlocksWithStringMoves)
{
    if (!machineRunsLevel(4))
        GTEST_SKIP();
    const LevelMembers& lm = members(4);
    for (int n : {32767, 32768}) {
        Buffer src(size_t(n), 3), dst(size_t(n), 11);
        // The counter is a running total, so only its growth across this one call matters: 0 for
        // 32767 bytes and 1 for 32768.
        const long long before = fftStreamCounters.copyStringMoves;
        ASSERT_EQ(lm.copyBytes(src.data(), dst.data(), n), fftOk);
        EXPECT_EQ(fftStreamCounters.copyStringMoves - before, n >= 32768 ? 1 : 0);
        EXPECT_EQ(std::memcmp(src.data(), dst.data(), size_t(n)), 0);
    }
}

// A count of doubles whose byte count passes 2^31 is cleared completely.
TEST(FftKernels, ZeroDoublesHandlesByteCountsBeyond32Bits)
{
    if (!longTestsEnabled())
        GTEST_SKIP() << "needs 2 GiB; set QOR_LONG_TESTS=1";
    // 2^28 + 3 doubles take 2^31 + 24 bytes, which no longer fits a signed 32-bit count.
    const int n = (1 << 28) + 3;
    std::vector<double> v(size_t(n), 1.0);
    for (int level : runnableLevels()) {
        SCOPED_TRACE(levelName(level));
        // The previous level cleared the buffer, so the three sampled elements are set again
        // before each fill.
        v.front() = v.back() = v[size_t(n) / 2] = 1.0;
        ASSERT_EQ(members(level).zeroDoubles(v.data(), n), fftOk);
        EXPECT_EQ(v.front(), 0.0);
        EXPECT_EQ(v[size_t(n) / 2], 0.0);
        EXPECT_EQ(v.back(), 0.0);
    }
}
