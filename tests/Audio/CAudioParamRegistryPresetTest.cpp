// Applying presets to a registry's parameters and capturing them back.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <limits>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;
using test::Values;

// Copies the content out, so that two buffers in different places can be compared byte by byte
// with EXPECT_EQ.
ByteVec bytesOf(const CByteBuffer& b) { return ByteVec(b.data(), b.data() + b.size()); }

class CAudioParamRegistryPresetTest : public test::CRegistryFixture {
protected:
    // A bank of `n` presets "Comp:<prefix><i>" setting gain to base + i.
    CAudioPresetBank bankOf(std::int32_t n, const char* prefix, double base, const char* category = "Comp") {
        CAudioPresetBank bank("bank");
        for (std::int32_t i = 0; i < n; ++i) {
            const std::string presetName = std::string(category) + ":" + prefix + std::to_string(i);
            bank.appendCopy(preset(presetName.c_str(), {{"gain", block(gainDef, {{base + i}})}}));
        }
        return bank;
    }
    // Sends the bank through its serialized form, so each call tests the loading path too. The
    // bytes stay alive until the registry has finished with the reader. A returned error belongs
    // to the caller, which passes it to takeMessage or expects null.
    CError* activateBank(const CAudioPresetBank& bank, bool includePersistent = false) {
        const ByteVec bytes = test::bankBytes(bank);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return registry->activateBank(reader, includePersistent);
    }
};

TEST_F(CAudioParamRegistryPresetTest, MissingEntryResetsInValueModeAndKeepsDefaultsInDefaultMode) {
    makeMaster();
    write(gain, 0, {40});
    write(mix, 0, {50});
    write(plain, 0, {60});
    // The set holds gain alone, so mix and plain show what happens to parameters without an entry.
    const CAudioPreset onlyGain = preset("Comp:x", {{"gain", block(gainDef, {{41}})}});

    CError* error = registry->applyParamSet(onlyGain.getEntries(), CAudioParamRegistry::kModeValues, false, nullptr,
                                            -1, -1, false);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(value(gain), 41.0);
    EXPECT_EQ(value(mix), 5.0);     // storable, absent: reset
    EXPECT_EQ(value(plain), 60.0);  // not storable: untouched

    write(mix, 0, {50});
    const CAudioPreset defaults = preset("Comp:d", {{"gain", block(gainDef, {{77}})}});
    // Same call in defaults mode: gain keeps the 41 from the first apply although the entry says
    // 77, and the absent mix keeps its 50 instead of falling back to 5.
    error = registry->applyParamSet(defaults.getEntries(), CAudioParamRegistry::kModeDefaults, false, nullptr, -1, -1,
                                    false);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(value(gain), 41.0);  // defaults only
    EXPECT_EQ(value(mix), 50.0);
    {
        // The token covers just the reading of the group defaults and is gone again before the
        // reset below.
        CAudioParamLock lock(gain);
        EXPECT_EQ(gain->getGroupDefaults().getValue(0, 0), 77.0);
    }
    // The next reset uses the new defaults.
    CAudioParamChangeContext context;
    gain->reset(-1, -1, nullptr, &context, false);
    EXPECT_EQ(value(gain), 77.0);
}

TEST_F(CAudioParamRegistryPresetTest, SavedPresetActivatesBackAfterChanges) {
    makeMaster();
    write(gain, 0, {10});
    // Group 1 gets two elements so that the round trip has to restore a group's length as well as
    // its values.
    write(gain, 1, {11, 12});
    write(mix, 0, {20});
    const CAudioPreset saved = acquire();
    EXPECT_EQ(str(saved.getName()), "Comp:Default");
    EXPECT_NE(saved.findEntry("gain"), nullptr);
    EXPECT_EQ(saved.findEntry("plain"), nullptr);
    EXPECT_NE(saved.findEntry("name"), nullptr);  // persistent: always captured

    write(gain, 0, {90});
    // One element instead of two: the activation must lengthen the group again to get back to 11,
    // 12.
    write(gain, 1, {91});
    write(mix, 0, {92});
    CAudioPreset named(saved);
    // The new name shows where activation takes names from: the program gets the full
    // "Comp:Saved", while the name parameter gets the part after the colon.
    named.setName("Comp:Saved");
    EXPECT_EQ(activate(named), nullptr);
    EXPECT_EQ(groupOf(gain, 0), (Values{10}));
    EXPECT_EQ(groupOf(gain, 1), (Values{11, 12}));
    EXPECT_EQ(value(mix), 20.0);
    EXPECT_EQ(text(name), "Saved");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Saved");
    // The audio side is compared after drain, which brings the changes made so far across to it.
    drain();
    EXPECT_EQ(audioGroupOf(gain, 1), (Values{11, 12}));

    // One undo step, titled by "preset-naming", undoes values and name.
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Preset activate"}));
    // Position 0 is the state before the activation, so the values written after the capture come
    // back: 90, a one-element group with 91, and 92.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(groupOf(gain, 0), (Values{90}));
    EXPECT_EQ(groupOf(gain, 1), (Values{91}));
    EXPECT_EQ(value(mix), 92.0);
}

