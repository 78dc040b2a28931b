#include "Audio/Filters/CFilterProgram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "Core/CQorMemAllocator.h"

namespace qor {
namespace {

// Fills a stage's lists beyond their inline room, so freeing them matters.
void fillLists(CFilterStage* stage, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        stage->listA.append(i);
        stage->listB.append(-i);
    }
}

TEST(CFilterProgram, StagesAreZeroedKeptInOrderAndGrowPastTheInlineRoom) {
    CFilterProgram program;
    std::vector<CFilterStage*> made;
    for (int i = 0; i < 30; ++i) {
        CFilterStage* stage = program.addStage();
        ASSERT_NE(stage, nullptr);
        EXPECT_EQ(stage->kernelSet, nullptr);
        EXPECT_EQ(stage->listA.count, 0);
        EXPECT_EQ(stage->listB.count, 0);
        fillLists(stage, i % 3 == 0 ? 20 : 2);
        made.push_back(stage);
    }
    ASSERT_EQ(program.getStageCount(), 30);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(program.getStage(i), made[static_cast<std::size_t>(i)]);
    EXPECT_EQ(program.getStage(27)->listA[19], 19.0);
    program.clear();
    EXPECT_EQ(program.getStageCount(), 0);
    // The sanitizer build reports any list or stage left behind.
}

// A program kept for the next generation loses its stages and latency but
// keeps its stage array, so regenerating the same design allocates only the
// stages themselves (pool blocks, no system memory).
TEST(CFilterProgram, DiscardingStagesKeepsTheArrayForTheNextGeneration) {
    CFilterProgram program;
    for (int i = 0; i < 12; ++i) program.addStage();
    program.latency = 24;
    program.discardStages();
    EXPECT_EQ(program.getStageCount(), 0);
    EXPECT_EQ(program.latency, 0);
    for (int i = 0; i < 12; ++i) program.addStage();
    EXPECT_EQ(program.getStageCount(), 12);
}

// Under the sanitizer build a stage freed twice, freed outside the range or
// left behind is reported.
TEST(CFilterProgram, DestroyFilterStagesFreesExactlyTheRangeFromTheEnd) {
    CFilterStage* stages[5];
    for (CFilterStage*& stage : stages) {
        stage = ::new (CQorMemAllocator::alloc(sizeof(CFilterStage))) CFilterStage{};
        fillLists(stage, 10);
    }
    destroyFilterStages(stages, 5, 2);
    for (int i = 0; i < 2; ++i) {
        stages[i]->listA.append(1.0);  // still alive
        EXPECT_EQ(stages[i]->listA.count, 11);
    }
    destroyFilterStages(stages, 2, 0);
    destroyFilterStages(stages, 0, 0);  // an empty range does nothing
}

}  // namespace
}  // namespace qor
