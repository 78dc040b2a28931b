/*
 * Exercises a visualization collector through small real instances that hang off one shared root.
 * Listener calls are counted at the instance's next block, which switches a source's enable
 * parameter; submitted records then wait in a local queue, in an export slot that other instances
 * can read, or in both. A request (vizData) drains what waits for that instance into a byte body,
 * which most tests decode to check order, tags and counts. Record lifetime is followed through a
 * static counter, so a test can tell at which step a record was deleted. The last test runs blocks
 * and submissions on two threads against an editor thread.
 */
#include "Audio/CAudioVizCollector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/CAudioVizValueRecycler.h"
#include "Audio/RecordTestSupport.h"
#include "Audio/VizTestSupport.h"
#include "Core/CUpdateListener.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using rectest::Bytes;
using rectest::str;
using rectest::takeMessage;
using test::CCountedMeter;
using test::CVizInstance;
using test::readVizBody;

class CAudioVizCollectorTest : public ::testing::Test {
protected:
    // Runs after the test body, so instances local to the test are already destroyed and what
    // their destructors free is counted too. The counter is static: a record leaked by one test
    // would also upset the next.
    void TearDown() override { EXPECT_EQ(CCountedMeter::alive.load(), 0) << "every record is deleted"; }
    // Instances built on the same root meet in one slot manager, which is how one can export to
    // another. As a fixture member it outlives the instances declared inside a test.
    test::CVizSharedRoot shared;
};

// The channel tags of a body's records, in body order.
std::vector<std::int32_t> channels(const test::CVizBody& body) {
    std::vector<std::int32_t> out;
    for (const auto& item : body.items) out.push_back(item.channel);
    return out;
}

TEST_F(CAudioVizCollectorTest, RecordsOfASourceNobodyListensToAreDeleted) {
    // With false the instance has no slot manager, so local listeners alone decide the enable
    // state.
    CVizInstance a(shared, false);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    // A second lookup gives the same pointer, so a caller may look a source up once and keep it.
    EXPECT_EQ(a.viz->getVizSource("meter"), source);
    EXPECT_EQ(str(*source->name), "meter");
    EXPECT_EQ(source->owner, a.viz);
    a.viz->submitVizData(source, new CCountedMeter(1));
    // submitVizData takes ownership of the record. Without a listener it is deleted inside the
    // call, before any block runs.
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
    a.block();
    // -1 differs from the 0 that a switched-off source shows, so this proves the block wrote
    // nothing here.
    EXPECT_EQ(a.enable("meter"), -1.0) << "the enable parameter stays as it was";
}

TEST_F(CAudioVizCollectorTest, ListenersSwitchTheSourceOnAtTheNextBlockAndOffWithTheLast) {
    CVizInstance a(shared, false);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->listenSource(source);
    a.viz->listenSource(source);
    // Listening by itself leaves the parameter alone; the change shows after the block.
    EXPECT_EQ(a.enable("meter"), -1.0);
    a.block();
    EXPECT_EQ(a.enable("meter"), 1.0);
    EXPECT_EQ(source->totalListeners, 2);

    for (int i = 0; i < 3; ++i) a.viz->submitVizData(source, new CCountedMeter(i));
    a.viz->unlistenSource(source);
    a.block();
    // 2 - 1 = 1 listener remains, so both the parameter and the three queued records must survive
    // this block.
    EXPECT_EQ(a.enable("meter"), 1.0) << "one listener is left";
    EXPECT_EQ(CCountedMeter::alive.load(), 3);

    a.viz->unlistenSource(source);
    a.block();
    EXPECT_EQ(a.enable("meter"), 0.0);
    EXPECT_EQ(CCountedMeter::alive.load(), 0) << "the queued records go with the last listener";
    EXPECT_TRUE(readVizBody(a.vizData()).items.empty());
}

TEST_F(CAudioVizCollectorTest, MoreLeavingThanListeningStillSwitchesTheSourceOff) {
    CVizInstance a(shared, false);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->listenSource(source);
    a.block();
    a.viz->submitVizData(source, new CCountedMeter(1));
    a.viz->unlistenSource(source);
    a.viz->unlistenSource(source);
    a.block();
    // One listen and two unlistens would give 1 - 2 = -1. The total must stop at 0, or a later
    // listener would raise it to 0 and the source would stay off.
    EXPECT_EQ(source->totalListeners, 0);
    EXPECT_EQ(a.enable("meter"), 0.0);
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
}

