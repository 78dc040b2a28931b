#include "Audio/Converters/CAudioParamConverterReal.h"

#include <gtest/gtest.h>

#include "Audio/Converters/ConverterKindTestSupport.h"

namespace qor {
namespace {

using test::kCompact;
using test::kNormal;
using test::kOther;
using test::kPrecise;
using test::kShort;

class CAudioParamConverterRealTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterReal* real(const char* decimals) {
        if (!decimals) return make<CAudioParamConverterReal>("audio:cvt-real", {});
        return make<CAudioParamConverterReal>("audio:cvt-real", {{"decimals", decimals}});
    }
};

TEST_F(CAudioParamConverterRealTest, DecimalsMustLieBetweenZeroAndTen) {
    const struct {
        const char* decimals;  // null: absent
        const char* message;
    } cases[] = {
        {nullptr, ""},
        {"0", ""},
        {"10", ""},
        {"11", "Invalid decimals 11 specified."},
        {"-1", "Invalid decimals -1 specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.decimals ? c.decimals : "absent");
        test::CAttrList attrs;
        if (c.decimals) attrs.push_back({"decimals", c.decimals});
        EXPECT_EQ(initMessage("audio:cvt-real", attrs), c.message);
    }
    EXPECT_EQ(real(nullptr)->getDecimals(), 0);
    EXPECT_EQ(real("7")->getDecimals(), 7);
}

TEST_F(CAudioParamConverterRealTest, TextsFollowTheFormAndTheDecimals) {
    CAudioParamConverterReal* two = real("2");
    bounds(-100, 100, two);
    expectTexts(*two, {
                          {1.006, kNormal, "1.01"},
                          {1.006, kShort, "1.01"},
                          {1.006, kPrecise, "1.01"},
                          {1.006, kOther, "1.01"},
                          {1.006, kCompact, "1.0"},
                          {12.34, kCompact, "12"},
                          {9.94, kCompact, "9.9"},
                          {9.96, kCompact, "10"},
                          {-9.94, kCompact, "-9.9"},
                          {-0.004, kNormal, "0.00"},
                          {-12.375, kNormal, "-12.38"},
                      });
    CAudioParamConverterReal* none = real("0");
    expectTexts(*none, {{2.5, kNormal, "3"}, {-2.5, kNormal, "-3"}, {2.49, kPrecise, "2"}, {0.25, kCompact, "0.3"}});
}

TEST_F(CAudioParamConverterRealTest, ReadsWholeNumbersClampedIntoTheBounds) {
    CAudioParamConverterReal* cvt = real("1");
    bounds(-10, 10, cvt);
    expectReads(*cvt, {
                          {"5", true, 5.0},
                          {"2,5", true, 2.5},
                          {"-1e0", true, -1.0},
                          {"12.5", true, 10.0},
                          {"-20", true, -10.0},
                          {"5 dB", false, 0},
                          {" 5", false, 0},
                          {"", false, 0},
                          {"abc", false, 0},
                      });
    // Reversed bounds clamp the same way.
    bounds(10, -10, cvt);
    expectReads(*cvt, {{"12", true, 10.0}, {"-12", true, -10.0}, {"x", false, 0}});
}

TEST_F(CAudioParamConverterRealTest, ParsedBoundsAreNotClampedAndFallBackToZero) {
    CAudioParamConverterReal* cvt = real("1");
    bounds(0, 1, cvt);
    bool ok = false;
    EXPECT_EQ(cvt->parseValue(info, 0, "25", &ok), 25.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->parseValue(info, 0, "-3,5", &ok), -3.5);
    EXPECT_EQ(cvt->parseValue(info, 0, "five", &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cvt->parseValue(info, 0, "five", nullptr), 0.0);
}

TEST_F(CAudioParamConverterRealTest, TextsReadBackToTheSameText) {
    CAudioParamConverterReal* cvt = real("3");
    bounds(-50, 50, cvt);
    expectStableTexts(*cvt, {-49.9996, -3.25, 0.0, 0.0005, 7.777, 9.96, 49.5});
}

TEST_F(CAudioParamConverterRealTest, MapsLinearlyWithThePlainValueOnDisplay) {
    CAudioParamConverterReal* cvt = real("0");
    bounds(-24, 24, cvt);
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.25), -12.0);
    EXPECT_EQ(cvt->plainToNormalized(info, 0, 12.0), 0.75);
    EXPECT_EQ(cvt->normalizedToDisplay(info, 0, 0.25), -12.0);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 99.0), 1.0);
}

}  // namespace
}  // namespace qor
