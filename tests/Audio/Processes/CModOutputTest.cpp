#include "Audio/Processes/CModOutput.h"

#include <vector>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioLink.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModuleTestSupport.h"

namespace qor {
namespace {

TEST(CModOutput, ReportsItsLatencyOnlyWhenTheFormatChanges) {
    test::CModuleGraph g;
    g.build(test::moduleDoc("audio:modOutput", {}));
    CAudioProcessBase* output = g.graph.process;
    ASSERT_NE(dynamic_cast<CModOutput*>(output), nullptr);
    // The plug-in core reads the output process's inputs itself.
    auto readBlock = [&] {
        double* buffer = allocBlockBuffer(g.graph.row, 8 * 8);
        g.graph.input->putData(0, buffer);
        g.graph.input->blockLength = 8;
        output->gatherInputs();
        output->releaseInputs();
    };
    g.graph.setInput({{0, 0}}, 48000.0, 37);
    readBlock();
    EXPECT_EQ(g.graph.env->latency, 37);
    g.graph.env->latency = 0;
    readBlock();
    EXPECT_EQ(g.graph.env->latency, 0) << "no new format, no report";
    g.graph.setInput({{0, 0}}, 48000.0, 5);
    readBlock();
    EXPECT_EQ(g.graph.env->latency, 5);

    test::CAllocationCounter counter;
    for (int i = 0; i < 1000; ++i) readBlock();
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
