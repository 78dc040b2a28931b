/*
 * Drives one plug-in through its life cycle: create, then arrange or prepare, start, process for
 * each block, stop, destroy. create fills the component, processor and controller pointers that
 * the later calls use without checking. start sizes the sample buffers from the arrangement the
 * plug-in reports and binds them into the bus structures that process hands over. The profile
 * given to prepare steers the process mode, the buses passed, the transport and export steps and
 * the thread a block runs on; without one, the declared buses are passed and blocks run on the
 * calling thread.
 */
#include "CHostPlugin.h"

#include <algorithm>
#include <cstring>

#include "pluginterfaces/vst/vstspeaker.h"

namespace qorhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A 65th parameter changed within one block gets no queue.
constexpr std::int32_t kMaxQueues = 64;
// Room for a point per sample of the largest blocks the tools send.
constexpr std::int32_t kMaxPoints = 4096;

}  // namespace

CHostPlugin::CHostPlugin() : mHost(std::make_unique<CHostContext>()), mChanges(kMaxQueues, kMaxPoints) {}

CHostPlugin::~CHostPlugin() { destroy(); }

// A failure part-way leaves the references already taken in the members; destroy, which the
// destructor also runs, releases them.
bool CHostPlugin::create(IPluginFactory* factory, std::string& error) {
    if (!factory) {
        error = "no factory";
        return false;
    }
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        // Classes of other categories are skipped. The first audio module class decides: if it
        // can't be instantiated, no later class is tried.
        if (factory->getClassInfo(i, &info) != kResultOk || std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        void* obj = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid, &obj) != kResultOk || !obj) {
            error = "createInstance failed";
            return false;
        }
        mComponent = static_cast<IComponent*>(obj);
        break;
    }
    if (!mComponent) {
        error = "the factory has no audio module class";
        return false;
    }
    // Each successful queryInterface adds a reference, which is why destroy releases the three
    // pointers separately even though they belong to one component.
    if (mComponent->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&mProcessor)) != kResultOk) {
        error = "the component has no IAudioProcessor";
        return false;
    }
    if (mComponent->queryInterface(IEditController::iid, reinterpret_cast<void**>(&mController)) != kResultOk) {
        error = "the component is not its own edit controller";
        return false;
    }
    if (mComponent->initialize(static_cast<HostApplication*>(mHost.get())) != kResultOk) {
        error = "initialize failed";
        return false;
    }
    // Lets destroy call terminate only after an initialize that succeeded.
    mInitialized = true;
    mController->setComponentHandler(&mHandler);
    return true;
}

// Processing ends before anything is released, and the handler is detached first because it is a
// member of this object and the plug-in must not keep a pointer to it. Each pointer is nulled
// after its release, so a second call finds nothing to do.
void CHostPlugin::destroy() {
    if (mProcessing) stop();
    mAudioThread.reset();
    if (mController) {
        mController->setComponentHandler(nullptr);
        mController->release();
        mController = nullptr;
    }
    if (mProcessor) {
        mProcessor->release();
        mProcessor = nullptr;
    }
    if (mComponent) {
        if (mInitialized) mComponent->terminate();
        mInitialized = false;
        mComponent->release();
        mComponent = nullptr;
    }
}

tresult CHostPlugin::arrange(const std::vector<SpeakerArrangement>& inputs,
                             const std::vector<SpeakerArrangement>& outputs) {
    // setBusArrangements takes non-const pointers, so it gets copies. The activation below runs
    // even when the arrangement is refused, and reads the bus infos only afterwards, so it follows
    // what the plug-in reports by then.
    std::vector<SpeakerArrangement> in = inputs;
    std::vector<SpeakerArrangement> out = outputs;
    const tresult result = mProcessor->setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                                          static_cast<int32>(out.size()));
    for (BusDirection dir : {kInput, kOutput}) {
        for (int32 b = 0; b < mComponent->getBusCount(kAudio, dir); ++b) {
            BusInfo info{};
            mComponent->getBusInfo(kAudio, dir, b, info);
            mComponent->activateBus(kAudio, dir, b, info.channelCount > 0);
        }
    }
    for (int32 b = 0; b < mComponent->getBusCount(kEvent, kInput); ++b) mComponent->activateBus(kEvent, kInput, b, true);
    return result;
}

