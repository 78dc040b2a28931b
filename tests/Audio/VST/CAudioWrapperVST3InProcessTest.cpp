#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = qorhost::CHostComponentHandler::Kind;

// An instance made in this program over the product's shared document, for
// what the fixture bundles cannot show from outside (the core's latency
// report).
class CVST3InProcess : public test::CWrapperFixture {
protected:
    void SetUp() override {
        test::CWrapperFixture::SetUp();
        ASSERT_TRUE(loadShared(test::productDocument()));
        FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
        ASSERT_NE(made, nullptr);
        wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
        host = new qorhost::CHostContext;
        ASSERT_EQ(wrapper->initialize(static_cast<HostApplication*>(host)), kResultOk);
        wrapper->setComponentHandler(&handler);
    }
    void TearDown() override {
        if (wrapper) {
            wrapper->setComponentHandler(nullptr);
            wrapper->terminate();
            wrapper->release();
        }
        if (host) host->release();
        test::CWrapperFixture::TearDown();
    }
    std::int32_t restarts() const {
        std::int32_t n = 0;
        for (const auto& call : handler.calls()) n += call.kind == Kind::restart && call.id == kLatencyChanged;
        return n;
    }

    CAudioWrapperVST3* wrapper = nullptr;
    qorhost::CHostContext* host = nullptr;
    qorhost::CHostComponentHandler handler;
};

TEST_F(CVST3InProcess, EachLatencyChangeReachesTheHostOnceOnTheMainThread) {
    // Two changes on the audio thread before the host hears of them: one restart.
    std::thread([&] {
        wrapper->latencyChanged();
        wrapper->latencyChanged();
    }).join();
    EXPECT_EQ(restarts(), 0) << "not from the audio thread";
    host->runFor(std::chrono::milliseconds(60));
    EXPECT_EQ(restarts(), 1);
    EXPECT_EQ(wrapper->getLatencySamples(), 0u);

    // The next change reaches the host at its next main-thread call.
    std::thread([&] { wrapper->latencyChanged(); }).join();
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    wrapper->setupProcessing(setup);
    EXPECT_EQ(restarts(), 2);
    host->runFor(std::chrono::milliseconds(40));
    EXPECT_EQ(restarts(), 2) << "a change is reported once";
    EXPECT_EQ(handler.offThreadCount(), 0);
}

TEST_F(CVST3InProcess, ReportsFromOtherThreadsKeepTheirOrder) {
    std::thread([&] {
        wrapper->beginEdit(0);
        wrapper->extParamChanged(0, 0.25);
        wrapper->extParamChanged(0, 0.5);
        wrapper->endEdit(0);
    }).join();
    // A main-thread report delivers whatever waits first.
    wrapper->beginEdit(7);
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::beginEdit);
    EXPECT_EQ(calls[1].value, 0.25);
    EXPECT_EQ(calls[2].value, 0.5);
    EXPECT_EQ(calls[3].kind, Kind::endEdit);
    EXPECT_EQ(calls[4].id, 7);
    EXPECT_EQ(handler.offThreadCount(), 0);
}

}  // namespace
}  // namespace qor
