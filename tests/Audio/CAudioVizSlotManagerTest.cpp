/*
 * Exercises the 48 numbered slots through which records pass from the owner that publishes them to
 * the readers that take them. An owner registers names, claims a slot and publishes; readers add
 * or remove listens, take records by name and give them back. A names version tells waiting owners
 * when to try again. The fixture builds a new manager for each test, publishes counted meters, and
 * after each test checks that none of them is left alive.
 */
#include "Audio/CAudioVizSlotManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Audio/RecordTestSupport.h"
#include "Audio/VizTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using rectest::Bytes;
using rectest::ByteVec;
using rectest::takeMessage;
using CountMap = CAudioVizSlotManager::CCountMap;
using NameMap = CAudioVizSlotManager::CNameMap;
using test::CCountedMeter;

class CAudioVizSlotManagerTest : public ::testing::Test {
protected:
    // The manager is destroyed first, so records still pending in its slots are gone before the
    // count is checked.
    void TearDown() override {
        manager.reset();
        EXPECT_EQ(CCountedMeter::alive.load(), 0) << "every record goes with the slots";
    }
    CAudioVizSlotManager::CSlot* slot(std::int32_t n) { return manager->getSlot(n); }
    // The new meter is handed over to the slot, so tests do not delete what they publish. The tag
    // ends up in the record's channel, where take() reads it.
    void publish(std::int32_t n, const char* name, std::int32_t tag, std::int32_t readers, double time) {
        manager->publish(slot(n), name, new CCountedMeter(tag), readers, time);
    }
    // The tags of the records reader `id` takes, which it then gives back.
    std::vector<std::int32_t> take(std::int32_t n, const char* name, std::int32_t id) {
        CPoolList<CAudioVizData*> taken;
        // Each record taken carries a reference for the reader, so it stays valid even if its
        // entry leaves the slot.
        manager->takeRecords(slot(n), name, id, taken);
        std::vector<std::int32_t> tags;
        // The tags are read before the references go back, because the records may be deleted
        // right after.
        for (CAudioVizData* r : taken) tags.push_back(r->channel);
        CPoolList<CAudioVizData*> dead;
        // Giving back does not delete anything itself. Records whose last reference went are
        // listed in dead, and deleting them is left to the caller.
        manager->releaseRecords(slot(n), taken.begin(), taken.count, dead);
        for (CAudioVizData* r : dead) delete r;
        return tags;
    }
    ByteVec names() {
        CWriteSeqBuffer out;
        EXPECT_EQ(takeMessage(manager->writeExportSlotNames(out)), "");
        return rectest::written(out);
    }
    static NameMap nameMap(std::initializer_list<std::pair<std::int32_t, const char*>> items) {
        NameMap map;
        for (const auto& [n, text] : items) map.findOrInsert(n)->value = text;
        return map;
    }

    struct Deleter {
        void operator()(CAudioVizSlotManager* m) const { delete m; }
    };
    std::unique_ptr<CAudioVizSlotManager, Deleter> manager{new CAudioVizSlotManager};
};

TEST_F(CAudioVizSlotManagerTest, ASlotHasOneOwnerUntilThatOwnerReleasesIt) {
    // Both owners name the slot before either claims it. Owner 1 was first, so its name is the one
    // shown until it lets go.
    manager->setExportNames(nameMap({{5, "one"}}), 1);
    manager->setExportNames(nameMap({{5, "two"}}), 2);
    ASSERT_EQ(manager->claimSlot(5, 1), slot(5));
    EXPECT_EQ(manager->claimSlot(5, 2), nullptr);
    EXPECT_EQ(manager->getOwner(5), 1);

    // Another owner's release changes nothing, not even the names.
    const std::int32_t version = manager->getNamesVersion();
    manager->releaseSlot(5, 2);
    EXPECT_EQ(manager->getOwner(5), 1);
    EXPECT_EQ(manager->getNamesVersion(), version);
    EXPECT_EQ(rectest::str(manager->getSlotName(5)), "one");

    publish(5, "meter", 1, 1, 0.0);
    // One call does four things checked below: it frees the slot, drops the owner's pending
    // records, removes its name so that "two" shows, and moves the version.
    manager->releaseSlot(5, 1);
    EXPECT_EQ(manager->getOwner(5), -1);
    EXPECT_EQ(CCountedMeter::alive.load(), 0) << "the owner's records go with the slot";
    EXPECT_GT(manager->getNamesVersion(), version);
    EXPECT_EQ(rectest::str(manager->getSlotName(5)), "two");
    EXPECT_EQ(manager->claimSlot(5, 2), slot(5));
}

