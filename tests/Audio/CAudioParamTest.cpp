/*
 * Exercises an audio parameter through its collector: binding to a definition, writing, resetting,
 * saving, loading and listening. A change made on the parameter goes to its values first, is told
 * to filters and listeners, and then waits in the collector's queue, or in the context's own list,
 * until it is applied to the audio copy. With apply-now in the context the audio copy is written
 * at once. The fixture builds the definitions before any parameter is bound, and the tests call
 * drain() to stand in for the audio thread. Many tests drain once before the step under test, so
 * that the next drain() counts that step alone.
 */
#include "Audio/CAudioParam.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CConsole.h"
#include "Core/CStringList.h"
#include "Core/CUpdateListener.h"

namespace qor {
namespace {

using test::defaultList;
using test::groupValues;
using test::str;
using Values = std::vector<double>;
using Texts = std::vector<std::string>;

// What the collector's listeners of one parameter were told.
struct CSeen {
    // Holds CAudioParam::kLayoutGroup instead of a group index when the change carries the default
    // list.
    std::int32_t group;
    std::int32_t first;
    std::int32_t count;
    bool truncate;
    const void* source;
};

// Listener that keeps a copy of what it was told. The lock is needed because update() can run on
// several writer threads at once, as in the concurrent test. The destructor detaches, since
// recorders are locals that die before the collector they are attached to.
class CRecorder : public CUpdateListener {
public:
    ~CRecorder() override { detach(); }
    void update(const CUpdateRecord* record) override {
        // The downcast holds because the tests attach recorders to the collector alone, whose
        // records are of this type.
        const auto* r = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
        std::lock_guard<std::mutex> guard(lock);
        // Copies the fields rather than keeping the record's pointers, so a test can look at them
        // after the announcement is over.
        seen.push_back({r->change->group, r->change->first, r->change->count, r->change->truncate, r->source});
    }
    // Takes the lock for use around threads; single-threaded tests read the vector directly.
    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
    std::mutex lock;
    std::vector<CSeen> seen;
};

// Filter that logs its notifications in three parallel vectors: index i in each of them belongs to
// the same call. It has no lock, so it suits tests that change the parameter from one thread.
class CRecordingFilter : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    void onSourceChanged(CAudioParamLock* lock, const CAudioParamChange& change,
                         CAudioParamChangeContext* context) override {
        seen.push_back({change.group, change.first, change.count, change.truncate, change.source});
        // A missing context is logged as false, the same as a context without apply-now.
        applyNow.push_back(context && context->applyNow);
        lockedParams.push_back(lock ? lock->getParam() : nullptr);
    }
    std::vector<CSeen> seen;
    std::vector<bool> applyNow;
    std::vector<CAudioParam*> lockedParams;  // whose token came with the change
};

Texts groupTexts(const CAudioParam& p, std::int32_t group) {
    Texts out;
    for (std::int32_t e = 0; e < p.getValues().getElementCount(group); ++e) out.push_back(str(p.getString(group, e)));
    return out;
}

// Builds a change in the layout that p has now, so a test gets a matching change by default and
// can then spoil one field on purpose. The change points at the caller's values and does not copy
// them, so a vector written inline as {10, 11} is good only within the same full expression.
CAudioParamChange floatChange(const CAudioParam& p, std::int32_t group, std::int32_t first, const Values& values,
                              bool truncate, void* source = nullptr) {
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    // The count is in elements, not numbers: two values are two elements at element size 1, but
    // one element at size 2. The lower bound of 1 keeps the division defined for a size of 0.
    change.count = static_cast<std::int32_t>(values.size()) / std::max(1, p.getValues().getElementSize());
    change.truncate = truncate;
    change.source = source;
    change.elementSize = p.getValues().getElementSize();
    change.dataType = CAudioParamChange::kFloat;
    change.singleGroup = p.getValues().isSingleGroup();
    change.singleElement = p.getValues().isSingleElement();
    // No values gives a null pointer and a count of 0; together with truncate this describes
    // emptying a group.
    change.values = values.empty() ? nullptr : values.data();
    change.data = &p.getValues().getData();
    return change;
}

// A collector with its environment, a shared root with converters and a few
// definitions: "defs.level" (float, 0..100, defaults 1,2,3,4,5,6,7,8;30),
// "defs.pair" (two components), "defs.label" (string, defaults a,b;c),
// "defs.store" (storable float).
class CAudioParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new CAudioEnv;
        env->attachEventRouter(nullptr);
        collector = new CAudioParamCollector;
        collector->attachEventRouter(nullptr);
        collector->setEnvironment(env);
        // The "defs" node has to exist before the first def() call, which builds its definitions
        // under it.
        ASSERT_EQ(test::buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
        level = def("level", {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                              {"max-values", "100"}, {"def-values", "1,2,3,4,5,6,7,8;30"}});
        pair = def("pair", {{"element-size", "2"}, {"converter", "cvt.lin"}, {"converter2", "cvt.lin"},
                            {"min-values", "0 0"}, {"max-values", "10 10"}, {"def-values", "1 2"}});
        label = def("label", {{"element-size", "1"}, {"data-type", "string"}, {"converter", "cvt.lin"},
                              {"def-values", "a,b;c"}});
        storable = def("store", {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                                 {"max-values", "1"}, {"def-values", "0"}, {"is-storable", "true"}});
    }
    // Releases in the reverse order of SetUp, the collector before the environment it was given.
    void TearDown() override {
        collector->release();
        env->release();
    }