// Past 1024, and past the points where the dropped front is cut away (the
// list full, every few hundred drops), the queue holds the newest 1024 in
// order.
TEST_F(CAudioVizCollectorTest, AFullQueueKeepsTheNewest1024OldestFirst) {
    // With 1030 submissions the first 6 are dropped and tags 6 to 1029 remain; each larger number
    // must leave the last 1024 tags in the same way.
    for (int submitted : {1030, 1642, 1643, 2284, 2285, 4100}) {
        SCOPED_TRACE(submitted);
        CVizInstance a(shared, false);
        CAudioVizCollector::CSource* meter = a.viz->getVizSource("meter");
        CAudioVizCollector::CSource* other = a.viz->getVizSource("other");
        a.viz->listenSource(meter);
        a.viz->listenSource(other);
        a.block();
        for (int i = 0; i < submitted; ++i) a.viz->submitVizData(meter, new CCountedMeter(i));
        // The limit holds per source: this record neither pushes out a meter record nor is pushed
        // out, hence 1024 + 1 = 1025 alive.
        a.viz->submitVizData(other, new CCountedMeter(-7));
        EXPECT_EQ(CCountedMeter::alive.load(), 1025);

        const test::CVizBody body = readVizBody(a.vizData());
        EXPECT_EQ(CCountedMeter::alive.load(), 0) << "written records are deleted";
        ASSERT_EQ(body.items.size(), 1025u);
        // The run is searched by name, so the test does not depend on the order of the sources in
        // the body. -1 stays if the run is missing.
        std::int32_t meterRun = -1;
        for (const auto& [name, count] : body.runs) {
            if (name == "meter") meterRun = count;
        }
        EXPECT_EQ(meterRun, 1024);
        std::vector<std::int32_t> expected;
        for (int i = submitted - 1024; i < submitted; ++i) expected.push_back(i);
        std::vector<std::int32_t> seen;
        for (const auto& item : body.items) {
            if (item.source == "meter") seen.push_back(item.channel);
            // -1 marks a record delivered to the instance's own listeners; exported ones carry
            // their slot number instead.
            EXPECT_EQ(item.exportSlot, -1);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(readVizBody(a.vizData()).items.empty()) << "a request takes what was queued";
    }
}

TEST_F(CAudioVizCollectorTest, AnEmptyBodyIsTheTimeAndTheEndMark) {
    for (bool exporting : {false, true}) {
        SCOPED_TRACE(exporting);
        CVizInstance a(shared, exporting);
        a.block(441);
        a.block(441);
        const std::vector<std::uint8_t> body = a.vizData(60.0);
        // An empty body is the block time as a 64-bit float, then a 32-bit 0 where the first
        // source run would stand.
        EXPECT_EQ(body, Bytes().f64(a.env->blockTime).i32(0).bytes());
        // Two blocks of 441 samples make 882 samples, which is 0.02 s at 44100 samples per second.
        // The tolerance covers floating-point rounding in the time.
        EXPECT_NEAR(a.env->blockTime, 0.02, 1e-12);
        EXPECT_EQ(a.env->requestedVizRate, 60.0) << "the editor's rate goes to the environment";
    }
}

TEST_F(CAudioVizCollectorTest, ExportSlotValuesBindGroupsAndNameTheirSlots) {
    CVizInstance a(shared, true);
    CAudioVizSlotManager* manager = a.viz->getSlotManager();
    ASSERT_NE(manager, nullptr);
    a.setText(a.instanceName, 0, "Comp");
    a.setText(a.groupNames, 0, "Main");
    a.setText(a.groupNames, 1, "Side");
    // Options are shown as whole numbers: 2.4 becomes 2 and -1.5 becomes -2. Adding 0.5 and
    // rounding down would give -1 for the second.
    a.setValue(a.option1, 0, 2.4);
    a.setValue(a.option2, 0, -1.5);
    // The parameter counts slots from 1 and the code counts them from 0, so 3.0 binds slot 2 while
    // the slot's name shows 3.
    a.setValue(a.exportSlot, 0, 3.0);
    a.block();
    EXPECT_EQ(a.viz->getExportSlot(0), 2);
    EXPECT_EQ(manager->getOwner(2), a.viz->getOwnerId());
    EXPECT_EQ(str(manager->getSlotName(2)), "3: Comp (Main)`opt1=2`opt2=-2");

    // Group 1 joins; the name follows an option change.
    a.setValue(a.exportSlot, 1, 12.0);
    // Options are kept per group: this sets group 1's value, and opt2 is still 0 there although
    // group 0 has -2.
    a.setValue(a.option1, 1, 7.0);
    a.block();
    EXPECT_EQ(a.viz->getExportSlot(1), 11);
    EXPECT_EQ(str(manager->getSlotName(11)), "12: Comp (Side)`opt1=7`opt2=0");

    // 0 means no export. Group 0 gives up slot 2 with its owner and name, and group 1 keeps slot
    // 11.
    a.setValue(a.exportSlot, 0, 0.0);
    a.block();
    EXPECT_EQ(a.viz->getExportSlot(0), -1);
    EXPECT_EQ(manager->getOwner(2), -1);
    EXPECT_EQ(str(manager->getSlotName(2)), "");
    EXPECT_EQ(a.viz->getExportSlot(1), 11);
}

TEST_F(CAudioVizCollectorTest, ExportValuesThatNameNoSlotExportNothing) {
    struct Case {
        double value;
        std::int32_t slot;
    };
    // A value is rounded to the nearest whole number, halves upward, and 1 to 48 then name slots 0
    // to 47. So 0.5 becomes 1 and gives slot 0, 48.4 becomes 48 and gives slot 47, and 48.5
    // becomes 49 and names nothing. NaN and infinity need a check before the conversion, since
    // casting them to an integer is undefined in C++.
    const Case cases[] = {
        {0.0, -1},     {0.49, -1}, {0.5, 0},   {1.0, 0},     {47.5, 47}, {48.0, 47},       {48.4, 47},
        {48.5, -1},    {49.0, -1}, {-1.0, -1}, {-0.5, -1},   {1e9, -1},  {-1e9, -1},       {NAN, -1},
        {INFINITY, -1},
    };
    CVizInstance a(shared, true);
    CAudioVizSlotManager* manager = a.viz->getSlotManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        a.setValue(a.exportSlot, 3, c.value);
        a.block();
        EXPECT_EQ(a.viz->getExportSlot(3), c.slot);
        // An out-of-range value counts as no export, not as a wish to retry; pending is for a slot
        // that somebody else holds.
        EXPECT_FALSE(a.viz->isRebindPending());
        if (c.slot >= 0) {
            EXPECT_EQ(manager->getOwner(c.slot), a.viz->getOwnerId());
            // rfind with start position 0 can match at the front only, so a result of 0 means the
            // name starts with the slot number counted from 1.
            EXPECT_EQ(str(manager->getSlotName(c.slot)).rfind(std::to_string(c.slot + 1) + ": ", 0), 0u);
        }
        // Unbinding between the cases keeps a slot left over from one case from passing as the
        // result of the next.
        a.setValue(a.exportSlot, 3, 0.0);
        a.block();
        EXPECT_EQ(a.viz->getExportSlot(3), -1);
    }
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(a.viz->writeExportSlotNames(out)), "");
    // With no slot bound any more, the written list is a single 32-bit 0.
    EXPECT_EQ(rectest::written(out), Bytes().i32(0).bytes());
}

