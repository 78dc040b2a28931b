// The master registry's program list, preset names, per-program undo and
// the A/B shadow preset.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;
using test::Values;

// A master registry over a factory bank of three programs: program i sets
// gain to 100 + i and mix to 200 + i.
class CAudioParamRegistryProgramTest : public test::CRegistryFixture {
protected:
    // The base fixture has to be set up before makeMaster can use it. The string from
    // embedPrograms is a temporary that lives until the end of the statement, so its pointer is
    // good for the makeMaster call and must not be kept here.
    void SetUp() override {
        test::CRegistryFixture::SetUp();
        makeMaster(embedPrograms(3).c_str());
    }
};

// The write makes the live gain 5 while the stored program still says 100. A reload would
// therefore bring back 100, and a capture would make the stored bytes differ from the shipped
// ones, so both kinds of unwanted work show up.
TEST_F(CAudioParamRegistryProgramTest, ChangingToTheCurrentProgramDoesNothing) {
    write(gain, 0, {5});
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    registry->setCurrentProgram(0, nullptr);
    EXPECT_EQ(watcher.count, 0);
    EXPECT_EQ(value(gain), 5.0);
    // Nothing was captured either: the stored program still has its value.
    registry->lockRegistry();
    // The preset is copied while the registry is locked, so the comparison below can run on the
    // copy after the lock is released.
    const CAudioPreset stored(*registry->getSessionBank()->getPreset(0));
    registry->unlockRegistry();
    const CAudioPreset shipped = acquire(true, 0);
    EXPECT_EQ(test::presetBytes(stored), test::presetBytes(shipped));
    // Out-of-range programs are ignored too.
    registry->setCurrentProgram(3, nullptr);
    // With three programs the valid indexes are 0 to 2, so 3 and -1 lie just outside on either
    // side.
    registry->setCurrentProgram(-1, nullptr);
    EXPECT_EQ(watcher.count, 0);
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    watcher.detach();
}

// A switch stores the live values and the undo list with the program being left, then brings in
// those of the program being entered. Program 0 leaves with gain 7 and mix 8. Program 1 starts at
// 101 and 201 with an empty history and later gets its own gain 9.
TEST_F(CAudioParamRegistryProgramTest, SwitchingAwayAndBackRestoresEditsAndUndoHistory) {
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    edit(gain, 7, "Gain 7");
    edit(mix, 8, "Mix 8");
    // Only the address of this variable counts: it identifies who asked for the change and must
    // reach the watcher unaltered.
    int marker = 0;
    registry->setCurrentProgram(1, &marker);
    EXPECT_EQ(watcher.lastSource, &marker);
    EXPECT_EQ(registry->getCurrentProgram(), 1);
    EXPECT_EQ(value(gain), 101.0);
    EXPECT_EQ(value(mix), 201.0);
    EXPECT_EQ(text(name), "P1");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start"}));
    edit(gain, 9, "Gain 9");

    registry->setCurrentProgram(0, nullptr);
    EXPECT_EQ(value(gain), 7.0);
    EXPECT_EQ(value(mix), 8.0);
    EXPECT_EQ(text(name), "P0");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Gain 7", "Mix 8"}));
    // Positions count applied steps, so position 2 is after "Mix 8" and position 1 after "Gain 7".
    // Moving from 2 to 1 takes back the mix edit alone, which shows that the restored history
    // still works and is not just a list of titles.
    undo->setHistoryPos(1, true);
    EXPECT_EQ(value(mix), 200.0);  // program 0's own value before the edit
    registry->setCurrentProgram(1, nullptr);
    EXPECT_EQ(value(gain), 9.0);
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Gain 9"}));
    // The audio side gets its values through a queue, so it has to be drained before reading. The
    // last switch must win, which leaves program 1's gain of 9.
    drain();
    EXPECT_EQ(audioGroupOf(gain, 0), (Values{9}));
    watcher.detach();
}