    // Builds a definition under the "defs" node, so its full name becomes "defs." plus the given
    // name. The returned pointer refers into the definition object, so it is good for as long as
    // that object lives. If building fails the test is marked failed and the result is null.
    const CAudioParamInfo* def(const char* name, const test::CAttrList& attrs) {
        CObject* object = nullptr;
        CError* error = test::buildObject(defs, "audio:param", name, attrs, object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        auto* d = dynamic_cast<CAudioParamDef*>(object);
        return d ? &d->getInfo() : nullptr;
    }

    // A parameter bound to `info`, its defaults already handed to the audio copy.
    CAudioParam* bound(const char* name, const CAudioParamInfo* info) {
        CAudioParam* p = collector->getParam(name);
        // Apply-now skips the queue, so the audio copy starts out equal to the values.
        CAudioParamChangeContext now;
        now.applyNow = true;
        p->setInfo(info, nullptr, &now);
        return p;
    }

    // Takes the pending changes, applies them to the audio copies and
    // returns how many there were.
    std::int32_t drain() { return test::drainPending(collector); }

    // As a member, this is destroyed after TearDown has run, so the root and the definitions below
    // it are still there while the collector releases the parameters bound to them.
    test::CConverterRootScope scope;
    CObject* defs = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    const CAudioParamInfo* level = nullptr;
    const CAudioParamInfo* pair = nullptr;
    const CAudioParamInfo* label = nullptr;
    const CAudioParamInfo* storable = nullptr;
};

// In the definition's text commas part the elements and semicolons part the groups, so
// "1,2,3,4,5,6,7,8;30" gives group 0 eight elements and group 1 one.
TEST_F(CAudioParamTest, BindingWritesTheDefinitionsDefaultsEverywhere) {
    CAudioParam* p = collector->getParam("plugin.level");
    EXPECT_EQ(collector->getParam("plugin.level"), p);
    EXPECT_EQ(str(p->getName()), "plugin.level");
    EXPECT_FALSE(p->getValues().isLayoutSet());

    p->setInfo(level, nullptr, nullptr);
    EXPECT_EQ(p->getInfo(), level);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{30}));
    // The default list equals the defaults of group 0; the 30 belongs to group 1 alone.
    EXPECT_EQ(defaultList(p->getValues()), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(groupValues(p->getGroupDefaults(), 1), (Values{30}));
    // The audio copy follows once the audio thread takes the queue.
    EXPECT_FALSE(p->getAudioCopy().isLayoutSet());
    // Without a context the binding's changes wait in the queue, so the audio copy has no layout
    // until this call applies them.
    EXPECT_EQ(drain(), 2);
    EXPECT_EQ(groupValues(p->getAudioCopy(), 1), (Values{30}));

    // The same definition again changes nothing.
    p->setInfo(level, nullptr, nullptr);
    EXPECT_EQ(drain(), 0);
}

TEST_F(CAudioParamTest, ChangeBeyondTheEndFillsTheGapFromTheDefaultList) {
    CAudioParam* p = bound("p", level);
    const Values two{50, 60};
    // The truncating change cuts group 0 from eight elements to these two, which leaves room for a
    // gap.
    ASSERT_TRUE(p->setValues(floatChange(*p, 0, 0, {10, 11}, true), nullptr, nullptr));
    drain();

    CRecorder recorder;
    recorder.attach(collector, p);
    // Group 0 ends at element 1 and the write starts at 5, so elements 2, 3 and 4 must be filled.
    // They take the values at the same places in the default list: 3, 4 and 5.
    ASSERT_TRUE(p->setValues(floatChange(*p, 0, 5, two, false), nullptr, nullptr));
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{10, 11, 3, 4, 5, 50, 60}));
    // One change covers the gap and the values, everywhere it goes.
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].first, 2);
    // Three gap elements plus the two written ones, starting at element 2 and not at the 5 that
    // was asked for.
    EXPECT_EQ(recorder.seen[0].count, 5);
    EXPECT_EQ(drain(), 1);
    EXPECT_EQ(groupValues(p->getAudioCopy(), 0), groupValues(p->getValues(), 0));

    // Past the default list, element 0 of the list fills in.
    ASSERT_TRUE(p->setValues(floatChange(*p, 2, 10, {99}, false), nullptr, nullptr));
    // Group 2 did not exist, so the gap is 0 to 9. Elements 0 to 7 copy the list, 8 and 9 lie past
    // its eight entries and take its element 0, which is 1, and 99 lands at 10.
    EXPECT_EQ(groupValues(p->getValues(), 2), (Values{1, 2, 3, 4, 5, 6, 7, 8, 1, 1, 99}));
}