TEST_F(CAudioVizCollectorTest, AnEmptyInstanceNameFallsBackToTheTrackName) {
    CVizInstance a(shared, true);
    // Backticks separate the options in a slot name, so those in the track name must come out as
    // single quotes or a reader would split the name in the wrong place.
    a.setText(a.trackName, 0, "Vox `lead` bus");
    a.setText(a.groupNames, 0, "Main");
    // The test calls no block itself: the slot's name can be read as soon as the value is set, and
    // it follows the later instance name as well.
    a.setValue(a.exportSlot, 0, 30.0);
    EXPECT_EQ(str(a.viz->getSlotManager()->getSlotName(29)), "30: Vox 'lead' bus (Main)`opt1=0`opt2=0");
    a.setText(a.instanceName, 0, "Named");
    EXPECT_EQ(str(a.viz->getSlotManager()->getSlotName(29)), "30: Named (Main)`opt1=0`opt2=0");
}

TEST_F(CAudioVizCollectorTest, ARecordWithLocalAndExportListenersIsDeliveredTwice) {
    CVizInstance a(shared, true);
    a.setValue(a.exportSlot, 0, 20.0);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->listenSource(source);
    a.viz->listenExport(19, "meter");
    a.block();
    ASSERT_EQ(a.viz->getExportSlot(0), 19);
    EXPECT_EQ(source->exportListeners, 1);
    // The total includes the export listeners: one local plus one on slot 19 makes 2.
    EXPECT_EQ(source->totalListeners, 2);

    auto* record = new CCountedMeter(5, 0);
    record->time = 5.0;
    a.viz->submitVizData(source, record);
    auto* otherGroup = new CCountedMeter(6, 1);  // group 1 is not exported
    a.viz->submitVizData(source, otherGroup);
    const test::CVizBody body = readVizBody(a.vizData());
    ASSERT_EQ(body.items.size(), 3u);
    // Items 0 and 1 are the local queue in submission order, tags 5 and 6; the slot's copy of tag
    // 5 follows as item 2. Record 6 reaches the local listener although its group exports nothing.
    EXPECT_EQ(body.items[0].exportSlot, -1);
    EXPECT_EQ(body.items[0].time, 5.0);
    EXPECT_EQ(body.items[1].channel, 6);
    EXPECT_EQ(body.items[2].channel, 5);
    EXPECT_EQ(body.items[2].exportSlot, 19);
    // The exported delivery has time 0, while the local one keeps the 5.0 set above.
    EXPECT_EQ(body.items[2].time, 0.0);
    // The slot's records form a run of their own, so one source name can occur twice in a body.
    EXPECT_EQ(body.runs.back(), std::make_pair(std::string("meter"), 1));

    // Export listeners only: the record itself goes to the slot.
    a.viz->unlistenSource(source);
    a.block();
    a.viz->submitVizData(source, new CCountedMeter(8, 0));
    EXPECT_EQ(a.viz->getSlotManager()->countPending(19, "meter"), 1);
    const test::CVizBody exported = readVizBody(a.vizData());
    ASSERT_EQ(exported.items.size(), 1u);
    EXPECT_EQ(exported.items[0].exportSlot, 19);

    a.viz->unlistenExport(19, "meter");
    a.block();
    EXPECT_EQ(a.enable("meter"), 0.0);
}

