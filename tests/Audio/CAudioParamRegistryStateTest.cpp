// The master registry's host state: the session bank with the current
// program beside the current values, the older single-program form, and
// damaged records that must change nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/RegistryTestSupport.h"
#include "Core/COutputStream.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;
using test::Values;

// A master registry over a factory bank of four programs: program i sets
// gain to 100 + i, mix to 200 + i and the name to "Pi".
class CAudioParamRegistryStateTest : public test::CRegistryFixture {
protected:
    void SetUp() override {
        test::CRegistryFixture::SetUp();
        // The embedded bank is kept in a member because freshInstance builds a second master over
        // the same one.
        factory = embedPrograms(4);
        makeMaster(factory.c_str());
    }

    ByteVec state() {
        CWriteSeqBuffer out;
        CError* error = registry->writeState(out);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return test::bytesOf(out);
    }
    // The first line of readState's error, "" on success.
    std::string load(const ByteVec& bytes) {
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return takeMessage(registry->readState(reader));
    }
    // A new instance over the same factory bank.
    void freshInstance() {
        // Afterwards the session is back at the shipped programs with program 0 current, so
        // whatever differs from that after a load must have come from the state.
        makeInstance();
        makeMaster(factory.c_str());
    }

    std::string factory;
};

// Programs 1 and 3 are edited and then left, so their edits are already in the session bank.
// Program 2 is still current when the state is saved, so its mix of 22 exists only in the live
// values. Both kinds have to come back.
TEST_F(CAudioParamRegistryStateTest, ProgramsAndIndexSurviveARoundTripBitExact) {
    registry->setCurrentProgram(1, nullptr);
    edit(gain, 11);
    edit(mix, 21);
    registry->setCurrentProgram(3, nullptr);
    edit(gain, 33);
    registry->renamePreset(3, "Third", nullptr);
    // Written while program 3 is current but expected after a load that ends on program 2, so this
    // value does not belong to any one program.
    write(keep, 0, {77});
    registry->setCurrentProgram(2, nullptr);
    edit(mix, 22);
    const ByteVec saved = state();
    const std::vector<std::string> names = sessionNames();

    freshInstance();
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    ASSERT_EQ(load(saved), "");
    EXPECT_GE(watcher.count, 1) << "the editor hears of the new program list";
    watcher.detach();
    EXPECT_EQ(registry->getCurrentProgram(), 2);
    EXPECT_EQ(sessionNames(), names);
    // Program 2's gain was never edited and is still 100 + 2; only its mix was changed, to 22.
    EXPECT_EQ(value(gain), 102.0);
    EXPECT_EQ(value(mix), 22.0);
    EXPECT_EQ(value(keep), 77.0) << "persistent values come back too";
    EXPECT_EQ(text(name), "P2");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start"})) << "a loaded state starts afresh";
    // This has to come before the switches below, since they change the current program and with
    // it the state.
    EXPECT_EQ(state(), saved) << "the reloaded instance writes the same state";
    drain();
    EXPECT_EQ(audioGroupOf(mix, 0), (Values{22}));

    // Visits the programs that were not current when saving. Program 1 has both edits, while
    // program 3 has gain 33 and its shipped mix of 200 + 3.
    registry->setCurrentProgram(1, nullptr);
    EXPECT_EQ(value(gain), 11.0);
    EXPECT_EQ(value(mix), 21.0);
    registry->setCurrentProgram(3, nullptr);
    EXPECT_EQ(value(gain), 33.0);
    EXPECT_EQ(value(mix), 203.0);
    EXPECT_EQ(text(name), "Third");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Third");
}

// A reader that knows only the single-preset form stops after the first preset. That one must
// therefore hold the live values, with the unsaved gain of 5, and not a stored program.
TEST_F(CAudioParamRegistryStateTest, TheCurrentValuesLeadSoOlderReadersStillFindThem) {
    registry->setCurrentProgram(1, nullptr);
    edit(gain, 5);
    const ByteVec saved = state();
    CMemoryReader reader(saved.data(), static_cast<std::int32_t>(saved.size()));
    CAudioPreset current;
    ASSERT_EQ(takeMessage(current.load(reader)), "");
    EXPECT_EQ(str(current.getName()), "Comp:P1");
    // Compared ahead of the bytes because a missing entry is easier to recognise from a count than
    // from two differing byte lists.
    EXPECT_EQ(current.getEntries().count(), acquire().getEntries().count());
    EXPECT_EQ(test::presetBytes(current), test::presetBytes(acquire()));
}

// The older form is one serialised preset. It is loaded into whichever program is current, here 0
// of a fresh instance, so "Comp:P2" then appears twice: in slot 0, which received it, and in its
// own slot 2. Unlike the full form, the load can be undone.
TEST_F(CAudioParamRegistryStateTest, TheOlderSingleProgramFormStillReadsAsOneUndoStep) {
    registry->setCurrentProgram(2, nullptr);
    edit(gain, 44);
    const ByteVec older = test::presetBytes(acquire());
    freshInstance();
    ASSERT_EQ(load(older), "");
    EXPECT_EQ(registry->getCurrentProgram(), 0) << "the older form holds no program index";
    EXPECT_EQ(value(gain), 44.0);
    EXPECT_EQ(value(mix), 202.0);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:P2");
    EXPECT_EQ(undoTitles(), (std::vector<std::string>{"Undo history start", "Preset activate"}));
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:P2", "Comp:P1", "Comp:P2", "Comp:P3"}));
}

