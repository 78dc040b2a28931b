/*
 * Sends registry requests to the parameter interface base and checks the message blocks that come
 * back, the log lines and the resulting parameter values. A test first listens to a registry by
 * name under a numeric id, and later requests give only that id. Calling answers() takes the
 * blocks queued so far, so the initial name lists must be drained before a test counts what one
 * request caused. Changes made directly on the registry take the same way back to the listeners.
 * Log checks clear the log first for the same reason.
 */
#include "Other/CParamInterfaceBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Other/InterfaceMessageTestSupport.h"
#include "Other/ParamInterfaceBaseTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::decode;
using test::eventsOf;
using test::Values;
using test::textsOf;
using Texts = std::vector<std::string>;

class CParamInterfaceBaseRegistryTest : public test::CInterfaceBaseFixture<CParamInterfaceBase> {
protected:
    // Reads the list straight from the registry and drops the current index, so that an announced
    // message can be compared with the registry's own answer.
    Texts names(bool factory) {
        CStringList list;
        std::int32_t current = 0;
        registry->getPresetNames(factory, list, current);
        return textsOf(list);
    }
    // The registry's session or factory names as the base announces them.
    void expectRegistryUpdate(const Bytes& block, std::int32_t id, bool factory, const Texts& expectedNames,
                              std::int32_t current) {
        // The fatal assertion leaves only this helper when decoding fails, and the calling test
        // continues with its next line. The id "Comp" is fixed here, so the helper suits only
        // blocks about the fixture's main registry.
        CMsgUpdateRegistry m;
        ASSERT_TRUE(decode(block, m));
        EXPECT_EQ(m.registryId, id);
        EXPECT_EQ(m.factory, factory);
        EXPECT_EQ(test::str(m.id), "Comp");
        EXPECT_EQ(textsOf(m.names), expectedNames);
        EXPECT_EQ(m.current, current);
    }
    // M cannot be deduced from the id alone, so callers that rely on the default message name the
    // type explicitly. Any message with a registryId field works, and the request is expected to
    // succeed.
    template <class M>
    void requestOf(std::int32_t id, M m = M()) {
        m.registryId = id;
        EXPECT_TRUE(request(m));
    }
};

TEST_F(CParamInterfaceBaseRegistryTest, ListeningToTheMasterAnswersSessionThenFactoryNames) {
    listenRegistry("registry", 3);
    const std::vector<Bytes> got = answers();
    ASSERT_EQ(got.size(), 2u);
    // The session list arrives first with current program 0. The factory list follows with -1, as
    // no factory entry counts as current.
    expectRegistryUpdate(got[0], 3, false, names(false), 0);
    expectRegistryUpdate(got[1], 3, true, (Texts{"Comp:P0", "Comp:P1", "Comp:P2"}), -1);
    listenRegistry("registry", 3);
    EXPECT_TRUE(answers().empty()) << "a listening id answers nothing again";
}

