#include "CHostProfile.h"

namespace qorhost {

const std::vector<CHostProfile>& CHostProfile::all() {
    using A = Activation;
    using P = Passed;
    static const std::vector<CHostProfile> profiles = {
        // Qtractor, src/qtractorVst3Plugin.cpp: the type's open activates the
        // buses flagged kDefaultActive; process_reset calls setupProcessing
        // with kRealtime for playback and export alike and never
        // setBusArrangements; activate is setActive then setProcessing;
        // process passes one input and one output bus. Starting the
        // transport runs a 0-sample process from its UI thread, and an
        // export follows playback without a reset.
        {"declared-layout", "Qtractor src/qtractorVst3Plugin.cpp", false, A::defaultActive, P::mainOnly, false, true,
         false, false, false},
        // Ardour, libs/ardour/vst3_plugin.cpp (VST3PI): setBusArrangements
        // before the set-up, activateBus on every bus its pin map routes
        // (the sidechain too), setupProcessing with kOffline for an export,
        // which it reaches by deactivating and activating again.
        {"arrangements-first", "Ardour libs/ardour/vst3_plugin.cpp", true, A::routed, P::declared, true, false, true,
         false, false},
        // The VST 3 SDK's audio host, samples/vst-hosting/audiohost
        // (AudioClient::updateProcessSetup): setupProcessing, setActive,
        // setProcessing, no setBusArrangements and no activateBus; its
        // HostProcessData passes every bus with the channels of its info.
        {"sdk-audiohost", "VST 3 SDK samples/vst-hosting/audiohost", false, A::none, P::declared, false, false, false,
         false, false},
        // The SDK's validator, public.sdk/source/vst/testsuite: the process
        // tests switch the main buses on (activateMainIOBusses), pass every
        // bus as HostProcessData prepares it and check silence flags.
        {"sdk-validator", "VST 3 SDK public.sdk/source/vst/testsuite", false, A::mainBuses, P::declared, false, false,
         false, false, false},
        // Hosts that hand an unrouted sidechain over as a bus of 0 channels
        // with no buffers (the SDK's ProcessData allows it, JUCE's VST3
        // hosting does it for a disabled bus), arranged first as Ardour.
        {"empty-sidechain", "JUCE modules/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp", true,
         A::defaultActive, P::emptySidechain, true, false, false, false, false},
        // JUCE's VST3 hosting (juce_VST3PluginFormat.cpp): restartComponent
        // resets the instance inside the call (setProcessing and setActive
        // off and on); prepareToPlay calls setActive and setProcessing from
        // the message thread while blocks run on the device's thread.
        {"restart-in-callback", "JUCE modules/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp", false,
         A::defaultActive, P::declared, false, false, false, true, true},
    };
    return profiles;
}

const CHostProfile* CHostProfile::find(const std::string& name) {
    for (const CHostProfile& profile : all())
        if (name == profile.name) return &profile;
    return nullptr;
}

std::string CHostProfile::names() {
    std::string text;
    for (const CHostProfile& profile : all()) {
        if (!text.empty()) text += ", ";
        text += profile.name;
    }
    return text;
}

}  // namespace qorhost