// Renaming the current program also writes the preset-name parameter, and that write is what gives
// the step in the undo history.
TEST_F(CAudioParamRegistryProgramTest, RenamingTheCurrentProgramIsOneUndoStep) {
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    int source = 0;
    registry->renamePreset(0, "Fresh", &source);
    EXPECT_EQ(str(registry->getProgramName(0)), "Comp:Fresh");
    EXPECT_EQ(text(name), "Fresh");
    EXPECT_EQ(watcher.lastSource, &source);
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Program name change"}));

    // Program 2 is not the current one, so its name changes in the bank alone. The shown name and
    // the undo history, still at two titles, stay as they were.
    registry->renamePreset(2, "Other", &source);
    EXPECT_EQ(str(registry->getProgramName(2)), "Comp:Other");
    EXPECT_EQ(text(name), "Fresh");
    EXPECT_EQ(undoTitles().size(), 2u);
    // The count is taken after the valid renames, so any increase from here on could only come
    // from the two out-of-range calls.
    const std::int32_t notified = watcher.count;
    registry->renamePreset(3, "Nowhere", &source);
    registry->renamePreset(-1, "Nowhere", &source);
    EXPECT_EQ(watcher.count, notified);

    // Undoing the step writes the old text back, which renames the program
    // through the preset-name parameter.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(text(name), "P0");
    EXPECT_EQ(str(registry->getProgramName(0)), "Comp:P0");
    watcher.detach();
}

// Renames go to the session bank and leave the factory bank alone, so index 1 reads "Renamed" in
// one and "P1" in the other. The factory list reports -1 because the current program is an index
// into the session.
TEST_F(CAudioParamRegistryProgramTest, PresetNamesComeFromEitherBank) {
    registry->setCurrentProgram(2, nullptr);
    registry->renamePreset(1, "Renamed", nullptr);
    CStringList names;
    std::int32_t current = 0;
    registry->getPresetNames(false, names, current);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(str(*names[1]), "Comp:Renamed");
    EXPECT_EQ(current, 2);
    registry->getPresetNames(true, names, current);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(str(*names[1]), "Comp:P1");
    EXPECT_EQ(current, -1);

    // This registry has no programs, and each call must cope with that. The list still holds three
    // names from the call before, so a count of 0 also shows that getPresetNames clears what it is
    // given.
    CAudioParamRegistry* other = makeRegistry("other", {{"hierarchy", "other"}, {"param-collector", "collector"}});
    other->getPresetNames(false, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(other->getProgramCount(), 0);
    EXPECT_EQ(str(other->getProgramName(0)), "");
    other->setCurrentProgram(1, nullptr);
    EXPECT_EQ(other->getCurrentProgram(), 0);
}

// The shadow takes its copy at gain 600, and everything after that belongs to the live side only.
// Each exchange swaps values, program name and undo list together, so two exchanges lead back to
// the starting point.
TEST_F(CAudioParamRegistryProgramTest, CopyThenExchangeSwapsStateNameAndHistory) {
    edit(gain, 600, "A edit");
    registry->updateShadowPreset();
    edit(gain, 700, "B edit");
    registry->renamePreset(0, "B side", nullptr);
    // Kept for the check after the second exchange; it covers both edits and the rename.
    const std::vector<std::string> historyB = undoTitles();

    registry->exchangeShadowPreset();
    EXPECT_EQ(value(gain), 600.0);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:P0");
    EXPECT_EQ(text(name), "P0");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "A edit"}));

    registry->exchangeShadowPreset();
    EXPECT_EQ(value(gain), 700.0);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:B side");
    EXPECT_EQ(text(name), "B side");
    EXPECT_EQ(undoTitles(), historyB);
}

