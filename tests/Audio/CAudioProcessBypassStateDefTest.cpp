#include "Audio/CAudioProcessBypassStateDef.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ProcessDefTestSupport.h"

namespace qor {
namespace {

using CRange = CAudioProcessBypassStateDef::CRange;
using test::floatValues;

std::string bypassStateDocument(const std::string& attrs) {
    return "<document><audio:process-def name=\"p\"><audio:process-bypass-state name=\"b\" " + attrs +
           "/></audio:process-def></document>";
}

// Loads a state with `attrs` into `doc`; null (and a failure) when it does
// not load.
const CAudioProcessBypassStateDef* load(test::CDefDocument& doc, const std::string& attrs) {
    CError* error = doc.load(bypassStateDocument(attrs));
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    return doc.find<CAudioProcessBypassStateDef>("p.b");
}

TEST(CAudioProcessBypassStateDef, RangesParse) {
    const struct {
        const char* text;
        bool ok;
        CRange range;  // valid, low, lowOpen, lowInclusive, high, highOpen, highInclusive, step
    } cases[] = {
        {"[0;1]", true, {true, 0, false, true, 100, false, true, 0.01}},
        {"(0.5;*]", true, {true, 50, false, false, 0, true, true, 0.01}},
        {"[2;2;1]", true, {true, 2, false, true, 2, false, true, 1.0}},
        {"[*;*]", true, {true, 0, true, true, 0, true, true, 0.01}},
        {"( -1,5 ;\t2e0\r\n; 0.5 )", true, {true, -3, false, false, 4, false, false, 0.5}},
        {"[;0;1]", true, {true, 0, false, true, 100, false, true, 0.01}},  // empty pieces are skipped
        {"[-0.005;0.005]", true, {true, -1, false, true, 1, false, true, 0.01}},
        {"[0;1", false, {}},
        {"0;1]", false, {}},
        {"[1]", false, {}},
        {"[0;]", false, {}},
        {"[0;1;2;3]", false, {}},
        {"[2;1]", false, {}},
        {"[a;1]", false, {}},
        {"[0;b]", false, {}},
        {"[0;1;x]", false, {}},
        {"[0;1;0]", false, {}},
        {"[0;1;-1]", false, {}},
        {"[0;1e300]", false, {}},
        {"[ ;1]", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CRange range;
        range.valid = true;
        ASSERT_EQ(CRange::parse(c.text, range), c.ok);
        EXPECT_EQ(range.valid, c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(range.low, c.range.low);
        EXPECT_EQ(range.lowOpen, c.range.lowOpen);
        EXPECT_EQ(range.lowInclusive, c.range.lowInclusive);
        EXPECT_EQ(range.high, c.range.high);
        EXPECT_EQ(range.highOpen, c.range.highOpen);
        EXPECT_EQ(range.highInclusive, c.range.highInclusive);
        EXPECT_EQ(range.step, c.range.step);
    }
}

TEST(CAudioProcessBypassStateDef, RangesHoldByRoundedSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* range;
        double v;
        bool holds;
    } cases[] = {
        {"[0;1]", 0.0, true},       {"[0;1]", 1.0, true},        {"[0;1]", 1.004, true},
        {"[0;1]", 1.006, false},    {"[0;1]", -0.004, true},     {"[0;1]", -0.006, false},
        {"(0;1]", 0.004, false},    {"(0;1]", 0.006, true},      {"[0;1)", 0.995, false},
        {"[0;1)", 0.994, true},     {"(0.5;*]", 0.504, false},   {"(0.5;*]", 0.505, true},
        {"(0.5;*]", 1e30, true},    {"[*;0]", -1e30, true},      {"[*;0]", 0.006, false},
        {"[2;2;1]", 2.49, true},    {"[2;2;1]", 1.5, true},      {"[2;2;1]", 2.5, false},
        {"[*;*]", -1e300, true},    {"[*;*]", nan, true},        {"[0;1]", nan, false},
        {"[0;1]", 1e300, false},    {"[-1;*)", -1e300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " v=" + std::to_string(c.v));
        CRange range;
        ASSERT_TRUE(CRange::parse(c.range, range));
        EXPECT_EQ(range.contains(c.v), c.holds);
    }
}

TEST(CAudioProcessBypassStateDef, ReadingErrors) {
    const struct {
        const char* label;
        const char* attrs;
        const char* message;
    } cases[] = {
        {"no param", R"(id="1" value="1")", "Invalid parameter name specified."},
        {"bad range", R"(param="a" range="[0;1")", "Invalid 'range' attribute value '[0;1' specified."},
        {"range one field", R"(param="a" range="[1]")", "Invalid 'range' attribute value '[1]' specified."},
        {"range high below low", R"(param="a" range="[2;1]")", "Invalid 'range' attribute value '[2;1]' specified."},
        {"range checked before and-range", R"(param="a" range="[x;1]" and-range="[y;1]")",
         "Invalid 'range' attribute value '[x;1]' specified."},
        {"bad and-range", R"(param="a" and-param="b" and-range="[0;1;2;3]")",
         "Invalid 'and-range' attribute value '[0;1;2;3]' specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::loadError(bypassStateDocument(c.attrs)), c.message);
    }
    test::CDefDocument doc;
    const std::vector<std::string> lines = test::takeLines(doc.load(bypassStateDocument(R"(param="a" range="[2;1]")")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Audio/CAudioProcessBypassStateDef"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("// p.b"), std::string::npos) << lines[1];
}

TEST(CAudioProcessBypassStateDef, AttributesAndDefaults) {
    test::CDefDocument doc;
    const CAudioProcessBypassStateDef* def = load(doc, R"(param="^solo")");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getId(), 0);
    EXPECT_EQ(test::str(def->getParamName()), "^solo");
    EXPECT_EQ(def->getValue(), 0.0);
    EXPECT_FALSE(def->getRange().valid);
    EXPECT_FALSE(def->hasAndParam());
    EXPECT_FALSE(def->getAndRange().valid);
    EXPECT_FALSE(def->isInverted());

    test::CDefDocument doc2;
    def = load(doc2, R"(id="4" param="a" range="[0;1]" value="7" and-param="/b" and-value="2.5" is-inverted="true")");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->getId(), 4);
    // A condition that has a range never reads its value.
    EXPECT_EQ(def->getValue(), 0.0);
    EXPECT_TRUE(def->getRange().valid);
    EXPECT_EQ(test::str(def->getAndParamName()), "/b");
    EXPECT_EQ(def->getAndValue(), 2.5);
    EXPECT_TRUE(def->isInverted());
}

// The state's condition for pairs of values of "param" and "and-param".
TEST(CAudioProcessBypassStateDef, ConditionTable) {
    const struct {
        const char* label;
        const char* attrs;
        double v;
        double w;
        bool on;
    } cases[] = {
        {"value 1, v 1.05", R"(param="a" value="1")", 1.05, 0, true},
        {"value 1, v 1.09", R"(param="a" value="1")", 1.09, 0, true},
        {"value 1, v 0.91", R"(param="a" value="1")", 0.91, 0, true},
        {"value 1, v 1.2", R"(param="a" value="1")", 1.2, 0, false},
        {"value 1, v 0.85", R"(param="a" value="1")", 0.85, 0, false},
        {"no value reads 0", R"(param="a")", 0.05, 0, true},
        {"w ignored without and-param", R"(param="a" value="1" and-value="5")", 1.0, 0, true},
        {"range (0;1], v 0.004", R"(param="a" range="(0;1]")", 0.004, 0, false},
        {"range (0;1], v 0.006", R"(param="a" range="(0;1]")", 0.006, 0, true},
        {"inverted value", R"(param="a" value="1" is-inverted="true")", 1.0, 0, false},
        {"inverted miss", R"(param="a" value="1" is-inverted="true")", 3.0, 0, true},
        {"two values, both", R"(param="a" value="1" and-param="b" and-value="2")", 1.0, 2.05, true},
        {"two values, second misses", R"(param="a" value="1" and-param="b" and-value="2")", 1.0, 2.5, false},
        {"two values, first misses", R"(param="a" value="1" and-param="b" and-value="2")", 0.0, 2.0, false},
        {"two ranges, both", R"(param="a" range="[0;1]" and-param="b" and-range="[5;6;1]")", 0.5, 5.6, true},
        {"two ranges own steps", R"(param="a" range="[0;1]" and-param="b" and-range="[5;6;1]")", 0.5, 6.6, false},
        {"two ranges, first misses", R"(param="a" range="[0;1]" and-param="b" and-range="[5;6;1]")", 2, 5, false},
        {"two ranges inverted", R"(param="a" range="[0;1]" and-param="b" and-range="[*;*]" is-inverted="1")", 0.5,
         9, false},
        // A range on one side and a value on the other: each side keeps its form.
        {"range and value, both", R"(param="a" range="[0;1]" and-param="b" and-value="3")", 0.7, 3.05, true},
        {"range and value, value misses", R"(param="a" range="[0;1]" and-param="b" and-value="3")", 0.7, 0.0,
         false},
        {"range and value, range misses", R"(param="a" range="[0;1]" and-param="b" and-value="3")", 2.0, 3.0,
         false},
        {"value and range, both", "param=\"a\" value=\"3\" and-param=\"b\" and-range=\"(10;*)\"", 3.0, 11.0, true},
        {"value and range, range misses", "param=\"a\" value=\"3\" and-param=\"b\" and-range=\"(10;*)\"", 3.0, 10.0,
         false},
        {"value and range, value misses", "param=\"a\" value=\"3\" and-param=\"b\" and-range=\"(10;*)\"", 0.0, 11.0,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::CDefDocument doc;
        const CAudioProcessBypassStateDef* def = load(doc, c.attrs);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->isOnFor(c.v, c.w), c.on);
    }
}

TEST(CAudioProcessBypassStateDef, ValuesAreReadAtTheContainersGroupAndElement) {
    // Group 0: elements 0.0, 1.0, 2.0; group 1: element 5.0; group 2 empty.
    const CAudioParamStorage values = floatValues({{0.0, 1.0, 2.0}, {5.0}, {}}, {7.0, 8.0});
    const CAudioParamStorage singleGroup = floatValues({{3.0, 4.0}}, {0.0}, true, false);
    const CAudioParamStorage singleElement = floatValues({{6.0, 9.0}, {1.0}}, {0.0}, false, true);
    const CAudioParamStorage noDefaults = floatValues({{}}, {});
    CAudioParamStorage unset;
    const struct {
        const char* label;
        const CAudioParamStorage* storage;
        std::int32_t group;
        std::int32_t element;
        double value;
    } cases[] = {
        {"group 0 element 2", &values, 0, 2, 2.0},
        {"group 1 element 0", &values, 1, 0, 5.0},
        {"missing element takes its default", &values, 1, 1, 8.0},
        {"element past the defaults takes the first default", &values, 1, 4, 7.0},
        {"empty group", &values, 2, 0, 7.0},
        {"missing group", &values, 6, 1, 8.0},
        {"single group reads group 0", &singleGroup, 3, 1, 4.0},
        {"single element reads element 0", &singleElement, 1, 3, 1.0},
        {"no defaults", &noDefaults, 0, 0, 0.0},
        {"no layout", &unset, 0, 0, 0.0},
        {"no storage", nullptr, 0, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(CAudioProcessBypassStateDef::readValue(c.storage, c.group, c.element), c.value);
    }
}

TEST(CAudioProcessBypassStateDef, IsOnReadsBothParametersAtTheSamePlace) {
    const CAudioParamStorage solo = floatValues({{0.0, 1.0}, {1.0, 0.0}}, {0.0});
    const CAudioParamStorage mode = floatValues({{0.3, 0.3}, {0.3, 2.0}}, {0.0});
    test::CDefDocument doc;
    const CAudioProcessBypassStateDef* def =
        load(doc, R"(param="solo" value="1" and-param="mode" and-range="[0;1]")");
    ASSERT_NE(def, nullptr);
    EXPECT_FALSE(def->isOn(&solo, &mode, 0, 0));
    EXPECT_TRUE(def->isOn(&solo, &mode, 0, 1));
    EXPECT_TRUE(def->isOn(&solo, &mode, 1, 0));
    EXPECT_FALSE(def->isOn(&solo, &mode, 1, 1));
    // An unbound second parameter reads 0, which the range [0;1] holds.
    EXPECT_TRUE(def->isOn(&solo, nullptr, 0, 1));
}

}  // namespace
}  // namespace qor
