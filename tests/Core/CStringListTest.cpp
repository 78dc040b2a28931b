/*
 * Checks a list that owns heap-allocated strings through an array of pointers, with special
 * attention to how that array grows. Small arrays use room inside the list object and larger ones
 * separate storage. Appending, resizing and assigning grow the capacity in fixed steps, while copy
 * construction and reserve take the exact size asked for. Removing strings does not give capacity
 * back.
 */
#include "Core/CStringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor {
namespace {

// Null entries are shown as a marker, so that a missing string appears as a readable difference
// instead of crashing the test.
std::vector<std::string> contents(const CStringList& list) {
    std::vector<std::string> out;
    for (const CString* s : list) out.push_back(s ? std::string(s->c_str()) : "<null>");
    return out;
}

CStringList numbered(int n) {
    CStringList list;
    for (int i = 0; i < n; ++i) list.appendCString(std::to_string(i).c_str());
    return list;
}

TEST(CStringList, NewListHasNoStorage) {
    const CStringList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.capacity(), 0);
    EXPECT_EQ(list.begin(), nullptr);
}

TEST(CStringList, AppendGrowsByTheFrameworkRule) {
    struct Step {
        int capacity;
        bool inlineRoom;
    };
    // Entry i is the state after append i + 1. The numbers fit c + c * 5 / 8 + 1 in whole numbers:
    // 0 gives 1, 2 gives 4, 4 gives 7, and 7 gives 7 + 4 + 1 = 12, the first capacity without
    // inline room.
    const Step expected[] = {{1, true}, {2, true}, {4, true}, {4, true}, {7, true}, {7, true}, {7, true}, {12, false}};
    CStringList list;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(std::string("append ").append(std::to_string(i + 1)));
        list.appendCString("x");
        EXPECT_EQ(list.count(), i + 1);
        EXPECT_EQ(list.capacity(), expected[i].capacity);
        EXPECT_EQ(list.isInline(), expected[i].inlineRoom);
    }
    std::vector<int> capacities;
    for (int i = 8; i < 150; ++i) {
        list.appendNew();
        // Records a capacity only when it changes. The list starts here with 8 strings in room for
        // 12, and the 145th string forces the last step, 144 + 90 + 1 = 235.
        if (capacities.empty() || capacities.back() != list.capacity()) capacities.push_back(list.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{12, 20, 33, 54, 88, 144, 235}));
}

TEST(CStringList, AppendedElementsAreOwnedCopies) {
    CStringList list;
    CString source("original");
    CString* copy = list.append(source);
    // Changing the source after the append shows that the list holds a copy and does not refer to
    // the caller's string.
    source = "changed";
    EXPECT_EQ(std::string(copy->c_str()), "original");
    EXPECT_EQ(list[0], copy);

    CString* fresh = list.appendNew();
    EXPECT_EQ(fresh->length(), 0);
    *fresh += "filled";
    CString* text = list.appendCString("text");
    EXPECT_FALSE(text->isWide());
    EXPECT_EQ(contents(list), (std::vector<std::string>{"original", "filled", "text"}));

    list.append(*list[0]);  // an element of the list itself
    EXPECT_EQ(contents(list).back(), "original");
}

TEST(CStringList, ResizeCreatesAndDestroysStrings) {
    CStringList list;
    list.resize(3);
    EXPECT_EQ(list.count(), 3);
    // The steps are 1, 2, 4, so a count of 3 ends with room for 4.
    EXPECT_EQ(list.capacity(), 4);
    for (const CString* s : list) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->length(), 0);
    }
    *list[0] = "keep";
    list.resize(1);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.capacity(), 4);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"keep"}));
    // A negative count acts like 0 and empties the list.
    list.resize(-2);
    EXPECT_EQ(list.count(), 0);

    CStringList big;
    big.resize(9);
    EXPECT_EQ(big.capacity(), 12) << "capacity grows by the rule until it holds the count";
}

TEST(CStringList, RemoveItemShiftsFollowingStrings) {
    CStringList one;
    one.appendCString("only");
    one.removeItem(0);
    EXPECT_EQ(one.count(), 0);
    // The capacity stays at 1 after the only string is gone.
    EXPECT_EQ(one.capacity(), 1);

    CStringList list = numbered(5);
    list.removeItem(1);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"0", "2", "3", "4"}));
    // Index 3 is now the last of four, so nothing has to shift. The same index in the next call
    // equals the count and is out of range.
    list.removeItem(3);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"0", "2", "3"}));
    list.removeItem(3);
    list.removeItem(-1);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"0", "2", "3"})) << "indices outside the list are ignored";
}

TEST(CStringList, CopyHasCapacityOfTheCount) {
    const CStringList nine = numbered(9);
    ASSERT_EQ(nine.capacity(), 12);
    CStringList copy(nine);
    // The copy gets room for exactly 9, not the 12 of its source. That is still more than the 7
    // that were seen to fit inline.
    EXPECT_EQ(copy.capacity(), 9);
    EXPECT_FALSE(copy.isInline());
    EXPECT_EQ(contents(copy), contents(nine));
    *copy[0] = "changed";
    EXPECT_EQ(std::string(nine[0]->c_str()), "0") << "copies own their strings";

    const CStringList three = numbered(3);
    const CStringList smallCopy(three);
    EXPECT_EQ(smallCopy.capacity(), 3);
    EXPECT_TRUE(smallCopy.isInline());

    const CStringList none;
    const CStringList emptyCopy(none);
    EXPECT_EQ(emptyCopy.count(), 0);
}

TEST(CStringList, ClearKeepsPointerStorageForReuse) {
    CStringList list = numbered(20);
    const int capacity = list.capacity();
    // Keeping the address as well as the capacity shows that refilling the list uses the very same
    // array, not a new one of equal size.
    CString* const* storage = list.begin();
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.capacity(), capacity);
    for (int i = 0; i < 20; ++i) list.appendCString("again");
    EXPECT_EQ(list.capacity(), capacity);
    EXPECT_EQ(list.begin(), storage);
}

TEST(CStringList, AssignReplacesContents) {
    CStringList list = numbered(2);
    const CStringList nine = numbered(9);
    list.assign(nine);
    EXPECT_EQ(contents(list), contents(nine));
    // Unlike the copy constructor, assign grows the existing array by the steps: 2, 4, 7, 12.
    EXPECT_EQ(list.capacity(), 12);

    list.assign(list);
    EXPECT_EQ(contents(list), contents(nine)) << "assigning a list to itself keeps it";

    CStringList other;
    other = nine;
    EXPECT_EQ(contents(other), contents(nine));
}

TEST(CStringList, ReserveNeverDropsHeldStrings) {
    CStringList list = numbered(10);
    // Asking for less than the count must not cut off strings. The larger request below gives
    // exactly 100, not the next growth step.
    list.reserve(2);
    EXPECT_GE(list.capacity(), 10);
    EXPECT_EQ(contents(list), contents(numbered(10)));
    list.reserve(100);
    EXPECT_EQ(list.capacity(), 100);
    EXPECT_EQ(contents(list), contents(numbered(10)));
}

TEST(CStringList, DestroyRangeSkipsNullEntries) {
    // The two strings are handed over to destroyRange and nothing here deletes them. The array
    // itself is on the stack, so only its entries may be freed.
    CString* items[4] = {new CString("a"), nullptr, new CString("long enough to live in a pool block"), nullptr};
    CStringList::destroyRange(items, 4, 0);  // must neither crash nor leak
    SUCCEED();
}

}  // namespace
}  // namespace qor