TEST_F(CAudioParamTest, StringGapTakesCopiesOfTheDefaultItems) {
    CAudioParam* p = bound("name", label);
    EXPECT_EQ(groupTexts(*p, 0), (Texts{"a", "b"}));
    CAudioParamChange cut = p->getValues().makeGroupChange(0, nullptr);
    cut.count = 1;
    ASSERT_TRUE(p->setValues(cut, nullptr, nullptr));
    // Writes past the end, so the elements before it must be filled. Element 2 lies beyond the
    // two-item default list and takes that list's item 0, "a", by the same rule as for numbers.
    p->setString(0, 3, "z", nullptr, nullptr, nullptr);
    EXPECT_EQ(groupTexts(*p, 0), (Texts{"a", "b", "a", "z"}));
    drain();
    // For a string parameter the stored value is an index into the storage's own data, not the
    // text. The index read from the audio copy is therefore looked up in the audio copy's data.
    EXPECT_EQ(str(p->getAudioCopy().getData().getString(
                  CAudioParamData::indexOf(p->getAudioCopy().getValue(0, 3)))),
              "z");
    // Past the group, the default list answers.
    EXPECT_EQ(str(p->getString(0, 7)), "a");
    // Group 5 does not exist, yet reading it is allowed: element 1 of the default list answers. In
    // the read before, element 7 is past that list as well, so its element 0 answers.
    EXPECT_EQ(str(p->getString(5, 1)), "b");
}

TEST_F(CAudioParamTest, SetValueLeavesExactlyOneElement) {
    CAudioParam* p = bound("p", level);
    ASSERT_EQ(p->getValues().getElementCount(0), 8);
    // Acts like a truncating write at element 0: the other seven elements go away.
    p->setValue(0, nullptr, nullptr, 42.0);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{42}));

    CAudioParam* unbound = collector->getParam("unbound");
    // Without a definition there is no layout to write into, so the call has no effect and creates
    // no group.
    unbound->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(unbound->getValues().getGroupCount(), 0);
}

// The fault this guards against: a change the values refuse used to be
// queued and announced anyway, so the audio side and the listeners saw a
// change that never happened.
TEST_F(CAudioParamTest, ChangeOfAnotherLayoutIsRefusedAndNotAnnounced) {
    CAudioParam* p = bound("p", level);
    drain();
    CRecorder recorder;
    recorder.attach(collector, p);
    CRecordingFilter filter;
    p->addFilter(&filter, nullptr);
    // Attaching already reported the current state to the filter; clearing that leaves just what
    // the changes below cause.
    filter.seen.clear();
    const Values before = groupValues(p->getValues(), 0);

    const Values pairs{7, 7};
    CAudioParamChange wrongSize = floatChange(*p, 0, 0, pairs, true);
    // Size and count are altered together, so the change is consistent in itself, two numbers as
    // one element, and differs from the parameter in layout alone.
    wrongSize.elementSize = 2;
    wrongSize.count = 1;
    CAudioParamChange wrongType = floatChange(*p, 0, 0, {1}, true);
    wrongType.dataType = CAudioParamChange::kString;
    CAudioParamChange wrongFlag = floatChange(*p, 0, 0, {1}, true);
    // The parameter has two groups by default, so the single-group flag does not fit its layout.
    wrongFlag.singleGroup = true;
    CAudioParamChangeList pending;
    CAudioParamChangeContext context;
    context.pendingList = &pending;
    // Each bad change is tried on both routes, the collector's queue and the context's own list,
    // because a refusal must leave both of them empty.
    for (const CAudioParamChange* change : {&wrongSize, &wrongType, &wrongFlag}) {
        EXPECT_FALSE(p->setValues(*change, nullptr, nullptr));
        EXPECT_FALSE(p->setValues(*change, nullptr, &context));
    }
    EXPECT_EQ(groupValues(p->getValues(), 0), before);
    EXPECT_EQ(drain(), 0);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_TRUE(recorder.seen.empty());
    EXPECT_TRUE(filter.seen.empty());

    // An unbound parameter has no layout: nothing it is given happens.
    CAudioParam* unbound = collector->getParam("unbound");
    // The change borrows the layout of p, since the unbound parameter has none to build one from.
    EXPECT_FALSE(unbound->setValues(floatChange(*p, 0, 0, {1}, true), nullptr, nullptr));
    EXPECT_EQ(drain(), 0);

    // The same change in the right layout travels everywhere.
    EXPECT_TRUE(p->setValues(floatChange(*p, 0, 0, {9}, true), nullptr, &context));
    // The context's list replaces the queue as destination, but listeners and filters are still
    // told directly.
    EXPECT_EQ(pending.count(), 1);
    EXPECT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(filter.seen.size(), 1u);
    // The filter is a local while the parameter lives on until TearDown, so it must be taken off
    // before the scope ends.
    p->removeFilter(&filter, nullptr);
}

TEST_F(CAudioParamTest, ResetOfAllGroupsRestoresGroupDefaults) {
    CAudioParam* p = bound("p", level);
    p->setValues(floatChange(*p, 0, 0, {70}, true), nullptr, nullptr);
    // Writing to group 2 creates it, one more group than the definition has defaults for.
    p->setValues(floatChange(*p, 2, 0, {70, 71}, true), nullptr, nullptr);
    ASSERT_EQ(p->getValues().getGroupCount(), 3);

    // A -1 stands for all groups in the first argument and for all elements in the second.
    p->reset(-1, -1, nullptr, nullptr, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{30}));
    EXPECT_EQ(p->getValues().getGroupCount(), 3);
    // Group 2 has no defaults, so it is emptied; it still counts as a group, which is why the
    // group count stays 3.
    EXPECT_EQ(p->getValues().getElementCount(2), 0);

    // A group that does not exist is left alone.
    p->reset(5, -1, nullptr, nullptr, false);
    EXPECT_EQ(p->getValues().getGroupCount(), 3);
}

