#include "Audio/CAudioInterfaceBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/VizTestSupport.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "Other/ParamInterfaceBaseTestSupport.h"

namespace qor {
namespace {

using ByteVec = test::Bytes;
using test::CBlockBuilder;
using test::decode;
using test::eventsOf;
using Texts = std::vector<std::string>;

// The plug-in core as far as the base asks it.
class CTestProvider : public CAudioInterfaceDataProvider {
public:
    std::int32_t getInternalChannelCount() override { return 6; }
    std::int32_t getGroupCount() override { return 3; }
    std::int32_t getInputChannelCount() override { return 2; }
    std::int32_t getOutputChannelCount() override { return 4; }
    std::int32_t getSidechainChannelCount() override { return 2; }
    double getSampleRate() override { return 96000.0; }
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        calls.push_back("begin " + test::str(param->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element));
    }
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override {
        calls.push_back("end " + test::str(param->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element));
    }
    void importChannelLabels() override { calls.push_back("import"); }
    Texts calls;
};

// The parameter base's fixture with the instance's visualisation collector
// "viz" (no export) bound as "viz-collector".
class CAudioInterfaceBaseTest : public test::CInterfaceBaseFixture<CAudioInterfaceBase> {
protected:
    void addSiblings() override {
        test::registerCreator("audio:viz-collector", &CAudioVizCollector::create);
        CObject* audio = nullptr;
        ASSERT_EQ(test::buildObject(scope.root, "test:plain", "audio", {}, audio), nullptr);
        // The collector's enable definition, "audio.param-enable-viz".
        CObject* object = nullptr;
        CError* error = test::buildObject(audio, "audio:param", "param-enable-viz",
                                          {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                                           {"max-values", "1"}, {"def-values", "0"}},
                                          object);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = test::buildObject(root, "audio:viz-collector", "viz", {{"env", "env"}, {"param-collector", "collector"}},
                                  object);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        viz = dynamic_cast<CAudioVizCollector*>(object);
    }
    test::CAttrList baseAttrs() override {
        test::CAttrList attrs = CInterfaceBaseFixture::baseAttrs();
        attrs.push_back({"viz-collector", "viz"});
        return attrs;
    }

    // The plug-in core's block: parameter and listener hand-over, then the
    // collector's step.
    void block() {
        drain();
        env->lock();
        const bool changed = viz->takePendingLocked(taken);
        env->beginBlockLocked(441);
        env->unlock();
        viz->blockUpdate(taken, changed);
        env->advanceTime(441);
    }
    template <class M>
    void ask(std::int32_t client, int from = 0) {
        M m;
        m.clientIndex = client;
        EXPECT_TRUE(request(m, from));
    }
    void listenViz(std::int32_t slot, const char* source, std::int32_t id) {
        CMsgListenViz m;
        m.slot = slot;
        m.source = source;
        m.listenerId = id;
        EXPECT_TRUE(request(m));
    }
    void unlistenViz(std::int32_t id) {
        CMsgUnlistenViz m;
        m.listenerId = id;
        EXPECT_TRUE(request(m));
    }

