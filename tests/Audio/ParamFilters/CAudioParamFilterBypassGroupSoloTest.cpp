/*
 * Checks the group-solo bypass filter on live parameters. Each case attaches the filter between a
 * fresh "solo" and "out" pair, writes the source groups in order and then reads group 0 of the
 * destination. The answer is 0 as soon as one group's first element is at least one half,
 * otherwise 1.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/CAudioParam.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

namespace qor {
namespace {

using test::CValues;

class CAudioParamFilterBypassGroupSoloTest : public test::CParamFilterFixture {};

TEST_F(CAudioParamFilterBypassGroupSoloTest, AnySoloedGroupBypassesTheRest) {
    struct {
        const char* name;
        std::vector<CValues> groups;
        double expected;
    } cases[] = {
        {"second group soloed", {{0}, {0.7}}, 0.0},
        {"first element decides", {{0, 0.9}, {0.2}}, 1.0},
        {"all below one half", {{0.49}, {0}, {0.1}}, 1.0},
        // The default (0.9) would solo it: an empty group is skipped instead.
        {"empty group skipped", {{0.1}, {}}, 1.0},
        {"exactly one half", {{0.5}}, 0.0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The attach call below raises serial, so every case gets its own prefix ("c0.", then
        // "c1.") and no parameter or filter of an earlier case takes part.
        const std::string prefix = "c" + std::to_string(serial) + ".";
        CAudioParam* solo = param((prefix + "solo").c_str(), "0.9");
        CAudioParam* out = param((prefix + "out").c_str(), "5");
        CError* error =
            attach("audio:param-filter-bypass-group-solo", (prefix + "solo").c_str(), (prefix + "out").c_str());
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        for (std::size_t g = 0; g < k.groups.size(); ++g) set(solo, static_cast<std::int32_t>(g), k.groups[g]);
        // Whatever group changed, group 0 of the destination is written.
        EXPECT_EQ(values(out, 0), CValues{k.expected});
        // Stays 1 even after the case that writes three source groups.
        EXPECT_EQ(out->getValues().getGroupCount(), 1);
    }
}

}  // namespace
}  // namespace qor
