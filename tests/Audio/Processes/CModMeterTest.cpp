#include "Audio/Processes/CModMeterDef.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioVizData.h"
#include "Audio/TestModulesSupport.h"
#include "Audio/VizTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

// One meter definition per case; "gain" feeds key 2 and "avg" key 1 through
// registered parameters, the others run on their defaults.
std::string meterDocument(const std::string& attributes) {
    return R"(<document>
  <audio:modMeter name="meter" )" +
           attributes + R"(>
    <audio:param name="avg" is-global="true" element-size="1" converter="cvt.lin" min-values="0" max-values="10"
                 def-values="0.15"/>
    <audio:param name="gain" is-global="true" element-size="1" converter="cvt.lin" min-values="0" max-values="10"
                 def-values="1"/>
    <audio:param-alloc name="a1" param-name="avg" index="1"/>
    <audio:param-alloc name="a2" param-name="gain" index="2"/>
  </audio:modMeter>
</document>)";
}

Signal sine1kHz(std::size_t n, double amplitude) {
    Signal x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * M_PI * 1000.0 * i / 48000.0);
    return x;
}

class CModMeterTest : public ::testing::Test {
protected:
    // A fresh graph holding one meter process "proc" built from `attributes`.
    void build(const std::string& attributes, bool listen = true) {
        test::registerCreator("audio:modMeter", &CModMeterDef::create);
        holder.reset();  // its shared root goes before the next one comes
        holder = std::make_unique<test::CTestGraph>();
        test::CTestGraph& graph = *holder;
        graph.addVizCollector();
        CError* error = graph.load(meterDocument(attributes));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("meter", "proc");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        if (listen) graph.listenViz("proc");
    }
    // The meter records queued since the last call.
    std::vector<const CAudioVizDataMeter*> records() {
        body = test::readVizBody(test::vizDataOf(holder->viz));
        std::vector<const CAudioVizDataMeter*> out;
        for (const auto& item : body.items) {
            EXPECT_EQ(item.source, "proc");
            if (const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(item.record.get())) out.push_back(meter);
        }
        return out;
    }
    const CModMeterModule* module() const {
        const auto* terminal = dynamic_cast<const CAudioProcessTerminalBase*>(holder->process);
        return terminal && terminal->getEntryCount() > 0
                   ? static_cast<const CModMeterModule*>(terminal->getEntry(0)->module)
                   : nullptr;
    }

    std::unique_ptr<test::CTestGraph> holder;
    test::CVizBody body;
};

TEST(CModMeterModule, FrameLengthIsEvenAndAtLeast32) {
    struct {
        double rate;
        double fps;
        std::int32_t frame;
    } cases[] = {
        {48000, 30, 1600}, {44100, 60, 736}, {96000, 144, 668}, {8000, 300, 32},
        // A rate of 0 or no number counts as 30 records a second.
        {48000, 0, 1600},  {48000, NAN, 1600},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.rate << " Hz at " << k.fps << " fps");
        EXPECT_EQ(CModMeterModule::frameLength(k.rate, k.fps), k.frame);
    }
}

TEST_F(CModMeterTest, OneRecordPerFrameTimedAtItsCentre) {
    build("");
    test::CTestGraph& graph = *holder;
    graph.env->time = 10.0;
    graph.setInput({{3, 2}}, 48000.0);
    // 1000 samples make no record; the next 600 end the first frame.
    graph.run({sine1kHz(1000, 1.0)}, 1000);
    EXPECT_TRUE(records().empty());
    graph.run({sine1kHz(600, 1.0)}, 600);
    std::vector<const CAudioVizDataMeter*> got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->channel, 3);
    EXPECT_EQ(got[0]->group, 2);
    EXPECT_EQ(got[0]->element, 0);
    EXPECT_NEAR(got[0]->time, 10.0 + 800.0 / 48000.0, 1e-12);

    graph.run({sine1kHz(6400, 1.0)}, 512);
    got = records();
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k]->time, 10.0 + (2 + k) * 1600.0 / 48000.0 - 800.0 / 48000.0, 1e-12) << k;
    }
    EXPECT_EQ(module()->outputCount, 0);
    EXPECT_EQ(graph.sink->lastChannelCount, 0) << "the meter writes no audio";
}

