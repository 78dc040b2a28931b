/*
 * Checks the colour conversions and the rounding helper against known results. Hue and HSV run
 * through tables of exact cases, while Lab is compared over a grid of colours with the reference
 * exactLab and then converted back, so an error in either direction shows. The scales differ:
 * channels run from 0 to 255 on the Lab side and from 0 to 1 in the hue, HSV and luminance tests,
 * and hue is a fraction of a full turn. No state passes from one test to another.
 */
#include "Other/ColorConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qor {
namespace {

// CIELAB of an sRGB colour computed independently: the sRGB matrix and the
// CIE constants at full precision (the product rounds them to 4 digits).
void exactLab(double r, double g, double b, double lab[3]) {
    // Undoes the sRGB transfer curve. The switch at 0.04045 lies near 10.3 on the 0 to 255 scale,
    // so channels up to 10 take the straight segment.
    auto linear = [](double v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double lr = linear(r), lg = linear(g), lb = linear(b);
    const double x = 0.4124564 * lr + 0.3575761 * lg + 0.1804375 * lb;
    const double y = 0.2126729 * lr + 0.7151522 * lg + 0.0721750 * lb;
    const double z = 0.0193339 * lr + 0.1191920 * lg + 0.9503041 * lb;
    // Written as fractions so that both branches of f meet exactly: at t = 216/24389 the cube root
    // gives 6/29, and (8 + 16) / 116 gives 6/29 too.
    const double epsilon = 216.0 / 24389.0;
    const double kappa = 24389.0 / 27.0;
    auto f = [&](double t) { return t > epsilon ? std::cbrt(t) : (kappa * t + 16.0) / 116.0; };
    // Dividing by the white point, which matches the row sums of the matrix, brings white to about
    // 1 on each axis, so greys get a and b near 0.
    const double fx = f(x / 0.95047), fy = f(y / 1.0), fz = f(z / 1.08883);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

TEST(ColorConversion, HueRunsRoundTheSixSectors) {
    // Hue times 6 picks the sector and the position in it: 0.25 gives 1.5, halfway from yellow to
    // green, so red has fallen to 0.5; 0.9 gives 5.4, where blue has fallen to 0.6. Whole numbers
    // outside 0 to 1 and NaN must still yield red.
    const struct {
        double hue;
        double r, g, b;
    } cases[] = {
        {0.0, 1, 0, 0},     {1.0, 1, 0, 0},     {1.0 / 6, 1, 1, 0}, {0.5, 0, 1, 1},  {-3.0, 1, 0, 0},
        {0.25, 0.5, 1, 0},  {2.0 / 3, 0, 0, 1}, {0.9, 1, 0, 0.6},   {7.0, 1, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hue);
        double rgb[3];
        hueToRgb(c.hue, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-12);
        EXPECT_NEAR(rgb[1], c.g, 1e-12);
        EXPECT_NEAR(rgb[2], c.b, 1e-12);
    }
}

TEST(ColorConversion, LabMatchesAnIndependentCieComputationAndReturns) {
    double worst = 0;
    double worstReturn = 0;
    // Steps of 15 hit both 0 and 255, giving 18 levels per channel and 5832 colours. Only the
    // largest deviation is kept, so a failure is reported once and not per colour.
    for (int r = 0; r <= 255; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                double lab[3], exact[3], rgb[3];
                rgbToLab(r, g, b, lab);
                exactLab(r, g, b, exact);
                for (int c = 0; c < 3; ++c) worst = std::max(worst, std::fabs(lab[c] - exact[c]));
                labToRgb(lab[0], lab[1], lab[2], rgb);
                const double original[3] = {double(r), double(g), double(b)};
                for (int c = 0; c < 3; ++c) worstReturn = std::max(worstReturn, std::fabs(rgb[c] - original[c]));
            }
        }
    }
    // The 4-digit matrix and constants stay within a tenth of a Lab unit.
    EXPECT_LT(worst, 0.1);
    EXPECT_LT(worstReturn, 0.1) << "labToRgb inverts rgbToLab";
    double white[3];
    rgbToLab(255, 255, 255, white);
    EXPECT_NEAR(white[0], 100.0, 1e-3);
    // Dark colours take the linear branch of both directions.
    double dark[3], back[3];
    // The grid jumps from 0 to 15, past the straight segment of the sRGB curve, so small non-zero
    // channels need this separate check.
    rgbToLab(3, 2, 1, dark);
    labToRgb(dark[0], dark[1], dark[2], back);
    EXPECT_NEAR(back[0], 3.0, 0.01);
    EXPECT_NEAR(back[2], 1.0, 0.01);
}

TEST(ColorConversion, HsvOfPrimariesGreysAndMixes) {
    // Orange (1, 0.5, 0) lies half a sector past red, hence 0.5 / 6 = 1/12. Saturation is the
    // spread over the maximum: (0.5 - 0.25) / 0.5 = 0.5. Greys and black have no spread, and both
    // hue and saturation are expected to be 0.
    const struct {
        double r, g, b;
        double h, s, v;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},          {0, 1, 0, 1.0 / 3, 1, 1},    {0, 0, 1, 2.0 / 3, 1, 1}, {1, 0, 1, 5.0 / 6, 1, 1},
        {0.5, 0.5, 0.5, 0, 0, 0.5},  {0, 0, 0, 0, 0, 0},          {1, 0.5, 0, 1.0 / 12, 1, 1},
        {0.5, 0.25, 0.25, 0, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        const double rgb[3] = {c.r, c.g, c.b};
        double hsv[3];
        rgbToHsv(rgb, hsv);
        EXPECT_NEAR(hsv[0], c.h, 1e-12);
        EXPECT_NEAR(hsv[1], c.s, 1e-12);
        EXPECT_NEAR(hsv[2], c.v, 1e-12);
    }
}

// The way back: every rgbToHsv case above returns, hue 1 is red again and a
// hue that is no number gives red rather than a sector index out of range.
TEST(ColorConversion, HsvBackToRgbRoundTripsAndCoversTheEdges) {
    const struct {
        double h, s, v;
        double r, g, b;
    } cases[] = {
        {0, 1, 1, 1, 0, 0},           {1.0 / 3, 1, 1, 0, 1, 0},  {2.0 / 3, 1, 1, 0, 0, 1},
        {5.0 / 6, 1, 1, 1, 0, 1},     {1.0 / 12, 1, 1, 1, 0.5, 0}, {0, 0.5, 0.5, 0.5, 0.25, 0.25},
        {0, 0, 0.5, 0.5, 0.5, 0.5},   {1, 1, 1, 1, 0, 0},        {std::nan(""), 1, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.s) + "," + std::to_string(c.v));
        double rgb[3];
        hsvToRgb(c.h, c.s, c.v, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-12);
        EXPECT_NEAR(rgb[1], c.g, 1e-12);
        EXPECT_NEAR(rgb[2], c.b, 1e-12);
    }
}

