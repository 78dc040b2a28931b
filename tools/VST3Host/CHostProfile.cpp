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
        // Hosts that hand an unrouted sidechain over with no buffers: here a
        // bus of 0 channels, which the SDK's ProcessData allows (JUCE's VST3
        // hosting, juce_VST3Common.h, passes such a bus with its channel
        // count and null channel pointers), arranged first as Ardour.
        {"empty-sidechain", "VST 3 SDK ProcessData; JUCE modules/juce_audio_processors/format_types/juce_VST3Common.h", true,
         A::defaultActive, P::emptySidechain, true, false, false, false, false},
        // JUCE's VST3 hosting (juce_VST3PluginFormat.cpp): a restart
        // request is handled on the message thread, and kReloadComponent
        // resets the instance there (setProcessing and setActive off, then
        // on) while blocks run on the device's thread; prepareToPlay makes
        // its set-up calls from the message thread too. This profile answers
        // every request that way, a latency change included: the harshest
        // form of a host that restarts inside restartComponent.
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
