/*
 * Checks that folding a later parameter change into a held one has the same effect as applying
 * both in order. A change built by floatChange() is copied into a list node by appendCopy(),
 * mergeInto() folds the next change into that node or refuses, and the node's change is then
 * inspected or applied to a storage. Refusals are expected for ranges with a gap between them and
 * for differing layouts. Text changes are followed too, because their values are indices into a
 * set of items that has to be merged along with them.
 */
#include "Audio/CAudioParamChangeList.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CString.h"

namespace qor {
namespace {

using test::groupValues;
using Values = std::vector<double>;

// The change points into the vector instead of copying it, so it may be used only while that
// vector lives. The count is the number of doubles, which equals the number of elements for
// element size 1.
CAudioParamChange floatChange(std::int32_t first, const Values& values, bool truncate) {
    CAudioParamChange change;
    change.group = 0;
    change.first = first;
    change.count = static_cast<std::int32_t>(values.size());
    change.truncate = truncate;
    change.values = values.empty() ? nullptr : values.data();
    return change;
}

// A float storage whose group 0 holds 100, 101, ... (`n` elements).
CAudioParamStorage startingStorage(std::int32_t n) {
    CAudioParamStorage s;
    s.setLayout(1, CAudioParamChange::kFloat, false, false);
    Values start;
    for (std::int32_t i = 0; i < n; ++i) start.push_back(100.0 + i);
    s.applyChange(floatChange(0, start, true));
    return s;
}

struct CMergeCase {
    const char* name;
    std::int32_t c;  // held change: first, values, truncate
    Values held;
    bool heldTruncate;
    std::int32_t b;  // later change
    Values later;
    bool laterTruncate;
    bool merges;
};

// Every merge must have the effect of applying the held change and then the
// later one; ranges that leave a gap between them must not merge.
TEST(CAudioParamChangeList, MergedNodeActsLikeBothChangesInOrder) {
    // In "overlap inside" the held 1, 2, 3, 4 becomes 1, 9, 9, 4. "gap after" is refused because
    // element 2 lies between the ranges and neither change has a value for it. "truncating from
    // before with gap" can merge despite its gap: the later change ends the group after element 1,
    // so the held elements 4 and 5 are gone anyway.
    const std::vector<CMergeCase> cases = {
        {"adjacent after", 0, {1, 2}, false, 2, {3, 4}, false, true},
        {"adjacent before", 2, {3, 4}, false, 0, {1, 2}, false, true},
        {"overlap inside", 0, {1, 2, 3, 4}, false, 1, {9, 9}, false, true},
        {"overlap covering", 1, {1, 2}, false, 0, {7, 8, 9, 10}, false, true},
        {"overlap from before", 2, {1, 2, 3}, false, 1, {7, 8}, false, true},
        {"same range", 1, {1, 2}, false, 1, {5, 6}, false, true},
        {"gap after", 0, {1, 2}, false, 3, {4}, false, false},
        {"gap before", 3, {1, 2}, false, 0, {4}, false, false},
        {"truncating inside", 0, {1, 2, 3, 4}, false, 1, {9}, true, true},
        {"truncating from before with gap", 4, {1, 2}, false, 1, {9}, true, true},
        {"truncating onto truncating", 0, {1, 2, 3}, true, 3, {4, 5}, false, true},
        {"truncating held, later extends", 0, {1, 2}, true, 1, {8, 9, 10}, false, true},
        {"truncating held, later inside", 0, {1, 2, 3, 4}, true, 1, {9}, false, true},
        {"empty truncating after", 0, {1, 2, 3}, false, 1, {}, true, true},
        {"empty truncating at start", 2, {1, 2}, false, 0, {}, true, true},
        {"empty plain at end", 0, {1, 2}, false, 2, {}, false, true},
    };
    for (const CMergeCase& k : cases) {
        SCOPED_TRACE(k.name);
        const CAudioParamChange held = floatChange(k.c, k.held, k.heldTruncate);
        const CAudioParamChange later = floatChange(k.b, k.later, k.laterTruncate);

        // Six elements reach beyond several of the ranges, so a truncation that was lost or
        // wrongly added shows up in the elements left at the end, such as 104 and 105.
        CAudioParamStorage sequential = startingStorage(6);
        sequential.applyChange(held);
        sequential.applyChange(later);

        CAudioParamChangeList list;
        CAudioParamChangeList::Node* node = list.appendCopy(nullptr, held);
        ASSERT_EQ(CAudioParamChangeList::mergeInto(node, later), k.merges);
        // A refused merge must leave the held range as it was, since the later change then has to
        // be kept separately.
        if (!k.merges) {
            EXPECT_EQ(node->change.first, k.c);
            EXPECT_EQ(node->change.count, static_cast<std::int32_t>(k.held.size()));
            continue;
        }
        // The merged change starts from the same contents as the sequential run, so both the
        // values written and the elements left alone are compared.
        CAudioParamStorage merged = startingStorage(6);
        merged.applyChange(node->change);
        EXPECT_EQ(groupValues(merged, 0), groupValues(sequential, 0));
    }
}

TEST(CAudioParamChangeList, DifferentLayoutsDoNotMerge) {
    const Values a = {1, 2};
    CAudioParamChangeList list;
    CAudioParamChangeList::Node* node = list.appendCopy(nullptr, floatChange(0, a, false));
    // Elements 2 and 3 follow directly on the held 0 and 1, so the ranges would allow a merge and
    // the layout alone decides.
    CAudioParamChange other = floatChange(2, a, false);
    other.singleElement = true;
    EXPECT_FALSE(CAudioParamChangeList::mergeInto(node, other));
    other = floatChange(2, {1, 2, 3, 4}, false);
    other.elementSize = 2;
    // floatChange() counted four doubles; with two doubles per element that is two elements.
    other.count = 2;
    EXPECT_FALSE(CAudioParamChangeList::mergeInto(node, other));
    EXPECT_EQ(node->change.count, 2);
}

TEST(CAudioParamChangeList, MergingTextsKeepsOnlyTheItemsStillNamed) {
    CAudioParamData first;
    // Each value is the index of a text in the set, stored as a double.
    const Values held = {static_cast<double>(first.addString("a")), static_cast<double>(first.addString("b")),
                         static_cast<double>(first.addString("c"))};
    CAudioParamChange change = floatChange(0, held, false);
    change.dataType = CAudioParamChange::kString;
    change.data = &first;
    CAudioParamChangeList list;
    CAudioParamChangeList::Node* node = list.appendCopy(nullptr, change);

    // The second set numbers its items on its own, so the merge cannot simply take over its
    // indices: "x" must be found through the node's own set afterwards.
    CAudioParamData second;
    const Values later = {static_cast<double>(second.addString("x"))};
    // Starting at element 1 with truncation, this replaces "b" and cuts off "c".
    CAudioParamChange overwrite = floatChange(1, later, true);
    overwrite.dataType = CAudioParamChange::kString;
    overwrite.data = &second;
    ASSERT_TRUE(CAudioParamChangeList::mergeInto(node, overwrite));

    // "b" was overwritten and "c" cut off: only "a" and "x" remain.
    ASSERT_EQ(node->change.count, 2);
    EXPECT_TRUE(node->change.truncate);
    EXPECT_EQ(node->data.getCount(), 2);
    EXPECT_EQ(test::str(node->data.getString(CAudioParamData::indexOf(node->change.values[0]))), "a");
    EXPECT_EQ(test::str(node->data.getString(CAudioParamData::indexOf(node->change.values[1]))), "x");
    // The change must refer to the node's own items, so that it does not depend on the sets the
    // two changes came with.
    EXPECT_EQ(node->change.data, &node->data);
}

TEST(CAudioParamChangeList, MergingKeepsTheHeldSource) {
    int a = 0;
    int b = 0;
    const Values v = {1};
    CAudioParamChange held = floatChange(0, v, false);
    held.source = &a;
    CAudioParamChange later = floatChange(1, v, false);
    later.source = &b;
    CAudioParamChangeList list;
    CAudioParamChangeList::Node* node = list.appendCopy(nullptr, held);
    ASSERT_TRUE(CAudioParamChangeList::mergeInto(node, later));
    // The source set on the node stays, although the last value now comes from the change with the
    // other source.
    EXPECT_EQ(node->change.source, &a);
}

TEST(CAudioParamChangeList, MergeGrowsBeyondTheInlineRoom) {
    Values held;
    Values later;
    for (int i = 0; i < 6; ++i) held.push_back(i);
    for (int i = 0; i < 40; ++i) later.push_back(50 + i);
    CAudioParamChangeList list;
    CAudioParamChangeList::Node* node = list.appendCopy(nullptr, floatChange(0, held, false));
    ASSERT_TRUE(CAudioParamChangeList::mergeInto(node, floatChange(6, later, false)));
    // 6 held and 40 later elements give 46. Index 5 is the last held value and index 45 the last
    // later one, 50 + 39 = 89, so both ends of the join are checked.
    ASSERT_EQ(node->change.count, 46);
    EXPECT_EQ(node->change.values[5], 5.0);
    EXPECT_EQ(node->change.values[45], 89.0);
}

}  // namespace
}  // namespace qor
