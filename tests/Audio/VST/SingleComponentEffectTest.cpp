/*
 * Tests a class that is audio processor and edit controller in one object, through a small
 * subclass that supplies process and counts the component state calls. The tests cover interface
 * queries, the split between the two kinds of state, the buses up to terminate, and the stored
 * processing setup. Each test creates its effect with new and ends by releasing that first
 * reference, so the effect is never deleted directly.
 */
#include "Audio/VST/SingleComponentEffect.h"

#include <gtest/gtest.h>

#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The stream is ignored; the counters alone show whether a state call reached the component side.
class CTestEffect : public SingleComponentEffect {
public:
    tresult PLUGIN_API process(ProcessData&) override { return kResultOk; }
    tresult setComponentData(IBStream*) override {
        ++componentSets;
        return kResultOk;
    }
    tresult getComponentData(IBStream*) override {
        ++componentGets;
        return kResultOk;
    }
    int componentSets = 0;
    int componentGets = 0;
};

TEST(SingleComponentEffect, OneObjectAnswersBothHalvesButNoConnectionPoint) {
    auto* effect = new CTestEffect;
    struct CCase {
        const TUID& iid;
        bool offered;
    };
    const CCase cases[] = {{IComponent::iid.toTUID(), true},      {IAudioProcessor::iid.toTUID(), true},
                           {IEditController::iid.toTUID(), true}, {IEditController2::iid.toTUID(), true},
                           {IPluginBase::iid.toTUID(), true},     {FUnknown::iid.toTUID(), true},
                           {IConnectionPoint::iid.toTUID(), false}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.offered ? "offered" : "refused");
        // Starts as a non-null dummy, so that the null check below fails if a refused query leaves
        // the pointer untouched.
        void* obj = reinterpret_cast<void*>(1);
        const tresult result = effect->queryInterface(c.iid, &obj);
        EXPECT_EQ(result == kResultOk, c.offered);
        // A successful query adds a reference. It has to be given back here, or the final release
        // could not reach zero.
        if (result == kResultOk) static_cast<FUnknown*>(obj)->release();
        else EXPECT_EQ(obj, nullptr);
    }
    EXPECT_TRUE(effect->isTypeOf("SingleComponentEffect"));
    EXPECT_TRUE(effect->isTypeOf("EditController"));
    // Zero shows that the queries and their releases balanced and that this was the last
    // reference.
    EXPECT_EQ(effect->release(), 0u);
}

TEST(SingleComponentEffect, ComponentStateAndControllerStateAreSeparateCalls) {
    auto* effect = new CTestEffect;
    MemoryStream stream;
    // Both interfaces declare getState and setState with the same parameters, so the pointer's
    // static type selects which one is called. One shared override would give equal answers
    // through both pointers.
    IComponent* component = effect;
    IEditController* controller = effect;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    EXPECT_EQ(component->setState(&stream), kResultOk);
    EXPECT_EQ(controller->getState(&stream), kNotImplemented);
    EXPECT_EQ(controller->setState(&stream), kNotImplemented);
    EXPECT_EQ(controller->setComponentState(&stream), kNotImplemented);
    // One call each: the three controller calls above did not end up in the component's functions.
    EXPECT_EQ(effect->componentGets, 1);
    EXPECT_EQ(effect->componentSets, 1);
    effect->release();
}

TEST(SingleComponentEffect, BusesAnswerInfoActivationAndArrangementsUntilTerminate) {
    auto* effect = new CTestEffect;
    effect->addAudioInput(STR16("In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    effect->addAudioInput(STR16("Side"), SpeakerArr::kMono, kAux, 0);
    effect->addAudioOutput(STR16("Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    effect->addEventInput(STR16("Events"), 1, kMain, BusInfo::kDefaultActive);

    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);

    BusInfo info{};
    // Indices count within one media type and direction, in the order of adding, so audio input 1
    // is the mono "Side" bus.
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.direction, kInput);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.name[0], u'S');
    // Two inputs make 0 and 1 valid; -1 and 2 lie just outside either end.
    for (int32 index : {-1, 2}) EXPECT_EQ(effect->getBusInfo(kAudio, kInput, index, info), kInvalidArgument);
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 2, true), kInvalidArgument);
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 1, true), kResultTrue);

    // Each bus is given a layout other than the one it was added with, so reading back 5.1 below
    // proves that the new arrangement was stored.
    SpeakerArrangement in[2] = {SpeakerArr::kMono, SpeakerArr::kStereo};
    SpeakerArrangement out[1] = {SpeakerArr::k51};
    EXPECT_EQ(effect->setBusArrangements(in, 2, out, 1), kResultTrue);
    SpeakerArrangement arr = 0;
    ASSERT_EQ(effect->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::k51);
    // One arrangement for two input buses is refused, although the output count fits.
    EXPECT_EQ(effect->setBusArrangements(in, 1, out, 1), kResultFalse) << "bus count mismatch";

    // terminate must drop the buses while the object still lives, so the counts are read before
    // the release.
    EXPECT_EQ(effect->terminate(), kResultOk);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 0);
    effect->release();
}

TEST(SingleComponentEffect, KeepsTheLastProcessingSetup) {
    auto* effect = new CTestEffect;
    // The fields are process mode, sample size, largest block and sample rate, in that order.
    ProcessSetup setup{kOffline, kSample64, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(effect->getProcessSetup().sampleRate, 96000.0);
    EXPECT_EQ(effect->getProcessSetup().symbolicSampleSize, kSample64);
    EXPECT_EQ(effect->getProcessSetup().processMode, kOffline);
    effect->release();
}

}  // namespace
}  // namespace qor
