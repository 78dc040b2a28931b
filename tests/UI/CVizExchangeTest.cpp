#include "UI/CVizExchange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CApplication.h"
#include "Core/CMemoryReader.h"
#include "Core/DocumentTestSupport.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Other/InterfaceMessageTestSupport.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CVizListener.h"
#include "UI/WindowServicesTestSupport.h"

namespace qor {
namespace {

using test::errorText;

using test::Bytes;
using test::CBlockBuilder;
using Texts = std::vector<std::string>;

// Writes "inactive" and "<stream> <time>" for what it is handed; `hook`
// runs inside each record call.
class CRecordingConsumer : public CVizListener {
public:
    void onVizInactive() override { calls.push_back("inactive"); }
    void onVizRecord(const CString& stream, const CAudioVizData& record) override {
        std::ostringstream line;
        line << stream.c_str() << " " << record.time;
        calls.push_back(line.str());
        if (hook) hook();
    }
    Texts take() {
        Texts out;
        out.swap(calls);
        return out;
    }
    Texts calls;
    std::function<void()> hook;
};

// One meter record as the audio side frames it.
struct Meter {
    double time;
    std::int32_t exportSlot = -1;
    std::int32_t group = 0;
    std::int32_t channel = 0;
};

CBlockBuilder& meter(CBlockBuilder& b, const Meter& m) {
    return b.i32(0).i32(40).i32(m.channel).i32(m.group).i32(0).f64(m.time).i32(m.exportSlot).f64(0.5).f64(0.7);
}

// A "viz-data" body: the audio time, one block per stream, the end mark.
Bytes vizData(double audioTime, const std::vector<std::pair<std::string, std::vector<Meter>>>& streams) {
    CBlockBuilder b;
    b.f64(audioTime);
    for (const auto& [name, records] : streams) {
        b.i32(static_cast<std::int32_t>(records.size())).str(name);
        for (const Meter& m : records) meter(b, m);
    }
    return b.i32(0).done();
}

// The rate a "request-viz-data" block asks for (its last 8 bytes).
double requestedRate(const Bytes& block) {
    double rate = 0.0;
    if (block.size() >= 8) std::memcpy(&rate, block.data() + block.size() - 8, 8);
    return rate;
}

// An editor root with an interface client "client" over a recording
// connector, and the exchange "viz" with a frame-timer template whose timer
// is a plain object. The clock is the headless system's virtual one.
class CVizExchangeTest : public test::CClientFixture {
protected:
    void SetUp() override {
        CClientFixture::SetUp();
        test::registerCreator("audio:interface-client", &CAudioInterfaceClient::create,
                              &CAudioInterfaceClient::initHandlerTable);
        test::registerCreator("ui:viz-exchange", &CVizExchange::create, &CVizExchange::initHandlerTable);
        test::registerCreator("test:frame-timer", &CApplication::createPlainObject);
        client = makeClient<CAudioInterfaceClient>("audio:interface-client");
        ASSERT_NE(client, nullptr);
    }

    CVizExchange* make(const std::string& attrs = "fps=\"30\"") {
        const std::string xml =
            "<document><qor:template name=\"frame-timer\" base=\"test:frame-timer\"/>"
            "<ui:viz-exchange name=\"viz\" interface-client=\"client\" timer-tag=\"frame-timer\" " +
            attrs + "/></document>";
        CError* error = CObject::loadXMLData(root, test::embedDocument(test::compileFixture(xml)), true);
        EXPECT_EQ(error, nullptr) << errorText(error);
        auto* viz = dynamic_cast<CVizExchange*>(root->findObject("viz"));
        EXPECT_NE(viz, nullptr);
        return viz;
    }

    static std::string read(CVizExchange* viz, const Bytes& body) {
        CMemoryReader reader(body.data(), static_cast<std::int32_t>(body.size()));
        return errorText(viz->processVizData(reader));
    }

    // Runs one frame tick `ms` after the last one, through the timer's "tick".
    void tick(CVizExchange* viz, double ms) {
        system.advance(ms);
        CError* error = viz->timer->emitEvent("tick", false);
        EXPECT_EQ(error, nullptr) << errorText(error);
    }

