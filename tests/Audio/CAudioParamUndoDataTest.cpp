/*
 * Checks what a single undo step records and what replaying it does. Edits go through parameters
 * with a step attached, or captureBefore() and captureAfter() are called on storages directly, and
 * the records are then compared. A step keeps an entry for a parameter name and, inside it, a
 * record for a group, with the values from before the first edit and after the last. undoStep()
 * writes the before side back to the parameters, redoStep() the after side, and drain() brings the
 * result to the audio copies.
 */
#include "Audio/CAudioParamUndoData.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/UndoTestSupport.h"

namespace qor {
namespace {

using test::groupTexts;
using test::groupValues;
using test::Texts;
using test::Values;

using Record = CAudioParamUndoData::CRecord;

// A record counts elements, while its array holds single values, so the length is count *
// elementSize: two pairs give four values. A count of 0 gives an empty vector.
Values recorded(const CPoolArray<double>& values, std::int32_t count, std::int32_t elementSize) {
    return Values(values.data, values.data + count * elementSize);
}

// Null stands for a missing entry as well as a missing record, so a test that must tell them apart
// asks findEntry() itself.
const Record* recordOf(const CAudioParamUndoData& undo, const char* name, std::int32_t group) {
    const CAudioParamUndoData::CEntry* entry = undo.findEntry(name);
    return entry ? entry->findRecord(group) : nullptr;
}

// A float storage (element size `es`) whose groups hold `groups`.
std::unique_ptr<CAudioParamStorage> floatStorage(std::int32_t es, const std::vector<Values>& groups) {
    auto s = std::make_unique<CAudioParamStorage>();
    s->setLayout(es, CAudioParamStorage::kFloat, false, false);
    for (std::int32_t g = 0; g < static_cast<std::int32_t>(groups.size()); ++g) {
        CAudioParamChange change;
        change.group = g;
        // The count is in elements: {7, 8, 9, 10} with es 2 gives 2. A remainder would be cut off,
        // so a group's size has to be a multiple of es.
        change.count = static_cast<std::int32_t>(groups[g].size()) / es;
        change.truncate = true;
        change.elementSize = es;
        change.values = groups[g].empty() ? nullptr : groups[g].data();
        s->applyChange(change);
    }
    return s;
}

class CAudioParamUndoDataTest : public test::CUndoFixture {};

// The first write to a group fixes its before side, and a later one replaces only the after side.
// For p the values 10 and {20, 21} in between end up on neither.
TEST_F(CAudioParamUndoDataTest, KeepsValuesBeforeTheFirstChangeAndAfterTheLast) {
    CAudioParam* p = bound("p", level);
    CAudioParam* q = bound("q", pair);
    CAudioParamUndoData undo("Edit", false, -1);
    ASSERT_TRUE(write(p, 0, {10}, &undo));
    ASSERT_TRUE(write(p, 0, {20, 21}, &undo));
    ASSERT_TRUE(write(p, 0, {30, 31, 32, 33}, &undo));
    // Writes one pair at element 1 and keeps the rest, so {1, 2, 3, 4} becomes {1, 2, 7, 8}; the
    // next write makes it {9, 9, 7, 8}. The record has to hold the whole group even when an edit
    // touches only part of it.
    ASSERT_TRUE(write(q, 0, {7, 8}, &undo, 1, false));
    ASSERT_TRUE(write(q, 0, {9, 9}, &undo, 0, false));

    const Record* r = recordOf(undo, "p", 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(recorded(r->before, r->beforeCount, 1), (Values{1, 2, 3}));
    EXPECT_EQ(recorded(r->after, r->afterCount, 1), (Values{30, 31, 32, 33}));
    const Record* rq = recordOf(undo, "q", 0);
    ASSERT_NE(rq, nullptr);
    EXPECT_EQ(rq->elementSize, 2);
    EXPECT_EQ(recorded(rq->before, rq->beforeCount, 2), (Values{1, 2, 3, 4}));
    EXPECT_EQ(recorded(rq->after, rq->afterCount, 2), (Values{9, 9, 7, 8}));
    EXPECT_EQ(undo.getRecordCount(), 2);

    CAudioParamUndo::undoStep(&undo, collector);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3}));
    EXPECT_EQ(groupValues(q->getValues(), 0), (Values{1, 2, 3, 4}));
    CAudioParamUndo::redoStep(&undo, collector);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{30, 31, 32, 33}));
    EXPECT_EQ(groupValues(q->getValues(), 0), (Values{9, 9, 7, 8}));
}

