#include "Audio/CAudioEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

class CAudioEnvTest : public ::testing::Test {
protected:
    void SetUp() override { env->attachEventRouter(nullptr); }
    void TearDown() override { env->release(); }

    CAudioEnv* env = new CAudioEnv;
};

TEST(CAudioEnv, DocumentDeclaresItByTagWithTheStartingState) {
    test::registerCreator("audio:audio-env", &CAudioEnv::create);
    CObject* root = new CObject;
    root->attachEventRouter(nullptr);
    CError* error = test::loadDocument(root, R"(<document>
  <audio:audio-env name="audio-env"/>
</document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* env = dynamic_cast<CAudioEnv*>(root->findChild("audio-env"));
    ASSERT_NE(env, nullptr);
    EXPECT_FALSE(env->active);
    EXPECT_EQ(env->sampleRate, 44100.0);
    EXPECT_EQ(env->latency, 0);
    EXPECT_EQ(env->time, 0.0);
    EXPECT_EQ(env->blockTime, 0.0);
    // Modules use 30 per second until the editor asks for another rate.
    EXPECT_EQ(env->vizRate, 30.0);
    EXPECT_EQ(env->requestedVizRate, 30.0);
    root->release();
}

TEST_F(CAudioEnvTest, ActivationReportsOnlyRealChanges) {
    enum Call { kActivate, kDeactivate };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<bool> changed;
    };
    const Case cases[] = {
        {"activating twice", {kActivate, kActivate}, {true, false}},
        {"deactivating an inactive environment", {kDeactivate}, {false}},
        {"set-up cycle", {kActivate, kDeactivate, kActivate, kDeactivate, kDeactivate}, {true, true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioEnv* e = new CAudioEnv;
        e->attachEventRouter(nullptr);
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const bool changed = c.calls[i] == kActivate ? e->activate() : e->deactivate();
            EXPECT_EQ(changed, c.changed[i]) << "call " << i;
            EXPECT_EQ(e->active, c.calls[i] == kActivate);
        }
        e->release();
    }
}

TEST_F(CAudioEnvTest, SampleRateIsWrittenOnlyWhenItChangesToAUsableValue) {
    struct Case {
        double rate;
        bool changed;
        double after;
    };
    const Case cases[] = {
        {44100.0, false, 44100.0},
        {48000.0, true, 48000.0},
        {48000.0, false, 48000.0},
        {0.0, false, 48000.0},
        {-96000.0, false, 48000.0},
        {std::numeric_limits<double>::infinity(), false, 48000.0},
        {std::nan(""), false, 48000.0},
        {96000.0, true, 96000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(env->setSampleRate(c.rate), c.changed);
        EXPECT_EQ(env->getSampleRateLocked(), c.after);
    }
}

TEST_F(CAudioEnvTest, RateSamplesAddOneSecondInAnySplit) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> subBlocks;
    };
    std::vector<std::int32_t> full512(86, 512);
    full512.push_back(44100 - 86 * 512);
    std::vector<std::int32_t> uneven;
    for (std::int32_t left = 44100, n = 1; left > 0; n = n * 7 % 509 + 1) {
        uneven.push_back(std::min(n, left));
        left -= uneven.back();
    }
    const Case cases[] = {
        {"one block", {44100}},
        {"512-sample sub-blocks", full512},
        {"sample by sample", std::vector<std::int32_t>(44100, 1)},
        {"uneven", uneven},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        env->time = 2.5;
        for (std::int32_t n : c.subBlocks) env->advanceTime(n);
        EXPECT_NEAR(env->time, 3.5, 1e-9);
    }
}

TEST_F(CAudioEnvTest, BlockStartFixesBlockTimeAndTheVisualisationRate) {
    ASSERT_EQ(env->setSampleRate(48000.0), true);
    env->time = 1.0;
    // The editor asks before the block: the audio thread still uses 30.
    EXPECT_EQ(env->requestVizRate(60.0), 0.0);
    EXPECT_EQ(env->vizRate, 30.0);

    env->lock();
    env->beginBlockLocked(480);
    env->unlock();
    EXPECT_DOUBLE_EQ(env->blockTime, 1.01);
    EXPECT_EQ(env->vizRate, 60.0);
    // The next request is answered with the block's end time.
    EXPECT_DOUBLE_EQ(env->requestVizRate(15.0), 1.01);

    env->advanceTimeForReset();
    EXPECT_DOUBLE_EQ(env->time, 1.0 + 1.0 / 48000.0);
}

TEST_F(CAudioEnvTest, LockKeepsOtherThreadsOut) {
    std::int64_t guarded = 0;  // written only under the environment's lock
    auto hammer = [&] {
        for (int i = 0; i < 200000; ++i) {
            env->lock();
            guarded = guarded + 1;
            env->unlock();
        }
    };
    std::thread a(hammer), b(hammer), c(hammer);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(guarded, 600000);
}

}  // namespace
}  // namespace qor
