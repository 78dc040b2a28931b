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

tresult PLUGIN_API CAudioWrapperVST3Gated::setupProcessing(ProcessSetup& setup) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::setupProcessing(setup);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setActive(TBool state) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::setActive(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setProcessing(TBool state) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::setProcessing(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                              SpeakerArrangement* outputs, int32 numOuts) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::activateBus(type, dir, index, state);
}

tresult CAudioWrapperVST3Gated::setComponentData(IBStream* state) {
    const CVST3SetupGate::CSetup setUp(mGate);
    return CAudioWrapperVST3::setComponentData(state);
}

tresult PLUGIN_API CAudioWrapperVST3Gated::process(ProcessData& data) {
    // A call of 0 samples never takes the gate: a block on another thread
    // that met it would pass silence. Its values wait for the next block.
    if (data.numSamples <= 0) {
        keepFlushedPoints(data.inputParameterChanges);
        return kResultOk;
    }
    // The block's parameter points go too: the set-up call may be resizing
    // the list they would join.
    if (!mGate.enterBlock()) {
        writeSilence(data);
        return kResultOk;
    }
    const tresult result = CAudioWrapperVST3::process(data);
    mGate.leaveBlock();
    return result;
}

}  // namespace qor
