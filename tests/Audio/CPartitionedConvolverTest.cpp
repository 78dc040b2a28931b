/*
 * Drives a convolver that splits a long kernel into partitions of growing block size, and holds
 * its output against a reference convolution, against itself under other call lengths, and against
 * exact answers for impulses and constants. init() builds it and returns null on success,
 * process() takes the signal in calls of any length, and reset() brings back the starting state.
 * The output is late by getLatency() samples. After init() or reset() the first input sample
 * stands for the whole past, which decides what each test expects of the opening samples.
 */
#include "Audio/CPartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/CConvolverPartition.h"
#include "Audio/ConvolutionTestSupport.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using Steps = std::vector<std::pair<std::int32_t, std::int32_t>>;  // block size, segments

class CPartitionedConvolverTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::initFftDispatch();
        row = arena.getRow(0);
    }

    // The whole signal through `convolver`, cut by the cycled call lengths.
    static std::vector<double> run(CPartitionedConvolver& convolver, const std::vector<double>& x,
                                   const std::vector<std::int32_t>& lengths) {
        // The last call is shortened to what is left, so each sample goes through exactly once.
        // The list of lengths must not be empty, since it is indexed modulo its size, and it needs
        // a positive entry or the loop never ends.
        std::vector<double> y(x.size());
        std::size_t done = 0;
        for (std::size_t call = 0; done < x.size(); ++call) {
            const std::size_t n = std::min<std::size_t>(lengths[call % lengths.size()], x.size() - done);
            convolver.process(x.data() + done, y.data() + done, static_cast<std::int32_t>(n));
            done += n;
        }
        return y;
    }

    // Lists the partitions in kernel order, so that a whole layout compares in one expectation.
    static Steps layout(const CPartitionedConvolver& convolver) {
        Steps steps;
        for (std::int32_t i = 0; i < convolver.getPartitionCount(); ++i) {
            const CConvolverPartition& p = convolver.getPartition(i);
            steps.emplace_back(p.getBlockSize(), p.getSegmentCount());
        }
        return steps;
    }

    // Each init() in these tests gets a row of this arena. The convolvers are locals of the test
    // bodies, so they are destroyed before the fixture and its arena.
    CBlockBufferArena arena;
    CBlockBufferRow* row = nullptr;
};

TEST_F(CPartitionedConvolverTest, PicksTheCheapestLayoutAndLatency) {
    // A partition of block size B starts at tap B − B0, where B0 is the latency. For 4096 taps at
    // 64, three blocks of 64 reach tap 192 = 256 − 64, and three of 256 reach 960 = 1024 − 64.
    // From there three blocks of 1024 would end at 4032, short of 4096, so the last level needs a
    // fourth. Likewise 100000 taps need seven blocks of 16384, as six cover only 98304.
    struct {
        std::int32_t taps;
        std::int32_t blockSize;
        std::int32_t latency;
        Steps steps;
    } cases[] = {
        {4096, 64, 64, {{64, 3}, {256, 3}, {1024, 4}}},
        {4096, 128, 128, {{128, 3}, {512, 8}}},
        {65536, 64, 64, {{64, 3}, {256, 3}, {1024, 15}, {16384, 4}}},
        // A kernel no longer than B0: one zero-padded segment.
        {100, 100, 128, {{128, 1}}},
        {1, 9, 16, {{16, 1}}},
        {16384, 16384, 16384, {{16384, 1}}},
        // Past the largest block the last level takes every further segment.
        {100000, 16384, 16384, {{16384, 7}}},
    };
    // The layout is checked, not the sound, so prefixes of one constant kernel serve all cases.
    const std::vector<double> kernel(100000, 0.5);
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.taps) + " taps at " + std::to_string(k.blockSize));
        CPartitionedConvolver convolver;
        ASSERT_EQ(convolver.init(row, k.blockSize, kernel.data(), k.taps), nullptr);
        // The latency is the requested block size rounded up to a power of two: 100 becomes 128
        // and 9 becomes 16.
        EXPECT_EQ(convolver.getLatency(), k.latency);
        EXPECT_EQ(layout(convolver), k.steps);
    }
}