TEST_F(CAudioVizCollectorTest, TwoInstancesShareRecordsThroughASlot) {
    CVizInstance a(shared, true);
    CVizInstance b(shared, true);
    ASSERT_NE(a.viz->getOwnerId(), b.viz->getOwnerId());
    a.setText(a.instanceName, 0, "A");
    b.setText(b.instanceName, 0, "B");
    a.setValue(a.exportSlot, 0, 6.0);
    a.block();
    ASSERT_EQ(a.viz->getExportSlot(0), 5);

    // B's editor listens to slot 5; A takes the listener over at its block.
    b.viz->listenExport(5, "meter");
    // B's block does not update A's sources. Until A runs its own block, A counts no listener and
    // deletes what it is given.
    b.block();
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->submitVizData(source, new CCountedMeter(1));
    EXPECT_EQ(CCountedMeter::alive.load(), 0) << "no listener known to A yet";
    a.block();
    EXPECT_EQ(a.enable("meter"), 1.0);
    a.viz->submitVizData(source, new CCountedMeter(2));
    a.viz->submitVizData(source, new CCountedMeter(3));
    test::CVizBody body = readVizBody(b.vizData());
    // A slot hands its records out newest first, whereas the local queue goes oldest first.
    EXPECT_EQ(channels(body), std::vector<std::int32_t>({3, 2}));
    for (const auto& item : body.items) EXPECT_EQ(item.exportSlot, 5);
    EXPECT_EQ(CCountedMeter::alive.load(), 0) << "the only expected reader had them";
    EXPECT_TRUE(readVizBody(a.vizData()).items.empty()) << "A's own editor does not listen";

    // B wants slot 5 too: it waits until A lets it go.
    b.setValue(b.exportSlot, 0, 6.0);
    b.block();
    EXPECT_EQ(b.viz->getExportSlot(0), -1);
    // Slot 5 is taken, so B keeps the request pending and tries again at its later blocks; the
    // owner and the name stay with A meanwhile.
    EXPECT_TRUE(b.viz->isRebindPending());
    EXPECT_EQ(str(a.viz->getSlotManager()->getSlotName(5)), "6: A ()`opt1=0`opt2=0");
    b.block();
    EXPECT_EQ(b.viz->getExportSlot(0), -1);
    // Published while A still owns the slot, this record must not be handed on to the next owner.
    a.viz->submitVizData(source, new CCountedMeter(4));
    a.setValue(a.exportSlot, 0, 0.0);
    a.block();
    EXPECT_EQ(a.enable("meter"), 0.0) << "A's export listener left with the slot";
    EXPECT_EQ(CCountedMeter::alive.load(), 0) << "A's records left with the slot";
    // A's release does not bind B by itself; B gets the slot at this block, when it retries.
    b.block();
    EXPECT_EQ(b.viz->getExportSlot(0), 5);
    EXPECT_FALSE(b.viz->isRebindPending());
    EXPECT_EQ(str(b.viz->getSlotManager()->getSlotName(5)), "6: B ()`opt1=0`opt2=0");

    // B now owns the listener it registered itself (the totals stay in the slot).
    CAudioVizCollector::CSource* own = b.viz->getVizSource("meter");
    EXPECT_EQ(own->exportListeners, 1);
    b.viz->submitVizData(own, new CCountedMeter(9));
    body = readVizBody(b.vizData());
    // Just tag 9 arrives: record 4, published by the previous owner, was dropped with the slot.
    EXPECT_EQ(channels(body), std::vector<std::int32_t>({9}));
    b.viz->unlistenExport(5, "meter");
    b.block();
    EXPECT_EQ(own->exportListeners, 0);
    EXPECT_EQ(b.enable("meter"), 0.0);
}

