#include "Audio/Filters/CAudioFilterFIRLPGen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::CFilterDocument;
using test::CTestParams;


struct CAudioFilterFIRLPGenDesign : ::testing::Test {
    void SetUp() override {
        CError* error = doc.load("<document><audio:fltgen-firlp name=\"f\"/></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }
    std::unique_ptr<CFilterProgram> design(double freq, double length, double beta, double fs = 48000,
                                           CBlockBufferArena* context = nullptr) {
        CTestParams params{{"length", length}, {"freq", freq}, {"beta", beta}};
        return test::generate(doc.gen("f"), params, fs, context);
    }
    std::vector<double> taps(const CFilterProgram& p) {
        return {p.getStage(0)->listA.begin(), p.getStage(0)->listA.end()};
    }
    CFilterDocument doc;
};

// The window and taps written out directly (sine by the library, not by the
// recurrence the generator uses).
double reference(std::int32_t n, double e, double w, double beta) {
    const double d = n / e;
    const double window = 1 - d * d < 0 ? 0
                                        : CAudioFilterFIRLPGen::besselI0(beta * std::sqrt(1 - d * d)) /
                                              CAudioFilterFIRLPGen::besselI0(beta);
    return (n == 0 ? w / std::numbers::pi : std::sin(n * w) / (std::numbers::pi * n)) * window;
}

TEST_F(CAudioFilterFIRLPGenDesign, AQuarterBandDesignHas49TapsAndHalfAtTheCentre) {
    CBlockBufferArena context;
    const auto p = design(12000, 0.001, 8, 48000, &context);
    ASSERT_EQ(p->getStageCount(), 1);
    EXPECT_EQ(p->getStage(0)->kernelSet, nullptr) << "a tap list, even with a context";
    EXPECT_EQ(p->getStage(0)->listB.count, 0);
    EXPECT_EQ(p->latency, 24);
    const std::vector<double> h = taps(*p);
    ASSERT_EQ(h.size(), 49u);
    EXPECT_DOUBLE_EQ(h[24], 0.5);
    for (std::int32_t n = 0; n <= 24; ++n) {
        EXPECT_EQ(h[24 + n], h[24 - n]);
        EXPECT_NEAR(h[24 + n], reference(n, 24, std::numbers::pi / 2, 8), 1e-15) << "tap distance " << n;
    }
}

TEST_F(CAudioFilterFIRLPGenDesign, TheWindowUsesTheRealHalfLength) {
    // e = 48000²·l/(8·12000) = 23.99: 47 taps, the outermost still weighted.
    const double length = 23.99 * 8 * 12000 / (48000.0 * 48000.0);
    const auto p = design(12000, length, 5);
    const std::vector<double> h = taps(*p);
    ASSERT_EQ(h.size(), 47u);
    EXPECT_EQ(p->latency, 23);
    const double e = 48000.0 * 48000.0 * length / (8 * 12000);
    for (std::int32_t n = 0; n <= 23; ++n) EXPECT_NEAR(h[23 + n], reference(n, e, std::numbers::pi / 2, 5), 1e-14) << n;
    EXPECT_NE(h[0], 0.0);
}

TEST_F(CAudioFilterFIRLPGenDesign, BetaIsLimitedToOneTo350AndLatenciesAddUp) {
    EXPECT_EQ(taps(*design(5000, 0.0003, 0.5)), taps(*design(5000, 0.0003, 1)));
    EXPECT_EQ(taps(*design(5000, 0.0003, 1000)), taps(*design(5000, 0.0003, 350)));
    EXPECT_NE(taps(*design(5000, 0.0003, 2)), taps(*design(5000, 0.0003, 1)));

    // Too short for a second tap: one tap w/π and no latency.
    const auto single = design(3000, 1e-6, 8);
    EXPECT_EQ(taps(*single), (std::vector<double>{2 * std::numbers::pi * 3000 / 48000 / std::numbers::pi}));
    EXPECT_EQ(single->latency, 0);

    CFilterProgram program;
    CTestParams params{{"length", 0.001}, {"freq", 12000}, {"beta", 4}};
    doc.gen("f")->generate(program, params.params(), nullptr, 48000);
    doc.gen("f")->generate(program, params.params(), nullptr, 48000);
    EXPECT_EQ(program.getStageCount(), 2);
    EXPECT_EQ(program.latency, 48);
}

// Designs without meaning (no positive cut-off or length, values that are
// no number) or beyond 2^20 taps per side add nothing; a missing parameter
// too. Half the sample rate and above still design (the sinc aliases).
TEST_F(CAudioFilterFIRLPGenDesign, ValuesWithoutADesignAddNoStage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double freq, length, beta;
        std::int32_t stages;
    } cases[] = {
        {0, 0.001, 8, 0},     {-100, 0.001, 8, 0},   {1000, 0, 8, 0},       {1000, -0.01, 8, 0},
        {nan, 0.001, 8, 0},   {1000, nan, 8, 0},     {1000, 0.001, nan, 0}, {inf, 0.001, 8, 0},
        {1000, inf, 8, 0},    {1000, 1 << 20, 8, 0},  // e = 2.4e17
        {30000, 0.001, 8, 1}, {24000, 0.001, 8, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.freq) + " " + std::to_string(c.length) + " " + std::to_string(c.beta));
        EXPECT_EQ(design(c.freq, c.length, c.beta)->getStageCount(), c.stages);
    }
    // e = 2^20 is the longest design (2^21 + 1 taps, so only in long runs).
    const double longest = (1 << 20) * 8.0 * 1000 / (48000.0 * 48000.0);
    EXPECT_EQ(design(1000, longest * (1 + 1e-12), 8)->getStageCount(), 0);
    if (std::getenv("QOR_LONG_TESTS")) {
        const auto p = design(1000, longest, 8);
        ASSERT_EQ(p->getStageCount(), 1);
        EXPECT_EQ(p->latency, 1 << 20);
    }

    CTestParams missing{{"freq", 1000}, {"length", 0.001}};
    EXPECT_EQ(test::generate(doc.gen("f"), missing, 48000)->getStageCount(), 0);
}

// Within the handbook's error bounds: 1.6e-7 below 3.75, 1.9e-7 of
// e^x/sqrt(x) above.
TEST(CAudioFilterFIRLPGen, BesselI0FollowsTheHandbookPolynomials) {
    for (double x : {0.0, 0.5, 1.0, 3.0, 3.7499, 3.75, 5.0, 20.0, 100.0, 350.0}) {
        SCOPED_TRACE(x);
        const double exact = std::cyl_bessel_i(0.0, x);
        const double bound = x < 3.75 ? 1.6e-7 : 1.9e-7 * std::exp(x) / std::sqrt(x);
        EXPECT_NEAR(CAudioFilterFIRLPGen::besselI0(x), exact, bound);
    }
    EXPECT_EQ(CAudioFilterFIRLPGen::besselI0(0), 1.0);
    EXPECT_TRUE(std::isfinite(CAudioFilterFIRLPGen::besselI0(350)));
}

}  // namespace
}  // namespace qor