TEST_F(CAudioVizSlotManagerTest, ReleasingAnOwnedSlotMovesTheVersionWhateverItsNames) {
    // Owner 2 named the slot first but could not claim it; owner 1 holds it
    // under its second name. Owner 2 retries only when the version moves.
    manager->setExportNames(nameMap({{7, "waiting"}}), 2);
    manager->setExportNames(nameMap({{7, "holding"}}), 1);
    ASSERT_NE(manager->claimSlot(7, 1), nullptr);
    const std::int32_t version = manager->getNamesVersion();
    manager->releaseSlot(7, 1);
    // The shown name is "waiting" both before and after. A version that followed only visible
    // changes would stand still here, and owner 2 would never try again.
    EXPECT_GT(manager->getNamesVersion(), version);
    EXPECT_EQ(rectest::str(manager->getSlotName(7)), "waiting");
}

TEST_F(CAudioVizSlotManagerTest, SlotNumbersOutsideTheSlotsAreRefused) {
    // Valid numbers are 0 to 47, so -1 and 48 are the nearest on either side. The extremes would
    // show arithmetic on the number before its check.
    for (std::int32_t n : {-1, 48, 1000, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(manager->getSlot(n), nullptr);
        EXPECT_EQ(manager->claimSlot(n, 1), nullptr);
        manager->releaseSlot(n, 1);
        manager->addListen(n, "meter");
        manager->removeListen(n, "meter");
        EXPECT_EQ(manager->getOwner(n), -1);
        EXPECT_EQ(manager->getListenDelta(n, "meter"), 0);
        // A name for a slot that does not exist is dropped without an error; the version and the
        // written list below stay as in a new manager.
        manager->setExportNames(nameMap({{n, "far"}}), 1);
    }
    EXPECT_EQ(manager->getNamesVersion(), 0);
    EXPECT_EQ(names(), Bytes().i32(0).bytes());
}

TEST_F(CAudioVizSlotManagerTest, ListenDeltasNetOutPerName) {
    struct Case {
        const char* name;
        std::vector<int> steps;  // +1 addListen, -1 removeListen
        std::int32_t delta;      // 0: no entry at all
    };
    const Case cases[] = {
        {"add then remove", {1, -1}, 0},
        {"remove first", {-1}, -1},
        {"two adds", {1, 1}, 2},
        {"remove then add", {-1, 1}, 0},
        {"add, remove, remove", {1, -1, -1}, -1},
    };
    // Each case gets a slot of its own, so no counts carry over from the one before.
    std::int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int step : c.steps) {
            if (step > 0)
                manager->addListen(n, "spectrum");
            else
                manager->removeListen(n, "spectrum");
        }
        EXPECT_EQ(manager->getListenDelta(n, "spectrum"), c.delta);
        CountMap deltas;
        manager->takeListenDeltas(slot(n), deltas);
        // Steps that cancel out leave no entry, not an entry of 0. A delta may be negative: add,
        // remove, remove runs 1, 0, -1.
        EXPECT_EQ(deltas.count(), c.delta == 0 ? 0 : 1);
        // Taking the deltas adds them to the slot's totals. This is the first take for the slot,
        // so the total equals the delta.
        EXPECT_EQ(manager->getListenTotal(n, "spectrum"), c.delta);
        ++n;
    }
}

TEST_F(CAudioVizSlotManagerTest, ListenTotalsAddUpAcrossTakesAndOwners) {
    manager->addListen(9, "a");
    manager->addListen(9, "a");
    manager->addListen(9, "b");
    CountMap deltas;
    manager->takeListenDeltas(slot(9), deltas);
    EXPECT_EQ(deltas.count(), 2);
    EXPECT_EQ(manager->getListenDelta(9, "a"), 0) << "taken out of the slot";
    // The totals stand at a = 2 and b = 1 after the first take. These two steps bring them to 1
    // and 0 with the second, and b disappears.
    manager->removeListen(9, "a");
    manager->removeListen(9, "b");
    manager->takeListenDeltas(slot(9), deltas);
    CountMap totals;
    manager->copyListenTotals(slot(9), totals);
    ASSERT_EQ(totals.count(), 1) << "a total that reaches 0 goes";
    EXPECT_EQ(totals.find("a")->value, 1);

    // The next owner finds the totals in the slot.
    ASSERT_NE(manager->claimSlot(9, 1), nullptr);
    // Releasing drops names and records but not the listen totals, since listeners are not tied to
    // an owner.
    manager->releaseSlot(9, 1);
    ASSERT_NE(manager->claimSlot(9, 2), nullptr);
    manager->copyListenTotals(slot(9), totals);
    EXPECT_EQ(totals.count(), 1);
}