TEST_F(CAudioParamRegistryPresetTest, OnlyPresetsOfTheRegistryCategoryActivate) {
    makeMaster();
    write(gain, 0, {10});
    struct Case {
        const char* presetName;
        // An empty message means that the activation is expected to succeed.
        const char* message;
    };
    // The refused names have another category, a different letter case and no colon. The accepted
    // one comes last because the check after the loop expects its name as the current program's.
    const Case cases[] = {{"Other:x", "Incompatible preset."},
                          {"comp:x", "Incompatible preset."},
                          {"Compx", "Incompatible preset."},
                          {"Comp:y", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.presetName);
        // Written anew in each round, so that a 10 afterwards proves a refused preset left gain
        // alone, and a 55 proves the accepted one was applied.
        write(gain, 0, {10});
        EXPECT_EQ(takeMessage(activate(preset(c.presetName, {{"gain", block(gainDef, {{55}})}}))), c.message);
        EXPECT_EQ(value(gain), *c.message ? 10.0 : 55.0);
    }
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:y");
}

TEST_F(CAudioParamRegistryPresetTest, UnreadablePresetStreamIsReported) {
    makeMaster();
    ByteVec bytes = test::presetBytes(preset("Comp:x", {{"gain", block(gainDef, {{55}})}}));
    // Dropping the last four bytes makes the stream end inside the preset. Activation must report
    // that and leave gain at its default of 1.
    bytes.resize(bytes.size() - 4);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CError* error = registry->activatePreset(reader, false, -1);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(value(gain), 1.0);
}

TEST_F(CAudioParamRegistryPresetTest, GroupActivationTitlesTheStepWithTheGroupName) {
    makeMaster();
    write(gain, 0, {1});
    write(gain, 2, {2});
    EXPECT_EQ(activate(preset("Comp:g", {{"gain", block(gainDef, {{66}})}}), false, 2), nullptr);
    EXPECT_EQ(groupOf(gain, 2), (Values{66}));
    EXPECT_EQ(groupOf(gain, 0), (Values{1}));
    EXPECT_EQ(text(name, 2), "g");
    // Groups count from 0 in calls but from 1 in the title, so group 2 appears as "(3)". The name
    // goes into group 2 of the name parameter too.
    EXPECT_EQ(undoTitles().back(), "Preset activate (3)");

    // A group number from a message may be the largest there is: no
    // parameter has that group, so nothing changes and no step is kept.
    const std::size_t steps = undoTitles().size();
    // At the largest 32-bit value, adding 1 to the group would overflow, so this also covers the
    // arithmetic at the edge of the range. The call succeeds without effect and returns no error.
    EXPECT_EQ(activate(preset("Comp:h", {{"gain", block(gainDef, {{67}})}}), false,
                       std::numeric_limits<std::int32_t>::max()),
              nullptr);
    EXPECT_EQ(groupOf(gain, 2), (Values{66}));
    EXPECT_EQ(undoTitles().size(), steps);
}

TEST_F(CAudioParamRegistryPresetTest, SmallerBankReplacesTheFirstPresetsAndKeepsTheRest) {
    // The embedded bank supplies the session's programs, here old0 to old4 with gains 100 to 104.
    makeMaster(test::embedBank(bankOf(5, "old", 100)).c_str());
    EXPECT_EQ(activateBank(bankOf(3, "new", 200)), nullptr);
    // Programs are replaced by position: the three new presets take places 0 to 2, places 3 and 4
    // keep the old ones, and the count stays at 5.
    EXPECT_EQ(sessionNames(),
              (std::vector<std::string>{"Comp:new0", "Comp:new1", "Comp:new2", "Comp:old3", "Comp:old4"}));
    EXPECT_EQ(registry->getProgramCount(), 5);
    EXPECT_EQ(value(gain), 200.0);  // the current program is applied
}

