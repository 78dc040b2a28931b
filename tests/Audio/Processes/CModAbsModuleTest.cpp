#include "Audio/Processes/CModAbsModule.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

TEST(CModAbs, ClearsTheSignBitIntoANewBuffer) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modAbs", {}));
    g.graph.setInput({{0, 0}}, 48000.0);
    const std::vector<double> in = {-2.5, 0.0, -0.0, 1e-300, -std::numeric_limits<double>::infinity(), 3.0};
    g.graph.runBlock({in});
    const std::vector<double>& out = g.graph.sink->channels[0];
    const std::vector<double> expected = {2.5, 0.0, 0.0, 1e-300, std::numeric_limits<double>::infinity(), 3.0};
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(std::signbit(out[2]));
    EXPECT_NE(g.graph.sink->lastData[0], g.graph.inputData[0]);
    EXPECT_EQ(test::countAllocations(g.graph, 64), 0);
}

}  // namespace
}  // namespace qor