TEST_F(CAudioParamTest, ResetOfOneElementFillsTheElementsBeforeIt) {
    CAudioParam* p = bound("p", level);
    p->setValues(floatChange(*p, 1, 0, {9, 9, 9}, true), nullptr, nullptr);
    drain();
    CRecorder recorder;
    recorder.attach(collector, p);

    // Group 1 has three elements here, so reaching element 7 means writing elements 3 to 7. Those
    // five elements are announced one by one, hence the five notifications below, unlike the
    // single change that a gap in setValues gives.
    p->reset(1, 7, nullptr, nullptr, false);
    // 3..6 from the default list, 7 from the list too (group 1's defaults
    // have no element 7).
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{9, 9, 9, 4, 5, 6, 7, 8}));
    EXPECT_EQ(recorder.seen.size(), 5u);

    p->setValues(floatChange(*p, 0, 0, {10, 10, 10}, true), nullptr, nullptr);
    // Element 2 exists already, so there is no gap; it goes back to 3, its own default in group 0,
    // and its neighbours keep 10.
    p->reset(0, 2, nullptr, nullptr, false);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{10, 10, 3}));
    // With first-default, element 0 of group 0's defaults is the source.
    p->reset(1, 0, nullptr, nullptr, true);
    // Element 0 becomes 1 and not 30, which is group 1's own default, so the source was indeed
    // group 0.
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{1, 9, 9, 4, 5, 6, 7, 8}));
    // No element lies before the first.
    p->reset(1, -5, nullptr, nullptr, false);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{1, 9, 9, 4, 5, 6, 7, 8}));
}

TEST_F(CAudioParamTest, LoadDefaultGrowsTheDefaultListOnlyByTheNextElement) {
    CAudioParam* p = bound("p", level);
    test::CConsoleCapture console;
    // The list holds elements 0 to 7, so 8 is the next one and may be added. The new element takes
    // the value 1, that of the list's element 0, and group 0 grows along with the list.
    p->loadDefault(CAudioParam::kLayoutGroup, 8, true, nullptr, nullptr);
    EXPECT_EQ(defaultList(p->getValues()), (Values{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3, 4, 5, 6, 7, 8, 1}));
    EXPECT_TRUE(console.lines.empty());

    // Discards the changes made by the growth, so that the zero below speaks for the refused call
    // alone.
    drain();
    // Element 4 is already in the list and is not the next one, so the call changes nothing,
    // queues nothing and writes one console line. The 9 in that line is the list's current length.
    p->loadDefault(CAudioParam::kLayoutGroup, 4, true, nullptr, nullptr);
    EXPECT_EQ(defaultList(p->getValues()).size(), 9u);
    EXPECT_EQ(drain(), 0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Unexpected Element 4 (expected 9), param 'p'. // p");
}

TEST_F(CAudioParamTest, LoadDefaultWritesTheDefaultListIntoGroupZeroOnly) {
    CAudioParam* p = bound("p", level);
    p->setValues(floatChange(*p, 0, 0, {50}, true), nullptr, nullptr);
    p->setValues(floatChange(*p, 2, 0, {50}, true), nullptr, nullptr);
    // Differs from a reset of all groups: group 1 does not get its 30 back but ends up empty, like
    // group 2.
    p->loadDefault(-1, -1, false, nullptr, nullptr);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(p->getValues().getElementCount(1), 0);
    EXPECT_EQ(p->getValues().getElementCount(2), 0);

    // Group 1 is empty, so elements 0 and 1 are filled from the list with 1 and 2. Element 2
    // itself ends as 1, the value of the list's element 0, and not as the 3 that stands at its
    // place in the list.
    p->loadDefault(1, 2, false, nullptr, nullptr);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{1, 2, 1}));
}

TEST_F(CAudioParamTest, SavedBlockReadsBackIntoAnotherParameter) {
    CAudioParam* from = bound("from", level);
    from->setValues(floatChange(*from, 0, 0, {11, 12}, true), nullptr, nullptr);
    from->setValues(floatChange(*from, 2, 0, {13}, true), nullptr, nullptr);
    CByteBuffer block;
    // Group -1 saves every group into one block; a group index, as further down, saves that group
    // alone.
    from->save(block, nullptr, -1);

    CAudioParam* to = bound("to", level);
    drain();
    CRecorder recorder;
    recorder.attach(collector, to);
    CError* error = to->load(block, nullptr, false, nullptr, -1, -1, false);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    // Group 1 was not written by this test, so it compares the default 30; the other two carry the
    // values set above.
    for (std::int32_t g = 0; g < 3; ++g) EXPECT_EQ(groupValues(to->getValues(), g), groupValues(from->getValues(), g));
    EXPECT_EQ(defaultList(to->getValues()), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
    // One announcement for each of the three groups loaded, and the same number in the queue.
    EXPECT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(drain(), 3);
    EXPECT_EQ(groupValues(to->getAudioCopy(), 2), (Values{13}));

    // One group's block lands in any group; element −1 writes all of it.
    CByteBuffer one;
    from->save(one, nullptr, 0);
    ASSERT_EQ(to->load(one, nullptr, false, nullptr, 1, -1, false), nullptr);
    EXPECT_EQ(groupValues(to->getValues(), 1), (Values{11, 12}));
    // With an element, the record's first value goes to that element.
    ASSERT_EQ(to->load(one, nullptr, false, nullptr, 2, 1, false), nullptr);
    // The saved group was {11, 12}. Only its first value, 11, is used, at element 1; the 13 before
    // it stays and the 12 is not written.
    EXPECT_EQ(groupValues(to->getValues(), 2), (Values{13, 11}));
}

TEST_F(CAudioParamTest, LoadedValuesAreClampedIntoTheRange) {
    CAudioParam* wide = bound("wide", def("wide", {{"element-size", "1"}, {"converter", "cvt.lin"},
                                                    {"min-values", "-1000"}, {"max-values", "1000"},
                                                    {"def-values", "0"}}));
    // The wider range lets -500 and 500 be stored and saved as they are.
    wide->setValues(floatChange(*wide, 0, 0, {-500, 50, 500}, true), nullptr, nullptr);
    CByteBuffer block;
    wide->save(block, nullptr, -1);
    CAudioParam* p = bound("p", level);
    ASSERT_EQ(p->load(block, nullptr, false, nullptr, -1, -1, false), nullptr);
    // The range of the parameter that loads decides, not that of the one that saved: with 0 to
    // 100, -500 becomes 0 and 500 becomes 100, while 50 stays. The two have different definitions,
    // which does not stop the load.
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{0, 50, 100}));
}

