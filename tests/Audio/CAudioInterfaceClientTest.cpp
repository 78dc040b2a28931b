/*
 * Checks an audio interface client on its own, against a connector that records the requests it
 * sends and passes nothing on to an instance. One direction calls the client's methods and
 * compares the recorded bytes with fixtures; the other feeds it message blocks and looks at the
 * values it keeps, the events it announces and the calls its visualisation processor gets.
 * Listener ids run through both, as they count from 1 for each kind within a client, and the
 * expected bytes and the hand-built messages rely on that. The group name tests add a text
 * parameter described by messages and follow how a name is chosen as descriptions and values come
 * and go.
 */
#include "Audio/CAudioInterfaceClient.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioPreset.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "Other/ParamInterfaceBaseTestSupport.h"

namespace qor {
namespace {

using ByteVec = test::Bytes;
using test::CBlockBuilder;
using test::eventsOf;
using test::fixtureBytes;
using Texts = std::vector<std::string>;

// Records the calls; its readers take the bodies of the fixtures.
class CRecordingVizProcessor : public CAudioInterfaceVizProcessor {
public:
    void startViz() override { calls.push_back("start"); }
    void stopViz() override { calls.push_back("stop"); }
    void clearClient() override { calls.push_back("clear"); }
    // Records the call even when a read fails, in which case `end` may still be -1 in the text. A
    // read error takes precedence over the refusal.
    CError* processVizData(CMemoryReader& reader) override {
        double time = 0.0;
        std::int32_t end = -1;
        CError* error = reader.readDouble(time);
        if (!error) error = reader.readInt32(end);
        calls.push_back("viz " + std::to_string(end));
        return error ? error : refusal();
    }
    // Reads only the count at the head of the body and leaves the names after it unread.
    CError* processExportSlotNames(CMemoryReader& reader) override {
        std::int32_t count = -1;
        CError* error = reader.readInt32(count);
        calls.push_back("slots " + std::to_string(count));
        return error ? error : refusal();
    }
    // Makes a new error on each call, to be destroyed by whoever receives it. The word after the @
    // is a tag: the tests see only "The processor refused." as the message.
    CError* refusal() {
        return fail ? CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_refused The processor refused.")
                    : nullptr;
    }
    Texts calls;
    // Set by a test to make both process methods refuse after reading their body.
    bool fail = false;
};

class CAudioInterfaceClientTest : public test::CClientFixture {
protected:
    // The base fixture is set up first, then the client type is registered so that it can be built
    // by name.
    void SetUp() override {
        CClientFixture::SetUp();
        test::registerCreator("audio:interface-client", &CAudioInterfaceClient::create,
                              &CAudioInterfaceClient::initHandlerTable);
    }
    // Leaves no start-up requests in the connector's list, which the visualisation listener test
    // relies on. The test of those requests calls buildClient instead.
    CAudioInterfaceClient* make(test::CAttrList attrs = {}, const char* name = "client") {
        return makeClient<CAudioInterfaceClient>("audio:interface-client", attrs, 0, name);
    }
    // Handles one message block as if it had come from the audio side. An error returned here
    // belongs to the caller, who has to take its message or destroy it.
    static CError* run(CAudioInterfaceClient* client, const ByteVec& block) {
        return test::runOnClient(*client, block);
    }

