#include "Audio/Processes/CModLatencyUniformerModule.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/RegistryTestSupport.h"
#include "Core/CString.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

Signal countUp(std::size_t n) {
    Signal s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = 1.0 + static_cast<double>(i);
    return s;
}

TEST(CModLatencyUniformer, PadsTheInputLatencyToTheTargetOfTheRate) {
    struct Case {
        double rate;
        std::int32_t inLatency;
        std::int32_t delay;
        std::int32_t outLatency;
        const char* log;  // "" when nothing is logged
    };
    const Case cases[] = {
        {44100, 100, 156, 256, ""},
        {44100, 256, 0, 256, ""},
        {44100.4, 0, 256, 256, ""},
        // The first entry at or above the rounded rate.
        {48000, 100, 412, 512, ""},
        {44100.5, 12, 500, 512, ""},
        {96000, 0, 512, 512, ""},
        {192000, 40, 0, 40, "Unsupported sample rate 192000.000000 in LatencyUniformer // mod"},
        {44100, 300, 0, 256, "Too high latency 300 at sample rate 44100.000000 in LatencyUniformer // mod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, latency " << c.inLatency);
        test::CLogCapture log;
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modLatencyUniformer", {}, "latencies=\"44100=256;96000=512\""));
        log.clear();
        g.graph.setInput({{0, 0}, {1, 0}}, c.rate, c.inLatency);
        const Signal in = countUp(1200);
        Signal negative = in;
        for (double& v : negative) v = -v;
        g.graph.run({in, negative}, 512);
        const test::CTestSink& sink = *g.graph.sink;
        EXPECT_EQ(sink.lastLatency[0], c.outLatency);
        EXPECT_EQ(sink.lastLatency[1], c.outLatency);
        for (std::size_t t = 0; t < in.size(); ++t) {
            const double want = t >= static_cast<std::size_t>(c.delay) ? in[t - static_cast<std::size_t>(c.delay)] : 0.0;
            ASSERT_EQ(sink.channels[0][t], want) << t;
            ASSERT_EQ(sink.channels[1][t], -want) << t;
        }
        // Once per module (one per channel), at its placement only.
        const std::string text = log.text();
        if (c.log[0] == '\0') {
            EXPECT_EQ(text.find("LatencyUniformer"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, std::string(c.log) + c.log) << text;
        }
    }
}

// A new input latency places the modules again: the new delay applies at
// once, from an empty history.
TEST(CModLatencyUniformer, NewInputLatencySetsTheLineUpAgain) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modLatencyUniformer", {}, "latencies=\"48000=64\""));
    g.graph.setInput({{0, 0}}, 48000.0, 10);
    g.graph.run({countUp(256)}, 128);
    auto* module = g.module<CModLatencyUniformerModule>();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->getLine().getOutputTap().delay, 54);
    EXPECT_EQ(module->getLine().getBlockSize(), 512);
    EXPECT_EQ(module->getLine().getCrossfadeLength(), 720);

    g.graph.setInput({{0, 0}}, 48000.0, 60);
    g.graph.sink->channels[0].clear();
    g.graph.run({countUp(128)}, 128);
    EXPECT_EQ(module->getLine().getOutputTap().delay, 4);
    EXPECT_FALSE(module->getLine().isCrossfading());
    const Signal& out = g.graph.sink->channels[0];
    for (std::size_t t = 0; t < out.size(); ++t) EXPECT_EQ(out[t], t >= 4 ? static_cast<double>(t - 3) : 0.0) << t;
    EXPECT_EQ(g.graph.sink->lastLatency[0], 64);
}

TEST(CLatencyDef, ParsesRateLatencyPairsAndSkipsTheRest) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::int32_t, std::int32_t>> entries;
    };
    const Case cases[] = {
        {"44100=256;48000=256;96000=512", {{44100, 256}, {48000, 256}, {96000, 512}}},
        {"0=5;44100;48000=-3;abc=4;96000=x;=7;88200=12", {{88200, 12}}},
        {";;96000=0;44100=256=9;", {{96000, 0}, {44100, 256}}},
        {"-1=4;1=0", {{1, 0}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CLatencyDef table;
        table.parseLatencies(c.text);
        std::vector<std::pair<std::int32_t, std::int32_t>> got;
        for (std::int32_t i = 0; i < table.getEntryCount(); ++i) {
            got.emplace_back(table.getEntry(i).rate, table.getEntry(i).latency);
        }
        EXPECT_EQ(got, c.entries);
    }
    // Entries are searched in their order, not sorted.
    CLatencyDef table;
    table.parseLatencies("96000=512;44100=256");
    EXPECT_EQ(table.findEntry(44100)->latency, 512);
    EXPECT_EQ(table.findEntry(96001), nullptr);
}

TEST(CModLatencyUniformer, RunningAllocatesNothing) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modLatencyUniformer", {}, "latencies=\"48000=700\""));
    g.graph.setInput({{0, 0}, {1, 0}}, 48000.0, 3);
    EXPECT_EQ(test::countAllocations(g.graph, 512), 0);
}

}  // namespace
}  // namespace qor