// The order matters because mergeAfter() refuses a step whose groups were touched in another
// order. The third write finds the record of group 2 and neither adds one nor moves it behind
// group 0.
TEST_F(CAudioParamUndoDataTest, GroupsAreRecordedInTheOrderFirstTouched) {
    CAudioParam* p = bound("p", level);
    CAudioParamUndoData undo("Edit", false, -1);
    write(p, 2, {5}, &undo);
    write(p, 0, {6}, &undo);
    write(p, 2, {7}, &undo);
    const CAudioParamUndoData::CEntry* entry = undo.findEntry("p");
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->records.count, 2);
    EXPECT_EQ(entry->records[0]->group, 2);
    EXPECT_EQ(entry->records[1]->group, 0);
}

TEST_F(CAudioParamUndoDataTest, NewGroupIsRecordedAbsentAndUndoLeavesItEmpty) {
    CAudioParam* p = bound("p", level);
    // Written without a step, this brings the parameter to two groups, so group 2 does not exist
    // yet when the recorded write reaches it.
    write(p, 1, {9}, nullptr);
    ASSERT_EQ(p->getValues().getGroupCount(), 2);
    drain();

    CAudioParamUndoData undo("Add band", false, -1);
    ASSERT_TRUE(write(p, 2, {40, 41}, &undo));
    const Record* r = recordOf(undo, "p", 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->beforeCount, 0);
    EXPECT_EQ(r->afterCount, 2);

    CAudioParamUndo::undoStep(&undo, collector);
    // Undo truncates the new group to no elements but does not remove it, so three groups are
    // still counted.
    EXPECT_EQ(p->getValues().getGroupCount(), 3);
    EXPECT_EQ(p->getValues().getElementCount(2), 0);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{9}));
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(p->getAudioCopy().getElementCount(2), 0);
}

// A before count of 0 says that a group had no values. Four causes lead to it here: the absent
// flag, which wins over the values {1, 2} in the storage, a group past the end, the layout group,
// and a storage without a layout.
TEST_F(CAudioParamUndoDataTest, AbsentFlagAndMissingLayoutCaptureEmptyGroups) {
    auto s = floatStorage(1, {{1, 2}, {3}});
    CAudioParamStorage unset;
    CAudioParamUndoData undo("Edit", false, -1);
    CAudioParamUndoData::captureBefore(&undo, "a", 0, *s, true);
    CAudioParamUndoData::captureBefore(&undo, "a", 5, *s, false);
    CAudioParamUndoData::captureBefore(&undo, "a", CAudioParamChange::kLayoutGroup, *s, false);
    CAudioParamUndoData::captureBefore(&undo, "b", 0, unset, false);
    CAudioParamUndoData::captureAfter(&undo, "a", 1, *s, false);  // never captured before: ignored
    CAudioParamUndoData::captureAfter(&undo, "c", 0, *s, false);  // no entry: none made

    EXPECT_EQ(recordOf(undo, "a", 0)->beforeCount, 0);
    EXPECT_EQ(recordOf(undo, "a", 5)->beforeCount, 0);
    EXPECT_EQ(recordOf(undo, "a", CAudioParamChange::kLayoutGroup)->beforeCount, 0);
    EXPECT_EQ(recordOf(undo, "b", 0)->beforeCount, 0);
    EXPECT_EQ(recordOf(undo, "a", 1), nullptr);
    EXPECT_EQ(undo.findEntry("c"), nullptr);

    // The after side can be captured repeatedly: the first call stores two values, and the second
    // replaces them with an empty group because of its flag.
    CAudioParamUndoData::captureAfter(&undo, "a", 0, *s, false);
    EXPECT_EQ(recordOf(undo, "a", 0)->afterCount, 2);
    CAudioParamUndoData::captureAfter(&undo, "a", 0, *s, true);
    EXPECT_EQ(recordOf(undo, "a", 0)->afterCount, 0);
}

