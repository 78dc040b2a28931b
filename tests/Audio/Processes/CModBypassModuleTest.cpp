#include "Audio/Processes/CModBypassModule.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

enum Out { kProcessed, kBypassSignal, kSilence };

// Three channels in groups 0, 1 and 2, each with a bypass channel on port 1
// unless `withBypass` is false.
struct CBypass {
    explicit CBypass(bool withBypass = true) {
        g.build(test::moduleDoc("audio:modBypass", {{0, "0;0;0"}, {1, "0;0;0"}}));
        g.graph.setInput({{0, 0}, {1, 1}, {2, 2}}, 48000.0);
        if (withBypass) g.graph.setSideInput({{0, 0}, {1, 1}, {2, 2}}, 48000.0);
        side = withBypass;
    }
    Out run(std::int32_t channel) {
        const Signal x(16, 0.5), y(16, -0.25);
        g.graph.runBlock({x, x, x}, side ? std::vector<Signal>{y, y, y} : std::vector<Signal>{});
        const double* data = g.graph.sink->lastData[channel];
        if (data == g.graph.inputData[channel]) return kProcessed;
        if (side && data == g.graph.sideData[channel]) return kBypassSignal;
        // Exact zeros, the same however long the module ran.
        for (double v : g.graph.sink->channels[channel]) EXPECT_EQ(v, 0.0);
        g.graph.sink->channels[channel].clear();
        return kSilence;
    }
    test::CModuleGraph g;
    bool side = true;
};

TEST(CModBypass, BypassAndSoloPerGroup) {
    struct Case {
        const char* what;
        std::vector<double> bypass;  // per group
        std::vector<double> solo;    // per group
        bool withBypass;
        Out expected[3];
    };
    const Case cases[] = {
        {"nothing on", {0, 0, 0}, {0, 0, 0}, true, {kProcessed, kProcessed, kProcessed}},
        {"group 1 bypassed", {0, 1, 0}, {0, 0, 0}, true, {kProcessed, kBypassSignal, kProcessed}},
        {"bypass without a bypass signal", {1, 0, 0}, {0, 0, 0}, false, {kSilence, kProcessed, kProcessed}},
        {"bypass without a bypass signal outweighs its own solo", {1, 0, 0}, {1, 0, 0}, false, {kSilence, kSilence, kSilence}},
        {"group 1 soloed", {0, 0, 0}, {0, 1, 0}, true, {kSilence, kProcessed, kSilence}},
        {"soloed and bypassed", {0, 1, 0}, {0, 1, 0}, true, {kSilence, kBypassSignal, kSilence}},
        {"two groups soloed", {0, 0, 0}, {1, 0, 1}, true, {kProcessed, kSilence, kProcessed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBypass b(c.withBypass);
        for (std::int32_t group = 0; group < 3; ++group) {
            b.g.set(CModBypassModule::kBypass, c.bypass[static_cast<std::size_t>(group)], group);
            b.g.set(CModBypassModule::kSolo, c.solo[static_cast<std::size_t>(group)], group);
        }
        b.g.graph.drain();
        for (std::int32_t ch = 0; ch < 3; ++ch) EXPECT_EQ(b.run(ch), c.expected[ch]) << "channel " << ch;
    }
}

TEST(CModBypass, SoloReadsOnlyTheStoredGroups) {
    // Solo defaults to on, but the parameter holds group 0 only, switched
    // off: groups it does not hold are not soloed, whatever the default.
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modBypass", {{1, "1"}}));
    test::setElements(g.graph, "proc.k1", 0, {0.0});
    g.graph.setInput({{0, 0}, {1, 1}}, 48000.0);
    g.graph.run({Signal(8, 0.5), Signal(8, 0.5)}, 8);
    EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]);
    EXPECT_EQ(g.graph.sink->lastData[1], g.graph.inputData[1]);
    test::setElements(g.graph, "proc.k1", 1, {1.0});
    g.graph.run({Signal(8, 0.5), Signal(8, 0.5)}, 8);
    EXPECT_NE(g.graph.sink->lastData[0], g.graph.inputData[0]) << "group 1 soloed silences group 0";
    EXPECT_EQ(g.graph.sink->lastData[1], g.graph.inputData[1]);
}

TEST(CModBypass, RunningAllocatesNothing) {
    CBypass b;
    b.g.set(CModBypassModule::kSolo, 1.0, 1);
    EXPECT_EQ(test::countAllocations(b.g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
