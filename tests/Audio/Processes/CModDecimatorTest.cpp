#include "Audio/Processes/CModDecimator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ProcessDefTestSupport.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

Signal signedRamp(std::size_t n, double sign) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = sign * static_cast<double>(i + 1);
    return s;
}

struct CDecimatorGraph {
    explicit CDecimatorGraph(std::int32_t latency) {
        g.build(test::moduleDoc("audio:modDecimator", {}));
        g.graph.setInput({{0, 0}, {1, 1}}, 48000.0, latency);
    }
    CModDecimator* decimator() { return dynamic_cast<CModDecimator*>(g.graph.process); }
    test::CModuleGraph g;
};

TEST(CModDecimator, KeepsEvenSamplesAndHalvesRateAndLatency) {
    struct Case {
        std::int32_t latency;
        std::int32_t block;
        std::size_t length;
        Signal expected;  // channel 0; channel 1 is its negative
        std::int32_t outLatency;
    };
    const Case cases[] = {
        {0, 4, 8, {1, 3, 5, 7}, 0},
        {4, 6, 8, {1, 3, 5, 7}, 2},
        // One sample of delay first, across blocks, from 0 after the reset.
        {3, 4, 8, {0, 2, 4, 6}, 2},
        {1, 8, 8, {0, 2, 4, 6}, 1},
        // Odd blocks keep samples 0, 2, ... of each block and drop the last.
        {0, 7, 14, {1, 3, 5, 8, 10, 12}, 0},
        {5, 3, 9, {0, 3, 6}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "latency " << c.latency << ", blocks of " << c.block);
        CDecimatorGraph f(c.latency);
        f.g.graph.run({signedRamp(c.length, 1.0), signedRamp(c.length, -1.0)}, c.block);
        test::CTestSink& sink = *f.g.graph.sink;
        EXPECT_EQ(sink.channels[0], c.expected);
        Signal negative = c.expected;
        for (double& v : negative) v = -v;
        EXPECT_EQ(sink.channels[1], negative);
        EXPECT_EQ(sink.lastLatency[0], c.outLatency);
        EXPECT_EQ(sink.lastLatency[1], c.outLatency);
        EXPECT_EQ(sink.lastGroup[1], 1);
        EXPECT_EQ(sink.inputRate, 24000.0);
        EXPECT_EQ(f.decimator()->getLineCount(), c.latency % 2 == 1 ? 2 : 0);
    }
}

// With an odd latency each block keeps its even offsets of the input delayed
// by one sample, whatever mix of lengths the blocks come in: the sample a
// block carries over is its last one, odd length or even.
TEST(CModDecimator, OddLatencyCarriesTheDelayedSampleAcrossBlocksOfAnyLength) {
    const std::int32_t lengths[] = {2, 3, 5, 4, 7, 2, 6, 2, 9, 3, 8};
    CDecimatorGraph f(5);
    double next = 1.0;
    double previous = 0.0;  // the line's fill value
    Signal expected;
    for (std::int32_t n : lengths) {
        Signal block(static_cast<std::size_t>(n));
        for (double& v : block) v = next++;
        for (std::int32_t j = 0; j < n / 2; ++j) expected.push_back(j == 0 ? previous : block[2 * j - 1]);
        previous = block.back();
        Signal negative = block;
        for (double& v : negative) v = -v;
        f.g.graph.runBlock({block, negative});
    }
    EXPECT_EQ(f.g.graph.sink->channels[0], expected);
    for (double& v : expected) v = -v;
    EXPECT_EQ(f.g.graph.sink->channels[1], expected);
}

// Lines exist while the input latency is odd; each change of the input
// format makes new ones, which start from an empty history like a reset.
TEST(CModDecimator, LinesFollowTheParityOfTheInputLatency) {
    struct Step {
        const char* what;
        std::int32_t latency;  // -1: a reset of the process instead
        std::int32_t lines;
        Signal expected;
        std::int32_t outLatency;
    };
    const Step steps[] = {
        {"odd", 3, 2, {0, 2, 4, 6}, 2},
        {"even", 6, 0, {1, 3, 5, 7}, 3},
        {"odd again", 7, 2, {0, 2, 4, 6}, 4},
        {"reset", -1, 2, {0, 2, 4, 6}, 4},
    };
    CDecimatorGraph f(0);
    const Signal in = signedRamp(8, 1.0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.latency >= 0) {
            f.g.graph.setInput({{0, 0}, {1, 1}}, 48000.0, step.latency);
        } else {
            f.g.graph.process->reset();
        }
        f.g.graph.sink->channels[0].clear();
        f.g.graph.run({in, in}, 8);
        ASSERT_EQ(f.decimator()->getLineCount(), step.lines);
        EXPECT_EQ(f.g.graph.sink->channels[0], step.expected);
        EXPECT_EQ(f.g.graph.sink->lastLatency[0], step.outLatency);
    }
    EXPECT_EQ(f.decimator()->getLine(0)->getOutputTap().delay, 1);
    EXPECT_EQ(f.decimator()->getLine(0)->getBlockSize(), 512);
    EXPECT_EQ(f.decimator()->getLine(0)->getCrossfadeLength(), 720);
}

std::string delayChild(std::int32_t samples) {
    return "<test:modDelay name=\"D\"><audio:param name=\"delay\" element-size=\"1\" converter=\"cvt.lin\" "
           "min-values=\"0\" max-values=\"63\" def-values=\"" +
           std::to_string(samples) + "\"/><audio:param-alloc name=\"k\" param-name=\"delay\" index=\"0\"/></test:modDelay>";
}

// Up by two, any delay at the high rate, down by two: the impulse comes out
// where the reported latency says, whatever the parity at the decimator.
TEST(CModDecimator, ImpulseThroughInterpolatorAndDecimatorArrivesAtTheReportedLatency) {
    test::registerModuleTags();
    test::registerDefCreators();
    constexpr std::size_t kAt = 9;
    for (std::int32_t latency = 0; latency <= 7; ++latency) {
        for (std::int32_t delay = 0; delay <= 3; ++delay) {
            SCOPED_TRACE(::testing::Message() << "input latency " << latency << ", delay " << delay);
            test::CTestGraph graph;
            CError* error = graph.load("<document><audio:process-def name=\"main\" is-auto-links=\"true\">"
                                       "<audio:modInterpolator name=\"I\"/>" +
                                       delayChild(delay) + "<audio:modDecimator name=\"X\"/></audio:process-def></document>");
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            error = graph.build("main", "main");
            ASSERT_EQ(error, nullptr) << test::takeMessage(error);
            graph.drain();
            graph.setInput({{0, 0}}, 44100.0, latency);
            Signal in(32, 0.0);
            in[kAt] = 1.0;
            graph.run({in}, 16);

            const std::int32_t reported = graph.sink->lastLatency[0];
            EXPECT_EQ(reported, CModDecimator::halvedLatency(2 * latency + delay));
            EXPECT_EQ(graph.sink->inputRate, 44100.0);
            const Signal& out = graph.sink->channels[0];
            ASSERT_EQ(out.size(), in.size());
            const std::size_t arrives = kAt + static_cast<std::size_t>(reported - latency);
            for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i == arrives ? 2.0 : 0.0) << i;
        }
    }
}

}  // namespace
}  // namespace qor