TEST_F(CAudioVizCollectorTest, TheLastExportListenerTakesThePublishedRecordsWithIt) {
    CVizInstance a(shared, true);
    CVizInstance b(shared, false);  // a reader without slots of its own cannot listen to exports
    a.setValue(a.exportSlot, 2, 41.0);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("spectrum");
    a.viz->listenExport(40, "spectrum");
    b.viz->listenExport(40, "spectrum");
    a.block();
    // Two instances asked for slot 40 but the count is 1, because B's call had no effect.
    // Parameter index 2 made this group 2's slot, so the count is found under that group.
    EXPECT_EQ(source->groupListeners[2], 1);
    for (int i = 0; i < 3; ++i) a.viz->submitVizData(source, new CCountedMeter(i, 2));
    EXPECT_EQ(a.viz->getSlotManager()->countPending(40, "spectrum"), 3);
    a.viz->unlistenExport(40, "spectrum");
    a.block();
    EXPECT_EQ(a.viz->getSlotManager()->countPending(40, "spectrum"), 0);
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
}

TEST_F(CAudioVizCollectorTest, PublishedRecordsExpireAtTheOwnersBlocks) {
    CVizInstance a(shared, true);
    CVizInstance b(shared, true);
    a.setValue(a.exportSlot, 0, 15.0);
    b.viz->listenExport(14, "meter");
    a.block();
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->submitVizData(source, new CCountedMeter(1));
    // 75 blocks of 441 samples are 0.75 s at 44100 per second and the unread record is still
    // there. The two blocks that follow bring it to 0.77 s, so the age limit lies between the two.
    // B runs no block, so the expiry is A's work.
    for (int i = 0; i < 75; ++i) a.block(441);  // 0.75 s
    EXPECT_EQ(CCountedMeter::alive.load(), 1);
    a.block(441);
    a.block(441);
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
    EXPECT_TRUE(readVizBody(b.vizData()).items.empty());
    b.viz->unlistenExport(14, "meter");
    a.block();
}