// A record has one element size for both sides, set by the before capture. The rebound storage
// holds two elements of two values, which a record of size 1 cannot describe, so that capture is
// ignored and {5} stays.
TEST_F(CAudioParamUndoDataTest, AfterCaptureOfAnotherLayoutKeepsTheOldAfterValues) {
    auto single = floatStorage(1, {{1, 2}});
    CAudioParamUndoData undo("Edit", false, -1);
    CAudioParamUndoData::captureBefore(&undo, "p", 0, *single, false);
    auto changed = floatStorage(1, {{5}});
    CAudioParamUndoData::captureAfter(&undo, "p", 0, *changed, false);

    // Rebound meanwhile: two components per element now.
    auto rebound = floatStorage(2, {{7, 8, 9, 10}});
    CAudioParamUndoData::captureAfter(&undo, "p", 0, *rebound, false);
    const Record* r = recordOf(undo, "p", 0);
    EXPECT_EQ(r->elementSize, 1);
    EXPECT_EQ(recorded(r->after, r->afterCount, 1), (Values{5}));
    EXPECT_EQ(recorded(r->before, r->beforeCount, 1), (Values{1, 2}));
}

// The edit itself succeeds and only the recording is left out, without even an empty entry. A step
// made of such edits alone has a record count of 0.
TEST_F(CAudioParamUndoDataTest, ChangesOfParametersNeitherStorableNorPersistentAreNotRecorded) {
    CAudioParam* p = bound("p", plain);
    CAudioParamUndoData undo("Edit", false, -1);
    ASSERT_TRUE(write(p, 0, {50}, &undo));
    EXPECT_EQ(undo.getRecordCount(), 0);
    EXPECT_EQ(undo.findEntry("p"), nullptr);
}

