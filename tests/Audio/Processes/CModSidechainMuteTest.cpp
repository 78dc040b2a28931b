#include "Audio/Processes/CModSidechainMute.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"
#include "Audio/RegistryTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModSidechainMute, DropsMutedChannelsKeepsTheOthersByReference) {
    struct Case {
        const char* what;
        std::vector<double> mute;  // per channel id; empty: the key keeps its default
        std::vector<std::int32_t> passed;  // input positions
    };
    const Case cases[] = {
        {"nothing muted", {0, 0, 0, 0, 0, 0}, {0, 1}},
        {"id 5 muted", {0, 0, 0, 0, 0, 1}, {0}},
        {"id 3 muted", {0, 0, 0, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modSidechainMute", {{0, "0"}}));
        test::setElements(g.graph, "proc.k0", 0, c.mute);
        g.graph.setInput({{3, 2}, {5, 2}}, 48000.0);
        g.graph.run({Signal(8, 0.5), Signal(8, 0.25)}, 8);
        CAudioProcessBase* p = g.graph.process;
        ASSERT_EQ(p->outputChannelCount, static_cast<std::int32_t>(c.passed.size()));
        for (std::size_t i = 0; i < c.passed.size(); ++i) {
            const std::int32_t id = g.graph.inputIds[c.passed[i]];
            EXPECT_EQ(p->outputChannels[i].id, id);
            EXPECT_EQ(p->outputChannels[i].channelGroup, 2);
            EXPECT_EQ(g.graph.sink->lastData[id], g.graph.inputData[c.passed[i]]);
        }
    }
}

TEST(CModSidechainMute, AllMutedLeavesSilenceUnderTheFirstDescriptor) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modSidechainMute", {{0, "1"}}));
    g.graph.setInput({{3, 2}, {5, 2}}, 48000.0);
    g.graph.run({Signal(8, 0.5), Signal(8, 0.25)}, 8);
    CAudioProcessBase* p = g.graph.process;
    ASSERT_EQ(p->outputChannelCount, 1);
    EXPECT_EQ(p->outputChannels[0].id, 3);
    EXPECT_EQ(p->outputChannels[0].channelGroup, 2);
    ASSERT_FALSE(g.graph.sink->channels[3].empty());
    for (double v : g.graph.sink->channels[3]) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
}

TEST(CModSidechainMute, AnEmptyInputIsLoggedAndGivesOneSilentChannel) {
    test::CLogCapture log;
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modSidechainMute", {}));
    g.graph.setInput({}, 48000.0);
    g.graph.runBlock({});
    EXPECT_NE(log.text().find("Routing config error in CModSidechainMute! // proc"), std::string::npos) << log.text();
    CAudioProcessBase* p = g.graph.process;
    ASSERT_EQ(p->outputChannelCount, 1);
    EXPECT_EQ(p->outputChannels[0].id, 0);
    EXPECT_EQ(p->outputChannels[0].channelGroup, 0);
}

}  // namespace
}  // namespace qor