// The profile is kept by pointer and must outlive its use here. Call this before start, which
// reads the resulting arrangement and the profile's choice of buses.
tresult CHostPlugin::prepare(const CHostProfile& profile, SpeakerArrangement main, bool sidechain) {
    mProfile = &profile;
    tresult result = kResultTrue;
    if (profile.arranges) {
        // The second input is asked for as stereo whether or not the sidechain is routed;
        // `sidechain` matters only for the activation below.
        std::vector<SpeakerArrangement> in = {main, SpeakerArr::kStereo};
        std::vector<SpeakerArrangement> out = {main};
        result = mProcessor->setBusArrangements(in.data(), static_cast<int32>(in.size()), out.data(),
                                                static_cast<int32>(out.size()));
    }
    for (BusDirection dir : {kInput, kOutput}) {
        for (int32 b = 0; b < mComponent->getBusCount(kAudio, dir); ++b) {
            BusInfo info{};
            mComponent->getBusInfo(kAudio, dir, b, info);
            const bool isSidechain = dir == kInput && info.busType == kAux;
            // defaultActive and mainBuses only switch buses on, so a bus activated earlier stays
            // active. routed sets both states: a stereo aux input is switched off with `sidechain`
            // false and on with it true, while a bus without channels is off either way.
            switch (profile.activation) {
            case CHostProfile::Activation::defaultActive:
                if (info.flags & BusInfo::kDefaultActive) mComponent->activateBus(kAudio, dir, b, true);
                break;
            case CHostProfile::Activation::mainBuses:
                if (info.busType == kMain) mComponent->activateBus(kAudio, dir, b, true);
                break;
            case CHostProfile::Activation::routed:
                mComponent->activateBus(kAudio, dir, b, info.channelCount > 0 && (!isSidechain || sidechain));
                break;
            case CHostProfile::Activation::none:
                break;
            }
        }
    }
    if (profile.activation != CHostProfile::Activation::none) {
        for (int32 b = 0; b < mComponent->getBusCount(kEvent, kInput); ++b)
            mComponent->activateBus(kEvent, kInput, b, true);
    }
    // A thread from an earlier prepare is reused if still wanted and dropped otherwise.
    if (profile.audioThread && !mAudioThread) mAudioThread = std::make_unique<CHostAudioThread>();
    if (!profile.audioThread) mAudioThread.reset();
    // The action ignores its argument and always does the full restart, which returns at once when
    // nothing is processing. The null branch removes an action set for an earlier profile.
    if (profile.restartsOnRestart) mHandler.setRestartAction([this](int32) { restart(); });
    else mHandler.setRestartAction(nullptr);
    return result;
}

void CHostPlugin::startTransport() {
    // A block of no samples delivers the queued parameter changes and clears them, while the
    // transport position stays where it is.
    if (mProfile && mProfile->zeroFrameStart) process(0);
}

void CHostPlugin::beforeExport() {
    if (mProfile && mProfile->resetsForExport) restart();
}

// Goes down and up in the order stop and start use, but without setupProcessing, so the sample
// rate, buffers and bindings stay as they are.
void CHostPlugin::restart() {
    if (!mProcessing) return;
    mProcessor->setProcessing(false);
    mComponent->setActive(false);
    mComponent->setActive(true);
    mProcessor->setProcessing(true);
}

