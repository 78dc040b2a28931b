/*
 * Checks how a parameter registry is set up and tied to its surroundings: which parameters it
 * adopts, where its banks and default preset come from, and how an edited preset name reaches the
 * current program. Attributes and stored items have to be in place before makeRegistry or
 * makeMaster runs, since both are read during creation. A plain registry then gets its parameters
 * through adoptParam or the collector's bindRegistries, whereas makeMaster returns with program 0
 * already live. Failures come back as an error the test must destroy, or appear in the log when
 * the master can carry on with defaults.
 */
#include "Audio/CAudioParamRegistry.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using test::ByteVec;
using test::str;
using test::takeMessage;

// Creates no registry of its own, because the tests differ in the attributes and stored data that
// must exist beforehand.
class CAudioParamRegistryTest : public test::CRegistryFixture {};

// The prefix is the hierarchy plus a dot, and a name must start with exactly that and go on after
// it. "plugin.modMainX" has no dot at that place, "plugin.modMain." has nothing behind it, and
// "plugin.modmain.gain" differs in case.
TEST_F(CAudioParamRegistryTest, AdoptsOnlyNamesBelowItsHierarchy) {
    CAudioParamRegistry* r = makeRegistry("r", {{"hierarchy", "plugin.modMain"}, {"param-collector", "collector"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(str(r->getPrefix()), "plugin.modMain.");
    CAudioParam* p = collector->getParam("plugin.modMain.gain");
    EXPECT_FALSE(r->adoptParam("plugin.modMainX", p));
    EXPECT_FALSE(r->adoptParam("plugin.modMain", p));
    EXPECT_FALSE(r->adoptParam("plugin.modMain.", p));
    EXPECT_FALSE(r->adoptParam("plugin.modmain.gain", p));
    EXPECT_TRUE(r->adoptParam("plugin.modMain.gain", p));
    // Adoption only queues the parameter. The lookup moves the queue into the map, so the pending
    // count drops from 1 to 0 and the parameter count becomes 1.
    EXPECT_EQ(r->getPendingCount(), 1);
    EXPECT_EQ(r->findParam("gain"), p);
    EXPECT_EQ(r->getPendingCount(), 0);
    EXPECT_EQ(r->getParamCount(), 1);
}

// With no hierarchy the prefix is a lone dot, so only a name starting with a dot could match.
TEST_F(CAudioParamRegistryTest, EmptyHierarchyAdoptsNoOrdinaryName) {
    CAudioParamRegistry* r = makeRegistry("r", {{"param-collector", "collector"}});
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(str(r->getPrefix()), ".");
    EXPECT_FALSE(r->adoptParam("plugin.gain", collector->getParam("plugin.gain")));
    EXPECT_FALSE(r->adoptParam("gain", collector->getParam("gain")));
}

// The second call returns true although its parameter is not kept. The result says that the name
// belongs to this registry, not that the parameter was entered under it.
TEST_F(CAudioParamRegistryTest, FirstOfTwoAdoptionsUnderOneNameIsKept) {
    CAudioParamRegistry* r = makeRegistry("r", {{"hierarchy", "a"}, {"param-collector", "collector"}});
    CAudioParam* first = collector->getParam("a.x");
    CAudioParam* second = collector->getParam("b.x");
    EXPECT_TRUE(r->adoptParam("a.x", first));
    EXPECT_TRUE(r->adoptParam("a.x", second));
    EXPECT_EQ(r->findParam("x"), first);
}

TEST_F(CAudioParamRegistryTest, CollectorBindingFillsTheMapAndReleaseLeavesTheCollector) {
    makeMaster();
    EXPECT_EQ(registry->findParam("gain"), gain);
    EXPECT_EQ(registry->findParam("name"), name);
    EXPECT_EQ(collector->findRegistry(registry->getFullName()), registry);
    const std::int32_t before = collector->getRegistryCount();
    registry->release();
    // The pointer must not be used after the release, so the member is cleared at once.
    registry = nullptr;
    EXPECT_EQ(collector->getRegistryCount(), before - 1);
}

// The usual order of destruction is turned round here: the collector goes first while the registry
// still knows a parameter that came from it.
TEST_F(CAudioParamRegistryTest, RegistryOutlivingItsCollectorReleasesCleanly) {
    CAudioParam* bandName = bound("band.name", nameDef);
    bound("band.gain", gainDef);
    CAudioParamRegistry* band = makeRegistry(
        "band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}, {"preset-name-param", "band.name"}});
    ASSERT_NE(band, nullptr);
    // Binding gives the registry its preset-name parameter, and that link is what its release must
    // deal with once the collector is gone.
    collector->bindRegistries();
    EXPECT_EQ(band->getPresetNameParam(), bandName);
    // The undo history refers to the collector as well, so it is detached before the collector is
    // released.
    undo->setCollector(nullptr);
    collector->release();
    collector = nullptr;
    band->release();
}

// Without a file the factory bank stays empty, but the session still gets one preset so that
// program 0 exists. That preset has no entries, and applying it sets parameters to their defaults
// instead of leaving them alone.
TEST_F(CAudioParamRegistryTest, MasterWithoutFileHoldsOneEmptyDefaultPreset) {
    makeMaster();
    registry->lockRegistry();
    EXPECT_EQ(str(registry->getFactoryBank()->getName()), "Factory ROM");
    EXPECT_EQ(registry->getFactoryBank()->getCount(), 0);
    EXPECT_EQ(str(registry->getSessionBank()->getName()), "Session Bank");
    ASSERT_EQ(registry->getSessionBank()->getCount(), 1);
    EXPECT_EQ(registry->getSessionBank()->getPreset(0)->getEntryCount(), 0);
    registry->unlockRegistry();
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:Default"}));
    EXPECT_EQ(registry->getProgramCount(), 1);
    EXPECT_EQ(registry->getCurrentProgram(), 0);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Default");
    // The empty default preset puts every storable parameter at its default.
    EXPECT_EQ(value(gain), 1.0);
    EXPECT_EQ(value(mix), 5.0);
}

// The session receives copies of the presets under the registry's own bank name, so "Shipped" does
// not appear anywhere afterwards.
TEST_F(CAudioParamRegistryTest, MasterCopiesTheFactoryBankIntoTheSession) {
    CAudioPresetBank bank("Shipped");
    bank.appendCopy(preset("Comp:Soft", {{"gain", block(gainDef, {{2}})}}));
    bank.appendCopy(preset("Comp:Hard", {{"gain", block(gainDef, {{3}})}}));
    bank.appendCopy(preset("Comp:Wide", {{"mix", block(mixDef, {{4}})}}));
    const std::string file = test::embedBank(bank);
    makeMaster(file.c_str());
    EXPECT_EQ(registry->getProgramCount(), 3);
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:Soft", "Comp:Hard", "Comp:Wide"}));
    registry->lockRegistry();
    EXPECT_EQ(str(registry->getFactoryBank()->getName()), "Factory ROM");
    EXPECT_EQ(str(registry->getSessionBank()->getName()), "Session Bank");
    // Deep copies: the session may change without touching the factory.
    EXPECT_NE(registry->getSessionBank()->getPreset(0), registry->getFactoryBank()->getPreset(0));
    // Right after loading, no program has an undo history stored with it, and null is the normal
    // answer.
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(registry->getProgramHistory(i), nullptr);
    registry->unlockRegistry();
    // Program 0 is live after the binding pass.
    EXPECT_EQ(value(gain), 2.0);
    EXPECT_EQ(str(registry->getProgramName(2)), "Comp:Wide");
    EXPECT_EQ(str(registry->getProgramName(3)), "");
    EXPECT_EQ(str(registry->getProgramName(-1)), "");
}

TEST_F(CAudioParamRegistryTest, UnreadableFactoryBankIsLoggedAndLeavesTheDefaultPreset) {
    // The capture must be running before makeMaster, because the message is logged while the bank
    // is being read.
    test::CLogCapture log;
    makeMaster("RegistryTest/no-such-bank.cbf");
    EXPECT_NE(log.text().find("Unable to read the factory bank 'RegistryTest/no-such-bank.cbf'."), std::string::npos)
        << log.text();
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:Default"}));
    EXPECT_EQ(registry->getProgramCount(), 1);
}

// Pairs are separated by spaces, and extra spaces between or around them do not matter. A pair
// needs exactly one equals sign with text in front of it: "c" has none, "b=c" behind "a=" makes
// two, and "=b" has an empty left side. The message quotes the full attribute, not just the bad
// part.
TEST_F(CAudioParamRegistryTest, RemapAttributeSplitsIntoPairsOrFailsQuotingTheWholeValue) {
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"a=b  c=d", ""},
        {"  a=b ", ""},
        {"a=b c", "Invalid remapping string 'a=b c' defined."},
        {"a=b=c", "Invalid remapping string 'a=b=c' defined."},
        {"=b", "Invalid remapping string '=b' defined."},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CError* error = nullptr;
        // Each registry gets its own name, which also lets the check below see that the last line
        // of the error names the object concerned.
        const std::string objectName = "remap" + std::to_string(++serial);
        makeRegistry(objectName.c_str(), {{"param-collector", "collector"}, {"def-name-remap", c.value}}, &error);
        const std::vector<std::string> lines = test::takeLines(error);
        EXPECT_EQ(lines.empty() ? "" : lines.front(), c.message);
        if (!lines.empty()) {
            EXPECT_NE(lines.back().find(objectName), std::string::npos) << lines.back();
        }
    }
}

// A remapping pair replaces the start of a parameter's name to find its definition:
// "plugin.x.gain" is looked up as "defs.gain". No pair fits "plugin.z.gain", so that parameter
// stays without a definition and its entry of 13 is passed over without an error.
TEST_F(CAudioParamRegistryTest, RemapPairsBindParametersWithoutDefinition) {
    CAudioParamRegistry* r = makeRegistry(
        "r", {{"hierarchy", "plugin"}, {"param-collector", "collector"}, {"def-name-remap", "plugin.x.=defs.  plugin.y.=defs."}});
    collector->bindRegistries();
    CAudioParam* x = collector->getParam("plugin.x.gain");
    CAudioParam* y = collector->getParam("plugin.y.mix");
    CAudioParam* z = collector->getParam("plugin.z.gain");
    const CAudioPreset p =
        preset(":", {{"x.gain", block(gainDef, {{11}})}, {"y.mix", block(mixDef, {{12}})}, {"z.gain", block(gainDef, {{13}})}});
    // The entry names carry no "plugin." because the registry knows its parameters by the part
    // after its prefix.
    CError* error = r->applyParamSet(p.getEntries(), CAudioParamRegistry::kModeValues, false, nullptr, -1, -1, false);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(x->getInfo(), gainDef);
    EXPECT_EQ(y->getInfo(), mixDef);
    EXPECT_EQ(z->getInfo(), nullptr);
    EXPECT_EQ(value(x), 11.0);
    EXPECT_EQ(value(y), 12.0);
}

// The collector attribute is required, and leaving it out is reported as an error instead of
// giving a registry that cannot bind.
TEST_F(CAudioParamRegistryTest, MissingCollectorFailsInit) {
    CError* error = nullptr;
    makeRegistry("r", {{"hierarchy", "plugin"}}, &error);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
}

class CStoreNameTest : public CAudioParamRegistryTest {
protected:
    // The alst item: count, then one bank holding one preset of that name.
    ByteVec storeBytes(std::int32_t count, const char* presetName) {
        // The count is written as given and not taken from the bank, so a test can claim 0 banks
        // although one follows.
        CAudioPresetBank bank("stored");
        bank.addPreset()->setName(presetName);
        CWriteSeqBuffer out;
        EXPECT_EQ(out.writeInt32(count), nullptr);
        EXPECT_EQ(bank.save(out), nullptr);
        return test::bytesOf(out);
    }
};

// Both stores hold an item of the same name with different presets, so only the leading slash
// decides which one is read. The slash is not part of the item's name.
TEST_F(CStoreNameTest, LeadingSlashReadsTheGlobalStore) {
    storeItem(global, "presets", storeBytes(1, "G:global"), CAppData::kListTag);
    storeItem(local, "presets", storeBytes(1, "L:local"), CAppData::kListTag);
    struct Case {
        const char* storeName;
        const char* expected;
    };
    const Case cases[] = {{"/presets", "G:global"}, {"presets", "L:local"}};
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storeName);
        const std::string objectName = "enum" + std::to_string(++serial);
        CAudioParamRegistry* r = makeRegistry(
            objectName.c_str(),
            {{"hierarchy", "plugin.band"}, {"is-enumerated", "true"}, {"param-collector", "collector"}, {"store-name", c.storeName}});
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->getStoreBank(), nullptr);
        ASSERT_EQ(r->getStoreBank()->getCount(), 1);
        EXPECT_EQ(str(r->getStoreBank()->getPreset(0)->getName()), c.expected);
    }
}