TEST_F(CPartitionedConvolverTest, InitRefusesWhatItCannotBuild) {
    const std::vector<double> kernel(64, 1.0);
    struct {
        std::int32_t blockSize;
        const double* kernel;
        std::int32_t taps;
        const char* message;
    } cases[] = {
        {8, kernel.data(), 64, "Block size 8 is outside 9 to 16384."},
        {16385, kernel.data(), 64, "Block size 16385 is outside 9 to 16384."},
        {-5, kernel.data(), 64, "Block size -5 is outside 9 to 16384."},
        {64, kernel.data(), 0, "The kernel is empty."},
        {64, nullptr, 64, "The kernel is empty."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.message);
        CPartitionedConvolver convolver;
        // A working build comes first, so that the failing init() has something to discard.
        ASSERT_EQ(convolver.init(row, 64, kernel.data(), 64), nullptr);
        // The error text has two lines: the message, then a location that names the source.
        const std::vector<std::string> lines = test::takeLines(convolver.init(row, k.blockSize, k.kernel, k.taps));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], k.message);
        EXPECT_NE(lines[1].find("Audio/CPartitionedConvolver"), std::string::npos) << lines[1];
        // The earlier build is gone and nothing new stands.
        EXPECT_EQ(convolver.getPartitionCount(), 0);
        EXPECT_EQ(convolver.getLatency(), 0);
        std::vector<double> y(10, 7.0);
        // Without a build, process() has to return without writing; the 7.0 already in y must
        // survive.
        convolver.process(kernel.data(), y.data(), 10);
        EXPECT_EQ(y, std::vector<double>(10, 7.0));
    }
}

// Every kernel length at every latency, the signal cut into calls of many
// lengths, against the convolution computed independently.
TEST_F(CPartitionedConvolverTest, MatchesTheReferenceConvolutionAtEveryLatency) {
    // 15, 16 and 17 straddle the smallest latency, where a kernel stops fitting into one segment.
    const std::int32_t lengths[] = {1, 15, 16, 17, 1000, 4096, 10000, 65536};
    std::uint32_t seed = 1;
    for (std::int32_t taps : lengths) {
        const std::vector<double> h = test::randomSignal(static_cast<std::size_t>(taps), seed++);
        // The convolver starts warm from the first sample; a zero there makes
        // the past silent as the reference assumes.
        std::vector<double> x = test::randomSignal(static_cast<std::size_t>(taps) + 16384 + 3000, seed++);
        x[0] = 0.0;
        const std::vector<double> reference = test::referenceConvolution(h, x);
        // No output sample can exceed the sum of |h| times the peak of |x|, so the allowed error
        // scales with the largest possible output rather than with the sample at hand.
        const double tolerance = 1e-12 * test::absSum(h) * test::absMax(x);
        for (std::int32_t latency = 16; latency <= 16384; latency *= 2) {
            SCOPED_TRACE(std::to_string(taps) + " taps at latency " + std::to_string(latency));
            CPartitionedConvolver convolver;
            ASSERT_EQ(convolver.init(row, latency, h.data(), taps), nullptr);
            ASSERT_EQ(convolver.getLatency(), latency);
            // Long enough for the whole kernel to pass through after the latency, plus 3000
            // samples. At latency 16384 this is all of x and below that a prefix, so one reference
            // per kernel serves every latency.
            const std::size_t n = static_cast<std::size_t>(taps + latency + 3000);
            const std::vector<double> input(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
            const std::vector<double> y = run(convolver, input, test::callLengths(seed++));
            double worst = 0.0;
            std::size_t worstAt = 0;
            for (std::size_t i = 0; i < n; ++i) {
                // The first samples, as many as the latency, come from the silent past; from then
                // on y[i] answers to reference[i − latency].
                const double expected = i < static_cast<std::size_t>(latency) ? 0.0 : reference[i - latency];
                const double error = std::fabs(y[i] - expected);
                if (error > worst) {
                    worst = error;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst, tolerance) << "at sample " << worstAt;
        }
    }
}

TEST_F(CPartitionedConvolverTest, OutputDoesNotDependOnHowTheInputIsCut) {
    const std::int32_t configs[][2] = {{10000, 64}, {65536, 16}, {3000, 1000}};
    for (const auto& c : configs) {
        SCOPED_TRACE(std::to_string(c[0]) + " taps at " + std::to_string(c[1]));
        const std::vector<double> h = test::randomSignal(static_cast<std::size_t>(c[0]), 5);
        const std::vector<double> x = test::randomSignal(100000, 6);
        CPartitionedConvolver whole;
        CPartitionedConvolver single;
        ASSERT_EQ(whole.init(row, c[1], h.data(), c[0]), nullptr);
        ASSERT_EQ(single.init(row, c[1], h.data(), c[0]), nullptr);
        // The two extremes: 100000 samples in one call, and one sample per call.
        const std::vector<double> a = run(whole, x, {100000});
        const std::vector<double> b = run(single, x, {1});
        // Compares bits, not values within a tolerance. This holds only while the blocks that get
        // transformed, and the order of the additions, depend on the sample position and not on
        // where a call ends.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0);
    }
}

TEST_F(CPartitionedConvolverTest, ImpulseKernelDelaysByTheLatencyAndStartsWarm) {
    // The zeros after the impulse make the longer kernels use further partitions, which must then
    // add nothing but rounding error.
    struct {
        std::int32_t taps;  // a unit impulse followed by zeros
        std::int32_t blockSize;
        std::int32_t latency;
    } cases[] = {{1, 16, 16}, {1, 100, 128}, {5000, 64, 64}, {70000, 1024, 1024}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.taps) + " taps at " + std::to_string(k.blockSize));
        std::vector<double> h(static_cast<std::size_t>(k.taps), 0.0);
        h[0] = 1.0;
        CPartitionedConvolver convolver;
        ASSERT_EQ(convolver.init(row, k.blockSize, h.data(), k.taps), nullptr);
        ASSERT_EQ(convolver.getLatency(), k.latency);
        const std::vector<double> x = test::randomSignal(static_cast<std::size_t>(k.taps) + 20000, 9);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "fresh" : "after reset");
            // The second pass starts with the end of the first still in the history. Without a
            // full reset its opening samples would carry that tail instead of x[0].
            if (pass == 1) convolver.reset();
            const std::vector<double> y = run(convolver, x, test::callLengths(10 + pass));
            double worst = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Until the latency has passed, the output is the assumed past, a constant x[0],
                // through a kernel whose taps sum to 1.
                const double expected = i < static_cast<std::size_t>(k.latency) ? x[0] : x[i - k.latency];
                worst = std::max(worst, std::fabs(y[i] - expected));
            }
            EXPECT_LE(worst, 1e-13);
        }
    }
}

