#include "Audio/Converters/CAudioParamConverter.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::setBounds;
using test::str;

TEST(CAudioParamConverter, FixedTextRoundsHalfAwayFromZero) {
    const struct {
        double value;
        std::int32_t decimals;
        const char* text;
    } cases[] = {
        {-0.004, 2, "0.00"}, {-0.005, 2, "-0.01"}, {5.0, 0, "5"},       {0.05, 2, "0.05"},
        {-0.5, 2, "-0.50"},  {1.006, 2, "1.01"},   {2.5, 0, "3"},       {-2.5, 0, "-3"},
        {12.345, 1, "12.3"}, {99.95, 1, "100.0"},  {0.0, 3, "0.000"},   {1234567.891, 2, "1234567.89"},
        {0.5, 11, "0.50000000000"},                 {-7.0, 4, "-7.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " d=" + std::to_string(c.decimals));
        EXPECT_EQ(str(CAudioParamConverter::formatFixed(c.value, c.decimals)), c.text);
    }
}

TEST(CAudioParamConverter, IntTextRoundsHalfAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.5, "3"}, {-2.5, "-3"}, {2.49, "2"}, {-0.4, "0"}, {1e15, "1000000000000000"}, {-12.0, "-12"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(str(CAudioParamConverter::formatInt(c.value)), c.text);
    }
}

// dB of a zero gain factor is minus infinity and a zero slope is an infinite
// ratio: such values print as text, they are never forced into an integer.
TEST(CAudioParamConverter, NonFiniteValuesPrintWithoutIntegerConversion) {
    const double dbOfZero = 8.685889638065037 * std::log(0.0);
    const double slope = 0.0;
    const double ratioOfZeroSlope = 1.0 / slope;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* label;
        double value;
        std::int32_t decimals;  // −1: formatInt
        const char* text;
    } cases[] = {
        {"dB of 0, one decimal", dbOfZero, 1, "-inf"},
        {"dB of 0, integer", dbOfZero, -1, "-inf"},
        {"ratio of slope 0", ratioOfZeroSlope, 1, "inf"},
        {"ratio of slope 0, integer", ratioOfZeroSlope, -1, "inf"},
        {"not a number", nan, 2, "nan"},
        {"not a number, integer", nan, -1, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const CString text = c.decimals < 0 ? CAudioParamConverter::formatInt(c.value)
                                            : CAudioParamConverter::formatFixed(c.value, c.decimals);
        EXPECT_EQ(str(text), c.text);
    }
}

TEST(CAudioParamConverter, ValuesBeyondSixtyFourBitsPrintTheirDigits) {
    EXPECT_EQ(str(CAudioParamConverter::formatInt(1e19)), "10000000000000000000");
    EXPECT_EQ(str(CAudioParamConverter::formatFixed(-1e18, 2)), "-1000000000000000000.00");
    EXPECT_EQ(str(CAudioParamConverter::formatInt(-9.3e18)), "-9300000000000000000");
}

TEST(CAudioParamConverter, NumbersMustFillTheWholeText) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"12", true, 12.0},   {" 12", false, 0}, {"12 dB", false, 0}, {"12.", false, 0},
        {"12,5", true, 12.5}, {"12.5", true, 12.5}, {"-1e3", true, -1000.0}, {"+3", true, 3.0},
        {"", false, 0},       {"1e", false, 0},  {"abc", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        bool ok = !c.ok;
        const double v = CAudioParamConverter::parseNumber(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }

        CString wide(c.text);
        wide.widen(wide.length());
        ok = !c.ok;
        const double w = CAudioParamConverter::parseNumber(wide, &ok);
        EXPECT_EQ(ok, c.ok) << "wide";
        if (c.ok) {
            EXPECT_DOUBLE_EQ(w, c.value);
        }
    }
}

