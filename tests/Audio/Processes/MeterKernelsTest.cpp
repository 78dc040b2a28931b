#include "Audio/Processes/MeterKernels.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ConvolutionTestSupport.h"

namespace qor {
namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Noise with the values a lane may trip over spread through it: zero,
// subnormal, tiny, huge, negative.
std::vector<double> samples(std::size_t n) {
    std::vector<double> x = test::randomSignal(n, 11);
    const double special[] = {0.0, -0.0, 1e-320, DBL_MIN, 1e-150, 1e150, -3.0};
    for (std::size_t i = 0; i < std::size(special); ++i) x[(37 * i + 5) % n] = special[i];
    return x;
}

// Every level's sum and extremes carry the plain loop's bits, wherever a
// run starts (alignment), however long it is (whole groups of 16, tails,
// none), for starting extremes the run does and does not pass.
TEST(MeterKernels, EveryLevelGivesThePlainBits) {
    const std::vector<double> x = samples(1100);
    std::vector<double> w(x.size());
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::pow(0.999, static_cast<double>(i));
    const std::int32_t lengths[] = {0, 1, 2, 3, 7, 15, 16, 17, 31, 33, 100, 255, 256, 257, 1000};
    const double starts[] = {0.0, 0.5, 1e300};
    const MeterSumKernel plain = meterKernelAt(0).sum;
    ASSERT_GE(meterKernelCount(), 2);
    for (std::int32_t level = 1; level < meterKernelCount(); ++level) {
        const CMeterKernels& k = meterKernelAt(level);
        SCOPED_TRACE(k.name);
        for (std::int32_t n : lengths) {
            for (std::int32_t offset = 0; offset < 4; ++offset) {
                for (double start : starts) {
                    double wantSmall = start, wantLarge = start, gotSmall = start, gotLarge = start;
                    const double wantSum = plain(x.data() + offset, w.data() + 3 - offset, n, wantSmall, wantLarge);
                    const double gotSum = k.sum(x.data() + offset, w.data() + 3 - offset, n, gotSmall, gotLarge);
                    ASSERT_TRUE(sameBits(gotSum, wantSum)) << n << " from " << offset << ": " << gotSum;
                    ASSERT_TRUE(sameBits(gotSmall, wantSmall)) << n << " from " << offset << " smallest";
                    ASSERT_TRUE(sameBits(gotLarge, wantLarge)) << n << " from " << offset << " largest";
                }
            }
        }
    }
}

// The plain loop against a long double sum of the same products, and the
// extremes against std::min and std::max over the squares.
TEST(MeterKernels, SumIsTheWeightedSumOfSquaresAndExtremesAreTheSquares) {
    std::vector<double> x = test::randomSignal(700, 3);
    std::vector<double> w(x.size());
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.5 + 0.25 * std::sin(0.01 * static_cast<double>(i));
    for (std::int32_t level = 0; level < meterKernelCount(); ++level) {
        const CMeterKernels& k = meterKernelAt(level);
        SCOPED_TRACE(k.name);
        long double exact = 0;
        double largest = 0.1, smallest = 0.1;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double s = x[i] * x[i];
            exact += static_cast<long double>(s) * w[i];
            largest = std::max(largest, s);
            smallest = std::min(smallest, s);
        }
        double gotLargest = 0.1, gotSmallest = 0.1;
        const double sum = k.sum(x.data(), w.data(), static_cast<std::int32_t>(x.size()), gotSmallest, gotLargest);
        EXPECT_NEAR(sum, static_cast<double>(exact), 1e-14 * static_cast<double>(exact));
        EXPECT_EQ(gotLargest, largest);
        EXPECT_EQ(gotSmallest, smallest);
    }
}

// A square that is no number never becomes an extreme, as with std::max
// and std::min; the sum carries it.
TEST(MeterKernels, ASampleThatIsNoNumberLeavesTheExtremes) {
    std::vector<double> x(40, 0.5);
    x[21] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> w(x.size(), 1.0);
    for (std::int32_t level = 0; level < meterKernelCount(); ++level) {
        const CMeterKernels& k = meterKernelAt(level);
        SCOPED_TRACE(k.name);
        double smallest = 0.9, largest = 0.1;
        EXPECT_TRUE(std::isnan(k.sum(x.data(), w.data(), 40, smallest, largest)));
        EXPECT_EQ(largest, 0.25);
        EXPECT_EQ(smallest, 0.25);
    }
}

}  // namespace
}  // namespace qor
