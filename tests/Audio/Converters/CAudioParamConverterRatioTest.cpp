/*
 * Checks a converter that keeps a slope and shows it as a ratio: 0.25 is "4:1" and 2 is "1:2".
 * Tests set slope bounds in the shared info, then compare texts, readings and positions on a sweep
 * that is even in the arctangent of the slope. Reading never yields a slope of exactly 1 in these
 * tables, which shapes both the expected readings and the samples chosen for the stable-text test.
 */
#include "Audio/Converters/CAudioParamConverterRatio.h"

#include <cmath>

#include <gtest/gtest.h>

#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::kCompact;
using test::kNormal;
using test::kOther;
using test::kPrecise;
using test::kShort;

class CAudioParamConverterRatioTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterRatio* ratio(const char* decimals) {
        return make<CAudioParamConverterRatio>("audio:cvt-ratio", {{"decimals", decimals}});
    }
};

TEST_F(CAudioParamConverterRatioTest, DecimalsAreRequiredBetweenOneAndTen) {
    // There is no default here: an absent attribute fails like an invalid one, and its empty value
    // leaves two spaces in the message.
    const struct {
        const char* decimals;  // null: absent
        const char* message;
    } cases[] = {
        {nullptr, "Invalid decimals  specified."},
        {"0", "Invalid decimals 0 specified."},
        {"11", "Invalid decimals 11 specified."},
        {"1", ""},
        {"10", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals ? c.decimals : "absent");
        test::CAttrList attrs;
        if (c.decimals) attrs.push_back({"decimals", c.decimals});
        EXPECT_EQ(initMessage("audio:cvt-ratio", attrs), c.message);
    }
}

TEST_F(CAudioParamConverterRatioTest, ShowsSlopesAsRatios) {
    CAudioParamConverterRatio* one = ratio("1");
    bounds(0.01, 20, one);
    // Slopes below 1 print their reciprocal before ":1"; from 1 upward the slope follows "1:". One
    // decimal is dropped once the number reaches 10, judged before rounding: 0.1 gives "10:1", but
    // 0.10001 is 9.999 and gives "10.0:1".
    expectTexts(*one, {
                          {0.25, kNormal, "4.0:1"},
                          {0.25, kShort, "4.0:1"},
                          {0.25, kPrecise, "4.0:1"},
                          {0.25, kOther, "4.0:1"},
                          {0.05, kNormal, "20:1"},
                          {0.1, kNormal, "10:1"},
                          {0.10001, kNormal, "10.0:1"},
                          {0.999, kNormal, "1.0:1"},
                          {1.0, kNormal, "1:1.0"},
                          {2.0, kNormal, "1:2.0"},
                          {9.9, kNormal, "1:9.9"},
                          {10.0, kNormal, "1:10"},
                          {12.0, kNormal, "1:12"},
                          // A zero slope is an infinite ratio.
                          {0.0, kNormal, "inf:1"},
                      });
    CAudioParamConverterRatio* two = ratio("2");
    // With two decimals, numbers from 10 upward keep one, as in "20.0:1".
    expectTexts(*two, {
                          {0.25, kNormal, "4.00:1"},
                          {0.05, kNormal, "20.0:1"},
                          {2.0, kNormal, "1:2.00"},
                          {12.0, kNormal, "1:12.0"},
                          // Compact always uses one decimal.
                          {0.25, kCompact, "4.0:1"},
                          {0.05, kCompact, "20:1"},
                          {12.0, kCompact, "1:12"},
                      });
}

TEST_F(CAudioParamConverterRatioTest, ReadsRatiosInEitherDirection) {
    CAudioParamConverterRatio* cvt = ratio("1");
    bounds(0.01, 20, cvt);
    // A lone number n means n:1. Slopes very near 1 are moved away from it: "1:1" becomes 0.999,
    // "1:1.0005" becomes 1.001 and "1.0005:1" becomes 0.999. "200:1" is 0.005 and is raised to the
    // bound 0.01. The last two rows guard against results that are not finite: 1e999 overflows a
    // double, and dividing 1 by 1e-320 does too.
    expectReads(*cvt, {
                          {"4", true, 0.25},
                          {"4:1", true, 0.25},
                          {"4 : 1", true, 0.25},
                          {"\t4:1 ", true, 0.25},
                          {"1:2", true, 2.0},
                          {"2,5:1", true, 0.4},
                          {"1:1", true, 0.999},
                          {"1", true, 0.999},
                          {"1:1.0005", true, 1.001},
                          {"1.0005:1", true, 0.999},
                          {"200:1", true, 0.01},
                          {"1:50", true, 20.0},
                          {"0:1", false, 0},
                          {"0", false, 0},
                          {"a:b", false, 0},
                          {"4:x", false, 0},
                          {"1:2:3", false, 0},
                          {":", false, 0},
                          {"", false, 0},
                          {"1e999:1e999", false, 0},
                          {"1e-320:1", false, 0},
                      });
}

TEST_F(CAudioParamConverterRatioTest, ParsedBoundsAreNotClampedAndFallBackToTwoToOne) {
    CAudioParamConverterRatio* cvt = ratio("1");
    bounds(0.1, 10, cvt);
    bool ok = false;
    EXPECT_EQ(cvt->parseValue(info, 0, "1:40", &ok), 40.0);
    EXPECT_TRUE(ok);
    // "100" means 100:1, a slope of 0.01, returned although the lower bound is 0.1.
    EXPECT_EQ(cvt->parseValue(info, 0, "100", &ok), 0.01);
    // A zero on the left would mean dividing by zero, so the call fails and returns the fallback
    // slope 0.5.
    EXPECT_EQ(cvt->parseValue(info, 0, "0:1", &ok), 0.5);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterRatioTest, SweepsAlongTheArctangent) {
    CAudioParamConverterRatio* cvt = ratio("1");
    // atan(0.05) + atan(20) is a right angle, so 1:1 sits in the middle.
    bounds(0.05, 20, cvt);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.0), 0.05, 1e-12);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 1.0), 20.0, 1e-9);
    // The middle angle is 45 degrees, whose tangent is 1.
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.5), 1.0, 1e-12);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 1.0), 0.5, 1e-12);
    // Eighths are exact in binary, so the loop includes 1.0.
    for (double x = 0.0; x <= 1.0; x += 0.125) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(cvt->plainToNormalized(info, 0, cvt->normalizedToPlain(info, 0, x)), x, 1e-12);
    }
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 100.0), 1.0);
}

TEST_F(CAudioParamConverterRatioTest, TextsReadBackToTheSameText) {
    CAudioParamConverterRatio* cvt = ratio("1");
    bounds(0.01, 20, cvt);
    // 0.999 stands in the list rather than 1.0, because 1.0 shows as "1:1.0" but reads as 0.999,
    // which shows as "1.0:1".
    expectStableTexts(*cvt, {0.01, 0.05, 0.25, 0.5, 0.999, 2.0, 12.0, 20.0});
    CAudioParamConverterRatio* three = ratio("3");
    bounds(0.01, 20, three);
    // 0.0123 is about 81.30:1 and 17.25 is above 10 as well, so both print with two of the three
    // decimals, which still suffices for a stable text.
    expectStableTexts(*three, {0.0123, 0.3, 0.999, 1.5, 17.25});
}

}  // namespace
}  // namespace qor