    // The rates of the "request-viz-data" requests since the last call.
    std::vector<double> takeRateRequests() {
        std::vector<double> rates;
        for (const Bytes& block : connector->take()) {
            if (test::eventOf(block) == "request-viz-data") rates.push_back(requestedRate(block));
        }
        return rates;
    }

    platform::HeadlessWindowSystem system;
    CAudioInterfaceClient* client = nullptr;
};

TEST_F(CVizExchangeTest, InitAnnouncesItselfAndFpsSetsTheTimerAndTheInactivityLimit) {
    struct Case {
        const char* attrs;
        double fps;
        std::int32_t limit;
    };
    const Case cases[] = {
        {"fps=\"30\"", 30.0, 15},
        {"fps=\"0.5\"", 1.0, 1},
        {"fps=\"30\" inactive-timeout=\"0.005\"", 30.0, 15},  // below 0.01 counts as 0.5
        {"fps=\"30\" inactive-timeout=\"0.21\"", 30.0, 7},    // 6.3 rounds up
        {"fps=\"fast\"", 1.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        CVizExchange* viz = make(c.attrs);
        ASSERT_NE(viz, nullptr);
        EXPECT_EQ(viz->fps, c.fps);
        EXPECT_EQ(viz->rate, c.fps);
        EXPECT_EQ(viz->inactiveLimit, c.limit);
        ASSERT_NE(viz->timer, nullptr);
        EXPECT_EQ(viz->timer->getAttrDouble("fps"), c.fps);
        EXPECT_EQ(viz->timer->getAttrInt("order-asc"), -1000);
        EXPECT_EQ(client->getVizProcessor(), static_cast<CAudioInterfaceVizProcessor*>(viz));
        EXPECT_EQ(test::eventsOf(connector->take()), Texts{"request-export-slot-names"});
        viz->release();
        EXPECT_EQ(client->getVizProcessor(), nullptr) << "a released exchange leaves the client";
    }
}

TEST_F(CVizExchangeTest, TheClientHandsItsVisualisationTrafficOver) {
    CVizExchange* viz = make();
    CRecordingConsumer c;
    viz->addListener(&c, "meter", -1, -1, -1);
    auto run = [&](const std::string& event, const Bytes& body = {}) {
        CError* error = test::runOnClient(*client, CBlockBuilder().str(event).bytes(body).done());
        EXPECT_EQ(error, nullptr) << errorText(error);
    };
    run("viz-data", vizData(1.0, {{"meter", {{1.0}}}}));
    EXPECT_EQ(c.take(), Texts{"meter 1"});
    run("stop-viz");
    EXPECT_FALSE(viz->isRunning);
    run("start-viz");
    EXPECT_TRUE(viz->isRunning);
    run("clear-client");
    EXPECT_EQ(c.take(), Texts{"inactive"});
    CError* error = test::runOnClient(*client, test::fixtureBytes("export-slot-names"));
    EXPECT_EQ(error, nullptr) << errorText(error);
    EXPECT_EQ(viz->exportSlotNames.count(), 2);
    viz->removeListener(&c, "meter");
}

TEST_F(CVizExchangeTest, AConsumerWithoutDataIsToldOnceOnTheSixteenthTickAt30Fps) {
    CVizExchange* viz = make();
    CRecordingConsumer meter, fresh;
    viz->addListener(&meter, "meter", -1, -1, -1);
    viz->addListener(&fresh, "meter-b", -1, -1, -1);
    EXPECT_EQ(read(viz, vizData(1.0, {{"meter", {{1.0}}}})), "");
    meter.take();
    for (int i = 1; i <= 15; ++i) tick(viz, 1000.0 / 30);
    EXPECT_EQ(meter.take(), Texts{});
    tick(viz, 1000.0 / 30);
    EXPECT_EQ(meter.take(), Texts{"inactive"});
    for (int i = 0; i < 20; ++i) tick(viz, 1000.0 / 30);
    EXPECT_EQ(meter.take(), Texts{}) << "told once";
    EXPECT_EQ(fresh.take(), Texts{}) << "a consumer that never had data is not told";

    // Data brings it back; after "stop-viz" nobody falls inactive, but the
    // requests go on.
    EXPECT_EQ(read(viz, vizData(2.0, {{"meter", {{2.0}}}})), "");
    meter.take();
    viz->stopViz();
    connector->take();
    for (int i = 0; i < 40; ++i) tick(viz, 1000.0 / 30);
    EXPECT_EQ(meter.take(), Texts{});
    EXPECT_EQ(takeRateRequests().size(), 40u);
    viz->removeListener(&meter, "meter");
    viz->removeListener(&fresh, "meter-b");
}

TEST_F(CVizExchangeTest, RecordsAheadOfTheAudioTimeWaitForIt) {
    CVizExchange* viz = make();
    CRecordingConsumer c;
    viz->addListener(&c, "meter", -1, -1, -1);
    EXPECT_EQ(read(viz, vizData(10.0, {{"meter", {{9.5}, {10.0}, {10.2}}}})), "");
    EXPECT_EQ(c.take(), (Texts{"meter 9.5", "meter 10"}));
    EXPECT_EQ(viz->pendingCount(), 1);
    EXPECT_EQ(read(viz, vizData(10.1, {{"meter", {{10.1}}}})), "");
    EXPECT_EQ(c.take(), Texts{"meter 10.1"});
    EXPECT_EQ(read(viz, vizData(10.25, {{"meter", {{10.25}}}})), "");
    EXPECT_EQ(c.take(), (Texts{"meter 10.2", "meter 10.25"})) << "held records come before the message's own";
    EXPECT_EQ(viz->pendingCount(), 0);
    viz->removeListener(&c, "meter");
}

TEST_F(CVizExchangeTest, FiltersPickTheRecordsOfEachConsumer) {
    struct Case {
        const char* what;
        std::int32_t slot, group, index;
        Meter record;
        bool served;
    };
    const Case cases[] = {
        {"editor data, any group", -1, -1, -1, {1.0, -1, 5, 0}, true},
        {"editor data of its group", -1, 3, -1, {1.0, -1, 3, 0}, true},
        {"editor data of another group", -1, 3, -1, {1.0, -1, 4, 0}, false},
        {"exported data is not editor data", -1, -1, -1, {1.0, 2, 0, 0}, false},
        {"its export slot, whatever the group", 2, 3, -1, {1.0, 2, 7, 0}, true},
        {"another export slot", 2, -1, -1, {1.0, 1, 0, 0}, false},
        {"its index", -1, -1, 1, {1.0, -1, 0, 1}, true},
        {"another index", -1, -1, 1, {1.0, -1, 0, 2}, false},
        {"a record for every index", -1, -1, 1, {1.0, -1, 0, -1}, true},
    };
    CVizExchange* viz = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingConsumer consumer;
        viz->addListener(&consumer, "s", c.slot, c.group, c.index);
        EXPECT_EQ(read(viz, vizData(1.0, {{"s", {c.record}}})), "");
        EXPECT_EQ(consumer.take().size(), c.served ? 1u : 0u);
        viz->removeListener(&consumer, "s");
    }
}

TEST_F(CVizExchangeTest, AConsumerMayRemoveAnotherFromInsideItsCall) {
    CVizExchange* viz = make();
    CRecordingConsumer a, b;
    viz->addListener(&a, "meter", -1, -1, -1);
    viz->addListener(&b, "meter", -1, -1, -1);
    // Whichever is served first removes both; the other is not called.
    a.hook = [&] {
        viz->removeListener(&a, "meter");
        viz->removeListener(&b, "meter");
    };
    b.hook = a.hook;
    EXPECT_EQ(read(viz, vizData(1.0, {{"meter", {{1.0}}}})), "");
    EXPECT_EQ(a.calls.size() + b.calls.size(), 1u);
    EXPECT_EQ(viz->streams.count(), 0);
}

TEST_F(CVizExchangeTest, OneSubscriptionPerConsumerAndStream) {
    CVizExchange* viz = make();
    connector->take();
    CRecordingConsumer c;
    viz->addListener(&c, "meter", -1, -1, -1);
    viz->addListener(&c, "meter", 2, -1, -1);
    EXPECT_EQ(test::eventsOf(connector->take()), Texts{"listen-viz"});
    viz->removeListener(&c, "other");
    viz->removeListener(&c, "meter");
    viz->removeListener(&c, "meter");
    EXPECT_EQ(test::eventsOf(connector->take()), Texts{"unlisten-viz"});
    EXPECT_EQ(viz->streams.count(), 0) << "the last consumer takes its stream along";

    viz->addListener(&c, "meter", -1, -1, -1);
    connector->take();
    viz->release();
    EXPECT_EQ(test::eventsOf(connector->take()), Texts{"unlisten-viz"}) << "released: every consumer unlistened";
}

TEST_F(CVizExchangeTest, TheRequestRateFollowsTheTicks) {
    {
        CVizExchange* viz = make();
        for (int i = 0; i < 60; ++i) tick(viz, 1000.0 / 30);
        EXPECT_NEAR(viz->rate, 30.0, 1e-6);
        for (double r : takeRateRequests()) EXPECT_EQ(r, 30.0);
        viz->release();
    }
    {
        CVizExchange* viz = make();
        std::vector<double> rates;
        for (int i = 0; i < 200; ++i) {
            tick(viz, 500.0);
            rates.push_back(viz->rate);
        }
        EXPECT_LT(rates[1], rates[0]);
        EXPECT_NEAR(rates.back(), 2.0, 0.25) << "ticks every 0.5 s";
        EXPECT_EQ(takeRateRequests().back(), 2.0);
        viz->release();
    }
    {
        CVizExchange* viz = make();
        // No time between ticks and very long gaps: the estimate stays in its bounds.
        for (int i = 0; i < 300; ++i) tick(viz, 0.0);
        EXPECT_LE(viz->rate, CVizExchange::kMaxRate);
        EXPECT_GT(viz->rate, 100.0);
        for (int i = 0; i < 300; ++i) tick(viz, 5000.0);
        EXPECT_GE(viz->rate, CVizExchange::kMinRate);
        EXPECT_LT(viz->rate, 1.5);
        EXPECT_EQ(takeRateRequests().back(), 1.0);
    }
}

TEST_F(CVizExchangeTest, ClearingTellsEveryConsumerAndDropsHeldRecords) {
    CVizExchange* viz = make();
    CRecordingConsumer a, b;
    viz->addListener(&a, "meter", -1, -1, -1);
    viz->addListener(&b, "spectrum", -1, -1, -1);
    EXPECT_EQ(read(viz, vizData(1.0, {{"meter", {{5.0}}}})), "");
    viz->clearClient();
    EXPECT_EQ(a.take(), Texts{"inactive"});
    EXPECT_EQ(b.take(), Texts{"inactive"});
    EXPECT_EQ(viz->pendingCount(), 0);
    EXPECT_EQ(read(viz, vizData(6.0, {})), "");
    EXPECT_EQ(a.take(), Texts{});
    viz->removeListener(&a, "meter");
    viz->removeListener(&b, "spectrum");
}

TEST_F(CVizExchangeTest, HeldRecordsAreBoundedByTimelineCountAndAge) {
    CVizExchange* viz = make();
    CRecordingConsumer c;
    viz->addListener(&c, "meter", -1, -1, -1);

    // The audio time jumps back (the host's transport): the old timeline's
    // records never come out.
    EXPECT_EQ(read(viz, vizData(10.0, {{"meter", {{10.5}}}})), "");
    EXPECT_EQ(read(viz, vizData(0.0, {})), "");
    EXPECT_EQ(viz->pendingCount(), 0);
    EXPECT_EQ(read(viz, vizData(11.0, {})), "");
    EXPECT_EQ(c.take(), Texts{});

    // Count: the newest arrivals beyond the cap are dropped.
    std::vector<Meter> many(CVizExchange::kMaxPendingRecords + 10, Meter{20.0});
    many.back().time = 19.0;
    EXPECT_EQ(read(viz, vizData(12.0, {{"meter", many}})), "");
    EXPECT_EQ(viz->pendingCount(), CVizExchange::kMaxPendingRecords);
    EXPECT_EQ(read(viz, vizData(20.0, {})), "");
    EXPECT_EQ(c.take().size(), static_cast<std::size_t>(CVizExchange::kMaxPendingRecords));

    // Age: a record held for more than 2 s of the clock is gone.
    EXPECT_EQ(read(viz, vizData(21.0, {{"meter", {{21.5}, {30.0}}}})), "");
    system.advance(1900.0);
    EXPECT_EQ(read(viz, vizData(21.0, {})), "");
    EXPECT_EQ(viz->pendingCount(), 2);
    system.advance(600.0);
    EXPECT_EQ(read(viz, vizData(21.6, {})), "");
    EXPECT_EQ(c.take(), Texts{"meter 21.5"}) << "a record that came due still comes out";
    EXPECT_EQ(viz->pendingCount(), 0);
    viz->removeListener(&c, "meter");
}

TEST_F(CVizExchangeTest, BadBodiesFailAndKeepWhatWasDelivered) {
    CVizExchange* viz = make();
    CRecordingConsumer c;
    viz->addListener(&c, "meter", -1, -1, -1);
    const Bytes oneMeter = vizData(1.0, {{"meter", {{1.0}}}});
    const Bytes cutAfterRecord(oneMeter.begin(), oneMeter.end() - 4);
    CBlockBuilder nanTime, negativeCount, nanRecord, cutTime;
    nanTime.f64(std::nan("")).i32(0);
    negativeCount.f64(1.0).i32(-1).str("meter");
    meter(nanRecord.f64(1.0).i32(2).str("meter"), {1.0});
    meter(nanRecord, {std::nan("")});
    cutTime.i32(0);
    struct Case {
        const char* what;
        Bytes body;
        std::size_t delivered;
    };
    const Case cases[] = {
        {"end mark missing", cutAfterRecord, 1},
        {"audio time not a number", nanTime.done(), 0},
        {"negative record count", negativeCount.done(), 0},
        {"record time not a number", nanRecord.done(), 1},
        {"audio time cut short", cutTime.done(), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_NE(read(viz, k.body), "");
        EXPECT_EQ(c.take().size(), k.delivered);
        EXPECT_EQ(viz->pendingCount(), 0);
    }
    viz->removeListener(&c, "meter");
}

TEST_F(CVizExchangeTest, ExportSlotNamesReplaceTheMapAndAreAnnounced) {
    CVizExchange* viz = make();
    observe(viz, "export-slot-names-changed");
    struct Case {
        const char* what;
        Bytes body;
        std::string names;
        bool ok;
    };
    const Case cases[] = {
        {"two names", CBlockBuilder().i32(2).i32(2).str("3: Bus").i32(5).str("6: Side").done(), "2=3: Bus 5=6: Side ",
         true},
        {"a repeated slot keeps the last name", CBlockBuilder().i32(2).i32(1).str("A").i32(1).str("B").done(), "1=B ",
         true},
        {"count 0 clears", CBlockBuilder().i32(0).done(), "", true},
        {"cut short", CBlockBuilder().i32(2).i32(1).str("A").done(), "1=A ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader reader(c.body.data(), static_cast<std::int32_t>(c.body.size()));
        EXPECT_EQ(errorText(viz->processExportSlotNames(reader)).empty(), c.ok);
        std::string names;
        for (const auto& node : viz->exportSlotNames) names += std::to_string(node.key) + "=" + node.value.c_str() + " ";
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(takeEvents(), c.ok ? Texts{"export-slot-names-changed"} : Texts{});
    }
}

}  // namespace
}  // namespace qor