// A count of 0 is a valid empty store: there is no error and the bank is null, even with bytes
// left behind the count. An item that ends too early fails the creation of the registry.
TEST_F(CStoreNameTest, EmptyOrCutStoreItems) {
    storeItem(local, "none", storeBytes(0, "L:x"), CAppData::kListTag);
    CAudioParamRegistry* r = makeRegistry(
        "a", {{"hierarchy", "p"}, {"is-enumerated", "true"}, {"param-collector", "collector"}, {"store-name", "none"}});
    EXPECT_EQ(r->getStoreBank(), nullptr);

    ByteVec cut = storeBytes(1, "L:x");
    cut.resize(cut.size() - 3);
    storeItem(local, "cut", cut, CAppData::kListTag);
    CError* error = nullptr;
    makeRegistry("b", {{"hierarchy", "p"}, {"is-enumerated", "true"}, {"param-collector", "collector"}, {"store-name", "cut"}},
                 &error);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);

    // Two bytes cannot even hold the four-byte count, so this fails one step earlier than the cut
    // bank above.
    storeItem(local, "short", ByteVec{1, 0}, CAppData::kListTag);
    makeRegistry("c", {{"hierarchy", "p"}, {"is-enumerated", "true"}, {"param-collector", "collector"}, {"store-name", "short"}},
                 &error);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
}

