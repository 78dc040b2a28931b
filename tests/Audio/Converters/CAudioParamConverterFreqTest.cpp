/*
 * Checks a converter that shows values as hertz or kilohertz text, reads such text back and maps
 * values onto a logarithmic 0 to 1 sweep. A test builds the converter, puts bounds and perhaps
 * switch entries into the fixture's shared info, then compares tables of shown texts and readings.
 * The converter is handed info on each call, so bounds and switches have to be in place before the
 * expectations run. Values in the reading tables are clamped into the bounds, while numbers from
 * parseValue are not.
 */
#include "Audio/Converters/CAudioParamConverterFreq.h"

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

class CAudioParamConverterFreqTest : public test::CConverterKindTest {
protected:
    CAudioParamConverterFreq* freq(const test::CAttrList& attrs = {}) {
        return make<CAudioParamConverterFreq>("audio:cvt-freq", attrs);
    }
    // Value and name are matched by index, so the two lists must grow together.
    void switchOff(double value) {
        info.switchValues.append(value);
        info.switchNames.appendCString("Off");
    }
};

TEST_F(CAudioParamConverterFreqTest, DigitsShrinkAsFrequenciesGrow) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(20, 20000, cvt);
    // In the normal style 99.96 gives "100" and 9999 gives "10.0k", so a value that rounds up to
    // the next power of ten also loses a decimal. Compact differs: 999.9 stays "1000" because it
    // is still below 1000 before rounding, and 9999 keeps its decimal as "10.0k" while 12345
    // becomes "12k".
    expectTexts(*cvt, {
                          {440.0, kNormal, "440"},
                          {440.0, kShort, "440"},
                          {440.0, kOther, "440"},
                          {99.94, kNormal, "99.9"},
                          {99.96, kNormal, "100"},
                          {999.4, kNormal, "999"},
                          {1234.0, kNormal, "1.23k"},
                          {9999.0, kNormal, "10.0k"},
                          {12345.0, kNormal, "12.3k"},
                          {20000.0, kNormal, "20.0k"},
                          {440.0, kPrecise, "440.00"},
                          {12345.0, kPrecise, "12345.00"},
                          {9.94, kCompact, "9.9"},
                          {440.0, kCompact, "440"},
                          {999.9, kCompact, "1000"},
                          {1500.0, kCompact, "1.5k"},
                          {9999.0, kCompact, "10.0k"},
                          {12345.0, kCompact, "12k"},
                      });
}

TEST_F(CAudioParamConverterFreqTest, ReadsHertzAndKilohertz) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(20, 20000, cvt);
    // The k multiplies by 1000 and must follow the digits directly, with nothing after it. So
    // "0.05k" is 50, while "2 k" and "2Hz" fail. "50k" and "5" parse, then end on the bounds 20000
    // and 20.
    expectReads(*cvt, {
                          {"440", true, 440.0},
                          {"2k", true, 2000.0},
                          {"2K", true, 2000.0},
                          {"1,5k", true, 1500.0},
                          {"0.05k", true, 50.0},
                          {"50k", true, 20000.0},
                          {"5", true, 20.0},
                          {"2 kHz", false, 0},
                          {"2 k", false, 0},
                          {"k", false, 0},
                          {"2Hz", false, 0},
                          {"", false, 0},
                      });
}

TEST_F(CAudioParamConverterFreqTest, FirstSwitchValueShowsAndReadsByName) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(20, 20000, cvt);
    switchOff(20000);
    info.switchValues.append(20);
    info.switchNames.appendCString("Low");
    // The name matches within a tolerance, not by equality: 20099 is 99 away from 20000 and shows
    // "Off", 19899 is 101 away and shows a number.
    expectTexts(*cvt, {
                          {20000.0, kNormal, "Off"},
                          {19950.0, kCompact, "Off"},
                          {20099.0, kPrecise, "Off"},
                          {19899.0, kNormal, "19.9k"},
                          // Only the first switch takes part.
                          {20.0, kNormal, "20.0"},
                      });
    // Names are case-sensitive, and the second switch's name is not read either.
    expectReads(*cvt, {{"Off", true, 20000.0}, {"off", false, 0}, {"Low", false, 0}});
}

TEST_F(CAudioParamConverterFreqTest, SwitchValueOutsideTheBoundsIsClamped) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(20, 20000, cvt);
    switchOff(0);
    expectReads(*cvt, {{"Off", true, 20.0}});
    bool ok = false;
    // A switch name is clamped even by parseValue, which leaves typed numbers unclamped.
    EXPECT_EQ(cvt->parseValue(info, 0, "Off", &ok), 20.0);
    EXPECT_TRUE(ok);
    // Showing compares with the raw switch value 0, not the clamped 20; otherwise 0.004 would not
    // match.
    EXPECT_EQ(test::str(cvt->valueToText(info, 0, nullptr, kNormal, 0.004)), "Off");
}

TEST_F(CAudioParamConverterFreqTest, ParsedBoundsAreNotClamped) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(20, 20000, cvt);
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"20k", true, 20000.0}, {"50k", true, 50000.0}, {"3", true, 3.0}, {"2 kHz", false, 0.0}, {"", false, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from the opposite of the expected flag makes a call that never writes ok fail
        // the test.
        bool ok = !c.ok;
        EXPECT_EQ(cvt->parseValue(info, 0, c.text, &ok), c.value);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(CAudioParamConverterFreqTest, SweepsLogarithmically) {
    CAudioParamConverterFreq* cvt = freq({{"scale-power", "2"}});
    bounds(20, 20000, cvt);
    EXPECT_EQ(cvt->getScalePower(), 2.0);
    // Power 2 takes the root of the position: sqrt(0.25) = 0.5, so the value is 20 * 1000^0.5,
    // about 632.46. The way back squares 0.5 to 0.25.
    EXPECT_NEAR(cvt->normalizedToPlain(info, 0, 0.25), 20.0 * std::pow(1000.0, 0.5), 1e-9);
    EXPECT_NEAR(cvt->plainToNormalized(info, 0, 20.0 * std::pow(1000.0, 0.5)), 0.25, 1e-12);
    EXPECT_NEAR(cvt->normalizedToDisplay(info, 0, 1.0), 20000.0, 1e-6);
    EXPECT_EQ(cvt->displayToNormalized(info, 0, 1e6), 1.0);
}

TEST_F(CAudioParamConverterFreqTest, LogarithmicAttributesAreChecked) {
    EXPECT_EQ(initMessage("audio:cvt-freq", {{"scale-power", "0"}}), "Invalid 'scale-power' attribute value 0 specified.");
    EXPECT_EQ(initMessage("audio:cvt-freq", {{"scale-threshold", "1.5"}}),
              "Invalid 'scale-threshold' attribute value 1.5 specified.");
}

TEST_F(CAudioParamConverterFreqTest, TextsReadBackToTheSameText) {
    CAudioParamConverterFreq* cvt = freq();
    bounds(1, 30000, cvt);
    // The value may change on the way, but the text must not: 1234 shows as "1.23k", reads as 1230
    // and shows as "1.23k" again. The upper bound of 30000 leaves room for 29999, which rounds to
    // "30.0k".
    expectStableTexts(*cvt, {1.0, 9.96, 20.0, 99.94, 440.0, 999.4, 1234.0, 9000.0, 12345.0, 29999.0});
}

}  // namespace
}  // namespace qor
