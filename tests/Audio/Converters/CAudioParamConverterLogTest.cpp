/*
 * Checks the logarithmic converter on its own: equal steps of the 0 to 1 position multiply the
 * value by equal factors. Two attributes bend that sweep: a threshold pins the value 1 to a chosen
 * position, and a power shapes the part below it, or the whole sweep when no threshold is set.
 * Tests build a converter from attributes, set bounds in the shared info and compare both
 * directions with closed formulas. Failed attribute checks are read from the error trace.
 */
#include "Audio/Converters/CAudioParamConverterLog.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::setBounds;

// A log converter built from attributes in a scratch shared root.
class CAudioParamConverterLogTest : public ::testing::Test {
protected:
    // Pass error to receive the result and take charge of it, as tests of failing attributes do.
    // Without it a failure is reported here, but the call still returns. The cast gives null if
    // the object is of another class.
    CAudioParamConverterLog* make(const test::CAttrList& attrs, CError** error = nullptr) {
        CObject* object = nullptr;
        CError* result = test::buildObject(scope.root, "test:cvt-log", "log", attrs, object);
        if (error) {
            *error = result;
        } else {
            // The streamed part runs only when the expectation fails, so takeMessage is not called
            // on a null result.
            EXPECT_EQ(result, nullptr) << test::takeMessage(result);
        }
        return dynamic_cast<CAudioParamConverterLog*>(object);
    }

    test::CConverterRootScope scope;
    CAudioParamInfo info;
};

TEST_F(CAudioParamConverterLogTest, PlainLogSweepMeetsAtTheGeometricMean) {
    CAudioParamConverterLog* cvt = make({});
    setBounds(info, {{20.0, 20000.0}});
    // The mean is about 632.46, which is as many times 20 as 20000 is times it, so it lies at half
    // the log distance.
    const double mean = std::sqrt(20.0 * 20000.0);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.5), mean, 1e-9);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, mean), 0.5, 1e-12);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.0), 20.0, 1e-9);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 1.0), 20000.0, 1e-6);
    // Steps of 0.125 are exact in binary, so the loop reaches 1.0 itself and tests the upper end
    // too.
    for (double x = 0.0; x <= 1.0; x += 0.125) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(cvt->plainToNormalized(info, 0, cvt->normalizedToPlain(info, 0, x)), x, 1e-12);
    }
}

TEST_F(CAudioParamConverterLogTest, ThresholdPutsUnityExactlyAtItsPosition) {
    CAudioParamConverterLog* cvt = make({{"scale-threshold", "0.5"}});
    setBounds(info, {{0.1, 10.0}});
    // Exact on purpose: value 1 must map to the threshold and back without rounding error.
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.5), 1.0);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 1.0), 10.0, 1e-12);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.0), 0.1, 1e-12);
    EXPECT_EQ(cvt->plainToNormalized(info, 0, 1.0), 0.5);
    // Each half sweeps its own decade.
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.75), std::sqrt(10.0), 1e-12);
    // Halfway up the lower decade: 0.1 * 10^0.5 is about 0.316, which equals sqrt(0.1).
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.25), std::sqrt(0.1), 1e-12);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, std::sqrt(0.1)), 0.25, 1e-12);
}

TEST_F(CAudioParamConverterLogTest, PowerShapesTheSweepBelowTheThresholdOnly) {
    CAudioParamConverterLog* cvt = make({{"scale-threshold", "0.5"}, {"scale-power", "2"}});
    // Position 0.125 is a quarter of the way to the threshold; its root is 0.5, giving about
    // 0.316. Going back, 0.5 is squared to 0.25 and scaled by the threshold to 0.125.
    setBounds(info, {{0.1, 10.0}});
    // Below: u = (x / t)^(1/2); above: unshaped.
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.125), 0.1 * std::pow(10.0, std::sqrt(0.25)), 1e-12);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.75), std::sqrt(10.0), 1e-12);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 0.1 * std::pow(10.0, 0.5)), 0.5 * 0.25, 1e-12);
}

TEST_F(CAudioParamConverterLogTest, PowerTwoTakesTheRootOnTheWayUpAndTheSquareBack) {
    CAudioParamConverterLog* cvt = make({{"scale-power", "2"}});
    setBounds(info, {{20.0, 20000.0}});
    for (double x : {0.0, 0.1, 0.25, 0.5, 0.9, 1.0}) {
        SCOPED_TRACE(x);
        const double expected = 20.0 * std::pow(1000.0, std::sqrt(x));
        // The tolerance is relative because the expected values run from 20 to 20000.
        EXPECT_NEAR(cvt->normalizedToPlain(info, 0, x), expected, 1e-9 * expected);
    }
    // 200 is one of the three decades above 20, so the log position is 1/3 and the expected result
    // 1/9.
    const double logPosition = std::log(200.0 / 20.0) / std::log(1000.0);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 200.0), logPosition * logPosition, 1e-12);
}

