/*
 * Checks a converter that shows whole-number states by name and reads names or numbers back. A
 * value is rounded and counted from the rounded lower bound to find its state, so bounds() has to
 * be set before texts or reads are checked. Names come from the converter's own "state-names"
 * attribute, then from the lists in the parameter info; a state past both shows a reserve word,
 * and with no names anywhere the number itself is shown.
 */
#include "Audio/Converters/CAudioParamConverterEnum.h"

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
using test::names;
using test::str;

class CAudioParamConverterEnumTest : public test::CConverterKindTest {
protected:
    // Three states, the first without a short name, so "Off" has to serve as both.
    CAudioParamConverterEnum* detectors() {
        return make<CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", "Off;Peak|Pk;Root Mean Square|RMS"}});
    }
};

TEST_F(CAudioParamConverterEnumTest, StateNamesSplitIntoNamesAndShortNames) {
    // A semicolon separates states and a bar separates a name from its short name; empty entries
    // are dropped and a third field is ignored. Short names keep at most seven characters, whether
    // given or taken from the name: "Bandpass filter" becomes "Bandpas", and "Lowpass Filter"
    // alone gives "Lowpass". An entry that starts with a bar keeps the bar as its name and gets an
    // empty short name.
    const struct {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
    } cases[] = {
        {"Off;Peak|Pk;Root Mean Square|RMS", {"Off", "Peak", "Root Mean Square"}, {"Off", "Pk", "RMS"}},
        {"Lowpass Filter;;High|Hi|ignored", {"Lowpass Filter", "High"}, {"Lowpass", "Hi"}},
        {"Band|Bandpass filter", {"Band"}, {"Bandpas"}},
        {"|;A", {"|", "A"}, {"", "A"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto* cvt = make<CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", c.text}});
        EXPECT_EQ(names(cvt->getStateNames()), c.names);
        EXPECT_EQ(names(cvt->getShortNames()), c.shortNames);
    }
}

TEST_F(CAudioParamConverterEnumTest, SettingTheAttributeLaterReplacesTheLists) {
    CAudioParamConverterEnum* cvt = detectors();
    EXPECT_FALSE(cvt->getIsBoolean());
    ASSERT_EQ(cvt->setAttribute("state-names", "Left|L;Right", true), nullptr);
    EXPECT_EQ(names(cvt->getStateNames()), (std::vector<std::string>{"Left", "Right"}));
    EXPECT_EQ(names(cvt->getShortNames()), (std::vector<std::string>{"L", "Right"}));
    ASSERT_EQ(cvt->setAttribute("is-boolean", "true", true), nullptr);
    EXPECT_TRUE(cvt->getIsBoolean());
    // A word that is no boolean is accepted without an error and counts as false; it does not keep
    // the earlier true.
    ASSERT_EQ(cvt->setAttribute("is-boolean", "maybe", true), nullptr);
    EXPECT_FALSE(cvt->getIsBoolean());
}

TEST_F(CAudioParamConverterEnumTest, ShowsNamesByForm) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(0, 4, cvt);
    // Halves round up to the next state here, so 0.5 is already "Peak". Short and compact forms
    // use the short name, the others the full one. Values without a name give "Reserve", or "Rsv"
    // when compact, and ±1e300 must end there too although no integer type could hold it.
    expectTexts(*cvt, {
                          {0.0, kNormal, "Off"},
                          {1.0, kNormal, "Peak"},
                          {1.0, kShort, "Pk"},
                          {1.0, kCompact, "Pk"},
                          {1.0, kPrecise, "Peak"},
                          {1.0, kOther, "Peak"},
                          {1.4, kNormal, "Peak"},
                          {0.5, kNormal, "Peak"},
                          {2.0, kNormal, "Root Mean Square"},
                          {2.0, kShort, "RMS"},
                          {2.0, kCompact, "RMS"},
                          {3.0, kNormal, "Reserve"},
                          {5.0, kShort, "Reserve"},
                          {5.0, kCompact, "Rsv"},
                          {-1.0, kNormal, "Reserve"},
                          {-1.0, kCompact, "Rsv"},
                          {1e300, kNormal, "Reserve"},
                          {-1e300, kCompact, "Rsv"},
                      });
    // The compact form also cuts the short name to three characters, which "Pk" and "RMS" above
    // are too short to show.
    auto* longShort = make<CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", "Medium|Mediums"}});
    bounds(0, 1, longShort);
    expectTexts(*longShort, {{0.0, kCompact, "Med"}, {0.0, kShort, "Mediums"}});
}

TEST_F(CAudioParamConverterEnumTest, NamesCountFromTheRoundedLowerBound) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(1.6, 6, cvt);  // base 2
    // With base 2 the value 2 is state 0 and 3 is state 1, while 1 and 5 fall on states −1 and 3,
    // which have no name.
    expectTexts(*cvt, {{2.0, kNormal, "Off"}, {3.0, kShort, "Pk"}, {1.0, kNormal, "Reserve"}, {5.0, kCompact, "Rsv"}});
    // A name is offset by the base, so "rms" is 2 + 2 = 4, but a number is taken as it stands.
    // Clamping uses the true bound, so "1" gives 1.6 and not 2.
    expectReads(*cvt, {{"rms", true, 4.0}, {"off", true, 2.0}, {"3", true, 3.0}, {"1", true, 1.6}});
}

