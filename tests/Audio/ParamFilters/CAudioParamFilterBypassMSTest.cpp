/*
 * Checks the mid/side-named bypass filter, which answers 0 when two elements of the changed group
 * round to the same positive number and 1 otherwise. One filter serves the whole table, so each
 * case also replaces the elements of the case before. The closing lines check that groups are
 * answered separately.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassMS.h"

#include "Audio/CAudioParam.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

namespace qor {
namespace {

using test::CValues;

class CAudioParamFilterBypassMSTest : public test::CParamFilterFixture {};

TEST_F(CAudioParamFilterBypassMSTest, TwoElementsOnOnePositiveNumberBypass) {
    struct {
        const char* name;
        CValues elements;
        double expected;
    } cases[] = {
        {"1, 2, 1", {1, 2, 1}, 0.0},
        {"1, 2, 3", {1, 2, 3}, 1.0},
        {"zeros do not count", {0, 0, 0}, 1.0},
        {"negatives do not count", {-1, -1}, 1.0},
        {"0.6 and 1.4 both round to 1", {0.6, 1.4}, 0.0},
        {"0.5 rounds away from zero to 1", {0.5, 1}, 0.0},
        {"no elements", {}, 1.0},
    };
    CAudioParam* ms = param("ms", "0");
    CAudioParam* out = param("out", "5");
    CError* error = attach("audio:param-filter-bypass-ms", "ms", "out");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Group 2 changes: group 2 of the destination takes the answer.
        set(ms, 2, k.elements);
        EXPECT_EQ(values(out, 2), CValues{k.expected});
    }
    set(ms, 1, {3, 3});
    // Group 1 has its pair of threes and gives 0, while group 2 keeps the 1 from the last table
    // row.
    EXPECT_EQ(values(out, 1), CValues{0.0});
    EXPECT_EQ(values(out, 2), CValues{1.0});
}

}  // namespace
}  // namespace qor
