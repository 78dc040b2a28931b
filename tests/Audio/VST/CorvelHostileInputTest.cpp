// Hostile input through the product bundle: a broken upstream plug-in's NaN
// or Inf burst, denormals, values no signal has, a full-scale square. None
// may leave NaN or Inf, and none may outlive its block.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"

namespace qor {
namespace {

using test::CProduct;
using test::CSignal;

constexpr double kRate = 48000.0;
constexpr std::int32_t kLength = 12288;
constexpr std::int32_t kBurstStart = 4096 + 100;  // inside the ninth block
constexpr std::int32_t kBurstLength = 64;
constexpr std::int32_t kNextBlock = 4608;

struct CSetting {
    double mode;  // normalized: Smooth, Peak, the third mode
    const char* sat;
    const char* oversmp;
};

std::string describe(const CSetting& s) {
    return "mode " + std::to_string(s.mode) + ", sat " + s.sat + ", " + s.oversmp;
}

CSignal render(const CSetting& s, const std::vector<double>& x) {
    CProduct p(kRate);
    EXPECT_TRUE(p.ok());
    EXPECT_TRUE(p.set("Thresh", "-20") && p.set("Ratio", "4") && p.set("React", "1") && p.set("Sat", s.sat) &&
                p.set("Oversmp", s.oversmp) && p.setNormalized("Mode", s.mode));
    return p.run({x, x});
}

bool allFinite(const std::vector<double>& y) {
    for (double v : y) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The burst's samples enter as silence: from the next block on the output is
// the one of the same input with zeros in place of the burst, and the compressor is still reducing the sine (8 dB expected at
// -6 dB peak, -20 dB threshold, 4:1).
TEST(CorvelHostileInput, BurstsOfNaNInfAndDenormalsAreSilenceAndCompressionGoesOn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double value;
    } bursts[] = {{"NaN", nan}, {"+Inf", inf}, {"-Inf", -inf}, {"1e300", 1e300}, {"denormal", 4.9e-320}};
    std::vector<CSetting> settings;
    for (double mode : {0.0, 0.5, 1.0}) settings.push_back({mode, "0", "1x"});
    for (const char* os : {"1x", "2x", "4x", "8x", "Auto"}) settings.push_back({0.5, "60", os});
    settings.push_back({0.0, "100", "8x"});

    const std::vector<double> sine = test::sine(1000.0, -6.0, kRate, kLength);
    std::vector<double> quietBurst = sine;
    for (std::int32_t i = 0; i < kBurstLength; ++i) quietBurst[kBurstStart + i] = 0.0;
    for (const CSetting& s : settings) {
        SCOPED_TRACE(describe(s));
        const CSignal reference = render(s, quietBurst);
        for (const auto& b : bursts) {
            SCOPED_TRACE(b.name);
            std::vector<double> x = sine;
            for (std::int32_t i = 0; i < kBurstLength; ++i) x[kBurstStart + i] = (i % 2 ? -1 : 1) * b.value;
            const CSignal y = render(s, x);
            for (int c = 0; c < 2; ++c) {
                ASSERT_TRUE(allFinite(y[c])) << "channel " << c;
                double worst = 0.0;
                for (std::int32_t i = kNextBlock; i < kLength; ++i)
                    worst = std::max(worst, std::fabs(y[c][i] - reference[c][i]));
                // The burst entered as silence.
                EXPECT_LT(worst, 1e-9) << "channel " << c << ": the next block on is the render with silence";
            }
            const double gain = test::rmsDb(y[0], kLength - 2048, kLength) - test::rmsDb(x, kLength - 2048, kLength);
            EXPECT_LT(gain, -5.0) << "compression works after the burst";
        }
    }
}

// A full-scale square and the float range's top: finite out, and the
// compressor recovers on the sine that follows.
TEST(CorvelHostileInput, FullScaleSquareStaysFiniteAndCompressionGoesOn) {
    for (const CSetting& s : {CSetting{0.0, "0", "1x"}, CSetting{0.5, "100", "4x"}, CSetting{1.0, "60", "8x"}}) {
        SCOPED_TRACE(describe(s));
        for (double level : {1.0, 3.0e38}) {
            SCOPED_TRACE(level);
            std::vector<double> x = test::sine(1000.0, -6.0, kRate, kLength);
            for (std::int32_t i = 0; i < 4096; ++i) x[i] = (i / 24) % 2 ? -level : level;
            const CSignal y = render(s, x);
            ASSERT_TRUE(allFinite(y[0]) && allFinite(y[1]));
            const double gain = test::rmsDb(y[0], kLength - 2048, kLength) - test::rmsDb(x, kLength - 2048, kLength);
            EXPECT_LT(gain, -5.0);
            EXPECT_GT(gain, -12.0);
        }
    }
}

}  // namespace
}  // namespace qor