TEST_F(CAudioParamConverterEnumTest, ReadsNumbersAndNamesIgnoringCase) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(0, 4, cvt);
    // Numbers must be whole, in decimal or in hex after 0x, # or $, and are clamped: "$a" is 10
    // and ends at 4. Names are trimmed and compared without case, and neither a part of a name nor
    // a name with letters added will match.
    expectReads(*cvt, {
                          {"rms", true, 2.0},
                          {"RMS", true, 2.0},
                          {"root mean square", true, 2.0},
                          {"  Peak\t", true, 1.0},
                          {"pk", true, 1.0},
                          {"OFF", true, 0.0},
                          {"1", true, 1.0},
                          {"0x2", true, 2.0},
                          {"#3", true, 3.0},
                          {"$a", true, 4.0},
                          {"9", true, 4.0},
                          {"-3", true, 0.0},
                          {"Root Mea", false, 0},
                          {"Peakish", false, 0},
                          {"true", false, 0},
                          {"1.0", false, 0},
                          {"", false, 0},
                      });
}

TEST_F(CAudioParamConverterEnumTest, ShortNamesMatchTheFirstSevenCharacters) {
    auto* cvt = make<CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", "Lowpass Filter;Highpass Filter"}});
    bounds(0, 1, cvt);
    // The generated short name is "Highpas", and only the first seven characters of the input are
    // held against it. So "Highpass F" matches, while "Highpa" with six characters does not.
    expectReads(*cvt, {{"Highpass Filter", true, 1.0}, {"highpass", true, 1.0}, {"Highpas", true, 1.0},
                       {"Highpass F", true, 1.0}, {"Highpa", false, 0}});
}

TEST_F(CAudioParamConverterEnumTest, BooleanWordsAreValuesNotOffsetByTheBase) {
    auto* cvt = make<CAudioParamConverterEnum>("audio:cvt-enum", {{"is-boolean", "true"}});
    EXPECT_TRUE(cvt->getIsBoolean());
    bounds(0, 1, cvt);
    // This converter has no state names; the words are known through the flag alone, and other
    // words such as "yes" still fail.
    expectReads(*cvt, {{"TRUE", true, 1.0}, {"true", true, 1.0}, {"1", true, 1.0}, {" True ", true, 1.0},
                       {"FALSE", true, 0.0}, {"false", true, 0.0}, {"0", true, 0.0}, {"yes", false, 0}});
    // Base 1 would make "true" 2; it stays 1, and "false" is still clamped.
    bounds(0.6, 10, cvt);
    expectReads(*cvt, {{"true", true, 1.0}, {"false", true, 0.6}});
    // Without the flag the words are no states.
    CAudioParamConverterEnum* plain = detectors();
    bounds(0, 4, plain);
    expectReads(*plain, {{"true", false, 0}, {"false", false, 0}});
}

