/*
 * Draws gradient fills below one curve or between two into a small off-screen bitmap and compares
 * the pixels with stored PNG images. A table of cases drives a loop that clears a fresh bitmap,
 * draws the fill through two clip rectangles and hands the result to the comparison helper. When
 * QOR_UPDATE_GOLDENS is set, the helper writes the PNG and returns early, so such a run compares
 * no pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Other/CColor.h"
#include "Platform/Headless/PngFile.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CLinearBitmap.h"

namespace qor {
namespace {

// The bitmap against its golden PNG (QOR_UPDATE_GOLDENS writes it instead).
void expectBitmapMatchesGolden(const CLinearBitmap& bitmap, const std::string& name) {
    const std::string golden = std::string(QOR_GOLDEN_DIR) + "/" + name + ".png";
    std::string error;
    // Only the variable's presence counts; an empty value also switches to writing.
    if (std::getenv("QOR_UPDATE_GOLDENS")) {
        ASSERT_TRUE(platform::writePngFile(golden, bitmap.pixels, bitmap.width, bitmap.height, bitmap.stride, &error))
            << error;
        return;
    }
    std::vector<std::uint8_t> expected;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(platform::readPngFile(golden, expected, w, h, &error)) << error << " (scripts/update-goldens.sh)";
    // The loops below index both buffers by the golden's size, so a mismatch has to end the helper
    // here.
    ASSERT_EQ(w, bitmap.width);
    ASSERT_EQ(h, bitmap.height);
    std::int32_t wrong = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // Counts differing colour bytes and skips the fourth. The golden is tightly packed, so
            // pixel (2, 1) of a 160 wide image starts at (160 + 2) * 4 = 648; the bitmap has its
            // own stride and goes through row().
            for (int c = 0; c < 3; ++c) wrong += bitmap.row(y)[4 * x + c] != expected[(y * w + x) * 4 + c];
        }
    }
    EXPECT_EQ(wrong, 0) << name;
}

// One point per column: a wave over 160 columns, and a lower curve below it.
struct CWave {
    std::vector<double> upper, lower;
    CWave() {
        for (int i = 0; i < 160; ++i) {
            upper.push_back(i);
            // This curve stays between 18 and 62 and the lower one between 62 and 82, so they
            // cannot cross.
            upper.push_back(40 + 22 * std::sin(i * 0.06));
            lower.push_back(i);
            lower.push_back(72 + 10 * std::sin(i * 0.11 + 1));
        }
    }
};

TEST(CurveFillGolden, GradientFillsGoldenImages) {
    CColor color;
    color.buildRamp(60, 150, 230, 0.5, 1.0, 0.0);
    const CWave wave;
    struct Case {
        const char* name;
        bool alpha, fade, lower;
        double opacity, edge, peak, peakPosition;
    };
    const Case cases[] = {
        {"fill-alpha", true, false, false, 0.9, 0.1, 0.8, 0.5},
        {"fill-alpha-fade", true, true, false, 0.8, 0.0, 1.0, 0.25},
        {"fill-colour", false, true, false, 1.0, 1.35, 0.85, 1.0},
        {"fill-between", true, false, true, 0.9, 0.2, 0.9, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(160, 100, true), nullptr);
        test::fillAll(bitmap, {24, 24, 28, 255});
        CCurveDrawInfo info;
        info.points = wave.upper.data();
        info.lowerPoints = wave.lower.data();
        // The lower points are supplied in every case; this flag alone tells the cases apart.
        info.hasLowerCurve = c.lower;
        info.pointCount = 160;
        info.color = &color;
        info.rampEntry = 255;
        info.opacity = c.opacity;
        info.gradientTop = 10;
        info.gradientHeight = 80;
        info.edgeValue = c.edge;
        info.peakValue = c.peak;
        info.peakPosition = c.peakPosition;
        info.alphaGradient = c.alpha;
        info.fadeEdge = c.fade;
        // Two tiles, so the fill's clip rows and columns are exercised.
        bitmap.fillCurveGradient(info, 0, 0, CRect{0, 0, 80, 100});
        bitmap.fillCurveGradient(info, 0, 0, CRect{80, 0, 80, 100});
        expectBitmapMatchesGolden(bitmap, c.name);
    }
}

}  // namespace
}  // namespace qor
