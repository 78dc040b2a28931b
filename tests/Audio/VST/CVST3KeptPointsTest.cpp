// Values kept from process calls that could not apply them: the newest per
// parameter reaches the next block, whatever threads keep them meanwhile.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/CVST3KeptPoints.h"

namespace qor {
namespace {

std::vector<double> drainAll(CVST3KeptPoints& kept, std::uint32_t count) {
    std::vector<double> taken(count, -1.0);
    kept.drain([&](std::uint32_t id, double value) { taken[id] = value; });
    return taken;
}

TEST(CVST3KeptPoints, TheNewestValuePerParameterIsTakenOnce) {
    CVST3KeptPoints kept;
    kept.resize(4);
    EXPECT_TRUE(kept.keep(1, 0.25));
    EXPECT_TRUE(kept.keep(1, 0.75));
    EXPECT_TRUE(kept.keep(3, 0.0));
    EXPECT_FALSE(kept.keep(4, 0.5));  // outside the room
    EXPECT_EQ(drainAll(kept, 4), (std::vector<double>{-1.0, 0.75, -1.0, 0.0}));
    EXPECT_EQ(drainAll(kept, 4), (std::vector<double>(4, -1.0)));
}

TEST(CVST3KeptPoints, KeepersOnManyThreadsBesideTheBlockLoseNoLastValueThread) {
    constexpr std::uint32_t kThreads = 4, kPerThread = 8, kRounds = 2000;
    CVST3KeptPoints kept;
    kept.resize(kThreads * kPerThread);
    std::vector<double> last(kThreads * kPerThread, -1.0);
    std::atomic<std::uint32_t> running{kThreads};
    std::vector<std::thread> keepers;
    for (std::uint32_t t = 0; t < kThreads; ++t)
        keepers.emplace_back([&, t] {
            for (std::uint32_t r = 1; r <= kRounds; ++r)
                for (std::uint32_t i = 0; i < kPerThread; ++i) kept.keep(t * kPerThread + i, r / double(kRounds));
            running.fetch_sub(1);
        });
    // Each parameter has one keeper, so what the blocks take never goes back.
    auto take = [&] {
        kept.drain([&](std::uint32_t id, double value) {
            EXPECT_GT(value, last[id]) << "parameter " << id;
            last[id] = value;
        });
    };
    while (running.load() > 0) take();
    for (auto& k : keepers) k.join();
    take();
    for (std::uint32_t id = 0; id < last.size(); ++id) EXPECT_EQ(last[id], 1.0) << "parameter " << id;
}

}  // namespace
}  // namespace qor