// Each case damages one spot of a good state. The whole record has to be checked before anything
// is applied, because even an error far behind the current values must leave those values
// untouched.
TEST_F(CAudioParamRegistryStateTest, DamagedStateChangesNothingAndReturnsTheFirstError) {
    registry->setCurrentProgram(1, nullptr);
    edit(gain, 9);
    const ByteVec good = state();
    // Replaces the nth occurrence of `from`.
    auto patchNth = [](const ByteVec& bytes, std::size_t nth, const ByteVec& from, const ByteVec& to) {
        ByteVec out = bytes;
        std::size_t seen = 0;
        for (std::size_t at = 0; at + from.size() <= out.size(); ++at) {
            if (!std::equal(from.begin(), from.end(), out.begin() + static_cast<std::ptrdiff_t>(at))) continue;
            if (seen++ == nth) {
                std::copy(to.begin(), to.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
                return out;
            }
        }
        ADD_FAILURE() << "pattern not found";
        return out;
    };
    // The block of "mix": its definition's full name, then the storage
    // record's version 1. Occurrence 0 is in the current values, then one
    // per program of the session bank.
    const std::string mixDefName = str(mixDef->fullName);
    ByteVec mixRecord(mixDefName.begin(), mixDefName.end());
    ByteVec mixBroken = mixRecord;
    // Both patterns end in a four-byte number, lowest byte first, so the second one reads as
    // version 7. Equal lengths keep the rest of the record where it was.
    mixRecord.insert(mixRecord.end(), {1, 0, 0, 0});
    mixBroken.insert(mixBroken.end(), {7, 0, 0, 0});
    // Where the current values end and the session part begins.
    CMemoryReader reader(good.data(), static_cast<std::int32_t>(good.size()));
    CAudioPreset current;
    ASSERT_EQ(takeMessage(current.load(reader)), "");
    // Loading the first preset leaves the reader just behind it, which gives the offset without
    // repeating the format here.
    const auto sessionAt = static_cast<std::size_t>(reader.position());
    ASSERT_GT(good.size(), sessionAt + 12);

    struct Case {
        const char* what;
        ByteVec bytes;
        std::string message;
    };
    ByteVec wrongProgram = good;
    // Four programs have indexes 0 to 3, so 4 is the first one that must be refused.
    wrongProgram[sessionAt + 8] = 4;  // after the tag and the version
    ByteVec unknownTrailer = good;
    unknownTrailer[sessionAt] = 'x';
    ByteVec truncated = good;
    truncated.resize(good.size() - 3);
    // Program 1 is current, so the first match is the name of the current values. Only the
    // category before the colon changes, from "Comp" to "Tomp".
    ByteVec otherCategory = patchNth(good, 0, {'C', 'o', 'm', 'p', ':', 'P', '1'}, {'T', 'o', 'm', 'p', ':', 'P', '1'});
    // Occurrence 3 is program 2: occurrence 0 lies in the current values, 1 and 2 belong to
    // programs 0 and 1. An empty message stands for an error whose text is not fixed.
    const Case cases[] = {
        {"a damaged entry of the current values", patchNth(good, 0, mixRecord, mixBroken),
         "Unsupported data set version 7."},
        {"a damaged entry of a program not shown", patchNth(good, 3, mixRecord, mixBroken),
         "Unsupported data set version 7."},
        {"a program the bank does not hold", wrongProgram, "Invalid program 4 in the state."},
        {"something else after the current values", unknownTrailer,
         "Unknown data after the current values of the state."},
        {"a cut bank", truncated, ""},
        {"another product's values", otherCategory, "Incompatible preset."},
    };
    const std::vector<std::string> names = sessionNames();
    const std::vector<std::string> titles = undoTitles();
    // Whatever the set-up queued is taken out first, so a drain count above 0 in the loop can only
    // come from a refused state.
    drain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = load(c.bytes);
        if (c.message.empty()) {
            EXPECT_NE(message, "");
        } else {
            EXPECT_EQ(message, c.message);
        }
        // Since each case must leave the state as it was, the next one starts from the same point
        // without a new instance.
        EXPECT_EQ(state(), good) << "nothing applied";
        EXPECT_EQ(registry->getCurrentProgram(), 1);
        EXPECT_EQ(sessionNames(), names);
        EXPECT_EQ(undoTitles(), titles);
        EXPECT_EQ(drain(), 0) << "nothing on its way to the audio thread";
    }
}

// The shown name and the name in the session bank are two copies of one thing. A reset that
// changed only the first would save a state whose two names disagree.
TEST_F(CAudioParamRegistryStateTest, MasterResetThenReloadKeepsOneName) {
    setText(name, "Mine");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Mine");
    registry->activateDefaultPreset();
    EXPECT_EQ(text(name), "Init");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Init") << "the program follows the shown name";
    const ByteVec saved = state();

    freshInstance();
    // Moves away from program 0, which is the one the state was saved on, so the load also has to
    // bring back the program index.
    registry->setCurrentProgram(3, nullptr);
    ASSERT_EQ(load(saved), "");
    EXPECT_EQ(text(name), "Init");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Init");
}

}  // namespace
}  // namespace qor
