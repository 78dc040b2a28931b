/*
 * Checks a converter that keeps gain as a linear factor but shows and reads it as decibels, 20 *
 * log10(factor). The sweep and its attributes come from the logarithmic converter, so attribute
 * errors can arise there and pass through this kind. Tests set the bounds as linear factors in the
 * shared info, then convert between text, factor, decibels and 0 to 1 position. Display values are
 * decibels, whereas plain values stay factors.
 */
#include "Audio/Converters/CAudioParamConverterGain.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::kCompact;
using test::kNormal;
using test::kOther;
using test::kPrecise;
using test::kShort;

class CAudioParamConverterGainTest : public test::CConverterKindTest {
protected:
    // The attribute sets the digits of the normal style. Precise keeps two decimals and compact
    // picks its own, as the converter built with "0" shows below.
    CAudioParamConverterGain* gain(const char* decimals) {
        return make<CAudioParamConverterGain>("audio:cvt-gain", {{"decimals", decimals}});
    }
};

TEST_F(CAudioParamConverterGainTest, InitChecksTheLogarithmicAttributesFirst) {
    // An empty message means success. The row with both "decimals" 11 and "scale-power" -1 fixes
    // the order: the logarithmic check reports first. Leaving "decimals" out is accepted, and 10
    // is still in range.
    const struct {
        test::CAttrList attrs;
        const char* message;
    } cases[] = {
        {{}, ""},
        {{{"decimals", "10"}}, ""},
        {{{"decimals", "11"}}, "Invalid 'decimals' attribute value 11 specified."},
        {{{"decimals", "-1"}}, "Invalid 'decimals' attribute value -1 specified."},
        {{{"decimals", "11"}, {"scale-power", "-1"}}, "Invalid 'scale-power' attribute value -1 specified."},
        {{{"scale-threshold", "2"}}, "Invalid 'scale-threshold' attribute value 2 specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(initMessage("audio:cvt-gain", c.attrs), c.message);
    }
    // The base's failure is passed on through this kind's own unit.
    CError* error = nullptr;
    makeObject("audio:cvt-gain", {{"scale-power", "0"}}, &error);
    const std::vector<std::string> lines = test::takeLines(error);
    // Stops the test before lines[1] and lines[2] are indexed. The trace runs outward: message,
    // then the logarithmic unit, then the gain unit.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].find("Audio/Converters/CAudioParamConverterLog"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Audio/Converters/CAudioParamConverterGain"), std::string::npos) << lines[2];
}

TEST_F(CAudioParamConverterGainTest, ShowsDecibels) {
    CAudioParamConverterGain* one = gain("1");
    bounds(0.001, 4, one);
    // Half gain is -6.0206 dB, hence "-6.0" and "-6.02". Compact drops the decimal at -20 dB and
    // very near zero: 0.9999 is about -0.0009 dB and gives "0", 0.999 is about -0.009 dB and gives
    // "0.0". A negative value that rounds to zero loses its minus sign. Showing does not clamp, so
    // 0 and -1 reach the logarithm although the lower bound is 0.001.
    expectTexts(*one, {
                          {0.5, kNormal, "-6.0"},
                          {0.5, kShort, "-6.0"},
                          {0.5, kOther, "-6.0"},
                          {0.5, kPrecise, "-6.02"},
                          {1.0, kNormal, "0.0"},
                          {2.0, kNormal, "6.0"},
                          {0.5, kCompact, "-6.0"},
                          {0.1, kCompact, "-20"},
                          {1.0, kCompact, "0"},
                          {0.9999, kCompact, "0"},
                          {0.999, kCompact, "0.0"},
                          {3.0, kCompact, "9.5"},
                          // The log of zero and of negative factors prints the project's way.
                          {0.0, kNormal, "-inf"},
                          {0.0, kCompact, "-inf"},
                          {-1.0, kNormal, "nan"},
                      });
    CAudioParamConverterGain* none = gain("0");
    expectTexts(*none, {{0.5, kNormal, "-6"}, {0.5, kPrecise, "-6.02"}, {0.5, kCompact, "-6.0"}});
}

TEST_F(CAudioParamConverterGainTest, ReadsDecibelsClampedIntoTheBounds) {
    CAudioParamConverterGain* cvt = gain("1");
    bounds(0.001, 4, cvt);
    // "20" means a factor of 10 and is cut to 4; "-100" means 0.00001 and is raised to 0.001.
    // "-inf" can be shown but is not accepted as input.
    expectReads(*cvt, {
                          {"-6", true, std::pow(10.0, -6.0 / 20.0)},
                          {"0", true, 1.0},
                          {"+12", true, std::pow(10.0, 12.0 / 20.0)},
                          {"-6,5", true, std::pow(10.0, -6.5 / 20.0)},
                          {"20", true, 4.0},
                          {"-100", true, 0.001},
                          {"-6 dB", false, 0},
                          {"-inf", false, 0},
                          {"", false, 0},
                      });
    EXPECT_NEAR(cvt->textToValue(info, 0, "-6", nullptr), 0.501187233627272, 1e-12);
    bool ok = true;
    // Unreadable text falls back to unity gain with ok cleared. Then "40" gives 100, well above
    // the upper bound of 4, since parseValue does not clamp numbers.
    EXPECT_EQ(cvt->parseValue(info, 0, "loud", &ok), 1.0);
    EXPECT_FALSE(ok);
    EXPECT_NEAR(cvt->parseValue(info, 0, "40", &ok), 100.0, 1e-12);
    EXPECT_TRUE(ok);
}

TEST_F(CAudioParamConverterGainTest, DisplayValuesAreDecibels) {
    CAudioParamConverterGain* cvt = gain("1");
    bounds(0.001, 10, cvt);
    EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, 0.0), -60.0, 1e-9);
    EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, 1.0), 20.0, 1e-9);
    // The bounds span -60 to 20 dB, and a log sweep is linear in decibels, so 0.75 gives -60 +
    // 0.75 * 80 = 0 dB.
    EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, 0.75), 0.0, 1e-9);
    EXPECT_NEAR(cvt->displayToNormalized(info, 0, 0.0), 0.75, 1e-12);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, -200.0), 0.0);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 200.0), 1.0);
}

TEST_F(CAudioParamConverterGainTest, ThresholdPutsUnityGainAtItsPosition) {
    auto* cvt = make<CAudioParamConverterGain>("audio:cvt-gain", {{"scale-threshold", "0.5"}});
    bounds(0.1, 10, cvt);
    // Without a threshold the middle of 0.1 to 10 would also come out near 1, so the exact
    // comparisons matter: the threshold has to give 1.0 and 0 dB with no rounding error.
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.5), 1.0);
    EXPECT_EQ(cvt->normalizedToDisplay(info, 0, 0.5), 0.0);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 0.0), 0.5);
}

TEST_F(CAudioParamConverterGainTest, TextsReadBackToTheSameText) {
    CAudioParamConverterGain* cvt = gain("2");
    bounds(0.001, 4, cvt);
    // 0.9999 rounds to zero decibels; a minus sign kept there would vanish on the second pass and
    // change the text.
    expectStableTexts(*cvt, {0.001, 0.0316, 0.5, 0.9999, 1.0, 2.5, 4.0});
}

}  // namespace
}  // namespace qor