TEST(CAudioParamConverter, ClampingAcceptsEitherBoundOrder) {
    EXPECT_EQ(CAudioParamConverter::clampBetween(0, 10, 12), 10);
    EXPECT_EQ(CAudioParamConverter::clampBetween(10, 0, 12), 10);
    EXPECT_EQ(CAudioParamConverter::clampBetween(10, 0, -3), 0);
    EXPECT_EQ(CAudioParamConverter::clampBetween(10, 0, 4), 4);
}

TEST(CAudioParamConverter, LinearMappingFollowsReversedBounds) {
    test::CTestLinearConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{10.0, 0.0}});
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 0.0), 10.0);
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 1.0), 0.0);
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 0.25), 7.5);
    EXPECT_EQ(converter.plainToNormalized(info, 0, 7.5), 0.25);
    EXPECT_EQ(converter.normalizedToDisplay(info, 0, 0.25), 7.5);
    // Never clamped: positions outside 0..1 extrapolate.
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 2.0), -10.0);
}

TEST(CAudioParamConverter, DisplayOutsideTheBoundsGivesExactlyZeroOrOne) {
    test::CTestLinearConverter converter;
    const struct {
        double lo, hi, display, normalized;
    } cases[] = {
        {10, 0, 12, 0.0},  {10, 0, -3, 1.0},   {0, 10, 12, 1.0},      {0, 10, -3, 0.0},
        {-24, 24, 1e300, 1.0}, {-24, 24, -1e300, 0.0}, {0, 10, 5, 0.5}, {10, 0, 5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi) + " d=" + std::to_string(c.display));
        CAudioParamInfo info;
        setBounds(info, {{c.lo, c.hi}});
        EXPECT_EQ(converter.displayToNormalized(info, 0, c.display), c.normalized);
    }
}

TEST(CAudioParamConverter, ComponentsReadTheirOwnBounds) {
    test::CTestLinearConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{0.0, 1.0}, {100.0, 200.0}});
    EXPECT_EQ(converter.normalizedToPlain(info, 1, 0.5), 150.0);
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 0.5), 0.5);
    bool ok = false;
    EXPECT_EQ(converter.textToValue(info, 1, "250", &ok), 200.0);
    EXPECT_TRUE(ok);
}

// Text in, through the plain and normalized values, and text out again.
TEST(CAudioParamConverter, LinearTextSurvivesTheRoundTrip) {
    test::CTestLinearConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{0.0, 100.0}});
    const struct {
        const char* text;
        bool ok;
        double normalized;
        const char* back;
    } cases[] = {
        {"25", true, 0.25, "25.00"},   {"12,5", true, 0.125, "12.50"}, {"150", true, 1.0, "100.00"},
        {"-3", true, 0.0, "0.00"},     {"99.999", true, 0.99999, "100.00"}, {"25 %", false, 0.0, "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = !c.ok;
        const double plain = converter.textToValue(info, 0, c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        const double x = converter.plainToNormalized(info, 0, plain);
        EXPECT_NEAR(x, c.normalized, 1e-12);
        const double again = converter.normalizedToPlain(info, 0, x);
        EXPECT_EQ(str(converter.valueToText(info, 0, nullptr, CAudioParamConverter::kTextNormal, again)), c.back);
    }
}

TEST(CAudioParamConverter, InitChildsReadsLabelAndDiscreteFlag) {
    test::CConverterRootScope scope;
    CObject* object = nullptr;
    ASSERT_EQ(test::buildObject(scope.root, "test:cvt-linear", "steps", {{"label", "dB"}, {"is-discrete", "true"}},
                                object),
              nullptr);
    auto* converter = dynamic_cast<CAudioParamConverter*>(object);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(str(converter->getLabel()), "dB");
    EXPECT_TRUE(converter->getIsDiscrete());

    auto* plain = dynamic_cast<CAudioParamConverter*>(scope.root->findObject("cvt.log"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(str(plain->getLabel()), "");
    EXPECT_FALSE(plain->getIsDiscrete());
}

}  // namespace
}  // namespace qor
