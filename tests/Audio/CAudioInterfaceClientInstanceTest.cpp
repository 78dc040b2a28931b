// Interface clients of editors opened on a plug-in instance: the real
// connectors and interface base, the plug-in core recording the edit
// gestures it reports to the host, the drain timers on the fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/WrapperTestSupport.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceUni.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Platform/MainLoop.h"

namespace qor {
namespace {

using Texts = std::vector<std::string>;

// The same parameter appears under three names in these tests: clients listen by this registry
// path, the info line and the saved entry carry "audio.modMain.gain", and a preset keys its entry
// by "modMain.gain".
constexpr const char* kGain = "plugin.modMain.gain";
constexpr const char* kGroupNames = "plugin.modMain.io-params.group-names";

// Counts what reaches it.
class CCountingVizProcessor : public CAudioInterfaceVizProcessor {
public:
    // Plain integers are enough for the counters, since the handlers run inside tick() on the
    // test's own thread and not on the broadcasting one.
    void startViz() override { ++starts; }
    void stopViz() override { ++stops; }
    void clearClient() override {}
    // Reads the body in the order the broadcasting test writes it, a double and then an int32. The
    // block is counted even when a read fails, and the error goes back to the client.
    CError* processVizData(CMemoryReader& reader) override {
        double time = 0.0;
        std::int32_t end = -1;
        CError* error = reader.readDouble(time);
        if (!error) error = reader.readInt32(end);
        ++vizData;
        return error;
    }
    CError* processExportSlotNames(CMemoryReader& /*reader*/) override { return nullptr; }
    std::int32_t starts = 0;
    std::int32_t stops = 0;
    std::int32_t vizData = 0;
};

// One editor: its own root owning this thread, a client connector with its
// drain timer, and an audio interface client.
struct CEditor {
    // Released by hand in TearDown. The connector and the client below are plain pointers to
    // objects built under this root, so they are not released separately.
    CObjectEventBridgeHandler* root = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    test::CRecordingParamListener gain;
    test::CRecordingRegistryListener registry;
    // Listener id returned by listenParam. changeParam needs it to name the parameter.
    std::int32_t gainId = 0;
    // Filled in by listenRegistry through the pointer it is given. Program and shadow preset calls
    // pass it back to say which registry they mean.
    std::int32_t registryId = 0;
};

class CAudioInterfaceClientInstanceTest : public test::CWrapperFixture {
protected:
    // The creators must be registered before openEditor builds objects by type name, and the clock
    // must be fake before the first connector sets up its drain timer.
    void SetUp() override {
        CWrapperFixture::SetUp();
        // The editor's side: connectors, drain timer, client.
        test::registerClientCreators();
        test::registerCreator("audio:interface-client", &CAudioInterfaceClient::create,
                              &CAudioInterfaceClient::initHandlerTable);
        platform::useFakeMainLoopClock(true);
    }
    void TearDown() override {
        // Editors go before the instance, as in the host.
        for (auto it = editors.rbegin(); it != editors.rend(); ++it)
            if (it->root) it->root->release();
        // The records hold the listeners whose addresses the clients were given, so they go only
        // after the roots have been released.
        editors.clear();
        platform::useFakeMainLoopClock(false);
        CWrapperFixture::TearDown();
    }

    // The instance with the test gain (host index 1) and, when `bank` is
    // not empty, that factory bank.
    void makeInstance(const std::string& bank = "") {
        // The bank text takes the place of the file name between the quotes. The product document
        // must contain exactly this attribute: otherwise find returns npos and replace throws
        // std::out_of_range.
        std::string document = test::productDocument({}, test::gainGraph());
        if (!bank.empty()) {
            const std::string file = "file=\"FactoryROM.cbf\"";
            document.replace(document.find(file), file.size(), "file=\"" + bank + "\"");
        }
        makeReadyCore(document);
        // Borrowed from the core, which has to be ready first. openEditor hands the address of
        // this pointer to the editor's root, so makeInstance must run before any editor is opened.
        audioRoot = core->getRoot();
    }

