#include "Audio/Processes/CDirectFIR.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/ConvolutionTestSupport.h"

namespace qor {
namespace {

class CDirectFIRTest : public ::testing::Test {
protected:
    // The signal through `fir` in calls of the cycled lengths.
    static std::vector<double> run(CDirectFIR& fir, const std::vector<double>& x, const std::vector<std::int32_t>& lengths,
                                   bool add = false, double base = 0.0) {
        std::vector<double> y(x.size(), base);
        std::size_t done = 0;
        for (std::size_t call = 0; done < x.size(); ++call) {
            const std::size_t n = std::min<std::size_t>(lengths[call % lengths.size()], x.size() - done);
            fir.process(x.data() + done, y.data() + done, static_cast<std::int32_t>(n), add);
            done += n;
        }
        return y;
    }

    CBlockBufferArena arena;
};

TEST_F(CDirectFIRTest, MatchesTheConvolutionWithAWarmPast) {
    for (std::int32_t taps : {1, 2, 40, 64}) {
        SCOPED_TRACE(std::to_string(taps) + " taps");
        const std::vector<double> h = test::randomSignal(static_cast<std::size_t>(taps), 1);
        std::vector<double> x = test::randomSignal(3000, 2);
        CDirectFIR fir;
        ASSERT_TRUE(fir.init(arena.getRow(0), h.data(), taps));
        EXPECT_EQ(fir.getTapCount(), taps);
        // A fresh part reads the past as its first sample: prepend that much.
        std::vector<double> padded(static_cast<std::size_t>(taps), x[0]);
        padded.insert(padded.end(), x.begin(), x.end());
        const std::vector<double> full = test::referenceConvolution(h, padded);
        const std::vector<double> y = run(fir, x, test::callLengths(3));
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], full[i + taps], 1e-13) << i;
        // Adding puts the same on top of what is there.
        fir.reset();
        const std::vector<double> added = run(fir, x, {7}, true, 0.5);
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(added[i], full[i + taps] + 0.5, 1e-13) << i;
    }
}

TEST_F(CDirectFIRTest, NoTapsMakeNoPart) {
    const double tap = 1.0;
    CDirectFIR fir;
    EXPECT_FALSE(fir.init(arena.getRow(0), &tap, 0));
    EXPECT_FALSE(fir.init(arena.getRow(0), nullptr, 3));
    EXPECT_EQ(fir.getTapCount(), 0);
    std::vector<double> x(8, 1.0);
    std::vector<double> y(8, 3.0);
    fir.process(x.data(), y.data(), 8, false);
    EXPECT_EQ(y, std::vector<double>(8, 3.0));
}

TEST_F(CDirectFIRTest, ProcessingAllocatesNothing) {
    const std::vector<double> h = test::randomSignal(64, 4);
    const std::vector<double> x = test::randomSignal(5000, 5);
    std::vector<double> y(x.size());
    CDirectFIR fir;
    ASSERT_TRUE(fir.init(arena.getRow(0), h.data(), 64));
    test::CAllocationCounter counter;
    fir.process(x.data(), y.data(), 5000, false);
    fir.reset();
    fir.process(x.data(), y.data(), 5000, true);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
