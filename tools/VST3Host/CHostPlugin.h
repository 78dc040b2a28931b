#pragma once
// One plug-in instance as the host drives it: created from the module's
// factory, initialised with the host context and component handler, its
// buses arranged and activated, processing set up, and blocks run with the
// host's own buffers, parameter queues and transport context. Set-up calls
// belong to the main thread, process to whichever thread the host uses as
// its audio thread; the buffers are sized at set-up, so process allocates
// nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CHostAudioThread.h"
#include "CHostComponentHandler.h"
#include "CHostContext.h"
#include "CHostParameterChanges.h"
#include "CHostProfile.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace qorhost {

class CHostPlugin {
public:
    CHostPlugin();
    ~CHostPlugin();
    CHostPlugin(const CHostPlugin&) = delete;
    CHostPlugin& operator=(const CHostPlugin&) = delete;

    // Creates and initialises the first audio module class of the factory.
    bool create(Steinberg::IPluginFactory* factory, std::string& error);
    // terminate and release (safe to call twice).
    void destroy();

    // Arranges the buses (kResultTrue when taken as asked) and activates
    // every audio bus that has channels, and the event input.
    Steinberg::tresult arrange(const std::vector<Steinberg::Vst::SpeakerArrangement>& inputs,
                               const std::vector<Steinberg::Vst::SpeakerArrangement>& outputs);
    // setupProcessing, setActive (true) and setProcessing (true); sizes the
    // buffers for blocks of up to `maxBlock` samples.
    bool start(double sampleRate, std::int32_t maxBlock, bool sample64, bool offline, std::string& error);
    // Sets the buses up as `profile`'s host does, the main buses `main`, a
    // sidechain routed to the plug-in or not (kResultTrue unless an
    // arrangement it asked for was adjusted); later calls follow it too:
    // start's process mode, the buses process passes, the transport start
    // and the reply to restartComponent.
    Steinberg::tresult prepare(const CHostProfile& profile, Steinberg::Vst::SpeakerArrangement main, bool sidechain);
    const CHostProfile* profile() const { return mProfile; }
    // The process mode start gives a render under the profile.
    bool rendersOffline(bool offline) const { return offline && (!mProfile || mProfile->offlineExports); }
    // What the profile's host does when its transport starts.
    void startTransport();
    // What the profile's host does before a render after playback.
    void beforeExport();
    // setProcessing (false), setActive (false).
    void stop();
    // setProcessing and setActive off and on, as a host's reset.
    void restart();

    // Input channel c of bus b as doubles (written before process, in the
    // block's sample width).
    void setInput(std::int32_t bus, std::int32_t channel, const double* samples, std::int32_t n);
    double output(std::int32_t bus, std::int32_t channel, std::int32_t index) const;
    // The buffers themselves when blocks are 64-bit (null otherwise): a
    // file job reads into the inputs and writes from the outputs directly.
    double* input64(std::int32_t bus, std::int32_t channel);
    const double* output64(std::int32_t bus, std::int32_t channel) const;
    // Runs one block with the queued parameter changes (cleared after).
    Steinberg::tresult process(std::int32_t numSamples);
    void setSilenceFlags(std::int32_t bus, std::uint64_t flags);
    // From the next block on: the first `count` input buses passed, and
    // `channels` channels (at most the bus's own) on one bus, as hosts
    // that pass less than the arrangement do.
    void passInputBuses(std::int32_t count);
    void passChannels(Steinberg::Vst::BusDirection dir, std::int32_t bus, std::int32_t channels);
    // The silence flags the last block left on output bus `bus`.
    std::uint64_t outputSilenceFlags(std::int32_t bus) const {
        return mOutputBuffers[static_cast<std::size_t>(bus)].silenceFlags;
    }

    CHostParameterChanges& changes() { return mChanges; }
    Steinberg::Vst::ProcessContext& context() { return mProcessContext; }
    CHostContext& host() { return *mHost; }
    CHostComponentHandler& handler() { return mHandler; }
    Steinberg::Vst::IComponent* component() const { return mComponent; }
    Steinberg::Vst::IAudioProcessor* processor() const { return mProcessor; }
    Steinberg::Vst::IEditController* controller() const { return mController; }
    std::int32_t inputChannels(std::int32_t bus) const;
    // The channels process hands over on output bus `bus`.
    std::int32_t passedOutputChannels(std::int32_t bus) const {
        return mOutputBuffers[static_cast<std::size_t>(bus)].numChannels;
    }
    std::int32_t outputChannels(std::int32_t bus) const;

private:
    struct CBus {
        std::int32_t channels = 0;
        std::vector<std::vector<float>> samples32;
        std::vector<std::vector<double>> samples64;
        std::vector<float*> pointers32;
        std::vector<double*> pointers64;
    };
    void sizeBuses(std::vector<CBus>& buses, Steinberg::Vst::BusDirection dir, std::int32_t maxBlock);
    void bindBuffers(std::vector<CBus>& buses, std::vector<Steinberg::Vst::AudioBusBuffers>& out, bool inputs);

    std::unique_ptr<CHostContext> mHost;
    CHostComponentHandler mHandler;
    CHostParameterChanges mChanges;
    Steinberg::Vst::ProcessContext mProcessContext{};
    Steinberg::Vst::IComponent* mComponent = nullptr;
    Steinberg::Vst::IAudioProcessor* mProcessor = nullptr;
    Steinberg::Vst::IEditController* mController = nullptr;
    bool mInitialized = false;
    bool mProcessing = false;
    bool mSample64 = false;
    bool mOffline = false;
    const CHostProfile* mProfile = nullptr;
    std::int32_t mPassedInputs = 0;
    // Blocks run here when the profile's host has an audio thread of its own.
    std::unique_ptr<CHostAudioThread> mAudioThread;
    std::vector<CBus> mInputs;
    std::vector<CBus> mOutputs;
    std::vector<Steinberg::Vst::AudioBusBuffers> mInputBuffers;
    std::vector<Steinberg::Vst::AudioBusBuffers> mOutputBuffers;
};

}  // namespace qorhost
