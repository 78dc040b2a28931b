#include "Audio/VST/CAudioWrapperVST3Gated.h"

#include <cstring>

namespace qor {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Zeros in every output channel the host gave, flagged silent.
void writeSilence(ProcessData& data) {
    if (data.numOutputs <= 0 || !data.outputs || data.numSamples <= 0) return;
    const bool is64 = data.symbolicSampleSize == kSample64;
    const auto bytes = static_cast<std::size_t>(data.numSamples) * (is64 ? sizeof(double) : sizeof(float));
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        void** channels = is64 ? reinterpret_cast<void**>(bus.channelBuffers64)
                               : reinterpret_cast<void**>(bus.channelBuffers32);
        if (!channels) continue;
        for (int32 c = 0; c < bus.numChannels; ++c)
            if (channels[c]) std::memset(channels[c], 0, bytes);
        bus.silenceFlags = bus.numChannels >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bus.numChannels) - 1;
    }
}

}  // namespace

// A host call's span, for the report link.
class CAudioWrapperVST3Gated::CHostCall {
public:
    explicit CHostCall(CAudioWrapperVST3Gated& owner, bool setUp = false)
        : mOwner(owner), mMain(owner.onMainThread()), mSetUp(setUp) {
        mOwner.link().enterHostCall(mMain);
    }
    ~CHostCall() { mOwner.link().leaveHostCall(mMain, mSetUp); }
    CHostCall(const CHostCall&) = delete;
    CHostCall& operator=(const CHostCall&) = delete;

private:
    CAudioWrapperVST3Gated& mOwner;
    const bool mMain;
    const bool mSetUp;
};

// A set-up call's span: a host call kept apart from the blocks. The link
// hears of its end last, when the graph is whole again.
class CAudioWrapperVST3Gated::CSetupCall {
public:
    explicit CSetupCall(CAudioWrapperVST3Gated& owner) : mCall(owner, true), mSetup(owner.mGate) {}

private:
    CHostCall mCall;
    CVST3SetupGate::CSetup mSetup;
};

tresult PLUGIN_API CAudioWrapperVST3Gated::terminate() {
    const CHostCall call(*this);
    return CAudioWrapperVST3::terminate();
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setParamNormalized(ParamID id, ParamValue value) {
    const CHostCall call(*this);
    return CAudioWrapperVST3::setParamNormalized(id, value);
}

tresult CAudioWrapperVST3Gated::getComponentData(IBStream* state) {
    const CHostCall call(*this);
    return CAudioWrapperVST3::getComponentData(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setupProcessing(ProcessSetup& setup) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::setupProcessing(setup);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setActive(TBool state) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::setActive(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setProcessing(TBool state) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::setProcessing(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                              SpeakerArrangement* outputs, int32 numOuts) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::activateBus(type, dir, index, state);
}

tresult CAudioWrapperVST3Gated::setComponentData(IBStream* state) {
    const CSetupCall setUp(*this);
    return CAudioWrapperVST3::setComponentData(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::process(ProcessData& data) {
    // A call of 0 samples never takes the gate: a block on another thread
    // that met it would pass silence. Its values wait for the next block.
    if (data.numSamples <= 0) {
        keepLastPoints(data.inputParameterChanges);
        return kResultOk;
    }
    // The event list is the set-up call's now: the points wait aside.
    if (!mGate.enterBlock()) {
        keepLastPoints(data.inputParameterChanges);
        writeSilence(data);
        return kResultOk;
    }
    const tresult result = CAudioWrapperVST3::process(data);
    mGate.leaveBlock();
    return result;
}

}  // namespace qor
