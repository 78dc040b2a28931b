/*
 * Checks a converter that keeps a fraction and shows it as percent, so 0.25 appears as 25. The
 * sweep over the bounds is linear. Tests put bounds and an optional named switch value into the
 * shared info, then compare texts, readings and positions. Table readings are clamped into the
 * bounds, but parseValue clamps just the value found by a switch name.
 */
#include "Audio/Converters/CAudioParamConverterPercent.h"

#include <gtest/gtest.h>

#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::kCompact;
using test::kNormal;
using test::kOther;
using test::kPrecise;
using test::kShort;

class CAudioParamConverterPercentTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterPercent* percent() { return make<CAudioParamConverterPercent>("audio:cvt-percent", {}); }
    // Value and name must land at the same index. The entry is the first one because each test
    // starts with a fresh fixture.
    void firstSwitch(double value, const char* name) {
        info.switchValues.append(value);
        info.switchNames.appendCString(name);
    }
};

TEST_F(CAudioParamConverterPercentTest, ShowsPercentWithOneDecimalOrNoneWhenCompact) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 1, cvt);
    // Compact rounds a half away from zero: 12.5 becomes "13", where rounding to even would give
    // "12". Showing does not clamp, so -0.25 keeps its sign below the lower bound 0.
    expectTexts(*cvt, {
                          {0.25, kNormal, "25.0"},
                          {0.25, kShort, "25.0"},
                          {0.25, kPrecise, "25.0"},
                          {0.25, kOther, "25.0"},
                          {0.25, kCompact, "25"},
                          {0.125, kNormal, "12.5"},
                          {0.125, kCompact, "13"},
                          {-0.25, kNormal, "-25.0"},
                          {1.0, kCompact, "100"},
                      });
}

TEST_F(CAudioParamConverterPercentTest, ReadsPercentClampedIntoTheBounds) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 1, cvt);
    // The whole text must be a number, so a percent sign makes it fail.
    expectReads(*cvt, {
                          {"50", true, 0.5},
                          {"12,5", true, 0.125},
                          {"150", true, 1.0},
                          {"-5", true, 0.0},
                          {"5%", false, 0},
                          {"", false, 0},
                      });
    bool ok = false;
    EXPECT_DOUBLE_EQ(cvt->parseValue(info, 0, "150", &ok), 1.5);
    EXPECT_TRUE(ok);
    // Unreadable text yields 0 with ok cleared.
    EXPECT_EQ(cvt->parseValue(info, 0, "half", &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterPercentTest, FirstSwitchValueShowsAndReadsByName) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 1, cvt);
    firstSwitch(0.0, "Off");
    // The name covers a small band on both sides of the switch value: 0.004 and -0.004 are inside,
    // 0.006 is outside. In compact style 0.006 is 0.6 percent and rounds to "1".
    expectTexts(*cvt, {
                          {0.0, kNormal, "Off"},
                          {0.004, kCompact, "Off"},
                          {-0.004, kPrecise, "Off"},
                          {0.006, kNormal, "0.6"},
                          {0.006, kCompact, "1"},
                      });
    expectReads(*cvt, {{"Off", true, 0.0}, {"OFF", false, 0}});
    bool ok = false;
    EXPECT_EQ(cvt->parseValue(info, 0, "Off", &ok), 0.0);
    EXPECT_TRUE(ok);
}

TEST_F(CAudioParamConverterPercentTest, SwitchValueOutsideTheBoundsIsClamped) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 1, cvt);
    firstSwitch(2.0, "Max");
    // The switch value 2 lies above the upper bound, so reading its name gives 1.
    expectReads(*cvt, {{"Max", true, 1.0}});
    bool ok = false;
    EXPECT_EQ(cvt->parseValue(info, 0, "Max", &ok), 1.0);
    EXPECT_TRUE(ok);
}

TEST_F(CAudioParamConverterPercentTest, DisplayValuesArePercent) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 2, cvt);
    // With bounds 0 to 2, position 0.25 is the fraction 0.5, shown as 50 percent. 500 percent is
    // the fraction 5, beyond the bound, so its position stops at 1.
    EXPECT_EQ(cvt->normalizedToDisplay(info, 0, 0.25), 50.0);
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.25), 0.5);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 50.0), 0.25);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 500.0), 1.0);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, -1.0), 0.0);
}

TEST_F(CAudioParamConverterPercentTest, TextsReadBackToTheSameText) {
    CAudioParamConverterPercent* cvt = percent();
    bounds(0, 1, cvt);
    // 0.3333 loses digits as "33.3" and reads back as 0.333, yet that shows "33.3" again.
    expectStableTexts(*cvt, {0.0, 0.001, 0.125, 0.3333, 0.999, 1.0});
}

}  // namespace
}  // namespace qor
