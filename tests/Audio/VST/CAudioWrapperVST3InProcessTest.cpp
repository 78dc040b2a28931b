/*
 * Drives a wrapper object directly, in the same process, and checks what it tells the host and how
 * it counts input channels. The fixture loads the shared document, creates the wrapper,
 * initializes it with a host context and attaches a recording handler, whose list of calls the
 * tests read back. Reports made on other threads wait until the main thread delivers them, either
 * from the host's loop through runFor or ahead of a main-thread report. The remaining tests read
 * the wrapper's own state after a channel name or an audio block.
 */
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/WrapperTestSupport.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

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
        // The downcast goes through IAudioProcessor because several VST interfaces derive from
        // FUnknown, so a cast straight to the class would be ambiguous. The interface named here
        // has to be the one createInstance converted from, or the address comes out wrong.
        wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
        host = std::make_unique<qorhost::CHostContext>();
        ASSERT_EQ(wrapper->initialize(static_cast<HostApplication*>(host.get())), kResultOk);
        wrapper->setComponentHandler(&handler);
    }
    // GoogleTest runs this even when SetUp stopped early, so wrapper may still be null. The
    // handler is detached and the wrapper released before the host it was initialized with goes
    // away.
    void TearDown() override {
        if (wrapper) {
            wrapper->setComponentHandler(nullptr);
            wrapper->terminate();
            wrapper->release();
        }
        host.reset();
        test::CWrapperFixture::TearDown();
    }
    std::int32_t restarts() const {
        std::int32_t n = 0;
        // A matching call adds true as 1. The id has to equal kLatencyChanged exactly, so a
        // restart that carries further flags is not counted.
        for (const auto& call : handler.calls()) n += call.kind == Kind::restart && call.id == kLatencyChanged;
        return n;
    }

    CAudioWrapperVST3* wrapper = nullptr;
    std::unique_ptr<qorhost::CHostContext> host;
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

    // Never from inside the host's own call: the loop takes it after.
    std::thread([&] { wrapper->latencyChanged(); }).join();
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    // The third change is still waiting when the host calls in, so a count of 1 after this shows
    // that it was held back and not reported from within setupProcessing.
    wrapper->setupProcessing(setup);
    EXPECT_EQ(restarts(), 1);
    host->runFor(std::chrono::milliseconds(30));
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
    // Four waiting reports come first and the main-thread one last, which makes five. The size is
    // asserted because the checks below index into the list.
    const auto calls = handler.calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].kind, Kind::beginEdit);
    EXPECT_EQ(calls[1].value, 0.25);
    EXPECT_EQ(calls[2].value, 0.5);
    EXPECT_EQ(calls[3].kind, Kind::endEdit);
    EXPECT_EQ(calls[4].id, 7);
    EXPECT_EQ(handler.offThreadCount(), 0);
}

TEST_F(CVST3InProcess, TrackNameUnitsAboveSignedRangeKeepTheirValue) {
    auto* list = new HostAttributeList;
    // As signed 16-bit values 0x8001 would be -32767 and 0xFFFF would be -1, so a sign-extending
    // copy would fail the comparisons below.
    const TChar name[] = {u'B', static_cast<TChar>(0x8001), static_cast<TChar>(0xFFFF), u's', 0};
    list->setString(ChannelContext::kChannelNameKey, name);
    ASSERT_EQ(wrapper->setChannelContextInfos(list), kResultOk);
    list->release();
    CAudioParam* param = wrapper->getParamCollector()->getParam("plugin.modMain.host-track-name");
    CAudioParamLock lock(param);
    const CString text = param->getString(0, 0);
    ASSERT_EQ(text.length(), 4);
    EXPECT_EQ(text[0], 'B');
    EXPECT_EQ(text[1], 0x8001);
    EXPECT_EQ(text[2], 0xFFFF);
}

// The sidechain takes part while its bus is active and has channels and
// buffers; silence flags change nothing.
TEST_F(CVST3InProcess, SidechainTakesPartByBusStateNotBySilence) {
    SpeakerArrangement in[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement out[1] = {SpeakerArr::kStereo};
    ASSERT_EQ(wrapper->setBusArrangements(in, 2, out, 1), kResultTrue);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    wrapper->setupProcessing(setup);
    wrapper->setProcessing(true);

    // Six channels of 64 samples share one buffer: main input from 0 and 64, sidechain from 128
    // and 192, output from 256 and 320.
    std::vector<float> samples(6 * 64, 0.1f);
    float* main[2] = {&samples[0], &samples[64]};
    float* side[2] = {&samples[128], &samples[192]};
    float* outs[2] = {&samples[256], &samples[320]};
    struct CCase {
        const char* name;
        bool active;
        std::int32_t channels;
        bool buffers;
        std::uint64_t silence;
        std::int32_t expected;
    } cases[] = {
        {"active, live", true, 2, true, 0, 2},
        {"active, all silent", true, 2, true, 0x3, 2},
        {"active, one silent", true, 2, true, 0x1, 2},
        {"inactive", false, 2, true, 0, 0},
        // An active bus keeps its place in the layout; what the host leaves
        // out reads as silence.
        {"no channels", true, 0, true, 0, 2},
        {"no buffers", true, 2, false, 0, 2},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        wrapper->activateBus(kAudio, kInput, 1, c.active);
        AudioBusBuffers inputs[2];
        inputs[0].numChannels = 2;
        inputs[0].channelBuffers32 = main;
        inputs[1].numChannels = c.channels;
        inputs[1].silenceFlags = c.silence;
        inputs[1].channelBuffers32 = c.buffers ? side : nullptr;
        AudioBusBuffers outputs[1];
        outputs[0].numChannels = 2;
        // Both output channels start out marked silent, so the zero expected after the call has to
        // be written during process.
        outputs[0].silenceFlags = 0x3;
        outputs[0].channelBuffers32 = outs;
        ProcessData data;
        data.numSamples = 64;
        data.numInputs = 2;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        ASSERT_EQ(wrapper->process(data), kResultOk);
        EXPECT_EQ(wrapper->getSidechainChannelCount(), c.expected);
        // The main input gives 2 channels; with the sidechain the total is 4, and the inactive row
        // alone stays at 2.
        EXPECT_EQ(wrapper->getInputChannelCount(), 2 + c.expected);
        EXPECT_EQ(outputs[0].silenceFlags, 0u);
    }
    wrapper->setProcessing(false);
}

}  // namespace
}  // namespace qor
