/*
 * Checks the invert filter, which either mirrors a value within its parameter's bounds or, with
 * "is-division" set, returns its reciprocal. The table runs through attached parameters. Division
 * by zero is tested on a filter fed by hand, and the last test reads the error record of a refused
 * destination list.
 */
#include "Audio/ParamFilters/CAudioParamFilterInvert.h"

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

namespace qor {
namespace {

using test::CValues;

class CAudioParamFilterInvertTest : public test::CParamFilterFixture {};

// In 0..10 the value 3 lies 3 above the bottom and lands 3 below the top, at 7; in -20..0 the
// value -5 lands at -15. Division ignores the bounds: 4 gives 0.25.
TEST_F(CAudioParamFilterInvertTest, MirrorsInTheNormalizedRangeOrDivides) {
    struct {
        const char* name;
        const char* division;  // null: attribute absent
        double lo, hi;
        double in;
        double expected;
    } cases[] = {
        {"mirror in 0..10", nullptr, 0, 10, 3, 7},
        {"mirror in -20..0", "0", -20, 0, -5, -15},
        {"reciprocal", "1", 0, 10, 4, 0.25},
        {"reciprocal of a negative value", "true", -10, 10, -8, -0.125},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string prefix = "c" + std::to_string(serial) + ".";
        CAudioParam* in = param((prefix + "in").c_str(), "1", k.lo, k.hi);
        // The bounds are wider than those of the source, to leave room for results of either sign.
        CAudioParam* out = param((prefix + "out").c_str(), "0", -100, 100);
        test::CAttrList more;
        if (k.division) more.push_back({"is-division", k.division});
        CAudioParamFilter* filter = nullptr;
        CError* error =
            attach("audio:param-filter-invert", (prefix + "in").c_str(), (prefix + "out").c_str(), more, &filter);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        // An absent attribute and "0" both mean mirroring; the first character is enough to tell
        // the table's texts apart.
        EXPECT_EQ(static_cast<CAudioParamFilterInvert*>(filter)->isDivision(), k.division && *k.division != '0');
        set(in, 0, {k.in});
        const CValues got = values(out, 0);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NEAR(got[0], k.expected, 1e-12);
    }
}

// Calls computeElement directly, without a collector, so the raw result is seen before any
// parameter stores it. The storage and the value it is filled from are locals that outlive the
// call.
TEST_F(CAudioParamFilterInvertTest, DividingZeroGivesInfinity) {
    CAudioParamStorage zero;
    zero.setLayout(1, CAudioParamStorage::kFloat, false, false);
    const double value = 0.0;
    zero.setDefaults(&value, 1, nullptr);
    CAudioParamChange change;
    change.count = 1;
    change.values = &value;
    zero.applyChange(change);
    CAudioParamFilter::CParamRecord source;
    source.values = &zero;
    CAudioParamFilterInvert filter;
    CObject def;
    ASSERT_EQ(def.setAttribute("is-division", "1", true), nullptr);
    CStringList names;
    names.append("x");
    ASSERT_EQ(filter.init(&def, nullptr, names, names), nullptr);
    double out = 0.0;
    EXPECT_EQ(filter.computeElement(&source, 0, 0, &out), 1);
    // Accepts infinity of either sign.
    EXPECT_TRUE(std::isinf(out));
}

// Ten destination names exceed what the filter takes. The message comes first in the record,
// followed by one location line from the base class and one from the invert filter, which shows
// that the error passed through both.
TEST_F(CAudioParamFilterInvertTest, InitErrorsCarryTheFilterLocation) {
    param("in", "1");
    const std::vector<std::string> lines =
        test::takeLines(attach("audio:param-filter-invert", "in", "a,b,c,d,e,f,g,h,i,j"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Too many destination parameters 10 defined in the param filter.");
    EXPECT_NE(lines[1].find("Audio/CAudioParamFilter."), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("Audio/ParamFilters/CAudioParamFilterInvert"), std::string::npos) << lines[2];
}

}  // namespace
}  // namespace qor
