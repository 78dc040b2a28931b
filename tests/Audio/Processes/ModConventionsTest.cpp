#include "Audio/Processes/ModConventions.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qor {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

// Power gain of the smoother y += (x - y) * k at angle theta.
double smootherPower(double k, double theta) {
    const double a = 1.0 - k;
    return k * k / (1.0 - 2.0 * a * std::cos(theta) + a * a);
}

TEST(ModConventions, OnePoleCoefficientIsMinus3dBAtItsFrequency) {
    for (double f : {1.0, 10.0, 125.0, 1000.0, 10000.0, 20000.0}) {
        SCOPED_TRACE(f);
        const double k = onePoleCoefficient(f, 44100.0);
        // c - 1 cancels at low frequencies: the formula itself is good to about 1e-10 there.
        EXPECT_NEAR(smootherPower(k, 2.0 * kModPi * f / 44100.0), 0.5, 1e-9);
        EXPECT_EQ(onePoleCoefficientLimited(f, 44100.0), k) << "below Nyquist the limit changes nothing";
    }
}

TEST(ModConventions, AngleLimitHoldsNyquistWhereTheUnlimitedFormFoldsBack) {
    const double nyquist = -2.0 + std::sqrt(8.0);
    EXPECT_NEAR(onePoleCoefficientLimited(kInfinity, 48000.0), nyquist, 1e-15) << "a time constant of 0";
    EXPECT_NEAR(onePoleCoefficientLimited(30000.0, 48000.0), nyquist, 1e-15);
    EXPECT_NEAR(onePoleCoefficientLimited(kQuietNaN, 48000.0), nyquist, 1e-15);
    EXPECT_NEAR(onePoleCoefficient(30000.0, 48000.0), onePoleCoefficient(18000.0, 48000.0), 1e-12);
}

TEST(ModConventions, SoftClipShape) {
    EXPECT_EQ(softClip(0.0), 0.0);
    const double h = 1e-7;
    EXPECT_NEAR((softClip(h) - softClip(-h)) / (2 * h), 0.999386, 1e-6) << "slope at 0, about 0.99937";
    EXPECT_NEAR(softClip(1.0), 0.76216, 5e-6);
    EXPECT_NEAR(softClip(1e8), 1.0022, 1e-4);
    // Odd everywhere; rising through the range that matters (further out it
    // settles towards its limit from above).
    double previous = softClip(-3.0);
    for (double c = -50.0; c <= 50.0; c += 0.01) {
        ASSERT_EQ(softClip(-c), -softClip(c)) << c;
        if (c < -3.0 || c > 3.0) continue;
        const double s = softClip(c);
        ASSERT_GE(s, previous) << c;
        previous = s;
    }
}

TEST(ModConventions, IntegerKeysRoundHalvesAwayFromZero) {
    struct Case {
        double v;
        std::int32_t expected;
    };
    for (const Case c : {Case{0.0, 0}, Case{0.4999, 0}, Case{0.5, 1}, Case{1.5, 2}, Case{2.5, 3},
                         Case{-0.5, -1}, Case{-1.4, -1}, Case{-2.5, -3}, Case{2147483647.0, 2147483647},
                         Case{-2147483648.0, -2147483647 - 1}, Case{1e300, 0}, Case{-kInfinity, 0},
                         Case{kQuietNaN, 0}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(roundKey(c.v), c.expected);
    }
}

TEST(ModConventions, SwitchesAndEpsilonTests) {
    EXPECT_TRUE(isSwitchOn(0.5));
    EXPECT_FALSE(isSwitchOn(0.49999999999999994));
    EXPECT_FALSE(isSwitchOn(kQuietNaN));

    struct Case {
        double v;
        bool nonZero;
        bool notOne;
    };
    for (const Case c : {Case{0.0, false, true}, Case{-0.0, false, true}, Case{4.9e-324, true, true},
                         Case{1.0, true, false},
                         // Two units in the last place still count as 1: the test's epsilon is rounded up.
                         Case{1.0000000000000002, true, false}, Case{1.0000000000000004, true, false},
                         Case{1.000000000000001, true, true}, Case{0.9999999999999999, true, false},
                         Case{-1.0, true, true}, Case{kQuietNaN, false, false}}) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(isNonZero(c.v), c.nonZero);
        EXPECT_EQ(differsFromOne(c.v), c.notOne);
    }
}

TEST(ModConventions, DecibelsAndFactorsInvertEachOther) {
    EXPECT_NEAR(toDb(10.0), 20.0, 1e-13);
    EXPECT_NEAR(fromDb(-6.0), 0.5011872336272722, 1e-15);
    for (double db : {-120.0, -6.0, 0.0, 0.5, 24.0}) EXPECT_NEAR(toDb(fromDb(db)), db, 1e-12) << db;
    EXPECT_EQ(toDb(0.0), -kInfinity);
}

}  // namespace
}  // namespace qor