// Merge table: the previous step always touched p groups 0 and 1 (one
// element each) and q group 0 (one pair); `next` is written by each case.
TEST_F(CAudioParamUndoDataTest, MergeNeedsTheSameParametersGroupsCountsAndLayouts) {
    struct Case {
        const char* what;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*edit)(CAudioParam* p, CAudioParam* q, CAudioParam* r, CAudioParamUndoData* undo);
        bool merges;
    };
    const Case cases[] = {
        {"same shape",
         [](CAudioParam* p, CAudioParam* q, CAudioParam*, CAudioParamUndoData* u) {
             write(p, 0, {100}, u);
             write(p, 1, {101}, u);
             write(q, 0, {102, 103}, u);
         },
         true},
        {"one parameter more",
         [](CAudioParam* p, CAudioParam* q, CAudioParam* r, CAudioParamUndoData* u) {
             write(p, 0, {100}, u);
             write(p, 1, {101}, u);
             write(q, 0, {102, 103}, u);
             write(r, 0, {104}, u);
         },
         false},
        {"one parameter fewer",
         [](CAudioParam* p, CAudioParam*, CAudioParam*, CAudioParamUndoData* u) {
             write(p, 0, {100}, u);
             write(p, 1, {101}, u);
         },
         false},
        {"another parameter instead",
         [](CAudioParam* p, CAudioParam*, CAudioParam* r, CAudioParamUndoData* u) {
             write(p, 0, {100}, u);
             write(p, 1, {101}, u);
             write(r, 0, {102}, u);
         },
         false},
        {"another group",
         [](CAudioParam* p, CAudioParam* q, CAudioParam*, CAudioParamUndoData* u) {
             write(p, 0, {100}, u);
             // Group 2 takes the place of group 1 while the numbers of groups and elements still
             // agree, so only the group index gives the difference away.
             write(p, 2, {101}, u);
             write(q, 0, {102, 103}, u);
         },
         false},
        {"groups in another order",
         [](CAudioParam* p, CAudioParam* q, CAudioParam*, CAudioParamUndoData* u) {
             write(p, 1, {101}, u);
             write(p, 0, {100}, u);
             write(q, 0, {102, 103}, u);
         },
         false},
        {"another element count",
         [](CAudioParam* p, CAudioParam* q, CAudioParam*, CAudioParamUndoData* u) {
             write(p, 0, {100, 100}, u);
             write(p, 1, {101}, u);
             write(q, 0, {102, 103}, u);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioParam* p = bound("p", level);
        CAudioParam* q = bound("q", pair);
        CAudioParam* r = bound("r", level);
        // Unrecorded writes set known contents first, so `previous` captures {1} as the before
        // side of p's group 0 whatever the defaults are.
        write(p, 0, {1}, nullptr);
        write(p, 1, {2}, nullptr);
        write(q, 0, {3, 4}, nullptr);
        CAudioParamUndoData previous("A", true, 1);
        write(p, 0, {10}, &previous);
        write(p, 1, {11}, &previous);
        write(q, 0, {12, 13}, &previous);
        CAudioParamUndoData next("B", true, 1);
        c.edit(p, q, r, &next);

        // A merge keeps the before side and the name of `previous` and takes the after side of
        // `next`, so one undo spans both edits. The before value stays 1; taken from `next` it
        // would be 10, the state between the steps. After a refusal `previous` has to be
        // unchanged.
        EXPECT_EQ(CAudioParamUndoData::mergeAfter(&previous, &next), c.merges);
        const Record* rp = recordOf(previous, "p", 0);
        const Record* rq = recordOf(previous, "q", 0);
        EXPECT_EQ(recorded(rp->before, rp->beforeCount, 1), (Values{1}));
        EXPECT_EQ(recorded(rp->after, rp->afterCount, 1), c.merges ? Values{100} : Values{10});
        EXPECT_EQ(recorded(rq->after, rq->afterCount, 2), c.merges ? (Values{102, 103}) : (Values{12, 13}));
        EXPECT_EQ(previous.getName(), CString("A"));
    }
}

// Both after sides count one element, so the counts alone would match; the element sizes 1 and 2
// are what stops the merge. A step is also refused as its own successor, although its shape equals
// itself.
TEST_F(CAudioParamUndoDataTest, MergeOfAnotherLayoutFails) {
    auto single = floatStorage(1, {{1}});
    auto paired = floatStorage(2, {{1, 2}});
    CAudioParamUndoData previous("A", true, 1);
    CAudioParamUndoData::captureBefore(&previous, "p", 0, *single, false);
    CAudioParamUndoData::captureAfter(&previous, "p", 0, *single, false);
    CAudioParamUndoData next("B", true, 1);
    CAudioParamUndoData::captureBefore(&next, "p", 0, *paired, false);
    // One element each, but pairs against single values.
    auto pairedOne = floatStorage(2, {{5, 6}});
    CAudioParamUndoData::captureAfter(&next, "p", 0, *pairedOne, false);
    EXPECT_FALSE(CAudioParamUndoData::mergeAfter(&previous, &next));
    EXPECT_FALSE(CAudioParamUndoData::mergeAfter(&previous, &previous));
}

TEST_F(CAudioParamUndoDataTest, MergedStringStepOwnsCopiesOfTheNewTexts) {
    CAudioParam* p = bound("s", label);
    CAudioParamUndoData previous("A", true, 3);
    ASSERT_TRUE(writeTexts(p, 0, {"one", "two"}, &previous));
    auto next = std::make_unique<CAudioParamUndoData>("B", true, 3);
    ASSERT_TRUE(writeTexts(p, 0, {"uno", "dos"}, next.get()));
    ASSERT_TRUE(CAudioParamUndoData::mergeAfter(&previous, next.get()));
    // The source step goes before anything is read. If the merged record still pointed at that
    // step's texts instead of its own items, the redo below would read freed memory.
    next.reset();

    const Record* r = recordOf(previous, "s", 0);
    // Two before-items and two after-items; the replaced after-items are gone.
    EXPECT_EQ(r->data.getCount(), 4);
    ASSERT_TRUE(writeTexts(p, 0, {"x"}, nullptr));
    CAudioParamUndo::redoStep(&previous, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"uno", "dos"}));
    CAudioParamUndo::undoStep(&previous, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"a", "b"}));
}