TEST(ColorConversion, NormalisingScalesToUnitLuminanceAndLeavesBlackBlack) {
    double grey[3] = {0.5, 0.5, 0.5};
    EXPECT_NEAR(normalizeColorLuminance(grey), 0.5, 1e-12);
    EXPECT_NEAR(grey[0], 1.0, 1e-12);
    double red[3] = {1, 0, 0};
    // The array is rescaled in place and the old luminance returned. For pure red that is about
    // 0.578, so dividing by it would give about 1.73, which has to stop at 1.
    EXPECT_NEAR(normalizeColorLuminance(red), std::pow(0.299, 1 / 2.2), 1e-12);
    EXPECT_EQ(red[0], 1.0) << "clamped";
    EXPECT_EQ(red[1], 0.0);
    double black[3] = {0, 0, 0};
    EXPECT_EQ(normalizeColorLuminance(black), 0.0);
    for (double c : black) EXPECT_EQ(c, 0.0) << "no division by zero";
}

TEST(ColorConversion, RoundingIsHalfAwayFromZeroAndSaturates) {
    // The two halves rule out other roundings: half-to-even would give 2 here, and floor(x + 0.5)
    // would give -2 for -2.5.
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(64.25), 64);
    // Converting NaN or an out-of-range double straight to an integer is undefined in C++, so
    // these results have to come from explicit handling.
    EXPECT_EQ(roundHalfAway(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(roundHalfAway(1e300), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(roundHalfAway(-1e300), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace qor
