/*
 * Checks the lock tokens taken on a parameter through the depth its collector reports. The
 * outermost token raises the depth from 0 to 1, tokens nested in it leave it at 1, and leaving the
 * scope brings it back to 0. A second thread asking for a token on the same parameter has to wait
 * until the first one is gone. Every test starts with a new collector and its parameter "p".
 */
#include "Audio/CAudioParamLock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

namespace qor {
namespace {

class CAudioParamLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        collector = new CAudioParamCollector;
        collector->attachEventRouter(nullptr);
        param = collector->getParam("p");
    }
    void TearDown() override { collector->release(); }

    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
};

TEST_F(CAudioParamLockTest, OnlyTheOutermostTokenCountsAndLocks) {
    EXPECT_EQ(collector->getLockDepth(), 0);
    {
        CAudioParamLock outer(param);
        EXPECT_FALSE(outer.isNested());
        EXPECT_EQ(collector->getLockDepth(), 1);
        {
            CAudioParamLock inner(param, &outer);
            CAudioParamLock innermost(param, &inner);
            EXPECT_TRUE(inner.isNested());
            // Every nested token refers to the outermost one.
            EXPECT_EQ(innermost.getOuter(), &outer);
            EXPECT_EQ(collector->getLockDepth(), 1);
        }
        EXPECT_EQ(collector->getLockDepth(), 1);
    }
    EXPECT_EQ(collector->getLockDepth(), 0);
}

TEST_F(CAudioParamLockTest, AnotherThreadWaitsForTheToken) {
    std::atomic<bool> entered{false};
    // Declared outside the block so that join runs after the lock's scope has ended. Joining
    // inside would wait for a thread that is itself waiting for this lock.
    std::thread other;
    {
        CAudioParamLock lock(param);
        other = std::thread([&] {
            CAudioParamLock theirs(param);
            entered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // If the other thread starts late, entered is still false, so a slow machine cannot make
        // this check fail.
        EXPECT_FALSE(entered.load());
    }
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(collector->getLockDepth(), 0);
}

}  // namespace
}  // namespace qor