// The stored preset takes the place of program 0 when the master is created, so the item must be
// written first. The instance name typed beforehand survives, unlike in the next test, where no
// default is stored.
TEST_F(CAudioParamRegistryTest, StoredDefaultPresetReplacesPresetZeroAndKeepsTheInstanceName) {
    storeItem(local, "default-preset",
              test::presetBytes(preset("Comp:My default", {{"gain", block(gainDef, {{33}})}})), CAppData::kPresetTag);
    CAudioParam* instance = bound("plugin.modMain.instance-name", instanceDef);
    setText(instance, "Mine");
    makeMaster();
    EXPECT_TRUE(registry->isDefaultPresetFromAppData());
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:My default"}));
    EXPECT_EQ(value(gain), 33.0);
    EXPECT_EQ(text(instance), "Mine");
}

// The counterpart of the test above: with nothing in application data, creating the master puts
// the instance name back to its default.
TEST_F(CAudioParamRegistryTest, WithoutStoredDefaultTheInstanceNameIsReset) {
    CAudioParam* instance = bound("plugin.modMain.instance-name", instanceDef);
    setText(instance, "Mine");
    makeMaster();
    EXPECT_FALSE(registry->isDefaultPresetFromAppData());
    EXPECT_EQ(text(instance), "Instance");
}

