// A shared parameter's value lives in application data: whatever a preset,
// a host state or the master reset carries for it, the registry neither
// applies nor captures it, and an entry it cannot read is no error.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/RegistryTestSupport.h"
#include "Core/CAppData.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;

// A master registry whose factory program 0 sets "tone", a storable
// parameter shared with the local item "tone-item" that holds 12.
class CAudioParamRegistrySharedParamTest : public test::CRegistryFixture {
protected:
    // The stored item, the parameter and the link between them must exist before makeMaster, which
    // already runs the initial preset. The three sources carry different numbers, 4 as the
    // default, 50 in the preset and 12 in the item, so a wrong value tells where it came from.
    void SetUp() override {
        test::CRegistryFixture::SetUp();
        toneDef = def("tone", {{"def-values", "4"}, {"is-storable", "true"}});
        CAudioPresetBank bank("Shipped");
        bank.appendCopy(preset("Comp:P0", {{"gain", block(gainDef, {{100}})}, {"tone", block(toneDef, {{50}})}}));
        factory = test::embedBank(bank);
        CError* error = CAppData::saveString(local, "tone-item", "12", nullptr);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        tone = bound("plugin.tone", toneDef);
        collector->addSharedParam("plugin.tone", local, "tone-item");
        makeMaster(factory.c_str());
    }

    std::string item() { return str(CAppData::loadString(local, "tone-item", "<none>")); }
    // Feeds the registry a bare preset, without the session part that writeState adds. The byte
    // vector is a named local because the reader works on its memory during the call. The result
    // is "" on success.
    std::string readState(const CAudioPreset& p) {
        const ByteVec bytes = test::presetBytes(p);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return takeMessage(registry->readState(reader));
    }
    void setDefaultPreset(const CAudioPreset& p) {
        const ByteVec bytes = test::presetBytes(p);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        registry->setDefaultPreset(reader);
    }

    const CAudioParamInfo* toneDef = nullptr;
    CAudioParam* tone = nullptr;
    std::string factory;
};

TEST_F(CAudioParamRegistrySharedParamTest, TheInitialPresetLeavesTheStoredValue) {
    // Without this check the test would also pass if no preset had been applied at all.
    EXPECT_EQ(value(gain), 100.0) << "the initial preset did run";
    EXPECT_EQ(value(tone), 12.0);
    EXPECT_EQ(item(), "12") << "nothing was written back";
}

TEST_F(CAudioParamRegistrySharedParamTest, PresetsStatesAndResetsLeaveTheStoredValue) {
    CByteBuffer garbage;
    garbage.alloc(3);
    garbage.data()[0] = 0xff;
    garbage.data()[1] = 0x00;
    garbage.data()[2] = 0x7f;
    struct Case {
        const char* name;
        std::function<void()> act;
    };
    // The cases run one after another on the same registry, with nothing reset in between. Each
    // carries its own number for the shared parameter, 60, 70 or 80, so a leaked value points to
    // its case.
    const std::vector<Case> cases = {
        {"preset", [&] { EXPECT_EQ(takeMessage(activate(preset("Comp:A", {{"tone", block(toneDef, {{60}})}}))), ""); }},
        {"preset without the entry", [&] { EXPECT_EQ(takeMessage(activate(preset("Comp:B", {}))), ""); }},
        {"host state", [&] { EXPECT_EQ(readState(preset("Comp:C", {{"tone", block(toneDef, {{70}})}})), ""); }},
        {"host state with an unreadable entry",
         [&] {
             // The readable gain entry stands beside the unreadable one, so the test can tell a
             // skipped entry from a state that was dropped as a whole.
             EXPECT_EQ(readState(preset("Comp:D", {{"gain", block(gainDef, {{3}})}, {"tone", garbage}})), "");
             EXPECT_EQ(value(gain), 3.0) << "the rest of the state did load";
         }},
        {"default preset and master reset",
         [&] {
             // The default preset is replaced first, so that the reset has an entry of 80 for the
             // shared parameter which it must pass over.
             setDefaultPreset(preset("Comp:E", {{"tone", block(toneDef, {{80}})}}));
             registry->activateDefaultPreset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Empties what the case queued for the audio side, so the checks look at a settled state.
        drain();
        EXPECT_EQ(value(tone), 12.0);
        EXPECT_EQ(item(), "12");
    }
}

// Checks both ways out of the registry, the captured preset and the written state. The gain entry
// is looked up each time, because an empty preset would also lack a "tone" entry.
TEST_F(CAudioParamRegistrySharedParamTest, PresetsAndStatesCarryNoEntry) {
    const CAudioPreset captured = acquire();
    EXPECT_EQ(captured.findEntry("tone"), nullptr);
    EXPECT_NE(captured.findEntry("gain"), nullptr);
    CWriteSeqBuffer out;
    CError* error = registry->writeState(out);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const ByteVec bytes = test::bytesOf(out);
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CAudioPreset current;
    // The current values come first in the state and can be loaded as a preset by themselves; the
    // session part after them stays unread.
    error = current.load(reader);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(current.findEntry("tone"), nullptr);
    EXPECT_NE(current.findEntry("gain"), nullptr);
}

}  // namespace
}  // namespace qor