TEST_F(CAudioParamRegistryPresetTest, LargerBankFillsTheSessionAndIgnoresTheRest) {
    makeMaster(test::embedBank(bankOf(2, "old", 100)).c_str());
    // With program 1 current, the bank load must apply the new preset at index 1, which gives gain
    // 200 + 1 = 201 and the name new1. new2 finds no place in a session of two.
    registry->setCurrentProgram(1, nullptr);
    // Whatever this edit leaves behind must not survive the bank load, as the undo count of 0
    // below checks.
    edit(gain, 5);
    EXPECT_EQ(activateBank(bankOf(3, "new", 200)), nullptr);
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:new0", "Comp:new1"}));
    EXPECT_EQ(registry->getProgramCount(), 2);
    EXPECT_EQ(value(gain), 201.0);
    EXPECT_EQ(text(name), "new1");
    // The histories went with the old presets.
    EXPECT_EQ(undo->getCount(), 0);
    // Switching to the other program checks that its history is empty as well, not just that of
    // the program that was current during the load.
    registry->setCurrentProgram(0, nullptr);
    EXPECT_EQ(undo->getCount(), 0);
    EXPECT_EQ(value(gain), 200.0);
}

TEST_F(CAudioParamRegistryPresetTest, IncompatibleBankChangesNothing) {
    makeMaster(test::embedBank(bankOf(3, "old", 100)).c_str());
    CAudioPresetBank bank = bankOf(2, "new", 200);
    // The bad preset is the second one. The compatible first must not be stored either, so names
    // have to be checked before the first program is replaced.
    bank.getPreset(1)->setName("Other:new1");
    EXPECT_EQ(takeMessage(activateBank(bank)), "Incompatible bank.");
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:old0", "Comp:old1", "Comp:old2"}));
    EXPECT_EQ(value(gain), 100.0);
    // Presets beyond the session's count are not checked.
    CAudioPresetBank longer = bankOf(4, "new", 200);
    // The session has three programs, so index 3 of this bank would never be stored and its
    // foreign category does no harm.
    longer.getPreset(3)->setName("Other:new3");
    EXPECT_EQ(takeMessage(activateBank(longer)), "");
}

TEST_F(CAudioParamRegistryPresetTest, BankBelowTheCurrentProgramOnlyNotifies) {
    makeMaster(test::embedBank(bankOf(3, "old", 100)).c_str());
    // The bank below holds one preset and replaces program 0 only. Program 2 stays current, so its
    // live gain of 5 must not be overwritten, yet the watcher still has to hear about the new
    // program list.
    registry->setCurrentProgram(2, nullptr);
    write(gain, 0, {5});
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    EXPECT_EQ(activateBank(bankOf(1, "new", 200)), nullptr);
    EXPECT_EQ(value(gain), 5.0);
    EXPECT_EQ(watcher.count, 1);
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:new0", "Comp:old1", "Comp:old2"}));
    watcher.detach();
}

TEST_F(CAudioParamRegistryPresetTest, AcquireWritesTheLiveStateOfTheCurrentProgram) {
    makeMaster(test::embedBank(bankOf(2, "p", 100)).c_str());
    write(gain, 0, {123});
    // Index -1 asks for the current program. This call comes before the next one because capturing
    // also writes the live 123 into session preset 0.
    const CAudioPreset live = acquire(false, -1);
    EXPECT_EQ(str(live.getName()), "Comp:p0");
    // The session preset itself now holds the live values too.
    const CAudioPreset again = acquire(false, 0);
    // ASSERT rather than EXPECT, since the next line dereferences the entry.
    ASSERT_NE(again.findEntry("gain"), nullptr);
    EXPECT_EQ(bytesOf(*again.findEntry("gain")), bytesOf(*live.findEntry("gain")));
    // Factory preset 0 still has the shipped value.
    const CAudioPreset shipped = acquire(true, 0);
    EXPECT_NE(bytesOf(*shipped.findEntry("gain")), bytesOf(*live.findEntry("gain")));

    CWriteSeqBuffer out;
    // The bank has presets 0 and 1, so 2 is the first index past the end. For session presets -1
    // means the current program and -2 is the first invalid one below; factory presets have no
    // current program, so -1 is already refused there.
    EXPECT_EQ(takeMessage(registry->acquirePreset(false, 2, -1, out)), "Invalid preset index 2 specified.");
    EXPECT_EQ(takeMessage(registry->acquirePreset(false, -2, -1, out)), "Invalid preset index -2 specified.");
    EXPECT_EQ(takeMessage(registry->acquirePreset(true, -1, -1, out)), "Invalid preset index -1 specified.");
    EXPECT_EQ(takeMessage(registry->acquirePreset(true, 2, -1, out)), "Invalid preset index 2 specified.");
}

