#include "Audio/SampleGuard.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace qor {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Each value at every position of blocks of 1 to 9 samples among ordinary
// ones (every lane and the scalar tail): what the input guard keeps, with
// no floating-point flag raised by the check itself.
TEST(SampleGuard, InputKeepsSignalsAndSilencesWhatNoSignalIs) {
    const struct {
        double value;
        bool kept;
    } cases[] = {
        {0.5, true},        {-1.0, true},      {0.0, true},        {-0.0, true},        {1e-30, true},
        {-3e17, true},      {1e-37, true},     {kNaN, false},      {-kNaN, false},      {kInf, false},
        {-kInf, false},     {1e300, false},    {-2e18, false},     {DBL_MIN, false},    {4.9e-324, false},
        {-1e-39, false},    {1e-45, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (std::int32_t n = 1; n <= 9; ++n) {
            for (std::int32_t at = 0; at < n; ++at) {
                std::vector<double> block(static_cast<std::size_t>(n), 0.25);
                block[static_cast<std::size_t>(at)] = c.value;
                std::feclearexcept(FE_ALL_EXCEPT);
                const bool changed = cleanInputSamples(block.data(), n);
                EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << n << " " << at;
                EXPECT_EQ(changed, !c.kept) << n << " " << at;
                const double expected = c.kept ? c.value : 0.0;
                for (std::int32_t i = 0; i < n; ++i) {
                    const double want = i == at ? expected : 0.25;
                    EXPECT_EQ(std::signbit(block[static_cast<std::size_t>(i)]), std::signbit(want));
                    EXPECT_EQ(block[static_cast<std::size_t>(i)], want) << n << " " << at << " " << i;
                }
            }
        }
    }
}

// Output: NaN, infinities and what the host's sample type cannot hold.
TEST(SampleGuard, OutputSilencesWhatTheHostCannotTake) {
    const double floatMax = FLT_MAX;
    const struct {
        double value, limit;
        bool kept;
    } cases[] = {
        {1e-310, DBL_MAX, true},     {-1e300, DBL_MAX, true}, {kNaN, DBL_MAX, false},  {-kInf, DBL_MAX, false},
        {3.0e38, floatMax, true},    {-3.0e38, floatMax, true}, {3.5e38, floatMax, false}, {1e300, floatMax, false},
        {kInf, floatMax, false},     {0.0, floatMax, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        for (std::int32_t n = 1; n <= 5; ++n) {
            std::vector<double> block(static_cast<std::size_t>(n), -0.5);
            block[static_cast<std::size_t>(n - 1)] = c.value;
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT_EQ(outputNeedsCleaning(block.data(), n, c.limit), !c.kept);
            EXPECT_FALSE(std::fetestexcept(FE_INVALID));
            std::vector<double> out(block.size());
            cleanOutputSamples(block.data(), out.data(), n, c.limit);
            EXPECT_EQ(out[static_cast<std::size_t>(n - 1)], c.kept ? c.value : 0.0);
            if (n > 1) {
                EXPECT_EQ(out[0], -0.5);
            }
        }
    }
}

}  // namespace
}  // namespace qor