// Allocates both sample widths, zero-filled, for every declared bus, whatever the profile passes
// later. The pointer lists refer into the channel vectors, so those must not be resized without
// rebuilding the lists. The channel count is the number of speakers in the arrangement, 2 for
// stereo; an arrangement left at 0 gives a bus without channels.
void CHostPlugin::sizeBuses(std::vector<CBus>& buses, BusDirection dir, std::int32_t maxBlock) {
    buses.clear();
    buses.resize(static_cast<std::size_t>(mComponent->getBusCount(kAudio, dir)));
    for (std::size_t b = 0; b < buses.size(); ++b) {
        SpeakerArrangement arr = 0;
        mProcessor->getBusArrangement(dir, static_cast<int32>(b), arr);
        CBus& bus = buses[b];
        bus.channels = SpeakerArr::getChannelCount(arr);
        bus.samples32.assign(static_cast<std::size_t>(bus.channels), std::vector<float>(static_cast<std::size_t>(maxBlock)));
        bus.samples64.assign(static_cast<std::size_t>(bus.channels), std::vector<double>(static_cast<std::size_t>(maxBlock)));
        bus.pointers32.clear();
        bus.pointers64.clear();
        for (std::int32_t c = 0; c < bus.channels; ++c) {
            bus.pointers32.push_back(bus.samples32[static_cast<std::size_t>(c)].data());
            bus.pointers64.push_back(bus.samples64[static_cast<std::size_t>(c)].data());
        }
    }
}

// Needs sizeBuses first, as it stores pointers into those buses. With a main input and a
// sidechain, declared passes both, mainOnly passes one entry, and emptySidechain passes two, the
// second with no channels and null buffers.
void CHostPlugin::bindBuffers(std::vector<CBus>& buses, std::vector<AudioBusBuffers>& out, bool inputs) {
    using Passed = CHostProfile::Passed;
    const Passed passed = mProfile ? mProfile->passed : Passed::declared;
    std::size_t count = buses.size();
    if (passed == Passed::mainOnly) count = std::min<std::size_t>(count, 1);
    out.assign(count, AudioBusBuffers());
    for (std::size_t b = 0; b < count; ++b) {
        if (inputs && b > 0 && passed == Passed::emptySidechain) continue;
        out[b].numChannels = buses[b].channels;
        if (mSample64) out[b].channelBuffers64 = buses[b].pointers64.data();
        else out[b].channelBuffers32 = buses[b].pointers32.data();
    }
}

bool CHostPlugin::start(double sampleRate, std::int32_t maxBlock, bool sample64, bool offline, std::string& error) {
    // A profile without offline exports turns an offline request into a realtime one, for the
    // setup here and for each block's process mode.
    offline = rendersOffline(offline);
    mSample64 = sample64;
    mOffline = offline;
    ProcessSetup setup{offline ? kOffline : kRealtime, sample64 ? kSample64 : kSample32, maxBlock, sampleRate};
    if (mProcessor->canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
        error = "the sample size is refused";
        return false;
    }
    if (mProcessor->setupProcessing(setup) != kResultOk) {
        error = "setupProcessing failed";
        return false;
    }
    // Rebuilding the lists also undoes earlier passInputBuses, passChannels and setSilenceFlags
    // calls, so those belong after start.
    sizeBuses(mInputs, kInput, maxBlock);
    sizeBuses(mOutputs, kOutput, maxBlock);
    bindBuffers(mInputs, mInputBuffers, true);
    bindBuffers(mOutputs, mOutputBuffers, false);
    mPassedInputs = static_cast<std::int32_t>(mInputBuffers.size());
    // Each start begins again at sample position 0.
    mProcessContext = ProcessContext();
    mProcessContext.sampleRate = sampleRate;
    mProcessContext.tempo = 120.0;
    mProcessContext.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    if (mComponent->setActive(true) != kResultOk) {
        error = "setActive failed";
        return false;
    }
    mProcessor->setProcessing(true);
    // Set only once everything has succeeded, so after a failed start both stop and restart do
    // nothing.
    mProcessing = true;
    return true;
}

void CHostPlugin::stop() {
    if (!mProcessing) return;
    mProcessor->setProcessing(false);
    mComponent->setActive(false);
    mProcessing = false;
}

// Channels the bus doesn't have are ignored, so a stereo source can feed a mono bus. `bus` must
// exist and `n` must not exceed the maxBlock given to start; neither is checked.
void CHostPlugin::setInput(std::int32_t bus, std::int32_t channel, const double* samples, std::int32_t n) {
    CBus& b = mInputs[static_cast<std::size_t>(bus)];
    if (channel >= b.channels) return;
    if (mSample64) {
        std::copy(samples, samples + n, b.samples64[static_cast<std::size_t>(channel)].data());
        return;
    }
    float* to = b.samples32[static_cast<std::size_t>(channel)].data();
    for (std::int32_t i = 0; i < n; ++i) to[i] = static_cast<float>(samples[i]);
}