    CAudioVizCollector* viz = nullptr;
    CAudioVizCollector::CListenChangeList taken;
    CTestProvider provider;
};

TEST_F(CAudioInterfaceBaseTest, CountsAndRateAnswerTheirDefaultsWithoutAProvider) {
    struct Case {
        const char* request;  // the fixture, asked by client 0
        ByteVec answer;
    };
    const Case cases[] = {
        {"request-internal-channel-count", CBlockBuilder().str("update-internal-channel-count").i32(1).done()},
        {"request-group-count", CBlockBuilder().str("update-group-count").i32(1).done()},
        {"request-io-channel-counts", CBlockBuilder().str("update-io-channel-counts").i32(1).i32(1).i32(0).done()},
        {"request-sample-rate", CBlockBuilder().str("update-sample-rate").i32(1).f64(44100.0).done()},
        // No slot manager without "export-slot-param".
        {"request-export-slot-names", CBlockBuilder().str("export-slot-names").i32(0).done()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_TRUE(request(test::fixtureBytes(c.request)));
        EXPECT_EQ(answers(), std::vector<ByteVec>{c.answer});
    }
}

TEST_F(CAudioInterfaceBaseTest, CountsAndRateComeFromTheProvider) {
    openEditor();
    ask<CMsgRequestSampleRate>(1, 1);
    base->setDataProvider(&provider);
    ask<CMsgRequestInternalChannelCount>(0);
    ask<CMsgRequestGroupCount>(0);
    ask<CMsgRequestIoChannelCounts>(0);
    ask<CMsgRequestSampleRate>(0);
    editors->tick();
    const std::vector<ByteVec> toOne = editor(1).take();
    ASSERT_EQ(toOne.size(), 1u);
    EXPECT_EQ(toOne[0], CBlockBuilder().str("update-sample-rate").i32(1).f64(44100.0).done());
    EXPECT_EQ(editor(0).take(), (std::vector<ByteVec>{
                                    CBlockBuilder().str("update-internal-channel-count").i32(6).done(),
                                    CBlockBuilder().str("update-group-count").i32(3).done(),
                                    CBlockBuilder().str("update-io-channel-counts").i32(2).i32(4).i32(2).done(),
                                    // One sequence whichever client asked.
                                    CBlockBuilder().str("update-sample-rate").i32(2).f64(96000.0).done(),
                                }));
}

TEST_F(CAudioInterfaceBaseTest, BroadcastsReachEveryClient) {
    openEditor();
    base->sendClearClient();
    base->sendStartViz(-1);
    base->sendStopViz(-1);
    base->sendIoChannelCounts(-1);
    editors->tick();
    const std::vector<ByteVec> expected = {
        test::fixtureBytes("clear-client"), test::fixtureBytes("start-viz"), test::fixtureBytes("stop-viz"),
        CBlockBuilder().str("update-io-channel-counts").i32(1).i32(1).i32(0).done()};
    EXPECT_EQ(editor(0).take(), expected);
    EXPECT_EQ(editor(1).take(), expected);
}

TEST_F(CAudioInterfaceBaseTest, EditHooksAndTheLabelImportReachTheProvider) {
    EXPECT_TRUE(request(test::fixtureBytes("import-channel-labels")));  // no provider: nothing, and no error
    base->setDataProvider(&provider);
    listen("plugin.gain", 1);
    openUndo(2, "Gain");
    change(1, 2, 0, 0, {3.0, 4.0});
    submitUndo(2);
    EXPECT_TRUE(request(test::fixtureBytes("import-channel-labels")));
    EXPECT_EQ(provider.calls, (Texts{"begin plugin.gain 0 0", "begin plugin.gain 0 1", "end plugin.gain 0 0",
                                     "end plugin.gain 0 1", "import"}));
}

TEST_F(CAudioInterfaceBaseTest, VisualisationListenersAreCountedPerId) {
    CAudioVizCollector::CSource* meter = viz->getVizSource("meter");
    struct Step {
        const char* name;
        std::vector<std::int32_t> listen;    // ids on "meter"
        std::vector<std::int32_t> unlisten;
        std::int32_t listeners;
    };
    const Step steps[] = {
        {"two ids on one source", {4, 5}, {}, 2},
        {"a registered id again", {5}, {}, 2},
        {"an id that was never registered", {}, {9}, 2},
        {"one of the two goes", {}, {4}, 1},
        {"the same id again", {}, {4}, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        for (std::int32_t id : s.listen) listenViz(-1, "meter", id);
        for (std::int32_t id : s.unlisten) unlistenViz(id);
        block();
        EXPECT_EQ(meter->totalListeners, s.listeners);
    }
    EXPECT_EQ(base->getVizListenerCount(), 1);
}

TEST_F(CAudioInterfaceBaseTest, RequestVizDataAnswersTheQueuedRecords) {
    CMsgRequestVizData data;
    data.fps = 25.0;
    EXPECT_TRUE(request(data));
    std::vector<ByteVec> got = answers();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(test::eventOf(got[0]), "viz-data");
    EXPECT_EQ(got[0].size(), 4u + 8u + 12u) << "the time and the closing 0 only";

    listenViz(-1, "meter", 4);
    block();
    CAudioVizCollector::CSource* meter = viz->getVizSource("meter");
    for (int i = 0; i < 3; ++i) viz->submitVizData(meter, new CAudioVizDataMeter);
    EXPECT_TRUE(request(data));
    got = answers();
    ASSERT_EQ(got.size(), 1u);
    const test::CVizBody body = test::readVizBody(ByteVec(got[0].begin() + 12, got[0].end()));
    EXPECT_EQ(body.items.size(), 3u);
    EXPECT_EQ(env->requestedVizRate, 25.0) << "the editor's frame rate reaches the modules";
}

TEST_F(CAudioInterfaceBaseTest, VizDataThatCannotBeWrittenIsLoggedAndNotSent) {
    listenViz(-1, "info", 4);
    block();
    auto* record = new CAudioVizDataInfo;
    record->text = CString(std::string(CInputStream::kMaxStringBytes + 1, 'x').c_str());
    viz->submitVizData(viz->getVizSource("info"), record);
    CMsgRequestVizData data;
    EXPECT_TRUE(request(data));
    EXPECT_TRUE(answers().empty()) << "a truncated body would fail on the client";
    EXPECT_EQ(logLines->count("Message 'viz-data' to client 0 was not sent."), 1) << logLines->text();
}

TEST_F(CAudioInterfaceBaseTest, ExportSlotNameChangesGoToEveryClient) {
    openEditor();
    CUpdateRecord changed;
    viz->notify(&changed);
    editors->tick();
    const ByteVec names = CBlockBuilder().str("export-slot-names").i32(0).done();
    EXPECT_EQ(editor(0).take(), std::vector<ByteVec>{names});
    EXPECT_EQ(editor(1).take(), std::vector<ByteVec>{names});
}

TEST_F(CAudioInterfaceBaseTest, UnbindAllWithdrawsEveryVisualisationListener) {
    listenViz(-1, "meter", 4);
    listenViz(-1, "meter", 5);
    listenViz(-1, "scope", 6);
    block();
    CError* error = base->unbindAll();
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    block();
    EXPECT_EQ(viz->getVizSource("meter")->totalListeners, 0);
    EXPECT_EQ(viz->getVizSource("scope")->totalListeners, 0);
    CUpdateRecord changed;
    viz->notify(&changed);
    EXPECT_TRUE(answers().empty()) << "the export slot name listener is detached";
}

TEST_F(CAudioInterfaceBaseTest, EveryAudioRequestCutShortFailsAndChangesNothing) {
    listenViz(-1, "meter", 9);
    block();
    const std::int32_t listeners = viz->getVizSource("meter")->totalListeners;
    bool audio = false;
    for (const test::CMessageFixture& f : test::requestFixtures()) {
        audio = audio || f.event == "listen-viz";
        if (!audio) continue;
        SCOPED_TRACE(f.label);
        for (std::size_t n = 0; n < f.bytes.size(); ++n) {
            logLines->clear();
            EXPECT_FALSE(request(ByteVec(f.bytes.begin(), f.bytes.begin() + n)));
            EXPECT_EQ(logLines->count("Premature end of memory resource"), 1) << n << logLines->text();
        }
        block();
        EXPECT_EQ(base->getVizListenerCount(), 1);
        EXPECT_EQ(viz->getVizSource("meter")->totalListeners, listeners);
        EXPECT_TRUE(answers().empty());
    }
    ask<CMsgRequestSampleRate>(0);
    CMsgUpdateSampleRate rate;
    const std::vector<ByteVec> got = answers();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(decode(got[0], rate));
    EXPECT_EQ(rate.sequence, 1) << "no cut request took a number";
}

TEST_F(CAudioInterfaceBaseTest, AudioThreadWorkAndEditorRequestsRunConcurrently) {
    listen("plugin.gain", 1);
    answers();
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The host's audio thread: automation, records from a module, the
    // collector's block step and a channel-count broadcast now and then.
    std::thread audio([&] {
        CAudioVizCollector::CSource* meter = viz->getVizSource("meter");
        for (int i = 0; !stop.load(); ++i) {
            write(gain, 0, {static_cast<double>(i % 50)});
            viz->submitVizData(meter, new CAudioVizDataMeter);
            block();
            if (i % 16 == 0) base->sendIoChannelCounts(-1);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(1300));
        }
    });
    std::size_t vizAnswers = 0;
    for (int tick = 0; tick < 12; ++tick) {
        listenViz(-1, "meter", 100 + tick);
        if (tick % 3 == 2) unlistenViz(100 + tick - 1);
        openUndo(10 + tick, "Gain");
        change(1, 10 + tick, 0, 0, {static_cast<double>(tick)});
        submitUndo(10 + tick);
        CMsgRequestVizData data;
        data.fps = 60.0;
        EXPECT_TRUE(request(data));
        ask<CMsgRequestSampleRate>(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        for (const ByteVec& b : answers()) vizAnswers += test::eventOf(b) == "viz-data" ? 1 : 0;
    }
    stop.store(true);
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(vizAnswers, 12u);
}

}  // namespace
}  // namespace qor
