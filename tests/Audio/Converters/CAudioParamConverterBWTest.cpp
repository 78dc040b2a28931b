/*
 * Checks a parameter converter in three roles: writing a value as text, reading text back, and
 * mapping between plain values and positions from 0 to 1 along a square curve. Each test makes the
 * converter with bw() and sets the range with bounds() before it asks for a conversion.
 */
#include "Audio/Converters/CAudioParamConverterBW.h"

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

class CAudioParamConverterBWTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterBW* bw() { return make<CAudioParamConverterBW>("audio:cvt-bw", {}); }
};

TEST_F(CAudioParamConverterBWTest, TwoDecimalsAndThreeWhenPrecise) {
    CAudioParamConverterBW* cvt = bw();
    bounds(0.05, 4, cvt);
    // Halves round away from zero: 0.125 and 0.0625 are exact in binary, and rounding ties to even
    // would give "0.12" and "0.062".
    expectTexts(*cvt, {
                          {1.5, kNormal, "1.50"},
                          {1.5, kCompact, "1.50"},
                          {1.5, kShort, "1.50"},
                          {1.5, kOther, "1.50"},
                          {1.5, kPrecise, "1.500"},
                          {0.0625, kNormal, "0.06"},
                          {0.0625, kPrecise, "0.063"},
                          {0.125, kNormal, "0.13"},
                          {0.125, kPrecise, "0.125"},
                      });
}

TEST_F(CAudioParamConverterBWTest, ReadsNumbersClampedAndParsesWithItsFallback) {
    CAudioParamConverterBW* cvt = bw();
    bounds(0.05, 4, cvt);
    // A decimal comma is accepted and results are clamped to the range, but trailing text makes
    // the read fail.
    expectReads(*cvt, {{"1,25", true, 1.25}, {"9", true, 4.0}, {"0", true, 0.05}, {"1.5 oct", false, 0}, {"", false, 0}});
    bool ok = true;
    // parseValue() doesn't clamp: 9 stays 9 despite the limit of 4, and unreadable text gives
    // 0.001, which is below the lower bound.
    EXPECT_EQ(cvt->parseValue(info, 0, "", &ok), 0.001);
    EXPECT_FALSE(ok);
    EXPECT_EQ(cvt->parseValue(info, 0, "9", &ok), 9.0);
    EXPECT_TRUE(ok);
}

TEST_F(CAudioParamConverterBWTest, SweepsOnASquareCurve) {
    CAudioParamConverterBW* cvt = bw();
    bounds(0.1, 4.1, cvt);
    // The value is low + (high − low)·x², here 0.1 + 4·0.25 = 1.1.
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.5), 1.1, 1e-12);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 1.0), 4.1, 1e-12);
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.0), 0.1);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 1.1), 0.5, 1e-12);
    // Steps of 0.125 are exact in binary, so the loop does reach 1.0.
    for (double x = 0.0; x <= 1.0; x += 0.125) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(cvt->plainToNormalized(info, 0, cvt->normalizedToPlain(info, 0, x)), x, 1e-12);
    }
    // Below the range the magnitude is taken, never the root of a negative.
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 0.0), std::sqrt(0.1 / 4.0), 1e-12);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 10.0), 1.0);
}

TEST_F(CAudioParamConverterBWTest, TextsReadBackToTheSameText) {
    CAudioParamConverterBW* cvt = bw();
    bounds(0.05, 4, cvt);
    // Only the text has to be stable: 0.333 shows as "0.33", which reads back as 0.33 and shows
    // the same again.
    expectStableTexts(*cvt, {0.05, 0.333, 1.0, 2.675, 3.9999});
}

}  // namespace
}  // namespace qor