TEST_F(CAudioParamConverterEnumTest, ParameterStateNamesServeWhereTheConverterHasNone) {
    auto* cvt = make<CAudioParamConverterEnum>("audio:cvt-enum", {{"state-names", "Mono"}});
    bounds(0, 5, cvt);
    for (const char* name : {"Mono", "Stereo", "Mid/Side"}) info.stateNames.appendCString(name);
    for (const char* name : {"M", "St", "M/S"}) info.shortStateNames.appendCString(name);
    // The converter names state 0 only. States 1 and 2 are found in the lists of the info, and
    // state 3 lies past both.
    expectTexts(*cvt, {
                          {0.0, kNormal, "Mono"},
                          {1.0, kNormal, "Stereo"},
                          {1.0, kShort, "St"},
                          {2.0, kCompact, "M/S"},
                          {3.0, kNormal, "Reserve"},
                      });
    // Reading searches both sources: "mono" is in the converter's list, the other names only in
    // those of the info.
    expectReads(*cvt, {{"stereo", true, 1.0}, {"m/s", true, 2.0}, {"mono", true, 0.0}, {"st", true, 1.0}});

    // The info still holds the names added above, so a converter without attributes takes them all
    // from there.
    auto* none = make<CAudioParamConverterEnum>("audio:cvt-enum", {});
    expectTexts(*none, {{2.0, kNormal, "Mid/Side"}, {2.0, kShort, "M/S"}});
}

TEST_F(CAudioParamConverterEnumTest, WithoutAnyNamesValuesShowAsNumbers) {
    auto* cvt = make<CAudioParamConverterEnum>("audio:cvt-enum", {});
    bounds(-5, 5, cvt);
    // Plain numbers are not counted from the lower bound: −5 shows as "-5", not as state 0. Halves
    // round away from zero, so −2.5 gives "-3".
    expectTexts(*cvt, {{3.0, kNormal, "3"}, {2.5, kCompact, "3"}, {-2.5, kShort, "-3"}, {-5.0, kNormal, "-5"}});
    expectReads(*cvt, {{"3", true, 3.0}, {"-7", true, -5.0}, {"three", false, 0}});
}

TEST_F(CAudioParamConverterEnumTest, ParsedValuesCountNamesFromZeroWithoutClamping) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(2, 4, cvt);
    bool ok = false;
    // The lower bound of 2 isn't added here: "rms" gives its index 2, where the reads in the other
    // tests would add the base.
    EXPECT_EQ(cvt->parseValue(info, 0, "rms", &ok), 2.0);
    EXPECT_TRUE(ok);
    // 17 lies far above the limit of 4 and is still returned unchanged; text that matches nothing
    // gives 0 and clears ok.
    EXPECT_EQ(cvt->parseValue(info, 0, "17", &ok), 17.0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(cvt->parseValue(info, 0, "loud", &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST_F(CAudioParamConverterEnumTest, EveryPositionLandsOnAWholeState) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(0, 3, cvt);
    // Over 0 to 3, position 0.49 is 1.47 and rounds to 1, while 0.5 is 1.5 and rounds to 2.
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.49), 1.0);
    EXPECT_EQ(cvt->normalizedToPlain(info, 0, 0.5), 2.0);
    // The way back does not round: 1.5 / 3 is 0.5, whereas rounding to state 2 first would give
    // 2/3.
    EXPECT_EQ(cvt->plainToNormalized(info, 0, 1.5), 0.5);
    EXPECT_EQ(cvt->normalizedToDisplay(info, 0, 0.5), 2.0);
}

TEST_F(CAudioParamConverterEnumTest, TextsReadBackToTheSameText) {
    CAudioParamConverterEnum* cvt = detectors();
    bounds(0, 2, cvt);
    expectStableTexts(*cvt, {0.0, 1.0, 2.0});
}

}  // namespace
}  // namespace qor