TEST_F(CAudioParamRegistryPresetTest, HostStateRoundTripIncludesPersistentParameters) {
    makeMaster(test::embedBank(bankOf(2, "p", 100)).c_str());
    write(gain, 0, {31});
    write(keep, 0, {32});
    write(plain, 0, {33});
    const CAudioPreset state = acquire(false, -1, -1);
    ASSERT_NE(state.findEntry("keep"), nullptr);

    // Zeros differ from each captured value, so a value that comes back must come from the state
    // and not from a leftover.
    write(gain, 0, {0});
    write(keep, 0, {0});
    write(plain, 0, {0});
    // With persistent parameters included, keep returns to 32. plain is not storable, so its 33
    // was not captured and the 0 remains.
    EXPECT_EQ(activate(state, true), nullptr);
    EXPECT_EQ(value(gain), 31.0);
    EXPECT_EQ(value(keep), 32.0);
    EXPECT_EQ(value(plain), 0.0);

    // Without persistent parameters the persistent value stays.
    write(keep, 0, {1});
    EXPECT_EQ(activate(state, false), nullptr);
    EXPECT_EQ(value(keep), 1.0);
}

TEST_F(CAudioParamRegistryPresetTest, PersistentParameterKeepsItsValueAcrossPrograms) {
    makeMaster(test::embedBank(bankOf(2, "p", 100)).c_str());
    write(keep, 0, {42});
    registry->setCurrentProgram(1, nullptr);
    // Program 1 brings its own gain, 100 + 1, while keep holds its 42 through the switch in both
    // directions.
    EXPECT_EQ(value(gain), 101.0);
    EXPECT_EQ(value(keep), 42.0);
    registry->setCurrentProgram(0, nullptr);
    EXPECT_EQ(value(keep), 42.0);
}

TEST_F(CAudioParamRegistryPresetTest, BankAcquisitionCarriesPersistentValuesIntoEveryProgram) {
    makeMaster(test::embedBank(bankOf(3, "p", 100)).c_str());
    write(keep, 0, {42});
    write(gain, 0, {7});
    CWriteSeqBuffer out;
    // The live keep value belongs to no single program, so the saved bank must hold the same 42 in
    // each of its presets, even in those that were never current.
    EXPECT_EQ(registry->acquireBank(false, out), nullptr);
    const ByteVec bytes = test::bytesOf(out);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CAudioPresetBank bank;
    ASSERT_EQ(bank.load(reader), nullptr);
    ASSERT_EQ(bank.getCount(), 3);
    EXPECT_EQ(str(bank.getName()), "Session Bank");
    const CByteBuffer* keep0 = bank.getPreset(0)->findEntry("keep");
    ASSERT_NE(keep0, nullptr);
    for (std::int32_t i = 1; i < 3; ++i) {
        // The check for null has to come first because the comparison below dereferences the
        // result.
        ASSERT_NE(bank.getPreset(i)->findEntry("keep"), nullptr) << i;
        EXPECT_EQ(bytesOf(*bank.getPreset(i)->findEntry("keep")), bytesOf(*keep0)) << i;
        // gain stays separate for each program: copying the persistent values must not make the
        // later presets equal to program 0.
        EXPECT_NE(bytesOf(*bank.getPreset(i)->findEntry("gain")), bytesOf(*bank.getPreset(0)->findEntry("gain"))) << i;
    }

    CWriteSeqBuffer factoryOut;
    EXPECT_EQ(registry->acquireBank(true, factoryOut), nullptr);
    // This registry is not the master, so it must refuse to deliver a bank and say why.
    CAudioParamRegistry* plainRegistry =
        makeRegistry("other", {{"hierarchy", "other"}, {"param-collector", "collector"}});
    EXPECT_EQ(takeMessage(plainRegistry->acquireBank(false, out)),
              "Acquiring bank in a non-master registry is an error.");
}

TEST_F(CAudioParamRegistryPresetTest, FactoryPresetActivationIsOneUndoStep) {
    makeMaster(test::embedBank(bankOf(3, "p", 100)).c_str());
    registry->activateFactoryPreset(2);
    EXPECT_EQ(value(gain), 102.0);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:p2");
    // A factory preset is loaded into the current program: its values and name are taken over, but
    // the program number stays 0.
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "ROM preset activate"}));
    // Factory presets run from 0 to 2, so 3 and -1 lie just outside on either side. Both are
    // ignored and add no step to the two already there.
    registry->activateFactoryPreset(3);
    registry->activateFactoryPreset(-1);
    EXPECT_EQ(undoTitles().size(), 2u);
    undo->setHistoryPos(0, true);
    EXPECT_EQ(value(gain), 100.0);
}