// No shadow exists before the first exchange, so the live side must come out unchanged instead of
// falling back to defaults or an empty history.
TEST_F(CAudioParamRegistryProgramTest, FirstExchangeWithoutCopyKeepsTheStateAndCopiesTheHistory) {
    edit(gain, 42, "Only edit");
    registry->exchangeShadowPreset();
    EXPECT_EQ(value(gain), 42.0);
    EXPECT_EQ(value(mix), 200.0);
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Only edit"}));
    registry->lockRegistry();
    ASSERT_NE(registry->getShadowHistory(), nullptr);
    // The count covers real steps only. The "Undo history start" title that undoTitles lists first
    // is not included, hence 1 here against two titles above.
    EXPECT_EQ(registry->getShadowHistory()->getCount(), 1);
    registry->unlockRegistry();
    // The two histories are separate lists now.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(value(gain), 100.0);
    // The undo moved only the live list to position 0. The shadow still stands after its one step,
    // so exchanging brings back gain 42 and position 1.
    registry->exchangeShadowPreset();
    EXPECT_EQ(value(gain), 42.0);
    EXPECT_EQ(undo->getPosition(), 1);
}

// Leaves out the three-program set-up, because a master needs its factory bank at creation and
// this test supplies an empty one.
class CEmptyFactoryBankTest : public test::CRegistryFixture {};

// The session falls back to a single default program so that index 0 is valid, while the factory
// bank itself stays at zero presets.
TEST_F(CEmptyFactoryBankTest, EmptyFactoryBankGivesTheHostOneProgram) {
    makeMaster(test::embedBank(CAudioPresetBank("Nothing")).c_str());
    EXPECT_EQ(registry->getProgramCount(), 1);
    EXPECT_EQ(str(registry->getProgramName(0)), "Comp:Default");
    registry->lockRegistry();
    EXPECT_EQ(registry->getFactoryBank()->getCount(), 0);
    registry->unlockRegistry();
}

TEST_F(CAudioParamRegistryProgramTest, ProgramChangesAndUndoRunTogetherWithoutDeadlock) {
    // Steps that touch the preset-name parameter reach the registry from
    // inside the undo history's replay.
    edit(gain, 1, "g1");
    registry->renamePreset(0, "N1", nullptr);
    edit(mix, 2, "m2");
    registry->setCurrentProgram(1, nullptr);
    edit(gain, 3, "g3");
    registry->renamePreset(1, "N3", nullptr);

    // Built before the threads start, so the program thread only reads it.
    const CAudioPreset other = preset("Comp:Other", {{"gain", block(gainDef, {{55}})}});
    // A deadlock would show as a join that never returns. The watchdog is declared before the
    // threads and is still in place while they are joined.
    test::CWatchdog watchdog("program changes against undo", 20);
    std::atomic<bool> stop{false};
    std::atomic<int> programChanges{0};
    std::atomic<int> replays{0};
    std::thread programs([&] {
        int i = 0;
        while (!stop.load()) {
            // The index is raised inside this call, so the tests below see the next value. With
            // steps of 3, 5 and 7 the extra calls meet in changing combinations: two of them at
            // 15, all three at 105.
            registry->setCurrentProgram(i++ % 2, nullptr);
            if (i % 3 == 0) registry->activateFactoryPreset(i % 3);
            if (i % 5 == 0) registry->exchangeShadowPreset();
            if (i % 7 == 0) {
                EXPECT_EQ(activate(other), nullptr);
            }
            ++programChanges;
        }
    });
    std::thread history([&] {
        int i = 0;
        while (!stop.load()) {
            // Alternates between the end of the history and its start, so steps are replayed in
            // both directions. The program thread may swap the history between reading the count
            // and using it.
            undo->setHistoryPos(i++ % 2 ? 0 : undo->getCount(), true);
            ++replays;
        }
    });
    std::thread names([&] {
        int i = 0;
        while (!stop.load()) {
            setText(name, (i++ % 2) ? "x" : "y");
            // This is the only thread that drains while the others run.
            drain();
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    programs.join();
    history.join();
    names.join();
    // Both loops must have completed at least one pass, otherwise the absence of a deadlock would
    // prove nothing.
    EXPECT_GT(programChanges.load(), 0);
    EXPECT_GT(replays.load(), 0);
    // Both depths must be back at zero: a lock or batch left open on some path would remain
    // visible here after the threads have ended.
    EXPECT_EQ(collector->getLockDepth(), 0);
    EXPECT_EQ(collector->getBatchDepth(), 0);
}

}  // namespace
}  // namespace qor
