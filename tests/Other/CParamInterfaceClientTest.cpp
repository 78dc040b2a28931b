/*
 * Tests the editor side of the parameter interface against a connector that records requests
 * instead of passing them on. Calls on the client are checked by the blocks they leave in the
 * connector, either byte for byte or by event name. Traffic the other way is played by run(),
 * which hands a block to the client, after which the recording listeners show what they heard.
 * Listener and undo ids tie both directions together: an update finds its listener by the id sent
 * with the listen request.
 */
#include "Other/CParamInterfaceClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Audio/CAudioPreset.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Other/InterfaceMessageTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::CBlockBuilder;
using test::eventsOf;
using test::fixtureBytes;
using Texts = std::vector<std::string>;

// The client made in SetUp has index 0, so its ids are plain 1, 2, 3. Tests that need another
// index make a second client beside it.
class CParamInterfaceClientTest : public test::CClientFixture {
protected:
    void SetUp() override {
        CClientFixture::SetUp();
        client = makeClient<CParamInterfaceClient>("test:param-interface-client");
        ASSERT_NE(client, nullptr);
    }
    // Returns the client's error, or null if the block was handled or quietly consumed. The tests
    // destroy an error they get, or hand it to takeMessage.
    CError* run(const Bytes& block) { return test::runOnClient(*client, block); }
    // Takes the recorded requests out of the connector, so a second call returns only what was
    // sent in between.
    Texts requests() { return eventsOf(connector->take()); }

    CParamInterfaceClient* client = nullptr;
    test::CRecordingParamListener param;
    test::CRecordingRegistryListener registry;
};