TEST_F(CAudioParamTest, StringBlocksCarryTheirTexts) {
    CAudioParam* from = bound("from", label);
    // Group 1 holds just "c", so element 1 is the next free place and no gap has to be filled.
    from->setString(1, 1, "second", nullptr, nullptr, nullptr);
    CByteBuffer block;
    from->save(block, nullptr, -1);
    CAudioParam* to = bound("to", label);
    ASSERT_EQ(to->load(block, nullptr, false, nullptr, -1, -1, false), nullptr);
    EXPECT_EQ(groupTexts(*to, 0), (Texts{"a", "b"}));
    EXPECT_EQ(groupTexts(*to, 1), (Texts{"c", "second"}));
    EXPECT_EQ(str(to->getString(0, 9)), "a");
}

TEST_F(CAudioParamTest, BlockWithoutValuesLoadsTheDefaults) {
    CAudioParam* empty = bound("empty", level);
    // An empty truncating change leaves group 0 without elements, so the block saved from it has
    // no values.
    empty->setValues(floatChange(*empty, 0, 0, {}, true), nullptr, nullptr);
    CByteBuffer block;
    empty->save(block, nullptr, 0);

    CAudioParam* p = bound("p", level);
    p->setValues(floatChange(*p, 1, 0, {40, 41}, true), nullptr, nullptr);
    // What an empty record does depends on the target: group 1 loses its {40, 41} and ends up
    // empty, whereas group 0, loaded next, gets the default list.
    ASSERT_EQ(p->load(block, nullptr, false, nullptr, 1, -1, false), nullptr);
    EXPECT_EQ(p->getValues().getElementCount(1), 0);
    ASSERT_EQ(p->load(block, nullptr, false, nullptr, 0, -1, false), nullptr);
    EXPECT_EQ(groupValues(p->getValues(), 0), (Values{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(CAudioParamTest, LoadIntoDefaultsChangesOnlyTheGroupDefaults) {
    CAudioParam* from = bound("from", level);
    from->setValues(floatChange(*from, 1, 0, {77, 78}, true), nullptr, nullptr);
    CByteBuffer block;
    from->save(block, nullptr, -1);
    CAudioParam* p = bound("p", level);
    drain();
    // The third argument sends the block to the group defaults. Current values stay as they are,
    // so there is nothing for the audio copy to follow and the queue stays empty.
    ASSERT_EQ(p->load(block, nullptr, true, nullptr, -1, -1, false), nullptr);
    EXPECT_EQ(groupValues(p->getGroupDefaults(), 1), (Values{77, 78}));
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{30}));
    EXPECT_EQ(drain(), 0);
    // The new defaults show in the values once a reset copies them over.
    p->reset(1, -1, nullptr, nullptr, false);
    EXPECT_EQ(groupValues(p->getValues(), 1), (Values{77, 78}));
}

// The fault this guards against: a record that fails half-way used to leave
// the values it had read (and, for text parameters, lose every text) while
// the listeners and the audio side never heard of it.
TEST_F(CAudioParamTest, FailedLoadLeavesTheParameterExactlyAsItWas) {
    CAudioParam* texts = bound("texts", label);
    // Both parameters are given contents that differ from their defaults, so a failed load that
    // fell back to the defaults would be noticed too.
    texts->setString(0, 1, "kept", nullptr, nullptr, nullptr);
    CAudioParam* numbers = bound("numbers", level);
    numbers->setValues(floatChange(*numbers, 0, 0, {42, 43}, true), nullptr, nullptr);
    drain();

    struct CMode {
        const char* label;
        bool intoDefaults;
        std::int32_t group;
    };
    // Covers the three targets a load can have here: the values of all groups, the group defaults,
    // and a single group.
    const CMode modes[] = {{"all groups", false, -1}, {"into defaults", true, -1}, {"one group", false, 1}};
    for (CAudioParam* p : {texts, numbers}) {
        CByteBuffer good;
        p->save(good, nullptr, -1);
        std::vector<std::pair<std::string, CByteBuffer>> damaged;
        // Cut inside the values (or the items).
        damaged.emplace_back("cut", CByteBuffer());
        damaged.back().second.assign(good.data(), good.size() - 3);
        // Version 2 (the record follows the definition's name).
        const std::int32_t recordAt = 4 + p->getInfo()->fullName.length();
        damaged.emplace_back("version", good);
        damaged.back().second.data()[recordAt] = 2;
        // Element size 5.
        damaged.emplace_back("layout", good);
        damaged.back().second.data()[recordAt + 4] = 5;

        for (const auto& [what, block] : damaged) {
            for (const CMode& mode : modes) {
                SCOPED_TRACE(str(p->getName()) + " " + what + " " + mode.label);
                // Saving before and after turns all groups into bytes that can be compared in one
                // go. The group defaults are not part of the values, so they are compared
                // separately.
                CByteBuffer valuesBefore;
                p->save(valuesBefore, nullptr, -1);
                const Values defaultsBefore = groupValues(p->getGroupDefaults(), 1);
                const Texts textsBefore = p == texts ? groupTexts(*p, 0) : Texts{};
                // A new recorder for each case starts out empty, and it detaches at the end of the
                // pass.
                CRecorder recorder;
                recorder.attach(collector, p);

                CError* error = p->load(block, nullptr, mode.intoDefaults, nullptr, mode.group, -1, true);
                ASSERT_NE(error, nullptr);
                // A returned error belongs to the caller and has to be destroyed here.
                CError::destroy(error);

                CByteBuffer valuesAfter;
                p->save(valuesAfter, nullptr, -1);
                EXPECT_EQ(std::string(valuesAfter.data(), valuesAfter.data() + valuesAfter.size()),
                          std::string(valuesBefore.data(), valuesBefore.data() + valuesBefore.size()));
                EXPECT_EQ(groupValues(p->getGroupDefaults(), 1), defaultsBefore);
                if (p == texts) {
                    EXPECT_EQ(groupTexts(*p, 0), textsBefore);
                }
                EXPECT_TRUE(recorder.seen.empty());
                EXPECT_EQ(drain(), 0);
            }
        }
    }
}

TEST_F(CAudioParamTest, UnboundParametersNeitherSaveNorLoad) {
    CAudioParam* p = collector->getParam("loose");
    CByteBuffer block;
    // The buffer is filled beforehand to show that saving an unbound parameter neither appends to
    // it nor clears it.
    block.assign("xy", 2);
    p->save(block, nullptr, -1);
    EXPECT_EQ(block.size(), 2);
    // Without a definition the load reports no error, even though these two bytes are no saved
    // block.
    EXPECT_EQ(p->load(block, nullptr, false, nullptr, -1, -1, false), nullptr);
}

TEST_F(CAudioParamTest, ConcurrentChangesAreAllAppliedQueuedAndAnnouncedInOrder) {
    CAudioParam* p = bound("p", level);
    drain();
    CRecorder recorder;
    recorder.attach(collector, p);
    constexpr int kChanges = 400;
    // The queue must keep every change as its own entry, or the count of 800 and the order check
    // further down could not hold.
    env->active = true;  // while processing runs, pending changes are not merged

    auto writer = [&](std::int32_t group, double base) {
        // Starts cycle through elements 0, 1 and 2 and each write covers two elements, so no write
        // begins past the group's end, even in group 1, which starts with one element. Thus no gap
        // filling is put in front, and values[0] of a queued change is the number written here.
        // Those numbers rise with i, which is what makes the order testable.
        for (int i = 0; i < kChanges; ++i) {
            const Values v{base + i * 0.1, base + i * 0.1};
            p->setValues(floatChange(*p, group, i % 3, v, false), nullptr, nullptr);
        }
    };
    std::thread a(writer, 0, 1.0);
    std::thread b(writer, 1, 50.0);
    a.join();
    b.join();

    // Zero means that every lock the writers took has been given back.
    EXPECT_EQ(collector->getLockDepth(), 0);
    EXPECT_EQ(recorder.count(), 2u * kChanges);
    // The last i is 399, so the final values are 40.9 and 89.9, both inside 0 to 100 and therefore
    // not clamped. They start at element 399 % 3 = 0.
    const double lastA = 1.0 + (kChanges - 1) * 0.1;
    const double lastB = 50.0 + (kChanges - 1) * 0.1;
    EXPECT_DOUBLE_EQ(p->getValues().getValue(0, (kChanges - 1) % 3), lastA);
    EXPECT_DOUBLE_EQ(p->getValues().getValue(1, (kChanges - 1) % 3), lastB);

    // Each group's changes reach the queue in the order they were made.
    CAudioParamChangeList* list = collector->takePendingList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 2 * kChanges);
    double previous[2] = {0.0, 0.0};
    for (const CAudioParamChangeList::Node* node = list->first; node; node = node->next) {
        const std::int32_t g = node->change.group;
        ASSERT_TRUE(g == 0 || g == 1);
        // Entries of the two groups may be mixed in any way; within one group each must be larger
        // than the one before. The start value 0 is below both bases, so the first entry passes as
        // well.
        EXPECT_GT(node->change.values[0], previous[g]);
        previous[g] = node->change.values[0];
    }
    collector->applyChangeList(*list);
    delete list;
    // Applying the entries in queue order must bring the audio copy to the same end state as the
    // values.
    for (std::int32_t g = 0; g < 2; ++g) EXPECT_EQ(groupValues(p->getAudioCopy(), g), groupValues(p->getValues(), g));
}

TEST_F(CAudioParamTest, ConcurrentTextChangesKeepEveryItemIntact) {
    CAudioParam* p = bound("name", label);
    constexpr int kChanges = 200;
    // Each thread keeps to one group of the same parameter, so the final texts do not depend on
    // how the two interleave.
    auto writer = [&](std::int32_t group, const char* prefix) {
        for (int i = 0; i < kChanges; ++i) {
            p->setString(group, i % 4, CString(prefix, CString::fromInt(i)), nullptr, nullptr, nullptr);
        }
    };
    std::thread a(writer, 0, "a");
    std::thread b(writer, 1, "b");
    a.join();
    b.join();
    // Element i % 4 of each group holds the last text written to it.
    for (std::int32_t e = 0; e < 4; ++e) {
        // The last four rounds are 196 to 199, and 196 % 4 is 0, so element e ends with number 196
        // + e: "a196" to "a199" in group 0.
        const std::string last = std::to_string(kChanges - 4 + e);
        EXPECT_EQ(str(p->getString(0, e)), std::string("a").append(last));
        EXPECT_EQ(str(p->getString(1, e)), std::string("b").append(last));
    }
    drain();
}

TEST_F(CAudioParamTest, PendingListOfTheContextCollectsInsteadOfTheQueue) {
    CAudioParam* p = bound("p", level);
    drain();
    CAudioParamChangeList pending;
    CAudioParamChangeContext context;
    context.pendingList = &pending;
    const Values v{5};
    p->setValues(floatChange(*p, 0, 0, v, true), nullptr, &context);
    // The change went into the context's list and the queue never received it.
    EXPECT_EQ(drain(), 0);
    ASSERT_EQ(pending.count(), 1);
    // The node owns a copy of the values.
    EXPECT_NE(pending.first->change.values, v.data());
    EXPECT_EQ(pending.first->change.values[0], 5.0);
    // Hands the collected changes over to the collector's queue and leaves the local list empty,
    // ready to be filled again.
    collector->queueChangeList(pending);
    EXPECT_TRUE(pending.isEmpty());
    EXPECT_EQ(drain(), 1);

    // Apply-now writes the audio copy at once.
    CAudioParamChangeContext now;
    now.applyNow = true;
    p->setValues(floatChange(*p, 0, 0, {6}, true), nullptr, &now);
    EXPECT_EQ(p->getAudioCopy().getValue(0, 0), 6.0);
    // The audio copy has been written already, so no entry remains that could be applied a second
    // time.
    EXPECT_EQ(drain(), 0);
}

TEST_F(CAudioParamTest, FiltersSeeTheStateWhenAttachedAndEveryChangeAfter) {
    CAudioParam* p = bound("p", level);
    CRecordingFilter filter;
    p->addFilter(&filter, nullptr);
    // Attaching reports the present state as three changes: the default list, then group 0, then
    // group 1. They come with apply-now set, while the later change, made without a context, does
    // not.
    ASSERT_EQ(filter.seen.size(), 3u);
    EXPECT_EQ(filter.seen[0].group, CAudioParam::kLayoutGroup);
    EXPECT_EQ(filter.seen[0].count, 8);
    EXPECT_EQ(filter.seen[1].group, 0);
    EXPECT_EQ(filter.seen[2].group, 1);
    EXPECT_EQ(filter.seen[2].count, 1);
    EXPECT_EQ(filter.applyNow, (std::vector<bool>{true, true, true}));

    p->setValues(floatChange(*p, 1, 0, {3}, false), nullptr, nullptr);
    ASSERT_EQ(filter.seen.size(), 4u);
    EXPECT_FALSE(filter.applyNow[3]);
    // In all four calls the lock token that was passed belongs to this parameter.
    EXPECT_EQ(filter.lockedParams, (std::vector<CAudioParam*>(4, p)));
    p->removeFilter(&filter, nullptr);
    p->setValues(floatChange(*p, 1, 0, {4}, false), nullptr, nullptr);
    EXPECT_EQ(filter.seen.size(), 4u);
    EXPECT_EQ(p->getFilterCount(), 0);
}

TEST_F(CAudioParamTest, BindDefFollowsTheFirstRemappingThatNamesADefinition) {
    // The two lists go together by index: a name that starts with from[i] is looked up with that
    // prefix replaced by to[i].
    CStringList from;
    CStringList to;
    from.append("plugin.other.");
    to.append("defs.");
    from.append("plugin.mod.");
    to.append("nowhere.");
    from.append("plugin.mod.");
    to.append("defs.");

    CAudioParam* p = collector->getParam("plugin.mod.level");
    // The first prefix does not match. The second gives "nowhere.level", which names no
    // definition, so the search goes on, and the third gives "defs.level". A second call on the
    // bound parameter returns true again.
    EXPECT_TRUE(p->bindDef(from, to, nullptr, nullptr));
    EXPECT_EQ(p->getInfo(), level);
    EXPECT_TRUE(p->bindDef(from, to, nullptr, nullptr));

    CAudioParam* q = collector->getParam("plugin.mod.missing");
    // The only candidates are "nowhere.missing" and "defs.missing"; neither exists, so the
    // parameter stays unbound.
    EXPECT_FALSE(q->bindDef(from, to, nullptr, nullptr));
    EXPECT_EQ(q->getInfo(), nullptr);
}

TEST_F(CAudioParamTest, SelectorRegistryNeedsOneFloatComponent) {
    CObject* object = nullptr;
    // The creators must be registered before the registry object is built by its type name.
    test::registerParamCreators();
    test::registerCreator("audio:param-registry", &CAudioParamRegistry::create);
    // The name "reg" is what the definitions below refer to in their "param-registry" attribute.
    ASSERT_EQ(collector->addChild(object, "audio:param-registry", "reg", false), nullptr);
    auto* registry = dynamic_cast<CAudioParamRegistry*>(object);
    ASSERT_NE(registry, nullptr);

    const CAudioParamInfo* selector = def("selector", {{"element-size", "1"}, {"converter", "cvt.round"},
                                                        {"min-values", "0"}, {"max-values", "9"},
                                                        {"def-values", "0"}, {"param-registry", "reg"}});
    const CAudioParamInfo* wide = def("wide", {{"element-size", "2"}, {"converter", "cvt.lin"},
                                               {"converter2", "cvt.lin"}, {"min-values", "0 0"},
                                               {"max-values", "9 9"}, {"def-values", "0 0"},
                                               {"param-registry", "reg"}});
    EXPECT_EQ(bound("sel", selector)->getSelectorRegistry(), registry);
    // Names the same registry but has two components, so no selector registry results; "p" in the
    // next check names none.
    EXPECT_EQ(bound("wide", wide)->getSelectorRegistry(), nullptr);
    EXPECT_EQ(bound("p", level)->getSelectorRegistry(), nullptr);
}

TEST_F(CAudioParamTest, UserEditsMarkThePresetNameOnce) {
    CAudioParam* name = bound("preset-name", label);
    auto* registry = new CAudioParamRegistry;
    registry->attachEventRouter(nullptr);
    registry->setPresetNameParam(name);
    CAudioParam* stored = bound("stored", storable);
    CAudioParam* plain = bound("plain", level);
    stored->addPresetNameRegistry(registry);
    // Added a second time on purpose: the mark below must still give a single change of the name.
    stored->addPresetNameRegistry(registry);
    plain->addPresetNameRegistry(registry);
    drain();

    // The definition of "plain" is not storable, so editing it leaves the preset name alone.
    plain->markPresetNameUser(nullptr, 0, nullptr);
    EXPECT_EQ(str(name->getString(0, 0)), "a");
    EXPECT_EQ(drain(), 0);

    stored->markPresetNameUser(nullptr, 0, nullptr);
    EXPECT_EQ(str(name->getString(0, 0)), "User");
    EXPECT_EQ(drain(), 1);
    // The name already reads "User", so marking it again queues nothing.
    stored->markPresetNameUser(nullptr, 0, nullptr);
    EXPECT_EQ(drain(), 0);

    // Globally storable registries take parameters that are only global.
    registry->setGlobalParamStorable(true);
    plain->markPresetNameUser(nullptr, 1, nullptr);
    EXPECT_EQ(drain(), 0);  // "plain" is not global
    stored->removePresetNameRegistry(registry);
    stored->markPresetNameUser(nullptr, 1, nullptr);
    EXPECT_EQ(str(name->getString(1, 0)), "c");
    registry->release();
}

TEST_F(CAudioParamTest, WatchRecordsStartFromTheAudioCopy) {
    CAudioParam* p = bound("p", level);
    p->setValues(floatChange(*p, 1, 0, {1}, true), nullptr, nullptr);
    // Brings the audio copy up to date first, because the watch records take their starting masks
    // from it.
    drain();
    std::uint8_t flags[3] = {0, 0, 0};
    // Starts with bits set to show that addListener overwrites the masks and does not merely add
    // to them.
    std::int32_t masks[3] = {7, 7, 7};
    const CAudioParamStorage* audio = nullptr;
    CAudioParamWatch* any = p->addListener(&audio, &flags[0], &masks[0], -1, -1);
    CAudioParamWatch* three = p->addListener(nullptr, &flags[1], &masks[1], 3, -1);
    CAudioParamWatch* element5 = p->addListener(nullptr, &flags[2], &masks[2], 1, 5);
    EXPECT_EQ(audio, &p->getAudioCopy());
    // Bit g stands for group g. Watching all groups finds 0 and 1, which gives 0b11; group 3 does
    // not exist and gives 0; group 1 gives 2, although it has no element 5 yet.
    EXPECT_EQ(masks[0], 0b11);
    EXPECT_EQ(masks[1], 0);
    EXPECT_EQ(masks[2], 2);

    p->setValues(floatChange(*p, 1, 0, {1, 2, 3, 4, 5}, false), nullptr, nullptr);
    // The flags are looked at after this step, when the change has reached the audio copy.
    drain();
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0);  // elements 0-4 do not reach element 5
    // It writes element 0 alone, but cuts off what follows, so the watch on element 5 counts as
    // touched.
    p->setValues(floatChange(*p, 1, 0, {1}, true), nullptr, nullptr);
    drain();
    EXPECT_EQ(flags[2], 1);  // a truncating change does
    EXPECT_EQ(masks[2], 2);

    // The records point at local arrays while the parameter outlives this test body, so they must
    // go before the scope ends. The one added second is removed first, and the chain must still
    // end up empty.
    p->removeListener(three);
    p->removeListener(any);
    p->removeListener(element5);
    EXPECT_EQ(p->getFirstWatch(), nullptr);
}

}  // namespace
}  // namespace qor
