#include "Audio/Processes/CModInterpolator.h"

#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModInterpolator, InsertsZerosWithGainTwoAndDoublesRateAndLatency) {
    struct Case {
        std::int32_t latency;
        std::vector<Signal> blocks;
        Signal expected;
    };
    const Case cases[] = {
        {5, {{1, 2}}, {2, 0, 4, 0}},
        {0, {{1}, {-0.5, 3}}, {2, 0, -1, 0, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "latency " << c.latency);
        test::CModuleGraph g;
        g.build(test::moduleDoc("audio:modInterpolator", {}));
        g.graph.setInput({{0, 0}, {3, 2}}, 44100.0, c.latency);
        for (const Signal& block : c.blocks) {
            Signal negative = block;
            for (double& v : negative) v = -v;
            g.graph.runBlock({block, negative});
        }
        const test::CTestSink& sink = *g.graph.sink;
        EXPECT_EQ(sink.channels[0], c.expected);
        Signal negative = c.expected;
        for (double& v : negative) v = -v;
        EXPECT_EQ(sink.channels[3], negative);
        EXPECT_EQ(sink.lastLatency[0], 2 * c.latency);
        EXPECT_EQ(sink.lastLatency[3], 2 * c.latency);
        EXPECT_EQ(sink.lastGroup[3], 2);
        EXPECT_EQ(sink.inputRate, 88200.0);
    }
}

}  // namespace
}  // namespace qor