// An entry remembers which readers had it and leaves the slot once the expected number of
// different readers took it. Reader 7 coming twice counts once, so with two expected the entry
// stays. With none expected it is kept until the first reader takes it, as with one.
TEST_F(CAudioVizSlotManagerTest, EachExpectedReaderTakesAnEntryOnce) {
    struct Case {
        const char* name;
        std::int32_t expected;
        std::vector<std::int32_t> readers;
        std::vector<std::int32_t> takes;  // records each reader got, in turn
        std::int32_t left;                // entries still in the slot
    };
    const Case cases[] = {
        {"two distinct readers", 2, {7, 8}, {1, 1}, 0},
        {"the same reader twice", 2, {7, 7}, {1, 0}, 1},
        {"a third reader after the last expected one", 2, {7, 8, 9}, {1, 1, 0}, 0},
        {"one expected reader", 1, {7}, {1}, 0},
        {"no reader expected", 0, {7}, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(11, "meter", 1, c.expected, 0.0);
        for (std::size_t i = 0; i < c.readers.size(); ++i)
            EXPECT_EQ(take(11, "meter", c.readers[i]).size(), static_cast<std::size_t>(c.takes[i])) << i;
        EXPECT_EQ(manager->countPending(11, "meter"), c.left);
        // take() has given its references back, so a record is alive only if its entry is still in
        // the slot.
        EXPECT_EQ(CCountedMeter::alive.load(), c.left);
        // Empties the slot, as the next case publishes under the same name.
        manager->clearPending(slot(11));
        EXPECT_EQ(CCountedMeter::alive.load(), 0);
    }
}

TEST_F(CAudioVizSlotManagerTest, ReadersTakeNewestFirstAndStopAtWhatTheyHad) {
    publish(2, "meter", 1, 2, 0.0);
    publish(2, "meter", 2, 2, 0.1);
    publish(2, "meter", 3, 2, 0.2);
    publish(2, "other", 9, 2, 0.2);
    // Every record expects two readers, so after this first one they all stay for reader 8.
    EXPECT_EQ(take(2, "meter", 7), std::vector<std::int32_t>({3, 2, 1}));
    publish(2, "meter", 4, 2, 0.3);
    // Going from the newest back, reader 7 gets 4 and stops at 3, which it already had.
    EXPECT_EQ(take(2, "meter", 7), std::vector<std::int32_t>({4}));
    // Reader 8 is the second one for all four records, which empties the name. The record under
    // "other" is not touched.
    EXPECT_EQ(take(2, "meter", 8), std::vector<std::int32_t>({4, 3, 2, 1}));
    EXPECT_EQ(manager->countPending(2, "meter"), 0);
    EXPECT_EQ(manager->countPending(2, "other"), 1);
}

TEST_F(CAudioVizSlotManagerTest, ARecordLivesWhileAReaderHoldsIt) {
    publish(4, "meter", 1, 1, 0.0);
    CPoolList<CAudioVizData*> taken;
    manager->takeRecords(slot(4), "meter", 7, taken);
    ASSERT_EQ(taken.count, 1);
    // Its only expected reader came, so the entry is gone, while the record lives on through the
    // reference in taken.
    EXPECT_EQ(manager->countPending(4, "meter"), 0);
    EXPECT_EQ(CCountedMeter::alive.load(), 1) << "the reader's reference keeps it";
    CPoolList<CAudioVizData*> dead;
    manager->releaseRecords(slot(4), taken.begin(), taken.count, dead);
    ASSERT_EQ(dead.count, 1);
    // The manager only reports the record as dead. Without this delete the count in TearDown would
    // not reach 0.
    delete dead[0];
}

TEST_F(CAudioVizSlotManagerTest, EntriesExpireOnlyWhenOlderThanThreeQuarterSeconds) {
    publish(0, "meter", 1, 2, 1.0);
    publish(0, "meter", 2, 2, 1.5);
    publish(0, "other", 3, 2, 1.0);
    // 1.75 - 1.0 is exactly 0.75 in binary floating point, so this really tests the limit itself,
    // without rounding.
    manager->dropExpired(slot(0), 1.75);
    EXPECT_EQ(manager->countPending(0, "meter"), 2) << "exactly 0.75 s old stays";
    // Just past the limit both records of time 1.0 go, under either name, while the one of 1.5 is
    // only about 0.25 s old.
    manager->dropExpired(slot(0), 1.7500001);
    EXPECT_EQ(manager->countPending(0, "meter"), 1);
    EXPECT_EQ(manager->countPending(0, "other"), 0);
    EXPECT_EQ(CCountedMeter::alive.load(), 1);
    manager->dropExpired(slot(0), 100.0);
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
}

TEST_F(CAudioVizSlotManagerTest, PendingRecordsGoByNameOrAll) {
    publish(6, "a", 1, 1, 0.0);
    publish(6, "a", 2, 1, 0.0);
    publish(6, "b", 3, 1, 0.0);
    manager->dropPending(slot(6), "a");
    // A name without pending records is accepted and changes nothing.
    manager->dropPending(slot(6), "missing");
    EXPECT_EQ(manager->countPending(6, "a"), 0);
    EXPECT_EQ(manager->countPending(6, "b"), 1);
    EXPECT_EQ(CCountedMeter::alive.load(), 1);
    publish(6, "a", 4, 1, 0.0);
    manager->clearPending(slot(6));
    EXPECT_EQ(CCountedMeter::alive.load(), 0);
    publish(6, "a", 5, 1, 0.0);  // left for the manager's destructor
}

TEST_F(CAudioVizSlotManagerTest, NoNamesWriteOneZero) { EXPECT_EQ(names(), Bytes().i32(0).bytes()); }

// Each step hands in an owner's complete set of names, so a slot left out loses that owner's name.
// The version moves when the shown name of any slot changes: step two leaves slot 3 alone but
// gives slot 10 a name, while renaming a hidden second name in step three moves nothing.
TEST_F(CAudioVizSlotManagerTest, TheFirstRegisteredNameNamesTheSlot) {
    struct Step {
        const char* what;
        std::int32_t owner;
        NameMap names;
        const char* slot3;  // the name slot 3 then shows
        bool versionMoves;
    };
    std::vector<Step> steps;
    steps.push_back({"owner 1 names it", 1, nameMap({{3, "A"}}), "A", true});
    steps.push_back({"owner 2 names it too", 2, nameMap({{3, "B"}, {10, "X"}}), "A", true});
    steps.push_back({"owner 2 renames its second name", 2, nameMap({{3, "C"}, {10, "X"}}), "A", false});
    steps.push_back({"owner 1 gives the same name again", 1, nameMap({{3, "A"}}), "A", false});
    steps.push_back({"owner 1 renames the first name", 1, nameMap({{3, "A2"}}), "A2", true});
    // With the first name gone the second one shows, and it is "C", the latest that owner 2 gave,
    // not the "B" it began with.
    steps.push_back({"owner 1 drops its name", 1, nameMap({}), "C", true});
    steps.push_back({"owner 2 drops slot 10 only", 2, nameMap({{3, "C"}}), "C", true});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const std::int32_t before = manager->getNamesVersion();
        manager->setExportNames(step.names, step.owner);
        EXPECT_EQ(rectest::str(manager->getSlotName(3)), step.slot3);
        EXPECT_EQ(manager->getNamesVersion() != before, step.versionMoves);
    }
    EXPECT_EQ(names(), Bytes().i32(1).i32(3).str("C").bytes());
    manager->setExportNames(nameMap({{47, "last"}, {0, "first"}}), 1);
    // Slots are written in rising order whichever owner named them and in whatever order the names
    // came: 0, 3, 47.
    EXPECT_EQ(names(), Bytes().i32(3).i32(0).str("first").i32(3).str("C").i32(47).str("last").bytes());
}