TEST_F(CParamInterfaceBaseRegistryTest, ListeningToAnotherRegistryAnswersItsEmptySessionOnly) {
    makeRegistry("band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}});
    listenRegistry("band", 4);
    const std::vector<Bytes> got = answers();
    // One block instead of the master's two: the factory list is left out altogether, while the
    // session list is sent although it holds no names.
    ASSERT_EQ(got.size(), 1u);
    CMsgUpdateRegistry m;
    ASSERT_TRUE(decode(got[0], m));
    EXPECT_FALSE(m.factory);
    EXPECT_EQ(test::str(m.id), "Band");
    EXPECT_EQ(m.names.count(), 0);
    EXPECT_EQ(m.current, -1);
}

TEST_F(CParamInterfaceBaseRegistryTest, RequestsNamingNoRegistryFailUnchanged) {
    listenRegistry("nowhere", 5);
    EXPECT_TRUE(answers().empty()) << "no registry of that name: no answer";
    EXPECT_EQ(base->getRegistryListenerCount(), 1) << "the listener stays, without registry";
    // Id 5 is a known listener whose registry was not found, while id 9 was never listened to at
    // all. The two lead to different log messages, and both make the request fail.
    struct Case {
        std::int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {5, "Param registry object '5' is NULL."},
        {9, "No param registry object '9' found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        logLines->clear();
        CMsgSetCurrentProgram m;
        m.registryId = c.id;
        // Program 1 differs from the current program 0, so a request that slipped through would
        // show in the check of the current program below.
        m.program = 1;
        EXPECT_FALSE(request(m));
        EXPECT_EQ(logLines->count(c.message), 1) << logLines->text();
        EXPECT_EQ(registry->getCurrentProgram(), 0);
        EXPECT_TRUE(answers().empty());
    }
}

TEST_F(CParamInterfaceBaseRegistryTest, ProgramChangesReachEveryListenerAndClient) {
    openEditor();
    listen("plugin.gain", 1);
    listenRegistry("registry", 3);
    // The high 16 bits of an id select the client: 65539 is 65536 + 3, so this is id 3 of client
    // 1. Both clients now follow the same registry.
    listenRegistry("registry", 65539, 1);
    answersOnly();
    CMsgSetCurrentProgram m;
    m.registryId = 3;
    m.program = 2;
    EXPECT_TRUE(request(m));
    // Factory and session programs of the fixture give gain a recognisable value; program 2 stands
    // for 102.0.
    EXPECT_EQ(groupOf(gain, 0), Values{102.0});
    editors->tick();
    const std::vector<Bytes> toZero = editor(0).take();
    const std::vector<Bytes> toOne = editor(1).take();
    const Texts zero = eventsOf(toZero);
    EXPECT_NE(std::find(zero.begin(), zero.end(), "update-param"), zero.end());
    EXPECT_NE(std::find(zero.begin(), zero.end(), "update-undo-history"), zero.end()) << "a program has its history";
    // The program change and the preset name it writes both notify.
    for (const auto* got : {&toZero, &toOne}) {
        int registryUpdates = 0;
        for (const Bytes& block : *got) {
            // Client 0 also receives parameter and history updates in the same queue, so blocks of
            // other kinds are skipped, not counted as errors.
            if (test::eventOf(block) != "update-registry") continue;
            CMsgUpdateRegistry u;
            ASSERT_TRUE(decode(block, u));
            EXPECT_FALSE(u.factory);
            EXPECT_EQ(u.current, 2);
            ++registryUpdates;
        }
        // Only a lower bound is checked, because one program change can notify more than once.
        // Each update that does arrive must already carry current program 2.
        EXPECT_GE(registryUpdates, 1);
    }
}

TEST_F(CParamInterfaceBaseRegistryTest, RenamingAPresetAnnouncesTheNewNames) {
    listenRegistry("registry", 3);
    answers();
    EXPECT_TRUE(request(test::fixtureBytes("rename-preset")));  // preset 1 becomes "Loud"
    const std::vector<Bytes> got = answers();
    ASSERT_EQ(eventsOf(got), Texts{"update-registry"});
    CMsgUpdateRegistry u;
    ASSERT_TRUE(decode(got[0], u));
    // The request carries just "Loud", and the registry puts its own id in front, so listeners
    // read "Comp:Loud" at index 1.
    EXPECT_EQ(test::str(*u.names[1]), "Comp:Loud");
}

TEST_F(CParamInterfaceBaseRegistryTest, PresetActivationsChangeTheParametersAsOneStep) {
    listen("plugin.gain", 1);
    listenRegistry("registry", 3);
    answers();
    EXPECT_TRUE(request(test::fixtureBytes("activate-factory-preset")));  // factory preset 2
    EXPECT_EQ(groupOf(gain, 0), Values{102.0});
    // Each activation adds one history entry: two titles here, three after the next activation.
    EXPECT_EQ(historyTitles().size(), 2u);
    EXPECT_TRUE(request(test::fixtureBytes("activate-preset")));  // "Comp:Flat": no entries
    EXPECT_EQ(groupOf(gain, 0), Values{1.0}) << "what the preset lacks goes back to its default";
    EXPECT_EQ(historyTitles().size(), 3u);
    const Texts events = eventsOf(answers());
    // The queue was not read between the two activations, so it holds one gain update for each:
    // first 102.0, then 1.0.
    EXPECT_EQ(std::count(events.begin(), events.end(), "update-param"), 2);

    // A preset of another registry's kind is refused with the request.
    logLines->clear();
    CMsgActivatePreset m;
    m.registryId = 3;
    // The preset record follows the message directly in the same block, so the request is built by
    // appending the record's bytes to the message's bytes.
    Bytes block = test::messageBytes(m);
    const Bytes foreign = test::CBlockBuilder().emptyPreset("Other:Flat").done();
    block.insert(block.end(), foreign.begin(), foreign.end());
    // An empty preset that was applied by mistake would set gain back to its default 1.0. Writing
    // 7.0 first makes that visible.
    write(gain, 0, {7.0});
    EXPECT_FALSE(request(block));
    EXPECT_EQ(logLines->count("Incompatible preset."), 1) << logLines->text();
    EXPECT_EQ(groupOf(gain, 0), Values{7.0});
}

TEST_F(CParamInterfaceBaseRegistryTest, RequestPresetAnswersTheRecordOrNothing) {
    listenRegistry("registry", 3);
    CAudioParamRegistry* band = makeRegistry("band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}});
    ASSERT_NE(band, nullptr);
    listenRegistry("band", 4);
    answers();
    struct Case {
        const char* name;
        std::int32_t id;
        bool factory;
        std::int32_t index;
        const char* preset;  // null: no answer, the error logged
    };
    // Index -1 means the current program for session presets but is an error for factory presets.
    // The bank holds P0 to P2, so 3 is the first index past its end. A registry other than the
    // master answers with its own state even for index 5, under a name that is only the prefix
    // "Band:".
    const Case cases[] = {
        {"factory preset 0", 3, true, 0, "Comp:P0"},
        {"factory preset 2", 3, true, 2, "Comp:P2"},
        {"factory index -1", 3, true, -1, nullptr},
        {"factory index past the bank", 3, true, 3, nullptr},
        {"the current program", 3, false, -1, "Comp:P0"},
        {"a session preset", 3, false, 1, "Comp:P1"},
        {"the state of another registry", 4, false, 5, "Band:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logLines->clear();
        CMsgRequestPreset m;
        m.registryId = c.id;
        m.tag = 77;
        m.factory = c.factory;
        m.preset = c.index;
        // The request counts as handled even for a bad index. The failure shows only in the
        // missing answer and in two log lines, one for the index and one for the message not sent.
        EXPECT_TRUE(request(m));
        const std::vector<Bytes> got = answers();
        if (!c.preset) {
            EXPECT_TRUE(got.empty()) << "a record that could not be written is not sent";
            EXPECT_EQ(logLines->count("Invalid preset index"), 1) << logLines->text();
            EXPECT_EQ(logLines->count("Message 'registry-data' to client 0 was not sent."), 1);
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        CMsgRegistryData head;
        CAudioPreset preset;
        ASSERT_TRUE(test::decodeRegistryData(got[0], head, preset));
        EXPECT_EQ(head.registryId, c.id);
        // The tag comes back unchanged, which ties the answer to its request.
        EXPECT_EQ(head.tag, 77);
        EXPECT_EQ(head.kind, CMsgRegistryData::kPreset);
        EXPECT_EQ(test::str(preset.getName()), c.preset);
    }
}

TEST_F(CParamInterfaceBaseRegistryTest, RequestBankAnswersTheBankOrNothing) {
    listenRegistry("registry", 3);
    makeRegistry("band", {{"hierarchy", "band"}, {"id", "Band"}, {"param-collector", "collector"}});
    listenRegistry("band", 4);
    answers();
    struct Case {
        std::int32_t id;
        bool factory;
        std::int32_t presets;  // -1: no answer
    };
    const Case cases[] = {{3, true, 3}, {3, false, 3}, {4, true, -1}};
    for (const Case& c : cases) {
        // The trace number joins id and flag: 31 is the factory bank of id 3, 30 its session bank,
        // 41 the factory bank of id 4.
        SCOPED_TRACE(c.id * 10 + c.factory);
        logLines->clear();
        CMsgRequestBank m;
        m.registryId = c.id;
        m.tag = 5;
        m.factory = c.factory;
        EXPECT_TRUE(request(m));
        const std::vector<Bytes> got = answers();
        if (c.presets < 0) {
            EXPECT_TRUE(got.empty());
            // Only the master registry has a bank to give. For another one the request still
            // returns true, and the error is logged.
            EXPECT_EQ(logLines->count("Acquiring bank in a non-master registry is an error."), 1) << logLines->text();
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        CMsgRegistryData head;
        CAudioPresetBank bank;
        ASSERT_TRUE(test::decodeRegistryData(got[0], head, bank));
        EXPECT_EQ(head.kind, CMsgRegistryData::kBank);
        EXPECT_EQ(bank.getCount(), c.presets);
    }
}

TEST_F(CParamInterfaceBaseRegistryTest, DefaultAndShadowPresetsWorkThroughTheirRequests) {
    listenRegistry("registry", 3);
    answers();
    // Defaults from a preset, then "Master reset" to them.
    CMsgSetDefaultPreset defaults;
    defaults.registryId = 3;
    Bytes block = test::messageBytes(defaults);
    // The local variable named block hides the fixture's method of that name, so the call needs
    // this-> to compile.
    const Bytes record = test::presetBytes(preset("Comp:Defaults", {{"gain", this->block(gainDef, {{55.0}})}}));
    block.insert(block.end(), record.begin(), record.end());
    EXPECT_TRUE(request(block));
    write(gain, 0, {3.0});
    requestOf<CMsgActivateDefaultPreset>(3);
    EXPECT_EQ(groupOf(gain, 0), Values{55.0});

    // A/B: keep this state, change, then swap back and forth.
    requestOf<CMsgUpdateShadowPreset>(3);
    // The shadow now holds 55.0 while gain moves on to 9.0. The first exchange brings back 55.0
    // and keeps 9.0 aside, and the second returns to 9.0.
    write(gain, 0, {9.0});
    answers();
    requestOf<CMsgExchangeShadowPreset>(3);
    EXPECT_EQ(groupOf(gain, 0), Values{55.0});
    const Texts events = eventsOf(answers());
    EXPECT_NE(std::find(events.begin(), events.end(), "update-undo-history"), events.end())
        << "the histories swap too";
    requestOf<CMsgExchangeShadowPreset>(3);
    EXPECT_EQ(groupOf(gain, 0), Values{9.0});
}

TEST_F(CParamInterfaceBaseRegistryTest, UnlistenedRegistriesAreNotHeardAgain) {
    listenRegistry("registry", 3);
    answers();
    requestOf<CMsgUnlistenRegistry>(3);
    requestOf<CMsgUnlistenRegistry>(8);  // never listened: nothing
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
    // The rename is made on the registry itself, since id 3 can no longer name it in a request. A
    // leftover listener would still be notified here.
    registry->renamePreset(1, "Quiet", nullptr);
    EXPECT_TRUE(answers().empty());
}

TEST_F(CParamInterfaceBaseRegistryTest, AnUpdateThatCannotBeWrittenIsLoggedAndNotSent) {
    listenRegistry("registry", 3);
    answers();
    // The longest name a request carries; the registry prefixes its id, so
    // the name list no longer fits a string.
    CMsgRenamePreset m;
    m.registryId = 3;
    m.preset = 1;
    m.name = CString(std::string(CInputStream::kMaxStringBytes, 'x').c_str());
    // The request fits and succeeds; only the announcement that follows from it is too long to
    // write. One client listens, so one log line is expected.
    EXPECT_TRUE(request(m));
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(logLines->count("Message 'update-registry' to client 0 was not sent."), 1) << logLines->text();
}

TEST_F(CParamInterfaceBaseRegistryTest, ListeningWhileAnotherThreadRenamesDoesNotDeadlock) {
    // A deadlock would hang in the loop or in the join instead of failing an expectation. The
    // watchdog is created first, so its lifetime spans both.
    test::CWatchdog watchdog("listening while renaming", 30);
    std::atomic<bool> stop{false};
    // Writing the preset name renames the current program, and the registry
    // notifies on that thread, without the undo history's lock.
    std::thread renamer([&] {
        // The two names alternate, so each write differs from the one before it.
        for (int i = 0; !stop.load(); ++i) setText(name, (i % 2) ? "Odd" : "Even");
    });
    // Enough rounds to meet a notification midway (the unguarded order
    // locked up within a few thousand); bounded in time for slow builds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < until; ++i) {
        listenRegistry("registry", 3);
        CMsgUnlistenRegistry unlisten;
        unlisten.registryId = 3;
        EXPECT_TRUE(request(unlisten));
    }
    stop.store(true);
    // The thread must be joined before the last answers are taken, or it could go on notifying.
    // Each round added and removed id 3, so no listener may remain.
    renamer.join();
    answers();
    EXPECT_EQ(base->getRegistryListenerCount(), 0);
}

}  // namespace
}  // namespace qor