TEST_F(CAudioParamRegistryTest, UnreadableStoredDefaultPresetIsLogged) {
    ByteVec bytes = test::presetBytes(preset("Comp:Broken", {{"gain", block(gainDef, {{33}})}}));
    // Dropping the last five bytes leaves an item that exists but ends too early. It must be
    // treated as if there were none, so gain ends at its default of 1 and not at 33.
    bytes.resize(bytes.size() - 5);
    storeItem(local, "default-preset", bytes, CAppData::kPresetTag);
    test::CLogCapture log;
    makeMaster();
    EXPECT_NE(log.text().find("Unable to read the stored default preset."), std::string::npos) << log.text();
    EXPECT_FALSE(registry->isDefaultPresetFromAppData());
    EXPECT_EQ(sessionNames(), (std::vector<std::string>{"Comp:Default"}));
    EXPECT_EQ(value(gain), 1.0);
}

// An edit of the name parameter in group 0 renames the current program and keeps the category
// "Comp". The watcher sees the registry as the source, because it is the registry that passes the
// change on.
TEST_F(CAudioParamRegistryTest, EditingThePresetNameRenamesTheCurrentProgram) {
    makeMaster();
    test::CRegistryWatcher watcher;
    watcher.attach(registry, nullptr);
    setText(name, "Typed");
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Typed");
    EXPECT_EQ(watcher.count, 1);
    EXPECT_EQ(watcher.lastSource, registry);
    // The registry's own writes and other groups are not followed.
    setText(name, "Own", registry);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Typed");
    CAudioParamChangeContext context;
    name->setString(1, 0, "Group one", nullptr, nullptr, &context);
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Typed");
    EXPECT_EQ(watcher.count, 1);
    watcher.detach();
}

// The rename needs the registry mutex, which this thread holds. The edit must complete its
// parameter part first and wait only after letting go of the parameter, otherwise readers of that
// parameter would be stuck too.
TEST_F(CAudioParamRegistryTest, PresetNameEditWaitsOutsideTheParameterLockWhileTheRegistryIsBusy) {
    makeMaster();
    test::CWatchdog watchdog("preset-name edit against a busy registry", 10);
    registry->lockRegistry();
    std::thread editor([&] { setText(name, "Later"); });
    // The edit reaches the audio side although the registry mutex is held
    // here; the rename itself has to wait.
    bool landed = false;
    // The other thread may start late, so the audio side is polled, with a pause of 1 ms after
    // each miss. The limit of 5000 passes lets a lost edit fail the check instead of looping
    // forever.
    for (int i = 0; i < 5000 && !landed; ++i) {
        drain();
        landed = audioText(name) == "Later";
        if (!landed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(landed);
    // The bank can be read directly here because this thread already holds the registry lock. The
    // old name shows that the rename has not slipped past it.
    EXPECT_EQ(str(registry->getSessionBank()->getPreset(0)->getName()), "Comp:Default");
    // The editing thread does not hold the parameter while it waits.
    EXPECT_EQ(text(name), "Later");
    // The unlock has to come before the join: the editor is waiting for this mutex, and joining
    // first would leave both threads waiting for each other.
    registry->unlockRegistry();
    editor.join();
    EXPECT_EQ(str(registry->getCurrentProgramName()), "Comp:Later");
}

}  // namespace
}  // namespace qor