TEST_F(CAudioVizSlotManagerTest, SlotNamesReadBackAndDamagedListsAreRefused) {
    // The text has to come back unchanged, with its colons, backticks and equals signs.
    manager->setExportNames(nameMap({{1, "1: Bus (Main)`opt1=0`opt2=0"}, {40, "41: Other"}}), 1);
    const ByteVec written = names();
    NameMap back;
    CMemoryReader reader(written.data(), static_cast<std::int32_t>(written.size()));
    ASSERT_EQ(takeMessage(CAudioVizSlotManager::readExportSlotNames(reader, back)), "");
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(rectest::str(back.find(1)->value), "1: Bus (Main)`opt1=0`opt2=0");
    EXPECT_EQ(rectest::str(back.find(40)->value), "41: Other");

    // The list is a count, then a slot number and a string for each name. At most 48 entries are
    // accepted, with numbers from 0 to 47 strictly rising, which also rules out a slot given
    // twice. The last two cases end early: a name of 10 characters has only 3, and the count has 2
    // of its 4 bytes.
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"negative count", Bytes().i32(-1)},
        {"more slots than there are", Bytes().i32(49)},
        {"slot 48", Bytes().i32(1).i32(48).str("x")},
        {"negative slot", Bytes().i32(1).i32(-1).str("x")},
        {"slots out of order", Bytes().i32(2).i32(5).str("x").i32(4).str("y")},
        {"a slot twice", Bytes().i32(2).i32(5).str("x").i32(5).str("y")},
        {"name cut short", Bytes().i32(1).i32(5).u32(10).chars("abc")},
        {"count cut short", Bytes().raw({1, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader in(c.bytes.bytes().data(), static_cast<std::int32_t>(c.bytes.bytes().size()));
        EXPECT_NE(takeMessage(CAudioVizSlotManager::readExportSlotNames(in, back)), "");
    }
}

}  // namespace
}  // namespace qor