double* CHostPlugin::input64(std::int32_t bus, std::int32_t channel) {
    CBus& b = mInputs[static_cast<std::size_t>(bus)];
    return mSample64 && channel < b.channels ? b.samples64[static_cast<std::size_t>(channel)].data() : nullptr;
}

const double* CHostPlugin::output64(std::int32_t bus, std::int32_t channel) const {
    const CBus& b = mOutputs[static_cast<std::size_t>(bus)];
    return mSample64 && channel < b.channels ? b.samples64[static_cast<std::size_t>(channel)].data() : nullptr;
}

// Unlike output64 it works in both widths, widening floats to double, but the caller must keep
// channel and index in range.
double CHostPlugin::output(std::int32_t bus, std::int32_t channel, std::int32_t index) const {
    const CBus& b = mOutputs[static_cast<std::size_t>(bus)];
    return mSample64 ? b.samples64[static_cast<std::size_t>(channel)][static_cast<std::size_t>(index)]
                     : b.samples32[static_cast<std::size_t>(channel)][static_cast<std::size_t>(index)];
}

// A bus the profile doesn't pass is ignored. process doesn't reset the flags, so they have to be
// set again when the input stops being silent.
void CHostPlugin::setSilenceFlags(std::int32_t bus, std::uint64_t flags) {
    if (static_cast<std::size_t>(bus) >= mInputBuffers.size()) return;
    mInputBuffers[static_cast<std::size_t>(bus)].silenceFlags = flags;
}

void CHostPlugin::passInputBuses(std::int32_t count) {
    // The limit is the list bindBuffers built, so under mainOnly a count of 2 becomes 1.
    mPassedInputs = std::clamp(count, 0, static_cast<std::int32_t>(mInputBuffers.size()));
}

void CHostPlugin::passChannels(BusDirection dir, std::int32_t bus, std::int32_t channels) {
    std::vector<CBus>& buses = dir == kInput ? mInputs : mOutputs;
    std::vector<AudioBusBuffers>& passed = dir == kInput ? mInputBuffers : mOutputBuffers;
    if (bus < 0 || static_cast<std::size_t>(bus) >= passed.size()) return;
    // Limited by the bus's own channel count and not by the current value, so a later call can
    // raise the number again: 2, then 1, then 2 on a stereo bus.
    passed[static_cast<std::size_t>(bus)].numChannels =
        std::clamp(channels, 0, buses[static_cast<std::size_t>(bus)].channels);
}

std::int32_t CHostPlugin::inputChannels(std::int32_t bus) const { return mInputs[static_cast<std::size_t>(bus)].channels; }

std::int32_t CHostPlugin::outputChannels(std::int32_t bus) const {
    return mOutputs[static_cast<std::size_t>(bus)].channels;
}

// numSamples must not exceed the maxBlock given to start, since the buffers hold no more.
tresult CHostPlugin::process(std::int32_t numSamples) {
    ProcessData data;
    data.processMode = mOffline ? kOffline : kRealtime;
    data.symbolicSampleSize = mSample64 ? kSample64 : kSample32;
    data.numSamples = numSamples;
    data.numInputs = mPassedInputs;
    data.numOutputs = static_cast<int32>(mOutputBuffers.size());
    data.inputs = mInputBuffers.data();
    data.outputs = mOutputBuffers.data();
    data.inputParameterChanges = &mChanges;
    data.processContext = &mProcessContext;
    tresult result = kResultFalse;
    if (mAudioThread) {
        // The lambda refers to locals of this call and `result` is read right after, so run must
        // not return before the block is done.
        mAudioThread->run([&] { result = mProcessor->process(data); });
    } else {
        result = mProcessor->process(data);
    }
    // The queue is emptied and the position moves on even when the plug-in reports a failure, so
    // changes are never sent twice.
    mChanges.clear();
    mProcessContext.projectTimeSamples += numSamples;
    return result;
}

}  // namespace qorhost
