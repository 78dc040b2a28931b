/*
 * Checks the bypass filter that reads two sources, "os" and "level", and writes one destination.
 * The first test walks a table of value pairs through group 0. The second shows that a write to
 * another source group leaves the destination alone.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassOS.h"

#include "Audio/CAudioParam.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

namespace qor {
namespace {

using test::CValues;

class CAudioParamFilterBypassOSTest : public test::CParamFilterFixture {};

// Choice 1 gives 1 at levels 0 and 3 but 0 at level -1; choice 0 gives 1 at level 0 only.
// Fractions act as their rounded values: 0.4 with 0.4 behaves like 0 with 0.
TEST_F(CAudioParamFilterBypassOSTest, TableOfChoiceAndLevel) {
    struct {
        double a;
        double b;
        double expected;
    } cases[] = {
        {1, 3, 1.0}, {2, 0, 0.0}, {0, 0, 1.0}, {1, -1, 0.0}, {0, 2, 0.0},
        {1, 0, 1.0}, {-1, 0, 0.0}, {0.4, 0.4, 1.0}, {1.5, 0, 0.0}, {0, -0.6, 0.0},
    };
    CAudioParam* os = param("os", "1");
    CAudioParam* level = param("level", "0");
    CAudioParam* out = param("out", "5");
    CError* error = attach("audio:param-filter-bypass-os", "os,level", "out");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << "a " << k.a << ", b " << k.b);
        set(os, 0, {k.a});
        set(level, 0, {k.b});
        EXPECT_EQ(values(out, 0), CValues{k.expected});
    }
}

TEST_F(CAudioParamFilterBypassOSTest, ChangesOfOtherGroupsWriteNothing) {
    CAudioParam* os = param("os", "1");
    param("level", "0");
    CAudioParam* out = param("out", "5");
    CError* error = attach("audio:param-filter-bypass-os", "os,level", "out");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    set(out, 0, {7});
    set(os, 1, {0});
    // The 7 was written by hand after attaching, so any run of the filter would have replaced it.
    EXPECT_EQ(values(out, 0), CValues{7});
    EXPECT_EQ(out->getValues().getGroupCount(), 1);
    set(os, 0, {3});
    EXPECT_EQ(values(out, 0), CValues{0.0});
}

}  // namespace
}  // namespace qor
