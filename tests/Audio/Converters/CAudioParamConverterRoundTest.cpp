#include "Audio/Converters/CAudioParamConverterRound.h"

#include <gtest/gtest.h>

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::setBounds;
using test::str;

TEST(CAudioParamConverterRound, NormalizedPositionsLandOnWholeValues) {
    test::CTestRoundConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{0.0, 3.0}});
    const struct {
        double x, plain;
    } cases[] = {{0.49, 1.0}, {0.5, 2.0}, {0.0, 0.0}, {1.0, 3.0}, {0.16, 0.0}, {0.17, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(converter.normalizedToPlain(info, 0, c.x), c.plain);
    }
    // The way back stays linear.
    EXPECT_EQ(converter.plainToNormalized(info, 0, 1.5), 0.5);
}

TEST(CAudioParamConverterRound, NegativeRangesRoundHalfAwayFromZero) {
    test::CTestRoundConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{-3.0, 0.0}});
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 0.5), -2.0);  // −1.5 rounds to −2
    EXPECT_EQ(converter.normalizedToPlain(info, 0, 0.51), -1.0);
}

TEST(CAudioParamConverterRound, TextSurvivesTheRoundTrip) {
    test::CTestRoundConverter converter;
    CAudioParamInfo info;
    setBounds(info, {{0.0, 3.0}});
    const struct {
        const char* text;
        const char* back;
    } cases[] = {{"1.4", "1"}, {"2.5", "3"}, {"7", "3"}, {"-1", "0"}, {"2", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        const double plain = converter.textToValue(info, 0, c.text, &ok);
        EXPECT_TRUE(ok);
        const double x = converter.plainToNormalized(info, 0, plain);
        EXPECT_EQ(str(converter.valueToText(info, 0, nullptr, CAudioParamConverter::kTextNormal,
                                            converter.normalizedToPlain(info, 0, x))),
                  c.back);
    }
}

}  // namespace
}  // namespace qor
