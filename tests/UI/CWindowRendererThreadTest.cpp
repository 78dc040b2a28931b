#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "UI/CWindowRendererThread.h"

namespace qor {
namespace {

TEST(CWindowRendererThread, WorkerLimitIsThirtySevenPercentOfTheProcessorsBesidesTheUIThread) {
    const struct {
        std::int32_t processors, limit;
    } cases[] = {
        {1, 0}, {2, 0}, {3, 1}, {8, 2}, {22, 8},
        {24, 8},  // 0.37 × 24 = 8.88: nine threads in all, the most
        {64, 8},
        {0, 0},   // a count the system could not tell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.processors);
        EXPECT_EQ(CWindowRendererThread::workerLimit(c.processors), c.limit);
    }
}

TEST(CWindowRendererThread, WorkerCountIsTheWorkEstimateInSixHundredThousandsRoundedAndLimited) {
    const struct {
        std::int32_t limit;
        std::int64_t estimate;
        std::int32_t workers;
    } cases[] = {
        {2, 1004000, 2},  // a million clip pixels in ten view draws on eight processors
        {2, 204000, 0},   // small updates stay on the UI thread
        {8, 299999, 0},
        {8, 300000, 1},   // half a thread's work rounds up
        {8, 2999999, 5},
        {8, 3000000, 5},  // 5.0 exactly
        {8, 3300000, 6},  // 5.5 rounds up
        {8, 40000000000, 8},
        {0, 40000000000, 0},
        {8, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.estimate));
        EXPECT_EQ(CWindowRendererThread::workerCount(c.limit, c.estimate), c.workers);
    }
}

}  // namespace
}  // namespace qor