TEST_F(CAudioParamRegistryPresetTest, MasterResetRestoresDefaultsAsOneStep) {
    makeMaster(test::embedBank(bankOf(2, "p", 100)).c_str());
    write(gain, 0, {50});
    write(gain, 1, {51});
    write(mix, 0, {52});
    write(plain, 0, {53});
    setText(name, "Mine");
    drain();
    registry->activateDefaultPreset();
    // The defaults are program 0's values, set at start.
    EXPECT_EQ(groupOf(gain, 0), (Values{100}));
    // Groups above 0 have no default elements, so the reset empties group 1 instead of giving it a
    // value.
    EXPECT_EQ(groupOf(gain, 1), (Values{}));
    // The bank's presets have no mix entry, so mix returns to its own default of 5. plain is not
    // storable and keeps its 53.
    EXPECT_EQ(value(mix), 5.0);
    EXPECT_EQ(value(plain), 53.0);
    EXPECT_EQ(text(name), "Init");
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    drain();
    EXPECT_EQ(audioGroupOf(gain, 0), (Values{100}));
    EXPECT_EQ(audioGroupOf(mix, 0), (Values{5}));
    // The program takes the name the reset shows, so the program list and
    // the saved state never disagree with the editor.
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Init");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Master reset"}));
    // Undoing the single step brings back the values, the emptied group 1 and the name text, and
    // the program's name follows the text from "Comp:Init" to "Comp:Mine".
    undo->setHistoryPos(0, true);
    EXPECT_EQ(groupOf(gain, 1), (Values{51}));
    EXPECT_EQ(value(mix), 52.0);
    EXPECT_EQ(text(name), "Mine");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Mine");
}

TEST_F(CAudioParamRegistryPresetTest, NewDefaultPresetChangesDefaultsOnly) {
    makeMaster();
    write(gain, 0, {50});
    const ByteVec bytes = test::presetBytes(preset("Comp:d", {{"gain", block(gainDef, {{9}})}}));
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // Replacing the default preset moves the reset target to 9 but leaves the live 50 alone until
    // a reset is asked for.
    registry->setDefaultPreset(reader);
    EXPECT_EQ(value(gain), 50.0);
    registry->activateDefaultPreset();
    EXPECT_EQ(value(gain), 9.0);
}

TEST_F(CAudioParamRegistryPresetTest, UnreadableNewDefaultPresetIsLogged) {
    makeMaster();
    ByteVec bytes = test::presetBytes(preset("Comp:d", {{"gain", block(gainDef, {{9}})}}));
    bytes.resize(bytes.size() - 2);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    // The capture has to exist before the call. setDefaultPreset is called without an error result
    // here, so the log is where the test finds the failure.
    test::CLogCapture log;
    registry->setDefaultPreset(reader);
    EXPECT_NE(log.text().find("Unable to read the new default preset."), std::string::npos) << log.text();
    // The reset still gives 1, which shows that the half-read preset did not replace the old
    // defaults.
    registry->activateDefaultPreset();
    EXPECT_EQ(value(gain), 1.0);
}

TEST_F(CAudioParamRegistryPresetTest, FailedApplyKeepsWhatItWroteConsistentAndReleasesEverything) {
    makeMaster();
    write(gain, 0, {1});
    write(mix, 0, {2});
    write(plain, 0, {3});
    drain();
    CByteBuffer broken = block(mixDef, {{70}});
    // Three bytes short, the mix record can no longer be decoded, while the gain record before it
    // is intact. The apply therefore fails after it has already written something.
    broken.resize(broken.size() - 3);
    // Name order: gain, mix (broken), then plain would follow.
    const CAudioPreset p = preset("Comp:x", {{"gain", block(gainDef, {{60}})}, {"mix", broken}});
    // The test creates the step itself so that it can look at it after the failure. It goes to the
    // history through addUndoData further down and is not deleted here.
    auto* step = new CAudioParamUndoData("apply", false, -1);
    CAudioParamChangeContext context;
    context.undoData = step;
    test::CRegistryWatcher watcher;
    CError* error =
        registry->applyParamSet(p.getEntries(), CAudioParamRegistry::kModeValues, false, &context, -1, -1, false);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);

    // There is no rollback: gain keeps the 60 written before the failure, and mix keeps its 2
    // because its broken record changed nothing.
    EXPECT_EQ(value(gain), 60.0);
    EXPECT_EQ(value(mix), 2.0);
    // The error path must close the batch and give back the lock like the successful one,
    // otherwise later changes would stay held up.
    EXPECT_EQ(collector->getBatchDepth(), 0);
    EXPECT_EQ(collector->getLockDepth(), 0);
    // What was written reached the audio side.
    drain();
    EXPECT_EQ(audioGroupOf(gain, 0), groupOf(gain, 0));
    EXPECT_EQ(audioGroupOf(mix, 0), groupOf(mix, 0));
    // And the undo step holds it.
    undo->addUndoData(step);
    // The step must have recorded gain's old value before the failure, so undoing it gives 1
    // again.
    undo->setHistoryPos(0, true);
    EXPECT_EQ(value(gain), 1.0);

    // Another thread gets the map and the parameters.
    test::CWatchdog watchdog("registry after a failed apply", 10);
    // The calls run on a second thread because a lock left behind would make another thread wait.
    // The watchdog keeps such a wait from hanging the test run.
    std::thread other([&] {
        EXPECT_EQ(registry->findParam("gain"), gain);
        write(mix, 0, {4});
    });
    other.join();
    EXPECT_EQ(value(mix), 4.0);
}

