#include "Audio/Processes/CModNode.h"

#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

using Signal = std::vector<double>;

TEST(CModNode, PassesEveryChannelByReferenceWithItsFormat) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modNode", {}));
    g.graph.setInput({{0, 1}, {3, 2}, {7, 0}}, 48000.0, 12);
    g.graph.runBlock({Signal(8, 0.1), Signal(8, 0.2), Signal(8, 0.3)});
    ASSERT_EQ(g.graph.sink->lastChannelCount, 3);
    const std::int32_t ids[] = {0, 3, 7}, groups[] = {1, 2, 0};
    for (std::int32_t c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(g.graph.sink->lastData[ids[c]], g.graph.inputData[c]);
        EXPECT_EQ(g.graph.sink->lastGroup[ids[c]], groups[c]);
        EXPECT_EQ(g.graph.sink->lastLatency[ids[c]], 12);
    }
    EXPECT_EQ(test::countAllocations(g.graph, 64), 0);
}

}  // namespace
}  // namespace qor