TEST_F(CParamInterfaceClientTest, InitAttachesAndAsksForTheUndoHistory) {
    auto* other = makeClient<CParamInterfaceClient>("test:param-interface-client", {}, 3, "other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getClientIndex(), 3);
    EXPECT_EQ(other->getConnector(), connector);
    // makeClient dropped it; send it again to see its bytes.
    other->requestUndoHistory();
    // The request carries the client's own index, 3, so that the answer can be sent to this editor
    // alone.
    EXPECT_EQ(connector->take(), (std::vector<Bytes>{CBlockBuilder().str("request-undo-history").i32(3).done()}));
}

TEST_F(CParamInterfaceClientTest, InitFailsWithoutAUsableConnector) {
    struct Case {
        const char* name;  // also the client's
        test::CAttrList attrs;
    };
    CObject* object = nullptr;
    // An object that exists but has the wrong type, for the "mistyped" case. It needs a path of
    // its own so that the lookup succeeds and only the type check can fail.
    ASSERT_EQ(test::buildObject(root, "test:event-observer", "not-a-connector", {}, object), nullptr);
    const Case cases[] = {
        {"missing", {}},
        {"absent", {{"client-connector", "nowhere"}}},
        {"mistyped", {{"client-connector", "not-a-connector"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CError* error = test::buildObject(root, "test:param-interface-client", c.name, c.attrs, object);
        // All three cases must report an error from the build: no attribute at all, a path that
        // leads nowhere, and a path to an object of another type.
        EXPECT_NE(error, nullptr);
        CError::destroy(error);
    }
}

TEST_F(CParamInterfaceClientTest, IdsCountPerKindFromOneAboveTheClientIndex) {
    EXPECT_EQ(client->listenParam("plugin.gain", &param), 1);
    EXPECT_EQ(client->listenParam("plugin.mix", &param), 2);
    // Undo ids have their own counter: this is 1 although two parameter ids were already handed
    // out. The registry id below starts at 1 for the same reason.
    EXPECT_EQ(client->createUndoData("Gain", false, 0), 1);
    std::int32_t registryId = -1;
    client->listenRegistry("registry", &registry, &registryId);
    EXPECT_EQ(registryId, 1);

    auto* second = makeClient<CParamInterfaceClient>("test:param-interface-client", {}, 1, "second");
    ASSERT_NE(second, nullptr);
    // An id is the client index times 65536 plus the counter, here 1 * 65536 + 1 = 65537. Ids of
    // different editors therefore cannot collide even though each counts from one.
    EXPECT_EQ(second->createUndoData("Gain", false, 0), 65537);
    EXPECT_EQ(second->listenParam("plugin.gain", &param), 65537);
}

// Beyond 65535 ids of a kind the counter would spill into the client index
// and the audio side would route the id to another editor.
TEST_F(CParamInterfaceClientTest, IdsPastTheLastOfAKindAreRefusedAndSendNothing) {
    auto* second = makeClient<CParamInterfaceClient>("test:param-interface-client", {}, 1, "second");
    ASSERT_NE(second, nullptr);
    struct Case {
        const char* kind;
        std::function<std::int32_t()> make;
    };
    const Case cases[] = {
        {"parameter listener", [&] { return second->listenParam("plugin.gain", &param); }},
        {"undo", [&] { return second->createUndoData("Gain", false, 0); }},
        {"registry listener",
         [&] {
             std::int32_t id = -1;
             // The registry id comes back through the pointer. It starts at -1, so the 0 expected
             // after the last id shows that a refusal writes to it as well. A null listener is
             // accepted here.
             second->listenRegistry("registry", nullptr, &id);
             return id;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::int32_t last = 0;
        // Uses up all the ids of one kind. The next one would be 65536 + 65536 = 131072, which is
        // counter 0 of client 2. Each kind starts from a full supply, as the cases do not share a
        // counter.
        for (std::int32_t i = 0; i < CParamInterfaceClient::kMaxIdCount; ++i) last = c.make();
        EXPECT_EQ(last, 65536 + 65535);
        // Drops the many requests sent while counting up, so the check below sees only what the
        // refused calls send.
        connector->requests.clear();
        log->clear();
        EXPECT_EQ(c.make(), 0);
        EXPECT_EQ(c.make(), 0);
        EXPECT_TRUE(connector->requests.empty());
        // Two refused calls give two log lines: the message is repeated for each call, not just
        // for the first.
        EXPECT_EQ(log->count(std::string("No ") + c.kind + " id is left for client 1."), 2) << log->text();
    }
}

TEST_F(CParamInterfaceClientTest, AWriteErrorSendsNothing) {
    // A string of 70000 characters cannot be written to a block. The request must then be dropped
    // whole, since a block cut off in the middle would reach the other side as a broken message.
    const CString tooLong(std::string(70000, 'x').c_str());
    struct Case {
        const char* event;
        std::function<void()> send;
    };
    const Case cases[] = {
        {"create-undo-data", [&] { client->createUndoData(tooLong, false, 0); }},
        {"rename-preset", [&] { client->renamePreset(3, 1, tooLong); }},
        // The preset record is written after the fields.
        {"activate-preset", [&] { EXPECT_FALSE(client->activatePreset(3, CAudioPreset(tooLong), -1)); }},
        {"set-default-preset", [&] { client->setDefaultPreset(3, CAudioPreset(tooLong)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        log->clear();
        c.send();
        EXPECT_TRUE(connector->requests.empty());
        EXPECT_EQ(log->count(std::string("Request '") + c.event + "' was not sent."), 1) << log->text();
    }
}

TEST_F(CParamInterfaceClientTest, ActivatePresetReportsWhatTheAudioSideAnswered) {
    EXPECT_TRUE(client->activatePreset(3, CAudioPreset("Comp:Flat"), -1));
    // From here the connector records requests but answers false. Both calls still appear in the
    // list below, so a false result does not by itself mean that nothing was sent.
    connector->accept = false;
    EXPECT_FALSE(client->activatePreset(3, CAudioPreset("Comp:Flat"), -1));
    EXPECT_EQ(requests(), (Texts{"activate-preset", "activate-preset"}));
}

TEST_F(CParamInterfaceClientTest, UnlistenSendsOnlyForRegisteredIdsAndOnlyOnce) {
    // No id has been handed out yet, so 1 is unknown to both kinds and nothing is sent.
    client->unlistenParam(1);
    client->unlistenRegistry(1);
    EXPECT_TRUE(requests().empty());

    const std::int32_t paramId = client->listenParam("plugin.gain", &param);
    std::int32_t registryId = 0;
    client->listenRegistry("registry", &registry, &registryId);
    client->unlistenParam(paramId);
    // The first unlisten forgets the id, so this second one finds nothing to remove. The audio
    // side thus sees one unlisten for each listen.
    client->unlistenParam(paramId);
    client->unlistenRegistry(registryId);
    client->unlistenRegistry(registryId);
    EXPECT_EQ(requests(), (Texts{"listen-param", "listen-registry", "unlisten-param", "unlisten-registry"}));
}

TEST_F(CParamInterfaceClientTest, ParameterUpdatesReachTheirListenerUntilItUnlistens) {
    ASSERT_EQ(client->listenParam("plugin.gain", &param), 1);
    ASSERT_EQ(run(fixtureBytes("update-param-info")), nullptr);
    ASSERT_EQ(run(fixtureBytes("update-param-info bare")), nullptr);
    ASSERT_EQ(run(fixtureBytes("update-param")), nullptr);
    // Three blocks give four lines. The first change stands before "info none", so it came with an
    // info block; an info update can carry a value as well. The bare update reports that there is
    // no info.
    EXPECT_EQ(param.lines, (Texts{"info defs.gain", "change 9999 1.000", "info none", "change 0 0.500"}));
    EXPECT_EQ(param.lastSource, client);

    param.lines.clear();
    client->unlistenParam(1);
    // Updates queued before the unlisten still arrive: consumed, unheard.
    ASSERT_EQ(run(fixtureBytes("update-param")), nullptr);
    ASSERT_EQ(run(fixtureBytes("update-param-info")), nullptr);
    EXPECT_TRUE(param.lines.empty());
}

TEST_F(CParamInterfaceClientTest, ATruncatedParameterUpdateFails) {
    ASSERT_EQ(client->listenParam("plugin.gain", &param), 1);
    Bytes block = fixtureBytes("update-param");
    // Cuts the last four bytes, so the reader runs out before the update is complete. The listener
    // must hear nothing at all, not even the part that could be read.
    block.resize(block.size() - 4);
    CError* error = run(block);
    EXPECT_NE(error, nullptr);
    CError::destroy(error);
    EXPECT_TRUE(param.lines.empty());
}

TEST_F(CParamInterfaceClientTest, ListenRegistryStoresTheIdBeforeTellingTheListener) {
    std::int32_t registryId = 0;
    // The listener looks at the id through this pointer while it is being told. "listen 1" can
    // only be recorded if the id was already stored by then.
    registry.id = &registryId;
    // A listener may send follow-up requests with its id from here.
    registry.onListen = [&] { client->requestBank(registryId, 5, false); };
    client->listenRegistry("registry", &registry, &registryId);
    EXPECT_EQ(registry.lines, (Texts{"listen 1"}));
    // The listen request goes out before the listener is called, so the follow-up with id 1
    // arrives after it. In the other order the audio side would get a bank request for an id it
    // does not know yet.
    EXPECT_EQ(connector->take(), (std::vector<Bytes>{CBlockBuilder().str("listen-registry").str("registry").i32(1).done(),
                                                     CBlockBuilder().str("request-bank").i32(1).i32(5).i32(0).done()}));
}

TEST_F(CParamInterfaceClientTest, RegistryUpdatesAndDataReachTheirListener) {
    std::int32_t ids[3] = {};
    for (std::int32_t& id : ids) client->listenRegistry("registry", &registry, &id);
    ASSERT_EQ(ids[2], 3);  // the fixtures' registry listener id
    // Removes the three "listen" lines, leaving only what the blocks below cause.
    registry.lines.clear();
    ASSERT_EQ(run(fixtureBytes("update-registry")), nullptr);
    ASSERT_EQ(run(fixtureBytes("registry-data")), nullptr);
    ASSERT_EQ(run(fixtureBytes("registry-data bank")), nullptr);
    EXPECT_EQ(registry.lines, (Texts{"names 0 Comp 0 Comp:One Comp:Two Comp:Three", "preset 9 Comp:Flat",
                                     "bank 9 Bank 1"}));

    // A listener can refuse data. Its error comes back from the run with the message intact, so
    // the connector can log it.
    registry.fail = true;
    CError* error = run(fixtureBytes("registry-data"));
    EXPECT_EQ(test::takeMessage(error), "The listener refused.");
}

TEST_F(CParamInterfaceClientTest, RegistryDataForAnUnknownIdIsConsumedUnread) {
    // The record after the three fields is garbage: it must not be read.
    const Bytes block = CBlockBuilder().str("registry-data").i32(3).i32(9).i32(1).i32(-5).done();
    EXPECT_EQ(run(block), nullptr);
    // The fixture is addressed to id 3, which nobody has registered in this test. A block for an
    // unknown id counts as handled and is no error, since it may have been queued before an
    // unlisten.
    EXPECT_EQ(run(fixtureBytes("update-registry")), nullptr);
    EXPECT_TRUE(registry.lines.empty());
}

TEST_F(CParamInterfaceClientTest, UndoHistoryUpdatesAreKeptAndAnnounced) {
    observe(client, "undo-history-changed");
    struct Case {
        const char* name;
        Bytes block;
        Texts titles;
        std::int32_t position;
        bool fails;
        Texts events;
    };
    const Case cases[] = {
        {"two titles", fixtureBytes("update-undo-history"), {"Undo history start", "Gain"}, 1, false,
         {"undo-history-changed"}},
        {"count 0", CBlockBuilder().str("update-undo-history").i32(0).i32(0).done(), {}, 0, false,
         {"undo-history-changed"}},
        // What was read before the error stays.
        {"count past the end", CBlockBuilder().str("update-undo-history").i32(2).i32(3).str("Undo history start").done(),
         {"Undo history start"}, 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CError* error = run(c.block);
        EXPECT_EQ(error != nullptr, c.fails);
        CError::destroy(error);
        EXPECT_EQ(test::textsOf(client->getUndoHistory()), c.titles);
        EXPECT_EQ(client->getUndoHistoryPos(), c.position);
        // Takes the recorded events, so each case starts with an empty list.
        EXPECT_EQ(takeEvents(), c.events);
    }
}

TEST_F(CParamInterfaceClientTest, UnbindAllUnlistensEverythingInAscendingOrderAndDetaches) {
    for (const char* name : {"plugin.a", "plugin.b", "plugin.c"}) client->listenParam(name, &param);
    std::int32_t registryIds[2] = {};
    for (std::int32_t& id : registryIds) client->listenRegistry("registry", &registry, &id);
    // Leaves a gap: parameter ids 1 and 3 remain, and unbindAll must not send a second unlisten
    // for 2.
    client->unlistenParam(2);
    connector->requests.clear();

    ASSERT_EQ(client->unbindAll(), nullptr);
    // Parameters go first, then registries, each kind from the lowest id up. These have to be sent
    // before the client lets go of its connector, because afterwards it has no way to send.
    EXPECT_EQ(connector->take(), (std::vector<Bytes>{CBlockBuilder().str("unlisten-param").i32(1).done(),
                                                     CBlockBuilder().str("unlisten-param").i32(3).done(),
                                                     CBlockBuilder().str("unlisten-registry").i32(1).done(),
                                                     CBlockBuilder().str("unlisten-registry").i32(2).done()}));
    // Detached: nothing goes out any more.
    client->requestUndoHistory();
    EXPECT_TRUE(connector->requests.empty());
}

}  // namespace
}  // namespace qor