    test::CRecordingParamListener param;
    test::CRecordingRegistryListener registry;
};

// Walks the request fixtures and looks up the call that should produce each one. A fixture without
// a sender fails the test, whereas a sender without a fixture goes unnoticed.
TEST_F(CAudioInterfaceClientTest, EverySenderWritesTheCatalogueBytes) {
    // The fixtures carry parameter listener 1, undo id 2, registry listener 3
    // and visualisation listener 4: ids of a kind count from 1, so a row
    // makes as many as it needs first.
    const std::vector<double> half = {0.5};
    // Used by the change-param row. The change points into `half` and the row captures it by
    // reference, so both have to outlive the loop over the fixtures.
    CAudioParamChange change;
    change.count = 1;
    change.truncate = true;
    change.values = half.data();
    // Opens n registry listeners on a new client, which get the ids 1 to n. With n = 3 the last
    // request carries the id 3 of the fixture.
    auto registries = [&](CAudioInterfaceClient& c, int n) {
        for (int i = 0; i < n; ++i) {
            std::int32_t id = 0;
            c.listenRegistry("registry", &registry, &id);
        }
    };
    // The same for visualisation listeners, where n = 4 leads to id 4.
    auto vizListeners = [](CAudioInterfaceClient& c, int n) {
        for (int i = 0; i < n; ++i) c.listenViz(-1, "meter");
    };
    using Send = std::function<void(CAudioInterfaceClient&)>;
    // Keyed by the fixture's label. Rows that need a certain id first make the calls that lead up
    // to it, and only their last request is compared.
    const std::map<std::string, Send> senders = {
        {"listen-param", [&](CAudioInterfaceClient& c) { c.listenParam("plugin.gain", &param); }},
        {"unlisten-param",
         [&](CAudioInterfaceClient& c) {
             // The listener has to exist before it can be unlistened. It is the client's first,
             // hence id 1.
             c.listenParam("plugin.gain", &param);
             c.unlistenParam(1);
         }},
        {"change-param", [&](CAudioInterfaceClient& c) { c.changeParam(1, 2, change); }},
        {"reset-param", [](CAudioInterfaceClient& c) { c.resetParam(1, -1, -1, 2, false); }},
        {"create-undo-data",
         [](CAudioInterfaceClient& c) {
             // This call only uses up undo id 1, so that the next one gets the 2 that the fixture
             // holds.
             c.createUndoData("First", false, 0);
             c.createUndoData("Gain", true, 7);
         }},
        {"remove-undo-data", [](CAudioInterfaceClient& c) { c.removeUndoData(2); }},
        {"submit-undo-data", [](CAudioInterfaceClient& c) { c.submitUndoData(2, "Gain change"); }},
        {"request-undo-history", [](CAudioInterfaceClient& c) { c.requestUndoHistory(); }},
        {"set-undo-history-pos", [](CAudioInterfaceClient& c) { c.setUndoHistoryPos(0); }},
        {"listen-registry", [&](CAudioInterfaceClient& c) { registries(c, 3); }},
        {"unlisten-registry",
         [&](CAudioInterfaceClient& c) {
             // Three listeners are opened so that id 3 is one the client knows when it is
             // unlistened.
             registries(c, 3);
             c.unlistenRegistry(3);
         }},
        {"set-current-program", [](CAudioInterfaceClient& c) { c.setCurrentProgram(3, 1); }},
        {"rename-preset", [](CAudioInterfaceClient& c) { c.renamePreset(3, 1, "Loud"); }},
        {"activate-factory-preset", [](CAudioInterfaceClient& c) { c.activateFactoryPreset(3, 2); }},
        {"activate-preset", [](CAudioInterfaceClient& c) { c.activatePreset(3, CAudioPreset("Comp:Flat"), -1); }},
        {"request-preset", [](CAudioInterfaceClient& c) { c.requestPreset(3, 9, true, 0, -1); }},
        {"request-bank", [](CAudioInterfaceClient& c) { c.requestBank(3, 9, true); }},
        {"set-default-preset", [](CAudioInterfaceClient& c) { c.setDefaultPreset(3, CAudioPreset("Comp:Flat")); }},
        {"activate-default-preset", [](CAudioInterfaceClient& c) { c.activateDefaultPreset(3); }},
        {"exchange-shadow-preset", [](CAudioInterfaceClient& c) { c.exchangeShadowPreset(3); }},
        {"update-shadow-preset", [](CAudioInterfaceClient& c) { c.updateShadowPreset(3); }},
        {"listen-viz", [&](CAudioInterfaceClient& c) { vizListeners(c, 4); }},
        {"unlisten-viz",
         [&](CAudioInterfaceClient& c) {
             vizListeners(c, 4);
             c.unlistenViz(4);
         }},
        {"request-viz-data", [](CAudioInterfaceClient& c) { c.requestVizData(30.0); }},
        {"request-export-slot-names", [](CAudioInterfaceClient& c) { c.requestExportSlotNames(); }},
        {"request-internal-channel-count", [](CAudioInterfaceClient& c) { c.requestInternalChannelCount(); }},
        {"request-group-count", [](CAudioInterfaceClient& c) { c.requestGroupCount(); }},
        {"request-io-channel-counts", [](CAudioInterfaceClient& c) { c.requestIoChannelCounts(); }},
        {"request-sample-rate", [](CAudioInterfaceClient& c) { c.requestSampleRate(); }},
        // Editor objects run the event on the client.
        {"import-channel-labels",
         [](CAudioInterfaceClient& c) { EXPECT_EQ(c.runEvent("import-channel-labels"), nullptr); }},
    };
    int serial = 0;
    for (const test::CMessageFixture& fixture : test::requestFixtures()) {
        SCOPED_TRACE(fixture.label);
        auto it = senders.find(fixture.label);
        ASSERT_NE(it, senders.end()) << "no sender for " << fixture.label;
        // Each fixture gets a client of its own so that ids start from 1 again. The clients exist
        // side by side, hence the running number in the name.
        const std::string name = "client" + std::to_string(++serial);
        CAudioInterfaceClient* client = make({}, name.c_str());
        ASSERT_NE(client, nullptr);
        it->second(*client);
        // Guards the next line, since back() on an empty vector is undefined.
        ASSERT_FALSE(connector->requests.empty());
        // Earlier requests of the row, such as the listen before an unlisten, are ignored by
        // looking at the last one only.
        EXPECT_EQ(connector->requests.back(), fixture.bytes);
    }
}

TEST_F(CAudioInterfaceClientTest, InitKeepsTheDefaultsAndAsksForTheActualValues) {
    auto* client = dynamic_cast<CAudioInterfaceClient*>(
        buildClient("audio:interface-client", {{"group-names-param", "plugin.groups"}}, 0, "client"));
    ASSERT_NE(client, nullptr);
    // The listen-param at the end comes from the group-names-param attribute. Taking the list also
    // empties it, so the check after unbindAll sees only what unbinding sent.
    EXPECT_EQ(eventsOf(connector->take()),
              (Texts{"request-undo-history", "request-internal-channel-count", "request-group-count",
                     "request-io-channel-counts", "request-sample-rate", "listen-param"}));
    // The recording connector answers nothing, so these are the values a client shows until the
    // first updates arrive.
    EXPECT_EQ(client->getInternalChannelCount(), 2);
    EXPECT_EQ(client->getGroupCount(), 2);
    EXPECT_EQ(client->getInputChannelCount(), 2);
    EXPECT_EQ(client->getOutputChannelCount(), 2);
    EXPECT_EQ(client->getSidechainChannelCount(), 0);
    EXPECT_EQ(client->getSampleRate(), 44100.0);
    // The group-names listener's id is the client's, unlistened with the rest.
    ASSERT_EQ(client->unbindAll(), nullptr);
    EXPECT_EQ(connector->take(), (std::vector<ByteVec>{CBlockBuilder().str("unlisten-param").i32(1).done()}));
}

// The cases run in order on one client, so each expected text carries the results of the earlier
// ones: the group count of 3 set by the second case is still there in the last.
TEST_F(CAudioInterfaceClientTest, AudioUpdatesAreKeptAndAnnounced) {
    CAudioInterfaceClient* client = make();
    ASSERT_NE(client, nullptr);
    for (const char* event :
         {"update-internal-channel-count", "update-group-count", "update-io-channel-counts", "update-sample-rate"})
        observe(client, event);
    // Puts the six kept values into one text, so that a case also shows that the values it does
    // not touch stay as they were. The rate is cut to an integer to read as "44100".
    auto kept = [&] {
        return std::to_string(client->getInternalChannelCount()) + " " + std::to_string(client->getGroupCount()) +
               " " + std::to_string(client->getInputChannelCount()) + " " +
               std::to_string(client->getOutputChannelCount()) + " " +
               std::to_string(client->getSidechainChannelCount()) + " " +
               std::to_string(static_cast<int>(client->getSampleRate()));
    };
    struct Case {
        const char* name;
        ByteVec block;
        std::string kept;  // internal, groups, in, out, sidechain, rate
        Texts events;
        bool fails;
    };
    // The cut cases show that a block is read in full before anything is stored. "io cut" has two
    // of its three counts, and neither 8 is kept; "rate cut" has a sequence number but only four
    // of the eight bytes of the double.
    const Case cases[] = {
        {"internal", CBlockBuilder().str("update-internal-channel-count").i32(6).done(), "6 2 2 2 0 44100",
         {"update-internal-channel-count"}, false},
        {"groups", CBlockBuilder().str("update-group-count").i32(3).done(), "6 3 2 2 0 44100",
         {"update-group-count"}, false},
        {"io", CBlockBuilder().str("update-io-channel-counts").i32(1).i32(4).i32(2).done(), "6 3 1 4 2 44100",
         {"update-io-channel-counts"}, false},
        {"rate", fixtureBytes("update-sample-rate"), "6 3 1 4 2 48000", {"update-sample-rate"}, false},
        // Short blocks change nothing.
        {"io cut", CBlockBuilder().str("update-io-channel-counts").i32(8).i32(8).done(), "6 3 1 4 2 48000", {}, true},
        {"rate cut", CBlockBuilder().str("update-sample-rate").i32(9).i32(0).done(), "6 3 1 4 2 48000", {}, true},
        {"groups cut", CBlockBuilder().str("update-group-count").done(), "6 3 1 4 2 48000", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CError* error = run(client, c.block);
        EXPECT_EQ(error != nullptr, c.fails);
        // The error is the test's to release. Successful cases pass null here.
        CError::destroy(error);
        EXPECT_EQ(kept(), c.kept);
        // Taking the events empties the list for the next case. A cut block must not announce
        // anything.
        EXPECT_EQ(takeEvents(), c.events);
    }
}

// Only a lower sequence number than the last one accepted is dropped: after 3, a 2 is ignored,
// while a second 3 is taken.
TEST_F(CAudioInterfaceClientTest, AnOlderSampleRateSequenceIsIgnored) {
    CAudioInterfaceClient* client = make();
    ASSERT_NE(client, nullptr);
    observe(client, "update-sample-rate");
    auto rate = [](std::int32_t sequence, double hz) {
        return CBlockBuilder().str("update-sample-rate").i32(sequence).f64(hz).done();
    };
    ASSERT_EQ(run(client, rate(3, 96000.0)), nullptr);
    // A late message is not a failure. It returns no error, keeps 96000 and raises no event, which
    // is why a single event is expected below.
    ASSERT_EQ(run(client, rate(2, 48000.0)), nullptr);
    EXPECT_EQ(client->getSampleRate(), 96000.0);
    EXPECT_EQ(takeEvents(), (Texts{"update-sample-rate"}));
    // The same number again is a newer message of that number.
    ASSERT_EQ(run(client, rate(3, 88200.0)), nullptr);
    EXPECT_EQ(client->getSampleRate(), 88200.0);
    EXPECT_EQ(takeEvents(), (Texts{"update-sample-rate"}));
}

TEST_F(CAudioInterfaceClientTest, VisualisationTrafficGoesToTheProcessorWhenThereIsOne) {
    CAudioInterfaceClient* client = make();
    ASSERT_NE(client, nullptr);
    // The order matters, as the calls recorded further down are compared in the same order.
    const char* const labels[] = {"start-viz", "viz-data", "export-slot-names", "stop-viz", "clear-client"};
    // Before the processor is installed everything is consumed silently.
    for (const char* label : labels) EXPECT_EQ(run(client, fixtureBytes(label)), nullptr) << label;

    CRecordingVizProcessor processor;
    client->setVizProcessor(&processor);
    for (const char* label : labels) EXPECT_EQ(run(client, fixtureBytes(label)), nullptr) << label;
    // The numbers come from the bodies of the fixtures, which shows that the reader is handed over
    // positioned behind the event name.
    EXPECT_EQ(processor.calls, (Texts{"start", "viz 0", "slots 2", "stop", "clear"}));

    // An error from the processor is passed on to the caller of the message and not swallowed by
    // the client.
    processor.fail = true;
    EXPECT_EQ(test::takeMessage(run(client, fixtureBytes("viz-data"))), "The processor refused.");
    EXPECT_EQ(test::takeMessage(run(client, fixtureBytes("export-slot-names"))), "The processor refused.");

    // Removing the processor brings back the silent handling from the start: the block is accepted
    // without an error and the removed processor hears nothing.
    client->setVizProcessor(nullptr);
    processor.calls.clear();
    EXPECT_EQ(run(client, fixtureBytes("viz-data")), nullptr);
    EXPECT_TRUE(processor.calls.empty());
}

TEST_F(CAudioInterfaceClientTest, VisualisationListenersAreUnlistenedOnceAndFirstAtUnbind) {
    CAudioInterfaceClient* client = make();
    ASSERT_NE(client, nullptr);
    // No listener has this id yet, so no request may go out.
    client->unlistenViz(1);
    EXPECT_TRUE(connector->requests.empty());

    // Ids follow the order of the calls and do not depend on the arguments.
    EXPECT_EQ(client->listenViz(-1, "meter"), 1);
    EXPECT_EQ(client->listenViz(2, "spectrum"), 2);
    EXPECT_EQ(client->listenViz(-1, "gr"), 3);
    client->listenParam("plugin.gain", &param);
    client->unlistenViz(1);
    client->unlistenViz(1);
    // Clears the requests of the set-up, so that the list below holds only what unbinding sends.
    connector->requests.clear();
    ASSERT_EQ(client->unbindAll(), nullptr);
    // Listener 1 was already unlistened and must not appear again. Parameter listeners have their
    // own count, so id 1 at the end is the gain, sent last because visualisation listeners go
    // first.
    EXPECT_EQ(connector->take(), (std::vector<ByteVec>{CBlockBuilder().str("unlisten-viz").i32(2).done(),
                                                     CBlockBuilder().str("unlisten-viz").i32(3).done(),
                                                     CBlockBuilder().str("unlisten-param").i32(1).done()}));
}

// The group-names parameter as the audio side describes it: a text
// parameter whose defaults are `defaults`.
class CGroupNamesTest : public CAudioInterfaceClientTest {
protected:
    // "update-param-info" for the group-names listener (id 1): the
    // definition and its defaults as the layout change.
    ByteVec describe(const char* defaults) {
        // A test may describe the parameter more than once, so each definition gets a name of its
        // own.
        const std::string name = "groups" + std::to_string(++mSerial);
        CAudioParamDef* def = test::makeDef(name.c_str(), {{"element-size", "1"},
                                                            {"converter", "cvt.text"},
                                                            {"data-type", "string"},
                                                            {"def-values", defaults}});
        EXPECT_NE(def, nullptr);
        // ASSERT cannot be used in a function that returns a value, so a failed definition is
        // reported above and an empty block is returned.
        if (!def) return {};
        const CAudioParamStorage& values = def->getInfo().defaultValues;
        CMsgUpdateParamInfo message;
        // This is the id of the listener a client opens for its group-names-param. A client built
        // without that attribute has no listener 1, and the message finds no receiver.
        message.listenerId = 1;
        message.hasInfo = true;
        message.info.info = &def->getInfo();
        message.hasLayout = true;
        // The change gives the layout, while the count and the values are filled in from the
        // definition's defaults. They are pointers into the definition, so the message is turned
        // into bytes while it is still at hand.
        message.layout.change = values.makeGroupChange(CAudioParamChange::kLayoutGroup, nullptr);
        message.layout.change.count = values.getDefaultElementCount();
        message.layout.change.values = values.getDefaultList().array.data;
        return test::messageBytes(message);
    }
    // "update-param" writing `names` into group 0 (truncating).
    static ByteVec names(const std::vector<const char*>& texts, std::int32_t dataType = CAudioParamChange::kString) {
        CAudioParamData items;
        std::vector<double> indices;
        // A text change does not carry strings as its values. Each value is the index, held as a
        // double, of a string in `items`, which travels along as the change's data.
        for (const char* text : texts) indices.push_back(items.addString(text));
        CMsgUpdateParam message;
        message.listenerId = 1;
        CAudioParamChange& c = message.change.change;
        c.count = static_cast<std::int32_t>(indices.size());
        // Drops elements beyond the new count, so two names leave just two values and the later
        // groups fall back to the defaults.
        c.truncate = true;
        c.dataType = dataType;
        c.values = indices.data();
        // With another data type the same indices go out as plain numbers without the strings,
        // which gives the test a change that does not fit the text layout.
        c.data = dataType == CAudioParamChange::kString ? &items : nullptr;
        return test::messageBytes(message);
    }
    // The default of seven is one more than the longest list of defaults used here, so the last
    // entry shows what happens beyond it.
    Texts groupNames(CAudioInterfaceClient* client, std::int32_t count = 7) {
        Texts out;
        for (std::int32_t g = 0; g < count; ++g) out.push_back(test::str(client->getGroupName(g)));
        return out;
    }

private:
    // Counts the definitions made by describe() within one test.
    int mSerial = 0;
};

TEST_F(CGroupNamesTest, WithoutAGroupNamesParameterGroupsCountFromOne) {
    CAudioInterfaceClient* client = make();
    ASSERT_NE(client, nullptr);
    // Without names a group is shown by its index plus one.
    EXPECT_EQ(groupNames(client, 3), (Texts{"1", "2", "3"}));
    // Nobody listens to id 1: the description goes nowhere.
    ASSERT_EQ(run(client, describe("A,B")), nullptr);
    EXPECT_EQ(groupNames(client, 2), (Texts{"1", "2"}));
}

TEST_F(CGroupNamesTest, NamesComeFromTheValuesThenTheDefaultsThenTheFirstDefault) {
    CAudioInterfaceClient* client = make({{"group-names-param", "plugin.groups"}});
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(run(client, describe("A,B,C,D,E,F")), nullptr);
    // Six defaults cover the indices 0 to 5. Index 6 has neither a value nor a default and takes
    // the first default, "A".
    EXPECT_EQ(groupNames(client), (Texts{"A", "B", "C", "D", "E", "F", "A"}));

    ASSERT_EQ(run(client, names({"Left", "Right"})), nullptr);
    // Indices 0 and 1 now come from the values, 2 to 5 still from the defaults at the same index,
    // and 6 again from the first default rather than the first value.
    EXPECT_EQ(groupNames(client), (Texts{"Left", "Right", "C", "D", "E", "F", "A"}));

    // A change of another layout is not the group names'.
    ASSERT_EQ(run(client, names({"7", "8", "9"}, CAudioParamChange::kFloat)), nullptr);
    EXPECT_EQ(groupNames(client, 3), (Texts{"Left", "Right", "C"}));

    // A new description with fewer defaults.
    ASSERT_EQ(run(client, describe("X,Y,Z")), nullptr);
    ASSERT_EQ(run(client, names({"Mid", "Side"})), nullptr);
    // With three defaults, index 2 gives "Z" and the indices 3 to 6 go back to "X". The two values
    // again cover only 0 and 1.
    EXPECT_EQ(groupNames(client), (Texts{"Mid", "Side", "Z", "X", "X", "X", "X"}));

    // The parameter lost its description.
    ASSERT_EQ(run(client, fixtureBytes("update-param-info bare")), nullptr);
    // Once the description is gone, the names received earlier no longer count either, and the
    // groups are numbered from one as if there were no parameter.
    EXPECT_EQ(groupNames(client, 2), (Texts{"1", "2"}));
}

}  // namespace
}  // namespace qor