TEST_F(CModMeterTest, RecordRateFollowsTheEditorUnlessFpsFixesIt) {
    struct {
        const char* attributes;
        double editorRate;  // changed after the first record
        std::int32_t firstFrame;
        std::int32_t laterFrame;
    } cases[] = {
        {"", 60.0, 1600, 800},
        {"fps=\"120\"", 60.0, 400, 400},
        {"fps=\"12,5\"", 60.0, 3840, 3840},
        {"fps=\"fast\"", 60.0, 1600, 1600},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.attributes);
        build(k.attributes);
        test::CTestGraph& graph = *holder;
        graph.setInput({{0, 0}}, 48000.0);
        graph.run({sine1kHz(static_cast<std::size_t>(k.firstFrame), 0.5)}, 64);
        ASSERT_EQ(records().size(), 1u);
        ASSERT_NE(module(), nullptr);
        EXPECT_EQ(module()->getFrameLength(), k.firstFrame);
        graph.env->vizRate = k.editorRate;
        graph.run({sine1kHz(static_cast<std::size_t>(k.firstFrame), 0.5)}, 64);
        EXPECT_EQ(module()->getFrameLength(), k.laterFrame);
    }
}

TEST_F(CModMeterTest, KindsFromTheDefinitionAndTheSecondInput) {
    const Signal half(4800, 0.5);
    const Signal loud = sine1kHz(4800, 1.0);
    struct {
        const char* attributes;
        const Signal* input;
        const Signal* side;  // null: no second port
        double averaging;    // seconds
        double level;
        double peak;
        double tolerance;
        std::size_t records;
    } cases[] = {
        {"is-compression=\"true\"", &half, nullptr, 0.0, 0.5, 0.5, 1e-12, 1},
        {"is-compression=\"1\" is-inverted=\"1\"", &half, nullptr, 0.0, 2.0, 2.0, 1e-11, 1},
        // Without a second port the channel is compared with itself.
        {"is-diff=\"true\"", &loud, nullptr, 0.15, 1.0, 1.0, 1e-12, 1},
        {"is-diff=\"true\"", &loud, &half, 0.05, std::sqrt(0.5 / 0.25), std::sqrt(0.5 / 0.25), 0.02, 3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.attributes);
        build(k.attributes);
        test::CTestGraph& graph = *holder;
        graph.setParam("proc.avg", 0, k.averaging);
        graph.setInput({{0, 0}}, 48000.0);
        if (k.side) graph.setSideInput({{0, 0}}, 48000.0);
        graph.run({*k.input}, 480, k.side ? std::vector<Signal>{*k.side} : std::vector<Signal>{});
        const std::vector<const CAudioVizDataMeter*> got = records();
        ASSERT_EQ(got.size(), k.records) << "three readings; one that repeats the last goes out once";
        EXPECT_NEAR(got.back()->level, k.level, k.tolerance);
        EXPECT_NEAR(got.back()->peak, k.peak, k.tolerance);
    }
}

TEST_F(CModMeterTest, GainChangesKeepTheMeasurementOtherKeysRestartIt) {
    build("");
    test::CTestGraph& graph = *holder;
    graph.setInput({{0, 0}}, 48000.0);
    graph.run({sine1kHz(96000, 1.0)}, 512);
    std::vector<const CAudioVizDataMeter*> got = records();
    ASSERT_EQ(got.size(), 60u);
    EXPECT_NEAR(got.back()->level, std::sqrt(0.5), 2e-3);

    graph.setParam("proc.gain", 0, 2.0);
    graph.run({sine1kHz(1600, 1.0)}, 512);
    got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0]->level, 2.0 * std::sqrt(0.5), 4e-3) << "still settled, twice as high";
    EXPECT_NEAR(got[0]->peak, 2.0, 1e-9);

    // A new averaging time restarts the statistics: one frame after it the
    // smoothed level has not reached the sine's again.
    graph.setParam("proc.avg", 0, 0.2);
    graph.run({sine1kHz(1600, 1.0)}, 512);
    got = records();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(got[0]->level, 0.8 * 2.0 * std::sqrt(0.5));
}

TEST_F(CModMeterTest, ProcessingAllocatesNothingOnceWarm) {
    // Records are pool objects: only a count of system memory alone tells.
    if (!test::CAllocationCounter::isAvailable() || test::CAllocationCounter::poolCounts()) {
        GTEST_SKIP() << "no count of system memory alone in this build";
    }
    build("");
    test::CTestGraph& graph = *holder;
    graph.setInput({{0, 0}}, 48000.0);
    const std::vector<Signal> block = {sine1kHz(512, 0.7)};
    // Enough records to fill the source's queue to its limit.
    for (int i = 0; i < 3400; ++i) graph.runBlock(block);
    test::CAllocationCounter counter;
    for (int i = 0; i < 100; ++i) graph.runBlock(block);
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