    // Builds an editor from the bottom up: root, notify server, event queue, link to the instance,
    // connector, client, listeners. Failures are reported with EXPECT, so the function still
    // returns an editor and the caller has to check its client for null.
    CEditor& openEditor() {
        CEditor& editor = editors.emplace_back();
        editor.root = new CObjectEventBridgeHandler;
        editor.root->attachEventRouter(new CNotifyServer);
        editor.root->ownEventThread(new CQueuedEventBridge(editor.root));
        CError* error = editor.root->setAttrPointer("BaseConnectorRootPtr", &audioRoot, true);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        CObject* object = nullptr;
        // The connector comes before the client because the client's attributes refer to it by its
        // name, "connector". The rate of 60 matches the period that tick() advances.
        error = test::buildObject(editor.root, "other:param-interface-client-connector-uni", "connector",
                                  {{"base-connector", "plugin.base-connector"}, {"timer-tag", "core:timer"},
                                   {"fps", "60"}},
                                  object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        editor.connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(object);
        error = test::buildObject(editor.root, "audio:interface-client", "client",
                                  {{"client-connector", "connector"}, {"group-names-param", kGroupNames}}, object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        editor.client = dynamic_cast<CAudioInterfaceClient*>(object);
        if (editor.client) {
            // The client opened a listener of its own for the group names while it was built and
            // that took id 1, so this one gets id 2.
            editor.gainId = editor.client->listenParam(kGain, &editor.gain);
            editor.registry.id = &editor.registryId;
            editor.client->listenRegistry("plugin.param-registry", &editor.registry, &editor.registryId);
        }
        return editor;
    }

    // One period of the drain timers, run as the host's UI thread would.
    void tick() {
        // The extra microsecond keeps rounding from leaving the fake clock just short of the 1/60
        // s period, in which case the timers would not fire.
        platform::advanceMainLoopClock(1.0 / 60.0 + 1e-6);
        platform::pumpMainLoop();
        // The drain can leave events in each editor's queue, so the queues are pumped after the
        // main loop. The cast holds because openEditor gives each root a CQueuedEventBridge.
        for (CEditor& editor : editors) static_cast<CQueuedEventBridge*>(editor.root->getEventBridge())->pump();
    }

    // The last value of the gain each editor heard, and forgets the rest.
    Texts lastGains() {
        // Gives one text per editor in opening order, with an empty one for an editor that heard
        // nothing. Since it clears the lines, tests also call it just to drop what came before the
        // step they check.
        Texts out;
        for (CEditor& editor : editors) {
            out.push_back(editor.gain.lines.empty() ? "" : editor.gain.lines.back());
            editor.gain.lines.clear();
        }
        return out;
    }
    static Texts history(const CEditor& editor) { return test::textsOf(editor.client->getUndoHistory()); }

    // A knob turned from 1 to `to` in three steps under one undo record.
    void turnGain(CEditor& editor, double to) {
        // The id returned here ties the three changes together, and the submit closes them as one
        // history step listed as "Gain". For `to` = 3 the values sent are 2.0, 2.7 and 3.0; for
        // 0.25 they are 0.625, 0.225 and 0.25.
        const std::int32_t undo = editor.client->createUndoData("Gain", false, 0);
        for (double v : {(1.0 + to) / 2.0, to * 0.9, to}) {
            const double value = v;
            CAudioParamChange change;
            change.count = 1;
            // The change points at the value instead of holding it, so the local has to live
            // through the changeParam call.
            change.values = &value;
            editor.client->changeParam(editor.gainId, undo, change);
        }
        editor.client->submitUndoData(undo, "");
    }

    CObject* audioRoot = nullptr;
    // A deque because emplace_back leaves the existing elements where they are. Tests keep
    // references to the first editor while opening a second, and the clients hold the addresses of
    // the listeners inside.
    std::deque<CEditor> editors;
};

// Opening an editor only sends its requests. The answers wait in the connector until the first
// tick, so the client shows its default before it and the instance's values after it.
TEST_F(CAudioInterfaceClientInstanceTest, EditorsLearnTheInstanceOnTheirFirstDrain) {
    makeInstance();
    CEditor& editor = openEditor();
    ASSERT_NE(editor.client, nullptr);
    EXPECT_EQ(editor.gainId, 2) << "the group-names listener came first";
    EXPECT_EQ(editor.client->getGroupName(0), CString("1")) << "nothing drained yet";
    tick();
    CAudioInterfaceClient& client = *editor.client;
    EXPECT_EQ(client.getInternalChannelCount(), core->getInternalChannelCount());
    EXPECT_EQ(client.getGroupCount(), core->getGroupCount());
    EXPECT_EQ(client.getSampleRate(), core->getSampleRate());
    EXPECT_EQ(history(editor), (Texts{"Undo history start"}));
    // The description arrives before the values, so a listener knows the parameter by the time it
    // hears a change.
    EXPECT_EQ(editor.gain.lines, (Texts{"info audio.modMain.gain", "change 9999 1.000", "change 0 1.000"}));
    // The session bank, then the (empty) factory bank of the master registry.
    EXPECT_EQ(editor.registry.lines, (Texts{"listen 1", "names 0 Corvel 0 Corvel:Default", "names 1 Corvel -1"}));
    // The product's group names.
    EXPECT_EQ(client.getGroupName(0), CString("MONO"));
    EXPECT_EQ(client.getGroupName(1), CString("G-2"));
}

TEST_F(CAudioInterfaceClientInstanceTest, AKnobEditIsOneUndoStepAndOneHostGesture) {
    makeInstance();
    CEditor& a = openEditor();
    CEditor& b = openEditor();
    ASSERT_TRUE(a.client && b.client);
    tick();
    // Drops the values of the first drain, and the next line drops gestures recorded so far, so
    // that the checks see the knob edit alone.
    lastGains();
    core->edits.clear();

    turnGain(a, 3.0);
    // Another group of the same parameter is not host-visible.
    const std::int32_t undo = a.client->createUndoData("Gain", false, 0);
    const double two = 2.0;
    CAudioParamChange change;
    // Groups count from zero, so this is the second one.
    change.group = 1;
    change.count = 1;
    change.values = &two;
    a.client->changeParam(a.gainId, undo, change);
    a.client->submitUndoData(undo, "Gain of group 2");
    // Three changes under one undo id give a single begin and end for host index 1, and the edit
    // of group 1 adds none. Both this and the value below hold before a tick: requests act on the
    // instance at once, only the way back waits for the drain.
    EXPECT_EQ(core->edits, (Texts{"begin 1", "end 1"}));
    EXPECT_DOUBLE_EQ(number(kGain), 3.0);

    test::CEventObserver* observer = nullptr;
    CObject* object = nullptr;
    ASSERT_EQ(test::buildObject(b.root, "test:event-observer", "observer", {}, object), nullptr);
    observer = dynamic_cast<test::CEventObserver*>(object);
    // Listens in the editor that did not make the edit, which shows that the history event is
    // raised there too.
    observer->listenObject(b.client->getFullName(), "undo-history-changed", "heard");
    tick();
    // The lines read group, then value. The edit of group 1 came last, so it is the last line in
    // both editors.
    EXPECT_EQ(lastGains(), (Texts{"change 1 2.000", "change 1 2.000"}));
    for (CEditor* editor : {&a, &b}) {
        EXPECT_EQ(history(*editor), (Texts{"Undo history start", "Gain", "Gain of group 2"}));
        EXPECT_EQ(editor->client->getUndoHistoryPos(), 2);
    }
    EXPECT_FALSE(observer->events.empty());

    // Undo from the other editor.
    b.client->setUndoHistoryPos(0);
    tick();
    EXPECT_DOUBLE_EQ(number(kGain), 1.0);
    for (CEditor* editor : {&a, &b}) EXPECT_EQ(editor->client->getUndoHistoryPos(), 0);
}

// Two factory programs: gain 0.5 and gain 3.
std::string twoProgramBank() {
    // A parameter's preset entry: its definition's name, then its values.
    auto entry = [](double gain) {
        // Builds the bytes of a preset entry: a storage with one float value is filled through a
        // change, then saved behind the definition's name. The name has to be written first, as
        // the entry begins with it.
        CAudioParamStorage values;
        values.setLayout(1, CAudioParamChange::kFloat, false, false);
        CAudioParamChange change;
        change.count = 1;
        change.truncate = true;
        change.values = &gain;
        values.applyChange(change);
        CWriteSeqBuffer out;
        CError* error = out.writeString("audio.modMain.gain");
        if (!error) error = values.save(out, -1);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        return bytes;
    };
    CAudioPresetBank bank("Shipped");
    CAudioPreset soft("Corvel:Soft");
    soft.setEntry("modMain.gain") = entry(0.5);
    CAudioPreset loud("Corvel:Loud");
    loud.setEntry("modMain.gain") = entry(3.0);
    bank.appendCopy(soft);
    bank.appendCopy(loud);
    return test::embedBank(bank);
}

TEST_F(CAudioInterfaceClientInstanceTest, ProgramSwitchAndABExchangeReachEveryEditor) {
    makeInstance(twoProgramBank());
    CEditor& a = openEditor();
    CEditor& b = openEditor();
    ASSERT_TRUE(a.client && b.client);
    tick();
    // The number after "Corvel" is the current program: 0 in the session bank and -1 in the
    // factory bank, which has none selected.
    EXPECT_EQ(a.registry.lines, (Texts{"listen 1", "names 0 Corvel 0 Corvel:Soft Corvel:Loud",
                                      "names 1 Corvel -1 Corvel:Soft Corvel:Loud"}));
    // Gives program 0 an undo step, so that the history of program 1 can be told apart from it
    // after the switch.
    turnGain(a, 2.0);
    tick();
    for (CEditor* editor : {&a, &b}) {
        editor->registry.lines.clear();
        EXPECT_EQ(history(*editor), (Texts{"Undo history start", "Gain"}));
    }
    lastGains();

    a.client->setCurrentProgram(a.registryId, 1);
    tick();
    EXPECT_DOUBLE_EQ(number(kGain), 3.0);
    for (CEditor* editor : {&a, &b}) {
        SCOPED_TRACE(test::str(editor->root->getShortName()));
        // Only the session bank is announced again, now with program 1 as current. The factory
        // bank did not change and sends nothing.
        EXPECT_EQ(editor->registry.lines, (Texts{"names 0 Corvel 1 Corvel:Soft Corvel:Loud"}));
        EXPECT_EQ(history(*editor), (Texts{"Undo history start"})) << "program 1 has its own history";
    }
    EXPECT_EQ(lastGains(), (Texts{"change 0 3.000", "change 0 3.000"}));

    // A/B: the current state becomes the shadow, an edit, then the swap.
    b.client->updateShadowPreset(b.registryId);
    turnGain(b, 0.25);
    tick();
    EXPECT_EQ(lastGains(), (Texts{"change 0 0.250", "change 0 0.250"}));
    EXPECT_EQ(history(a), (Texts{"Undo history start", "Gain"}));
    b.client->exchangeShadowPreset(b.registryId);
    tick();
    EXPECT_DOUBLE_EQ(number(kGain), 3.0);
    EXPECT_EQ(lastGains(), (Texts{"change 0 3.000", "change 0 3.000"}));
    for (CEditor* editor : {&a, &b}) EXPECT_EQ(history(*editor), (Texts{"Undo history start"}));
}

// The UI thread drains and runs the handlers while the host's audio thread
// broadcasts rates, counts and visualisation data through the same queue.
TEST_F(CAudioInterfaceClientInstanceTest, ThreadedBroadcastsReachTheClientWhileItDrains) {
    makeInstance();
    CEditor& editor = openEditor();
    ASSERT_NE(editor.client, nullptr);
    CCountingVizProcessor processor;
    editor.client->setVizProcessor(&processor);
    CAudioInterfaceBase* base = core->getInterfaceBase();
    CParamInterfaceBaseConnector* connector = base->getConnector();

    std::atomic<bool> stop{false};
    std::atomic<std::int32_t> sent{0};
    std::thread audio([&] {
        // The body is the same for each round, so it is built once: the event name, then the
        // double and the int32 that processVizData reads.
        CWriteSeqBuffer body;
        CError* error = body.writeString("viz-data");
        if (!error) error = body.writeDouble(0.0);
        if (!error) error = body.writeInt32(0);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        while (!stop.load()) {
            base->sendSampleRate(-1);
            base->sendInternalChannelCount(-1);
            base->sendStartViz(-1);
            CByteBuffer block;
            block.alloc(body.getSize());
            body.copyTo(block.data());
            connector->sendToClient(-1, block);
            // Counted after the four messages of a round, so the number stands for complete
            // rounds.
            sent.fetch_add(1);
            // About one host block.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Runs at least 200 drains and goes on until 20 rounds were sent, in case the audio thread is
    // scheduled late. Only EXPECT is used while the thread runs: an ASSERT would return with it
    // still joinable, and its destructor would end the process.
    for (int i = 0; i < 200 || sent.load() < 20; ++i) {
        // Its own requests are answered between the broadcasts.
        editor.client->requestSampleRate();
        editor.client->requestInternalChannelCount();
        tick();
        EXPECT_EQ(editor.client->getSampleRate(), core->getSampleRate());
    }
    stop.store(true);
    // Joining before the last tick puts the final broadcasts in the queue, so that this drain
    // picks them up and nothing is sent during the checks below.
    audio.join();
    tick();
    // How many blocks arrive depends on thread timing, so the test only asks for more than none.
    EXPECT_GT(processor.vizData, 0);
    EXPECT_GT(processor.starts, 0);
    EXPECT_EQ(editor.client->getInternalChannelCount(), core->getInternalChannelCount());
    EXPECT_EQ(editor.client->getSampleRate(), core->getSampleRate());
}

}  // namespace
}  // namespace qor