TEST_F(CAudioVizCollectorTest, ClearDropsQueuedAndPublishedRecords) {
    CVizInstance a(shared, true);
    a.setValue(a.exportSlot, 0, 16.0);
    CAudioVizCollector::CSource* source = a.viz->getVizSource("meter");
    a.viz->listenSource(source);
    a.viz->listenExport(15, "meter");
    a.block();
    a.viz->submitVizData(source, new CCountedMeter(1));
    // The original is counted but its copy in the slot is not. The copy has to be followed through
    // countPending, here and after clear.
    EXPECT_EQ(CCountedMeter::alive.load(), 1);
    EXPECT_EQ(a.viz->getSlotManager()->countPending(15, "meter"), 1) << "a copy went to the slot";
    a.viz->clear();
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
    EXPECT_EQ(a.viz->getSlotManager()->countPending(15, "meter"), 0);
    EXPECT_TRUE(readVizBody(a.vizData()).items.empty());
    a.viz->unlistenExport(15, "meter");
    a.block();
}

TEST_F(CAudioVizCollectorTest, SlotNumbersOutsideTheSlotsNeverReachTheManager) {
    CVizInstance a(shared, true);
    // Valid slots are 0 to 47, so -1 and 48 are the nearest values outside. Each round ends on a
    // listen, so a stray registration would still be there when the block runs.
    for (std::int32_t slot : {-2, -1, 48, 1000}) {
        SCOPED_TRACE(slot);
        a.viz->listenExport(slot, "meter");
        a.viz->unlistenExport(slot, "meter");
        a.viz->listenExport(slot, "meter");
    }
    a.block();
    const test::CVizBody body = readVizBody(a.vizData());
    EXPECT_TRUE(body.items.empty());
}

// Counts the collector's name notifications.
class CNamesSpy : public CUpdateListener {
public:
    // Detaching here, before the base destructor runs, means no notification can arrive once the
    // update override is gone. A spy is declared after its instance and so is destroyed while the
    // collector still exists.
    ~CNamesSpy() override { detach(); }
    void update(const CUpdateRecord* record) override {
        ++count;
        source = record ? record->source : nullptr;
    }
    int count = 0;
    const void* source = nullptr;
};

TEST_F(CAudioVizCollectorTest, ARequestAfterTheSlotNamesChangedNotifiesTheirListeners) {
    CVizInstance a(shared, true);
    CNamesSpy spy;
    spy.attach(a.viz, nullptr);
    a.vizData();
    EXPECT_EQ(spy.count, 1) << "the first request has seen no version yet";
    EXPECT_EQ(spy.source, static_cast<const void*>(a.viz));
    a.vizData();
    // Nothing was renamed or bound since the last request, so the version is unchanged and no
    // notification follows.
    EXPECT_EQ(spy.count, 1);
    a.setValue(a.exportSlot, 5, 33.0);
    a.vizData();
    EXPECT_EQ(spy.count, 2);
    a.setText(a.instanceName, 0, "Renamed");
    a.vizData();
    EXPECT_EQ(spy.count, 3);

    CVizInstance local(shared, false);
    CNamesSpy quiet;
    quiet.attach(local.viz, nullptr);
    local.vizData();
    EXPECT_EQ(quiet.count, 0) << "no slot manager, no names";
    CWriteSeqBuffer out;
    ASSERT_EQ(takeMessage(local.viz->writeExportSlotNames(out)), "");
    // Without a slot manager the written list has the same form as an empty one, so a reader needs
    // no special case.
    EXPECT_EQ(rectest::written(out), Bytes().i32(0).bytes());
}

TEST_F(CAudioVizCollectorTest, ADestroyedInstanceLeavesNoNamesOrSlotsBehind) {
    // Built on the heap so that the test picks the order of destruction and can look at the slots
    // between the two deletes.
    auto* a = new CVizInstance(shared, true);
    auto* b = new CVizInstance(shared, true);
    a->setText(a->instanceName, 0, "A");
    b->setText(b->instanceName, 0, "B");
    a->setValue(a->exportSlot, 0, 9.0);
    a->block();
    // A holds slot 8, so B's group 0 waits for it while its group 1 takes slot 9. B is thus
    // deleted with one request pending and one slot bound, and slot 8 must stay A's.
    b->setValue(b->exportSlot, 0, 9.0);
    b->setValue(b->exportSlot, 1, 10.0);
    b->block();
    // The manager outlives both instances, which is why this pointer is still used after A is
    // deleted.
    CAudioVizSlotManager* manager = a->viz->getSlotManager();
    EXPECT_EQ(manager->getOwner(9), b->viz->getOwnerId());
    EXPECT_EQ(str(manager->getSlotName(8)), "9: A ()`opt1=0`opt2=0");
    delete b;
    EXPECT_EQ(manager->getOwner(9), -1);
    EXPECT_EQ(str(manager->getSlotName(9)), "");
    delete a;
    EXPECT_EQ(manager->getOwner(8), -1);
    EXPECT_EQ(str(manager->getSlotName(8)), "") << "a name of a gone instance would stay in every list";
}

