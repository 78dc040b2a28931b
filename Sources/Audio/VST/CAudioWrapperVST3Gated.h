#pragma once
// The instance the factory makes: the component with its set-up calls kept
// apart from its blocks, and the host's calls into it known to the report
// link (no report goes to the host while one is in progress on another
// thread). Hosts may call setupProcessing, setActive, setProcessing, the bus
// calls or setState while a block runs on another thread (some answer a
// latency change that way); a block that meets a set-up call passes
// silence, leaves the graph alone and keeps its last parameter points for
// the next block, and the set-up call waits for a block in flight to end.
// A call of 0 samples never takes a block's place. Only the entry points are
// wrapped, so the component's own bodies stay as they are.
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CVST3SetupGate.h"

namespace qor {

class CAudioWrapperVST3Gated final : public CAudioWrapperVST3 {
public:
    CAudioWrapperVST3Gated() = default;

    // ---- host calls (host threads) ----------------------------------------------
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;

    // ---- set-up (host threads) ---------------------------------------------------
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;

    // ---- processing (audio thread) -------------------------------------------------
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

protected:
    // IComponent::setState.
    Steinberg::tresult setComponentData(Steinberg::IBStream* state) override;
    Steinberg::tresult getComponentData(Steinberg::IBStream* state) override;

private:
    class CHostCall;
    class CSetupCall;
    CVST3SetupGate mGate;
};

}  // namespace qor