TEST_F(CAudioParamConverterLogTest, InitChecksPowerAndThreshold) {
    // Rows with a message leave power and threshold unchecked, so their zeros carry no meaning.
    // Text that is no number, such as "abc", is not an error but leaves the default: power 1, or
    // threshold -1 for none. A threshold of exactly 1 is still valid.
    const struct {
        const char* label;
        test::CAttrList attrs;
        const char* message;  // "" = success
        double power;
        double threshold;
    } cases[] = {
        {"absent", {}, "", 1.0, -1.0},
        {"power 0", {{"scale-power", "0"}}, "Invalid 'scale-power' attribute value 0 specified.", 0, 0},
        {"power -1", {{"scale-power", "-1"}}, "Invalid 'scale-power' attribute value -1 specified.", 0, 0},
        {"power abc", {{"scale-power", "abc"}}, "", 1.0, -1.0},
        {"power 2.5", {{"scale-power", "2.5"}}, "", 2.5, -1.0},
        {"threshold 1.5", {{"scale-threshold", "1.5"}}, "Invalid 'scale-threshold' attribute value 1.5 specified.",
         0, 0},
        {"threshold 1", {{"scale-threshold", "1"}}, "", 1.0, 1.0},
        {"threshold x", {{"scale-threshold", "x"}}, "", 1.0, -1.0},
        {"threshold 0,25", {{"scale-threshold", "0,25"}}, "", 1.0, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CError* error = nullptr;
        CAudioParamConverterLog* cvt = make(c.attrs, &error);
        // A failed attribute check still leaves an object, so this holds for the failing rows too.
        ASSERT_NE(cvt, nullptr);
        if (*c.message) {
            const std::vector<std::string> lines = test::takeLines(error);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], c.message);
            EXPECT_NE(lines[1].find("Audio/Converters/CAudioParamConverterLog"), std::string::npos) << lines[1];
            EXPECT_NE(lines[1].find("// log"), std::string::npos) << lines[1];
        } else {
            EXPECT_EQ(error, nullptr) << test::takeMessage(error);
            EXPECT_EQ(cvt->getScalePower(), c.power);
            EXPECT_EQ(cvt->getScaleThreshold(), c.threshold);
        }
        // Each row builds its own converter and gives it up before the next one.
        cvt->release();
    }
}

TEST_F(CAudioParamConverterLogTest, TextSurvivesTheRoundTrip) {
    CAudioParamConverterLog* cvt = make({});
    setBounds(info, {{20.0, 20000.0}});
    // "2" and "2e5" lie outside the bounds and come back as the bounds themselves. 200 sits at
    // 1/3, one decade of three. The normal style prints two decimals here.
    const struct {
        const char* text;
        double normalized;
        const char* back;
    } cases[] = {
        {"632.455532", 0.5, "632.46"}, {"20", 0.0, "20.00"},     {"20000", 1.0, "20000.00"},
        {"2", 0.0, "20.00"},           {"2e5", 1.0, "20000.00"}, {"200", 1.0 / 3.0, "200.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        // The chain is text to value, value to position, then position to value and text again.
        const double plain = cvt->textToValue(info, 0, c.text, &ok);
        EXPECT_TRUE(ok);
        const double x = cvt->plainToNormalized(info, 0, plain);
        EXPECT_NEAR(x, c.normalized, 1e-9);
        EXPECT_EQ(test::str(cvt->valueToText(info, 0, nullptr, CAudioParamConverter::kTextNormal,
                                             cvt->normalizedToPlain(info, 0, x))),
                  c.back);
    }
}

TEST_F(CAudioParamConverterLogTest, ThresholdOfOneEndsAtTheUpperBound) {
    CAudioParamConverterLog* cvt = make({{"scale-threshold", "1"}});
    setBounds(info, {{0.1, 10.0}});
    // With the threshold at 1 the whole sweep runs from 0.1 to 1, so position 0.5 gives sqrt(0.1).
    // The very end is a special case that jumps to the upper bound 10, which would otherwise be
    // out of reach. The value 1 still maps back to position 1.
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 1.0), 10.0);
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.5), std::sqrt(0.1), 1e-12);
    EXPECT_EQ(cvt->plainToNormalized(info, 0, 1.0), 1.0);
}

}  // namespace
}  // namespace qor