TEST_F(CPartitionedConvolverTest, ConstantInputAfterResetGivesTheScaledTapSumFromTheFirstSample) {
    const std::int32_t configs[][2] = {{5000, 64}, {65536, 16}, {20, 512}};
    for (const auto& c : configs) {
        SCOPED_TRACE(std::to_string(c[0]) + " taps at " + std::to_string(c[1]));
        const std::vector<double> h = test::randomSignal(static_cast<std::size_t>(c[0]), 21);
        double sum = 0.0;
        for (double v : h) sum += v;
        CPartitionedConvolver convolver;
        ASSERT_EQ(convolver.init(row, c[1], h.data(), c[0]), nullptr);
        // Some history that the reset has to forget.
        const std::vector<double> noise = test::randomSignal(7777, 22);
        run(convolver, noise, {333});
        convolver.reset();
        const double level = -0.75;
        // With the past taken as the same constant, every output is level times the tap sum, with
        // neither a silent gap nor a ramp at the start. The signal outlasts kernel and latency, so
        // it also covers the handover from the assumed past to real input.
        const std::vector<double> x(static_cast<std::size_t>(c[0]) * 2 + 40000, level);
        const std::vector<double> y = run(convolver, x, test::callLengths(23));
        const double tolerance = 1e-12 * test::absSum(h);
        double worst = 0.0;
        for (double v : y) worst = std::max(worst, std::fabs(v - level * sum));
        EXPECT_LE(worst, tolerance);
    }
}

TEST_F(CPartitionedConvolverTest, ProcessingAllocatesNothing) {
    const std::vector<double> h = test::randomSignal(65536, 31);
    const std::vector<double> x = test::randomSignal(120000, 32);
    std::vector<double> y(x.size());
    CPartitionedConvolver convolver;
    ASSERT_EQ(convolver.init(row, 64, h.data(), 65536), nullptr);
    const std::vector<std::int32_t> lengths = test::callLengths(33);
    // The signals, the output, the call lengths and the convolver are all built before the
    // counter, so their allocations stay out of the count.
    test::CAllocationCounter counter;
    std::size_t done = 0;
    // Repeats the loop of run() in place, because run() allocates its result vector and that would
    // be counted.
    for (std::size_t call = 0; done < x.size(); ++call) {
        const std::size_t n = std::min<std::size_t>(lengths[call % lengths.size()], x.size() - done);
        convolver.process(x.data() + done, y.data() + done, static_cast<std::int32_t>(n));
        done += n;
    }
    convolver.reset();
    convolver.process(x.data(), y.data(), 5000);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
