#include "Audio/Processes/CModSidechain.h"

#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

constexpr std::int32_t kSilentOutput = -1;

bool isSilent(const Signal& s) {
    for (double v : s) {
        if (v != 0.0) return false;
    }
    return !s.empty();
}

struct CSidechain {
    CSidechain() {
        g.build(test::moduleDoc("audio:modSidechain", {{0, "0"}, {1, "0"}}));
        g.graph.setInput({{0, 0}, {1, 1}}, 48000.0);
    }
    void run() {
        for (Signal& s : g.graph.sink->channels) s.clear();
        g.graph.run({Signal(16, 0.25), Signal(16, -0.5)}, 16);
    }
    test::CModuleGraph g;
};

TEST(CModSidechain, SourceMapAndMute) {
    struct Case {
        const char* what;
        std::vector<double> map;
        std::vector<double> mute;
        // Per output in order: {id, the input position it shares or kSilentOutput}.
        std::vector<std::pair<std::int32_t, std::int32_t>> outputs;
    };
    const Case cases[] = {
        {"identity", {0, 1}, {0, 0}, {{0, 0}, {1, 1}}},
        {"swapped", {1, 0}, {0, 0}, {{0, 1}, {1, 0}}},
        {"both from one source", {0, 0}, {0, 0}, {{0, 0}, {1, 0}}},
        {"missing source 5: silence, routed outputs first", {5, 0}, {0, 0}, {{1, 0}, {0, kSilentOutput}}},
        {"source 20 and -1", {20, -1}, {0, 0}, {{0, kSilentOutput}, {1, kSilentOutput}}},
        {"one muted", {0, 1}, {0, 1}, {{0, 0}}},
        {"all muted: one silent channel 0", {1, 0}, {1, 1}, {{0, kSilentOutput}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSidechain sc;
        test::setElements(sc.g.graph, "proc.k0", 0, c.map);
        test::setElements(sc.g.graph, "proc.k1", 0, c.mute);
        sc.run();
        CAudioProcessBase* p = sc.g.graph.process;
        ASSERT_EQ(p->outputChannelCount, static_cast<std::int32_t>(c.outputs.size()));
        for (std::size_t i = 0; i < c.outputs.size(); ++i) {
            const auto [id, source] = c.outputs[i];
            EXPECT_EQ(p->outputChannels[i].id, id) << "output " << i;
            if (source == kSilentOutput) {
                EXPECT_TRUE(isSilent(sc.g.graph.sink->channels[id])) << "output " << i;
            } else {
                EXPECT_EQ(sc.g.graph.sink->lastData[id], sc.g.graph.inputData[source]) << "output " << i;
            }
        }
    }
}

TEST(CModSidechain, OutputsKeepTheirChannelsGroup) {
    CSidechain sc;
    test::setElements(sc.g.graph, "proc.k0", 0, {1, 7});
    sc.run();
    CAudioProcessBase* p = sc.g.graph.process;
    ASSERT_EQ(p->outputChannelCount, 2);
    EXPECT_EQ(p->outputChannels[0].id, 0);
    EXPECT_EQ(p->outputChannels[0].channelGroup, 0) << "the descriptor is the channel's, not its source's";
    EXPECT_EQ(p->outputChannels[1].id, 1);
    EXPECT_EQ(p->outputChannels[1].channelGroup, 1);
}

TEST(CModSidechain, RunningAllocatesNothing) {
    CSidechain sc;
    test::setElements(sc.g.graph, "proc.k0", 0, {1, 5});
    EXPECT_EQ(test::countAllocations(sc.g.graph, 128), 0);
}

}  // namespace
}  // namespace qor