TEST_F(CAudioParamUndoDataTest, StringUndoUsesTheRecordsOwnItems) {
    CAudioParam* p = bound("s", label);
    CAudioParamUndoData undo("Rename", false, -1);
    // Made without a context, so it belongs to the state before the step: the group is {a, first}
    // when recording starts. The recorded calls take element 1 through second to fourth and add
    // third as element 2.
    p->setString(0, 1, "first", nullptr, nullptr, nullptr);
    CAudioParamChangeContext context;
    context.undoData = &undo;
    p->setString(0, 1, "second", nullptr, nullptr, &context);
    p->setString(0, 2, "third", nullptr, nullptr, &context);
    p->setString(0, 1, "fourth", nullptr, nullptr, &context);
    const Record* r = recordOf(undo, "s", 0);
    // Before: a, first; after: a, fourth, third; replaced after-items released.
    EXPECT_EQ(r->data.getCount(), 5);

    // Every item the step referred to leaves the parameter.
    ASSERT_TRUE(writeTexts(p, 0, {}, nullptr));
    ASSERT_EQ(p->getValues().getData().getCount(), 2);  // the default list's own

    // The parameter holds none of the recorded texts any more, so undo and redo can succeed only
    // from the items in the record's data.
    CAudioParamUndo::undoStep(&undo, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"a", "first"}));
    CAudioParamUndo::redoStep(&undo, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"a", "fourth", "third"}));
    drain();
    EXPECT_EQ(groupTexts(p->getAudioCopy(), 0), (Texts{"a", "fourth", "third"}));
}

TEST_F(CAudioParamUndoDataTest, CopyOfAStepIsIndependentOfTheOriginal) {
    CAudioParam* p = bound("s", label);
    CAudioParam* q = bound("q", level);
    auto undo = std::make_unique<CAudioParamUndoData>("Edit", true, 7);
    writeTexts(p, 0, {"new"}, undo.get());
    write(q, 0, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}, undo.get());
    // Inserted by hand so that the key set has something to copy. The key is 3 * 256 = 768, and
    // the value is the pointer to q, which the copy repeats without cloning the parameter.
    undo->getEntry("q")->changedKeys.findOrInsert(0 | (3 << 8))->value = q;
    CAudioParamUndoData copy(*undo);
    undo.reset();

    EXPECT_EQ(copy.getName(), CString("Edit"));
    EXPECT_TRUE(copy.isMergeable());
    EXPECT_EQ(copy.getId(), 7);
    const CAudioParamUndoData::KeySet& keys = copy.findEntry("q")->changedKeys;
    ASSERT_EQ(keys.count(), 1);
    EXPECT_EQ(keys.first()->key, 3 << 8);
    EXPECT_EQ(keys.first()->value, q);

    CAudioParamUndo::undoStep(&copy, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"a", "b"}));
    EXPECT_EQ(groupValues(q->getValues(), 0), (Values{1, 2, 3}));
    CAudioParamUndo::redoStep(&copy, collector);
    EXPECT_EQ(groupTexts(p->getValues(), 0), (Texts{"new"}));
    // Parentheses matter: this is ten nines, while braces would make the two values 10 and 9.
    EXPECT_EQ(groupValues(q->getValues(), 0), Values(10, 9.0));
}

TEST_F(CAudioParamUndoDataTest, EntriesListTheKeySetsInNameOrder) {
    CAudioParam* b = bound("b", level);
    CAudioParam* a = bound("a", level);
    CAudioParam* c = bound("c", level);
    CAudioParamUndoData undo("Edit", false, -1);
    write(c, 0, {1}, &undo);
    write(a, 0, {1}, &undo);
    write(b, 0, {1}, &undo);
    CPoolList<CAudioParamUndoData::KeySet*> entries;
    entries.append(nullptr);  // left over from an earlier use
    // The list is emptied before it is filled, otherwise the null entry would make the count 4.
    // The pointers lead to the key sets inside the step, so they last only as long as the step
    // does.
    CAudioParamUndoData::getEntries(&undo, entries);
    ASSERT_EQ(entries.count, 3);
    EXPECT_EQ(entries[0], &undo.getEntry("a")->changedKeys);
    EXPECT_EQ(entries[1], &undo.getEntry("b")->changedKeys);
    EXPECT_EQ(entries[2], &undo.getEntry("c")->changedKeys);
}