TEST_F(CAudioVizCollectorTest, InitNeedsTheEnableDefinitionAndBothLinks) {
    struct Case {
        const char* name;
        test::CAttrList attrs;
        bool removeDefinition;
    };
    // The first four cases spoil one link each, by leaving it out, naming nothing or naming an
    // object of another class. The last has both links right and removes the enable definition
    // from the root.
    const Case cases[] = {
        {"no env", {{"param-collector", "^param-collector"}}, false},
        {"env names nothing", {{"env", "^nothing"}, {"param-collector", "^param-collector"}}, false},
        {"env of another class", {{"env", "^param-collector"}, {"param-collector", "^param-collector"}}, false},
        {"no parameter collector", {{"env", "^env"}}, false},
        {"no enable definition", {{"env", "^env"}, {"param-collector", "^param-collector"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root, since one of them takes a definition out; the fixture's
        // root stays whole.
        test::CVizSharedRoot root;
        if (c.removeDefinition) root.scope.root->findObject("audio.param-enable-viz")->release();
        CObject* host = new CObject;
        host->attachEventRouter(nullptr);
        CObject* object = nullptr;
        // The environment and the parameter collector must exist first, because the collector's
        // links look them up by name under the same host.
        ASSERT_EQ(takeMessage(test::buildObject(host, "audio:audio-env", "env", {}, object)), "");
        ASSERT_EQ(takeMessage(test::buildObject(host, "audio:param-collector", "param-collector", {{"env", "^env"}},
                                                object)),
                  "");
        const std::vector<std::string> lines =
            test::takeLines(test::buildObject(host, "audio:viz-collector", "viz", c.attrs, object));
        // A failure has at least two lines: the cause first, and last the place in the source with
        // the failing object's name.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_NE(lines.back().find("Audio/CAudioVizCollector"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("// viz"), std::string::npos) << "the collector's name is the context";
        host->release();
    }
}

TEST_F(CAudioVizCollectorTest, AWarmCollectorTakesRecordsWithoutTheSystemAllocator) {
    if (!test::CAllocationCounter::isAvailable() || test::CAllocationCounter::poolCounts())
        GTEST_SKIP() << "no count of system memory alone in this build";
    CVizInstance a(shared, true);
    CVizInstance b(shared, true);
    a.setValue(a.exportSlot, 0, 44.0);
    CAudioVizCollector* viz = a.viz;
    CAudioVizCollector::CSource* meter = viz->getVizSource("meter");
    CAudioVizCollector::CSource* spectrum = viz->getVizSource("spectrum");
    viz->listenSource(meter);
    viz->listenSource(spectrum);
    b.viz->listenExport(43, "meter");
    b.viz->listenExport(43, "spectrum");
    a.block();
    // The meter has one local listener and B's on slot 43, so each submitted record takes both
    // ways, the queue and the slot copy.
    ASSERT_EQ(meter->totalListeners, 2);
    ASSERT_EQ(spectrum->exportListeners, 1);

    // A block of the audio thread: one record of each, then the block step.
    auto run = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) {
            auto* m = new CAudioVizDataMeter;
            m->level = 0.5;
            viz->submitVizData(meter, m);
            CAudioVizDataSpectrum* s = viz->makeSpectrumRecord(1025);
            for (std::int32_t k = 0; k < 1025; ++k) s->getValues()[k] = k;
            viz->submitVizData(spectrum, s);
            a.block(512);
        }
    };
    // The editors ask now and then while warming up; then they stop, and
    // the queues stay full while the slot's records expire.
    for (int round = 0; round < 4; ++round) {
        run(50);
        a.vizData();
        b.vizData();
    }
    // 1200 records per source exceed the 1024 a queue holds, so dropping has set in before the
    // count starts. At 512 samples a block this is about 13.9 s, far past the age at which slot
    // records expire.
    run(1200);
    std::int64_t allocations = 0;
    {
        test::CAllocationCounter counter;
        run(5000);
        // The count is read while the counter is still in scope, and checked outside it so that
        // the test framework's own allocations stay out.
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0) << "10,000 submissions and 5,000 block steps";
    const test::CVizBody body = readVizBody(a.vizData());
    // Two full queues of 1024 give 2048. The slot's records are not among them, as B listens to
    // the slot and A does not.
    ASSERT_EQ(body.items.size(), 2048u);
    std::int32_t spectra = 0;
    for (const auto& item : body.items) spectra += item.valueCount == 1025 ? 1 : 0;
    EXPECT_EQ(spectra, 1024);
    b.viz->unlistenExport(43, "meter");
    b.viz->unlistenExport(43, "spectrum");
    a.block();
}

// Two instances' audio threads and one editor thread: blocks, submissions,
// listening, requests and export changes all at once.
TEST_F(CAudioVizCollectorTest, TwoAudioThreadsAndAnEditorThreadShareTheExportBus) {
    CVizInstance a(shared, true);
    CVizInstance b(shared, true);
    CVizInstance* instances[] = {&a, &b};
    std::atomic<bool> stop{false};
    auto audio = [&](CVizInstance* instance) {
        CAudioVizCollector::CSource* meter = instance->viz->getVizSource("meter");
        CAudioVizCollector::CSource* spectrum = instance->viz->getVizSource("spectrum");
        std::int32_t n = 0;
        // Relaxed order is enough: the flag just ends the loop and passes no data, and the joins
        // order the rest.
        while (!stop.load(std::memory_order_relaxed)) {
            instance->block(256);
            const std::int32_t tag = n++;
            // The tags alternate between groups 0 and 1, the two groups the editor thread binds to
            // slots, while the spectrum sizes below vary on a cycle of three.
            instance->viz->submitVizData(meter, new CCountedMeter(tag, tag % 2));
            CAudioVizDataSpectrum* s = instance->viz->makeSpectrumRecord(tag % 3 == 0 ? 1025 : 5);
            s->group = tag % 2;
            instance->viz->submitVizData(spectrum, s);
        }
    };
    std::thread first(audio, &a);
    std::thread second(audio, &b);

    const char* const names[] = {"meter", "spectrum"};
    const auto seconds = std::getenv("QOR_LONG_TESTS") ? std::chrono::seconds(6) : std::chrono::seconds(2);
    const auto end = std::chrono::steady_clock::now() + seconds;
    int round = 0;
    while (std::chrono::steady_clock::now() < end) {
        CVizInstance* x = instances[round % 2];
        CVizInstance* y = instances[(round + 1) % 2];
        const char* name = names[round % 2];
        // Both want slot 24 or 25 for group 0 or 1, at times the same one.
        x->setValue(x->exportSlot, round % 2, 25.0 + (round / 3) % 2);
        x->viz->listenSource(x->viz->getVizSource(name));
        y->viz->listenExport(24 + round % 2, name);
        x->vizData();
        y->vizData(25.0);
        if (round % 5 == 0) x->setText(x->instanceName, 0, round % 10 ? "even" : "odd");
        // Each round takes back exactly the listeners it added, on the same instance, slot and
        // name. The zero totals checked at the end depend on this pairing.
        x->viz->unlistenSource(x->viz->getVizSource(name));
        y->viz->unlistenExport(24 + round % 2, name);
        CWriteSeqBuffer names;
        EXPECT_EQ(takeMessage(y->viz->writeExportSlotNames(names)), "");
        ++round;
    }
    stop = true;
    first.join();
    second.join();
    for (CVizInstance* instance : instances) {
        // The audio threads have ended, so this thread may run the block itself. It applies
        // listener changes made after an instance's last block.
        instance->block();
        instance->vizData();
        for (const char* name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(instance->viz->getVizSource(name)->totalListeners, 0);
            // Not compared with 0: a source whose listeners came and went between two blocks may
            // never have been switched on and would still show -1.
            EXPECT_NE(instance->enable(name), 1.0);
        }
    }
    a.viz->clear();
    b.viz->clear();
    EXPECT_GT(round, 10);
}

}  // namespace
}  // namespace qor
