#include "Audio/SampleGuard.h"

#include "Platform/FlushToZero.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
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
// The vector paths (SSE2 or AVX2, whole vectors and the scalar tail, the
// copying forms) against the plain rule on each sample's high word, for edge
// values at every position of blocks of 0 to 17 samples starting at every
// 8-byte offset of a 32-byte line, with and without denormals-are-zero.
std::uint64_t bitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double withBits(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The rule on |x|'s high word, in integers: above `above`, or below `below`
// and not a zero (under denormals-are-zero, denormals are zeros).
bool plainFlagged(double v, double above, double below, bool daz) {
    const std::uint64_t m = bitsOf(v) & 0x7FFFFFFFFFFFFFFFull;
    const auto high = static_cast<std::int64_t>(m >> 32);
    const bool zero = daz ? m < (std::uint64_t{1} << 52) : m == 0;
    return high > static_cast<std::int64_t>(bitsOf(above) >> 32) ||
           (high < static_cast<std::int64_t>(bitsOf(below) >> 32) && !zero);
}

// The values next to each threshold of the high-word rule, and the usual
// suspects, of both signs.
std::vector<double> edgeValues(std::initializer_list<double> limits) {
    std::vector<double> values = {0.0,
                                  0.25,
                                  1.0,
                                  DBL_MIN,
                                  DBL_MAX,
                                  FLT_MAX,
                                  FLT_MIN,
                                  std::numeric_limits<double>::denorm_min(),
                                  withBits(0x000FFFFFFFFFFFFFull),
                                  std::numeric_limits<float>::denorm_min(),
                                  kInf,
                                  kNaN,
                                  std::numeric_limits<double>::signaling_NaN(),
                                  withBits(0x7FF0000000000001ull),
                                  withBits(0x7FFFFFFFFFFFFFFFull)};
    for (const double limit : limits) {
        const std::uint64_t step = bitsOf(limit) & ~0xFFFFFFFFull;
        const std::uint64_t near[] = {step - 1, step, step + 1, step + 0xFFFFFFFFull, step + 0x100000000ull};
        for (const std::uint64_t b : near) values.push_back(withBits(b));
        values.push_back(limit);
    }
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) values.push_back(-values[i]);
    return values;
}

// One block of `n` samples at `align` doubles past a 32-byte boundary, -0.5
// but `value` at `at` (at n: just past the block's end), through each guard.
void expectPlainRule(double value, std::int32_t n, std::int32_t align, std::int32_t at, bool daz) {
    alignas(32) double from[24];
    alignas(32) double block[24];
    alignas(32) float fromFloat[24];
    const bool signaling = std::isnan(value) && !(bitsOf(value) & 0x0008000000000000ull);
    std::fill(std::begin(from), std::end(from), -0.5);
    std::fill(std::begin(fromFloat), std::end(fromFloat), -0.5f);
    double* x = from + align;
    float* xf = fromFloat + align;
    x[at] = value;
    // A float conversion of a signaling NaN raises the flag itself.
    xf[at] = signaling ? 0.0f : static_cast<float>(value);
    double* got = block + align;
    auto flaggedIn = [&](auto original) {
        bool any = false;
        for (std::int32_t i = 0; i < n; ++i) any = any || plainFlagged(original[i], kInputLimit, kInputFloor, daz);
        return any;
    };
    auto expectCleaned = [&](auto original, const char* path) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = original[i];
            const double want = plainFlagged(v, kInputLimit, kInputFloor, daz) ? 0.0 : v;
            EXPECT_EQ(bitsOf(got[i]), bitsOf(want)) << path << " at " << i;
        }
    };

    std::copy(std::begin(from), std::end(from), std::begin(block));
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(cleanInputSamples(got, n), flaggedIn(x));
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    expectCleaned(x, "in place");
    EXPECT_EQ(bitsOf(got[n]), bitsOf(x[n]));

    std::fill(std::begin(block), std::end(block), 7.0);
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(copyInputSamples(x, got, n), flaggedIn(x));
    EXPECT_FALSE(std::fetestexcept(FE_INVALID));
    expectCleaned(x, "copy");
    EXPECT_EQ(got[n], 7.0);

    std::fill(std::begin(block), std::end(block), 7.0);
    EXPECT_EQ(copyInputSamples(xf, got, n), flaggedIn(xf));
    expectCleaned(xf, "float");
    EXPECT_EQ(got[n], 7.0);

    for (const double limit : {DBL_MAX, static_cast<double>(FLT_MAX)}) {
        SCOPED_TRACE(limit);
        // Beyond the high word below the limit's; nothing is too small.
        const double above = withBits(bitsOf(limit) - 0x100000000ull);
        bool beyond = false;
        for (std::int32_t i = 0; i < n; ++i) beyond = beyond || plainFlagged(x[i], above, 0.0, daz);
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(outputNeedsCleaning(x, n, limit), beyond);
        cleanOutputSamples(x, got, n, limit);
        EXPECT_FALSE(std::fetestexcept(FE_INVALID));
        for (std::int32_t i = 0; i < n; ++i) {
            EXPECT_EQ(bitsOf(got[i]), bitsOf(plainFlagged(x[i], above, 0.0, daz) ? 0.0 : x[i])) << i;
        }
    }
}

TEST(SampleGuard, VectorPathsFollowThePlainRuleAtEveryLengthAndAlignment) {
    const std::vector<double> values = edgeValues({kInputLimit, kInputFloor});
    for (std::int32_t level = 1; level <= sampleGuardLevels(); ++level) {
        setSampleGuardLevel(level);
        for (const bool daz : {false, true}) {
            std::optional<CFlushToZeroScope> modes;
            if (daz) modes.emplace();
            for (const double value : values) {
                SCOPED_TRACE(::testing::Message() << "level " << level << " daz " << daz << " value " << value);
                for (std::int32_t n = 0; n <= 17; ++n) {
                    for (std::int32_t align = 0; align < 4; ++align) {
                        for (std::int32_t at = 0; at <= n; ++at) {
                            expectPlainRule(value, n, align, at, daz);
                            // The first failing block is enough.
                            if (HasFailure()) {
                                ADD_FAILURE() << "n " << n << " align " << align << " at " << at;
                                setSampleGuardLevel(sampleGuardLevels());
                                return;
                            }
                        }
                    }
                }
            }
        }
    }
    setSampleGuardLevel(sampleGuardLevels());
}

}  // namespace qor