// The fault this guards against: a layout-group record holds no values, and
// written back it was a layout change without values, which wiped the
// parameter's layout, default list and groups.
TEST_F(CAudioParamUndoDataTest, LayoutGroupRecordIsSkippedWhenTheStepIsReplayed) {
    CAudioParam* p = bound("p", level);
    write(p, 1, {7}, nullptr);
    drain();
    CAudioParamUndoData undo("Defaults", false, -1);
    ASSERT_TRUE(write(p, 1, {8}, &undo));
    CAudioParamChangeContext context;
    context.undoData = &undo;
    // Makes the step record the layout group next to group 1, so each replay meets one record to
    // write back and one to skip.
    p->loadDefault(CAudioParam::kLayoutGroup, 0, true, nullptr, &context);
    ASSERT_NE(recordOf(undo, "p", CAudioParam::kLayoutGroup), nullptr);
    // A copy, because the list in the parameter is what a wrong replay would wipe. The default
    // count serves as the number of values, which holds because `level` has one value per element.
    const Values defaultsBefore(p->getValues().getDefaultList().array.data,
                                p->getValues().getDefaultList().array.data + p->getValues().getDefaultCount());
    drain();

    for (const bool redo : {false, true, false}) {
        SCOPED_TRACE(redo ? "redo" : "undo");
        if (redo)
            CAudioParamUndo::redoStep(&undo, collector);
        else
            CAudioParamUndo::undoStep(&undo, collector);
        EXPECT_TRUE(p->getValues().isLayoutSet());
        EXPECT_EQ(p->getValues().getElementSize(), 1);
        EXPECT_EQ(p->getValues().getDefaultCount(), static_cast<std::int32_t>(defaultsBefore.size()));
        EXPECT_EQ(groupValues(p->getValues(), 1), redo ? Values{8} : Values{7});
        EXPECT_EQ(drain(), 1);
        EXPECT_EQ(groupValues(p->getAudioCopy(), 1), redo ? Values{8} : Values{7});
        EXPECT_TRUE(p->getAudioCopy().isLayoutSet());
    }
}

TEST_F(CAudioParamUndoDataTest, ReplayHandsTheWholeStepOverAtOnce) {
    CAudioParam* p = bound("p", level);
    CAudioParam* q = bound("q", pair);
    drain();
    CAudioParamUndoData undo("Edit", false, -1);
    write(p, 0, {10}, &undo);
    write(p, 1, {11}, &undo);
    write(q, 0, {12, 13}, &undo);
    // Hands the edits over first, so the list taken below can hold only what undoStep() queued.
    drain();

    CAudioParamUndo::undoStep(&undo, collector);
    // Taking the list makes the test its owner: it applies the list itself, in place of drain(),
    // and then deletes it.
    CAudioParamChangeList* list = collector->takePendingList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    for (CAudioParamChangeList::Node* node = list->first; node; node = node->next) {
        EXPECT_EQ(node->change.source, &undo);
        // Starting at element 0 with truncation makes each change replace its whole group. That is
        // how p's group 1, absent before the step, ends with no elements.
        EXPECT_TRUE(node->change.truncate);
        EXPECT_EQ(node->change.first, 0);
    }
    collector->applyChangeList(*list);
    delete list;
    EXPECT_EQ(groupValues(p->getAudioCopy(), 0), (Values{1, 2, 3}));
    EXPECT_EQ(p->getAudioCopy().getElementCount(1), 0);
    EXPECT_EQ(groupValues(q->getAudioCopy(), 0), (Values{1, 2, 3, 4}));
}

// Either argument may be null. Without a collector not even the parameter's own values may change,
// which is why p still reads 10.
TEST_F(CAudioParamUndoDataTest, ReplayWithoutCollectorOrStepDoesNothing) {
    CAudioParam* p = bound("p", level);
    CAudioParamUndoData undo("Edit", false, -1);
    write(p, 0, {10}, &undo);
    CAudioParamUndo::undoStep(&undo, nullptr);
    CAudioParamUndo::undoStep(nullptr, collector);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{10}));
}

}  // namespace
}  // namespace qor