TEST_F(CAudioParamRegistryPresetTest, PlainRegistryCapturesItsSubtreeUnderItsPresetName) {
    CAudioParam* bandName = bound("band.name", nameDef);
    CAudioParam* bandGain = bound("band.gain", gainDef);
    CAudioParam* bandPlain = bound("band.plain", plainDef);
    CAudioParamRegistry* band = makeRegistry(
        "band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}, {"preset-name-param", "band.name"}});
    ASSERT_NE(band, nullptr);
    makeMaster();
    write(bandGain, 0, {4});
    write(bandGain, 1, {5, 6});
    setText(bandName, "Mine");

    // Index 7 is no error here: a plain registry has no program list to look it up in and captures
    // its live values. The name is made from the id "Band" and the text of band.name.
    const CAudioPreset all = acquire(false, 7, -1, band);
    EXPECT_EQ(str(all.getName()), "Band:Mine");
    EXPECT_NE(all.findEntry("gain"), nullptr);
    EXPECT_EQ(all.findEntry("plain"), nullptr);
    // One group: only parameters that have it with an element.
    const CAudioPreset one = acquire(false, 0, 1, band);
    EXPECT_EQ(str(one.getName()), "Band:Init");
    EXPECT_NE(one.findEntry("gain"), nullptr);
    EXPECT_EQ(one.findEntry("name"), nullptr);

    // Applied to group 2 the group-1 record lands in group 2 only.
    write(bandGain, 2, {0});
    const ByteVec bytes = test::presetBytes(one);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(band->activatePreset(reader, false, 2), nullptr);
    EXPECT_EQ(groupOf(bandGain, 2), (Values{5, 6}));
    // Group 0 keeps its 4, and plain stays at its default of 9 because the record must reach no
    // group but the requested one and no parameter it does not hold.
    EXPECT_EQ(groupOf(bandGain, 0), (Values{4}));
    EXPECT_EQ(value(bandPlain), 9.0);
    EXPECT_EQ(text(bandName, 2), "Init");
    // The master's program list is not the plain registry's business.
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:Default"}));
}

// Records the calls of the routing provider.
class CRecordingRouting : public CAudioRoutingInfoProvider {
public:
    void updateRouting(CAudioParamUndoData* undoData, CAudioParamChangeList* list) override {
        ++calls;
        // The pointers are kept to be compared with null and are not followed after the call.
        lastUndo = undoData;
        lastList = list;
    }
    int calls = 0;
    CAudioParamUndoData* lastUndo = nullptr;
    CAudioParamChangeList* lastList = nullptr;
};

TEST_F(CAudioParamRegistryPresetTest, RoutingIsUpdatedAfterACompleteApplyOnly) {
    makeMaster();
    CRecordingRouting routing;
    registry->setRoutingProvider(&routing);
    EXPECT_EQ(activate(preset("Comp:a", {{"gain", block(gainDef, {{3}})}})), nullptr);
    EXPECT_EQ(routing.calls, 1);
    // activate hands over an undo step and a change list, so the provider can add its own changes
    // to the same step.
    EXPECT_NE(routing.lastUndo, nullptr);
    EXPECT_NE(routing.lastList, nullptr);

    CByteBuffer broken = block(gainDef, {{3}});
    // Two bytes are too few for a gain record, so the apply fails and the provider's call count
    // must stay at 1.
    broken.resize(2);
    const CAudioPreset p = preset("Comp:b", {{"gain", broken}});
    CError* error =
        registry->applyParamSet(p.getEntries(), CAudioParamRegistry::kModeValues, false, nullptr, -1, -1, false);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(routing.calls, 1);
    // A master reset is a complete apply too and calls the provider once more.
    registry->activateDefaultPreset();
    EXPECT_EQ(routing.calls, 2);
    // The registry holds a plain pointer to a local object, so it must be cleared before routing
    // goes out of scope.
    registry->setRoutingProvider(nullptr);
}

// An element-enumerated registry "bands" over plugin.band.* whose selector
// plugin.sel picks stored presets: preset i sets band gain to 10 × (i + 1).
class CStoreSelectTest : public CAudioParamRegistryPresetTest {
protected:
    void SetUp() override {
        CAudioParamRegistryPresetTest::SetUp();
        CAudioPresetBank bank("stored");
        for (int i = 0; i < 3; ++i) {
            const std::string presetName = "Band:" + std::to_string(i);
            // Gives the presets Band:0, Band:1 and Band:2 the gains 10, 20 and 30, none equal to
            // the band default of 1, so a reset can be told from a selection.
            bank.appendCopy(preset(presetName.c_str(), {{"gain", block(gainDef, {{10.0 * (i + 1)}})}}));
        }
        CWriteSeqBuffer out;
        // The stored item starts with this integer, and the serialized bank follows it.
        EXPECT_EQ(out.writeInt32(1), nullptr);
        EXPECT_EQ(bank.save(out), nullptr);
        storeItem(local, "bands", test::bytesOf(out), CAppData::kListTag);
    }

    // The registry name "bands" appears three times: as its own name, as the store it reads
    // presets from and in the selector's param-registry option, which links the selector to it.
    void build(bool perElement) {
        bands = makeRegistry("bands", {{"hierarchy", "plugin.band"},
                                       {"is-enumerated", "true"},
                                       {"is-element-enum", perElement ? "true" : "false"},
                                       {"id", "Band"},
                                       {"param-collector", "collector"},
                                       {"store-name", "bands"}});
        ASSERT_NE(bands, nullptr);
        selDef = def(perElement ? "selE" : "selG", {{"def-values", "0"}, {"param-registry", "bands"}});
        bandGain = bound("plugin.band.gain", gainDef);
        sel = bound("plugin.sel", selDef);
        ASSERT_EQ(sel->getSelectorRegistry(), bands);
        // Has to come after both parameters are bound and before the first selection.
        collector->bindRegistries();
        // Six elements in group 0 and three in group 1, each with the default value, so the tests
        // can see which elements a selection touched and whether it changed the length.
        write(bandGain, 0, {1, 1, 1, 1, 1, 1});
        write(bandGain, 1, {1, 1, 1});
    }

    void select(std::int32_t group, std::int32_t first, const Values& values, bool truncate) {
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        // The count comes from the list, so select(0, 2, {0, 2, 1}, false) changes selector
        // elements 2 to 4. An empty list gives count 0 and a null pointer.
        change.count = static_cast<std::int32_t>(values.size());
        change.truncate = truncate;
        change.elementSize = 1;
        change.dataType = CAudioParamChange::kFloat;
        change.values = values.empty() ? nullptr : values.data();
        CAudioParamChangeContext context;
        EXPECT_TRUE(sel->setValues(change, nullptr, &context));
    }

    CAudioParamRegistry* bands = nullptr;
    const CAudioParamInfo* selDef = nullptr;
    CAudioParam* bandGain = nullptr;
    CAudioParam* sel = nullptr;
};

TEST_F(CStoreSelectTest, ElementSelectorAppliesOneStoredPresetPerElement) {
    build(true);
    // The selector's missing element 1 is filled with its default 0, which
    // selects preset 0 for band element 1 as well.
    select(0, 2, {0, 2, 1}, false);
    // Elements 2 to 4 take presets 0, 2 and 1, which are 10, 30 and 20. Element 5 lies past the
    // change and element 0 was already there, so both keep their 1.
    EXPECT_EQ(groupOf(bandGain, 0), (Values{1, 10, 10, 30, 20, 1}));
    EXPECT_EQ(groupOf(bandGain, 1), (Values{1, 1, 1}));

    // -0.4 rounds to 0 (a preset), -0.6 to -1 and 3 is past the bank: reset
    // to the default.
    select(0, 0, {-0.4, -0.6, 3}, false);
    EXPECT_EQ(groupOf(bandGain, 0), (Values{10, 1, 1, 30, 20, 1}));
    // The write also shortens the group from six elements to three. With 5 in each of them, the
    // reset of element 0 to the default 1 becomes visible and the other two must stay.
    write(bandGain, 0, {5, 5, 5});
    select(0, 0, {-0.6}, false);
    EXPECT_EQ(groupOf(bandGain, 0), (Values{1, 5, 5}));

    // Truncating with the last element cuts the group after it.
    select(0, 0, {2, 0}, true);
    // Index 2 gives 30 and index 0 gives 10. The third element, still 5, is cut off because the
    // change ends after element 1 and truncates.
    EXPECT_EQ(groupOf(bandGain, 0), (Values{30, 10}));
    drain();
    EXPECT_EQ(audioGroupOf(bandGain, 0), (Values{30, 10}));
}

TEST_F(CStoreSelectTest, GroupSelectorAppliesOnePresetToTheWholeGroup) {
    build(false);
    select(1, 0, {1}, false);
    // Without element enumeration the preset's one-element record replaces the group as a whole,
    // so three elements become a single 20. Group 0 is not addressed and keeps its six.
    EXPECT_EQ(groupOf(bandGain, 1), (Values{20}));
    EXPECT_EQ(groupOf(bandGain, 0), (Values{1, 1, 1, 1, 1, 1}));
    // Changes that start past element 0 do not select.
    select(1, 1, {2}, false);
    EXPECT_EQ(groupOf(bandGain, 1), (Values{20}));
    // An invalid index resets the group (groups above 0 default to empty).
    select(1, 0, {7}, false);
    EXPECT_EQ(groupOf(bandGain, 1), (Values{}));
    // The same reset in group 0 gives one element with the default 1, since that group does have a
    // default.
    select(0, 0, {-3}, false);
    EXPECT_EQ(groupOf(bandGain, 0), (Values{1}));
}

// Uses plain TEST because the checked function is static and needs no registry or collector.
TEST(CAudioParamRegistryRouting, PresetRoutingNeedsTheMatchingOptions) {
    // Storage records of one float group, as parameters save them.
    auto entry = [](const Values& values) {
        CWriteSeqBuffer out;
        // The record begins with a string, and the storage data follows it.
        EXPECT_EQ(out.writeString("defs.x"), nullptr);
        CAudioParamStorage storage;
        storage.setLayout(1, CAudioParamStorage::kFloat, false, false);
        CAudioParamChange change;
        change.group = 0;
        change.count = static_cast<std::int32_t>(values.size());
        // Truncating makes the group exactly as long as the list, so {1} gives a sidechain or pair
        // list of one element and nothing behind it.
        change.truncate = true;
        change.elementSize = 1;
        change.values = values.empty() ? nullptr : values.data();
        storage.applyChange(change);
        EXPECT_EQ(storage.save(out, -1), nullptr);
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, Values>> entries;
        // Expected results for the two option flags, mid/side first and sidechain second, in the
        // four combinations the loop checks.
        bool neither, midSide, sidechain, both;
    };
    // True means that the entries ask for no routing beyond what the flags permit. A sidechain map
    // is neutral when element i holds i, so {0, 1} passes everywhere and {1, 0} needs the
    // sidechain flag. Pairs and mutes are neutral when their values round to 0, so 0.4 and 0.49
    // pass. In the last case {0, 0} differs from the identity at element 1, so both flags are
    // needed.
    const Case cases[] = {
        {"nothing", {}, true, true, true, true},
        {"identity sidechain", {{"ms-pairs", {0, 0}}, {"sidechain", {0, 1}}}, true, true, true, true},
        {"swapped sidechain", {{"sidechain", {1, 0}}}, false, false, true, true},
        {"mid/side pair", {{"ms-pairs", {0, 1}}}, false, true, false, true},
        {"rounded to zero", {{"ms-pairs", {0.4, -0.4}}, {"sidechain-mute", {0.49}}}, true, true, true, true},
        {"muted sidechain", {{"sidechain-mute", {0, 1}}}, false, false, true, true},
        {"both", {{"ms-pairs", {1}}, {"sidechain", {0, 0}}}, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAudioPreset p("x:y");
        for (const auto& [key, values] : c.entries) p.setEntry(key) = entry(values);
        EXPECT_EQ(CAudioParamRegistry::usesRoutingParams(p.getEntries(), false, false), c.neither);
        EXPECT_EQ(CAudioParamRegistry::usesRoutingParams(p.getEntries(), true, false), c.midSide);
        EXPECT_EQ(CAudioParamRegistry::usesRoutingParams(p.getEntries(), false, true), c.sidechain);
        EXPECT_EQ(CAudioParamRegistry::usesRoutingParams(p.getEntries(), true, true), c.both);
    }
    // An undecodable block counts as neutral.
    CAudioPreset p("x:y");
    p.setEntry("sidechain") = entry({1, 0});
    // Uncut, {1, 0} would give false with both flags off, as in the swapped case above. Cut to six
    // bytes it can no longer be read, and the result turns to true.
    p.setEntry("sidechain").resize(6);
    EXPECT_TRUE(CAudioParamRegistry::usesRoutingParams(p.getEntries(), false, false));
}

}  // namespace
}  // namespace qor
