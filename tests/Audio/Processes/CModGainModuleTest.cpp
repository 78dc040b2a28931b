#include "Audio/Processes/CModGainModule.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModGain, FactorMuteAndPolarity) {
    struct Case {
        const char* what;
        double gain, mute, polarity;
        bool shared;
        double factor;  // NaN-free expected output / input; unused when muted
        bool muted;
    };
    const Case cases[] = {
        {"unity passes the buffer itself", 1.0, 0, 0, true, 1.0, false},
        {"the next double above 1 still counts as 1", 1.0000000000000002, 0, 0, true, 1.0, false},
        {"a gain", 0.5, 0, 0, false, 0.5, false},
        {"polarity", 0.5, 0, 1, false, -0.5, false},
        {"polarity at unity is active", 1.0, 0, 0.5, false, -1.0, false},
        {"a gain of 0 gives exact zeros", 0.0, 0, 0, false, 0.0, false},
        {"mute gives noise", 2.0, 1, 1, false, 0.0, true},
    };
    const Signal in = {0.25, -0.5, 1.0, -1.0, 0.125, 0.0, 3.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modGain", {{0, "1"}, {1, "0"}, {2, "0"}}));
        g.set(CModGainModule::kGain, c.gain);
        g.set(CModGainModule::kMute, c.mute);
        g.set(CModGainModule::kPolarity, c.polarity);
        g.graph.setInput({{0, 0}}, 48000.0);
        g.graph.run({in}, 64);
        const Signal& out = g.graph.sink->channels[0];
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(g.graph.sink->lastData[0] == g.graph.inputData[0], c.shared);
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (c.muted) {
                EXPECT_NE(out[i], 0.0);
                EXPECT_LE(std::fabs(out[i]), 2.28e-13);
            } else {
                EXPECT_EQ(out[i], in[i] * c.factor) << i;
            }
        }
    }
}

TEST(CModGain, UnboundKeysLeaveTheSignalAlone) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modGain", {}));
    g.graph.setInput({{0, 0}}, 48000.0);
    g.graph.runBlock({Signal{0.5, -0.5}});
    EXPECT_EQ(g.graph.sink->lastData[0], g.graph.inputData[0]);
}

TEST(CModGain, RunningAllocatesNothing) {
    for (double mute : {0.0, 1.0}) {
        SCOPED_TRACE(mute);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modGain", {{0, "0.7"}, {1, mute ? "1" : "0"}}));
        g.graph.setInput({{0, 0}, {1, 0}}, 48000.0);
        EXPECT_EQ(test::countAllocations(g.graph, 128), 0);
    }
}

}  // namespace
}  // namespace qor
