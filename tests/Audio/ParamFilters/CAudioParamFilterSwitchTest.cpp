/*
 * Checks the switch filter, whose first source selects between the other two: below one half the
 * second source passes, from one half the third. The table test calls computeElement on hand-made
 * records, which allows sources without values or defaults. The fixture tests attach the filter by
 * its tag and check that writes to each source reach the destination, and that two sources are
 * refused.
 */
#include "Audio/ParamFilters/CAudioParamFilterSwitch.h"

#include <optional>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

namespace qor {
namespace {

using test::CValues;

// A source record over values of its own: group 0 holds `group0` over the
// default 7; none: the parameter holds neither values nor defaults.
struct CSourceRecord {
    // With no argument the storage gets a layout but neither defaults nor values, a state that
    // differs from an empty group, which would still have the default 7.
    explicit CSourceRecord(std::optional<CValues> group0) {
        storage.setLayout(1, CAudioParamStorage::kFloat, false, false);
        if (group0) {
            const double fallback = 7.0;
            storage.setDefaults(&fallback, 1, nullptr);
            CAudioParamChange change;
            change.group = 0;
            change.count = static_cast<std::int32_t>(group0->size());
            change.truncate = true;
            change.values = group0->data();
            storage.applyChange(change);
        }
        // Points into this same object, so a copy of the struct would still refer to the
        // original's storage; the instance has to stay in place while its record is used.
        record.values = &storage;
    }
    CAudioParamStorage storage;
    CAudioParamFilter::CParamRecord record;
};

// With selector {1, 0}, element 1 reads 0 and so passes 11 from the first source, although element
// 0 would pass the second. At element 3 both candidates are past their stored values and give 7.
TEST(CAudioParamFilterSwitch, SelectorChoosesTheSecondSourceFromOneHalf) {
    struct {
        const char* name;
        std::optional<CValues> selector;
        std::optional<CValues> first;
        std::int32_t element;
        double expected;
    } cases[] = {
        {"0.49 passes S1", CValues{0.49}, CValues{10}, 0, 10},
        {"0.5 passes S2", CValues{0.5}, CValues{10}, 0, 20},
        {"negative passes S1", CValues{-3}, CValues{10}, 0, 10},
        {"selector without values passes S2", std::nullopt, CValues{10}, 0, 20},
        {"chosen source without values gives 1", CValues{0}, std::nullopt, 0, 1.0},
        {"elements are read one by one", CValues{1, 0}, CValues{10, 11}, 1, 11},
        {"past the stored elements the defaults count", CValues{0}, CValues{10}, 3, 7},
    };
    CAudioParamFilterSwitch filter;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CSourceRecord selector(k.selector);
        CSourceRecord first(k.first);
        CSourceRecord second(CValues{20, 21});
        // The records are copied, but their pointers still lead to the three locals above, which
        // live until the end of the loop body.
        const CAudioParamFilter::CParamRecord sources[] = {selector.record, first.record, second.record};
        // No case expects -1, so an output left unwritten fails the comparison below.
        double out = -1.0;
        EXPECT_EQ(filter.computeElement(sources, 0, k.element, &out), 1);
        EXPECT_EQ(out, k.expected);
    }
}

class CAudioParamFilterSwitchTest : public test::CParamFilterFixture {};

TEST_F(CAudioParamFilterSwitchTest, FollowsEveryOneOfItsSourcesFromItsTag) {
    CAudioParam* sel = param("sel", "0");
    CAudioParam* a = param("a", "3");
    CAudioParam* b = param("b", "4");
    CAudioParam* out = param("out", "0");
    CError* error = attach("audio:param-filter-switch", "sel,a,b", "out");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // No source has been written since attaching, yet "out" already holds the 3 of "a" and not its
    // own default 0.
    EXPECT_EQ(values(out, 0), CValues{3});
    set(a, 0, {5});
    EXPECT_EQ(values(out, 0), CValues{5});
    set(sel, 0, {1});
    EXPECT_EQ(values(out, 0), CValues{4});
    set(b, 0, {6});
    EXPECT_EQ(values(out, 0), CValues{6});
    // Group 1 of "a" holds nothing yet: its default.
    set(sel, 1, {0});
    EXPECT_EQ(values(out, 1), CValues{3});
}

// "sel" and "a" exist, so the refusal is about the number of sources and not about an unknown
// name.
TEST_F(CAudioParamFilterSwitchTest, NeedsThreeSources) {
    param("sel", "0");
    param("a", "3");
    param("out", "0");
    const std::vector<std::string> lines = test::takeLines(attach("audio:param-filter-switch", "sel,a", "out"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Not enough source parameters 2 defined in the param filter (required 3).");
}

}  // namespace
}  // namespace qor
