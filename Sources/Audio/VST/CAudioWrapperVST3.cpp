#include "Audio/VST/CAudioWrapperVST3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CAudioWrapperVST3Gated.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/CPluginFactory.h"
#include "Audio/VST/CVST3LoopHandler.h"
#include "Audio/VST/CVST3ReportThread.h"
#include "Audio/VST/CVST3Text.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CSystem.h"
#include "Platform/MainLoop.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace qor {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The arrangement offered for a channel maximum: the first row not above it.
constexpr struct {
    std::int32_t channels;
    SpeakerArrangement arrangement;
} kArrangements[] = {
    {8, SpeakerArr::k71Music}, {7, SpeakerArr::k61Music}, {6, SpeakerArr::k51},    {5, SpeakerArr::k41Music},
    {4, SpeakerArr::k31Music}, {3, SpeakerArr::k30Music}, {2, SpeakerArr::kStereo}, {1, SpeakerArr::kMono},
};

SpeakerArrangement arrangementFor(std::int32_t maxChannels) {
    for (const auto& row : kArrangements)
        if (row.channels <= maxChannels) return row.arrangement;
    return SpeakerArr::kMono;
}

// Names of the speaker bits, bit 0 first; the higher bits have none.
constexpr const char* kSpeakerNames[] = {"L",  "R",  "C",   "Lfe", "Ls",  "Rs",  "Lc",  "Rc",   "S",   "Sl",
                                         "Sr", "Tm", "Tfl", "Tfc", "Tfr", "Trl", "Trc", "Trr",  "Lfe2", "M",
                                         "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};

void appendSpeakerNames(CStringList& names, SpeakerArrangement arr) {
    for (std::int32_t bit = 0; bit < 64; ++bit) {
        if (!(static_cast<std::uint64_t>(arr) & (std::uint64_t{1} << bit))) continue;
        names.appendCString(bit < static_cast<std::int32_t>(std::size(kSpeakerNames)) ? kSpeakerNames[bit] : "");
    }
}

std::int32_t channelCount(SpeakerArrangement arr) { return std::popcount(static_cast<std::uint64_t>(arr)); }

}  // namespace

// While the host sets a state or a program, on whichever thread, the values
// follow quietly there: the host set them, and hears kParamValuesChanged at
// the end instead of edits (some record edits as automation).
class CAudioWrapperVST3::CQuietScope {
public:
    explicit CQuietScope(const CAudioWrapperVST3* owner) : mOwner(owner), mOuter(tQuiet) {
        mOutermost = !mOuter || mOuter->mOwner != owner;
        if (mOutermost) tQuiet = this;
    }
    ~CQuietScope() { end(); }
    CQuietScope(const CQuietScope&) = delete;
    CQuietScope& operator=(const CQuietScope&) = delete;

    // Whether the outermost scope saw values move; ends the scope.
    bool end() {
        if (!mOutermost) return false;
        mOutermost = false;
        tQuiet = mOuter;
        return mMoved;
    }
    // Marks `owner`'s scope on this thread as moved; false outside one.
    static bool move(const CAudioWrapperVST3* owner) {
        if (!tQuiet || tQuiet->mOwner != owner) return false;
        tQuiet->mMoved = true;
        return true;
    }

private:
    const CAudioWrapperVST3* mOwner;
    CQuietScope* mOuter;
    bool mOutermost = false;
    bool mMoved = false;
};

thread_local CAudioWrapperVST3::CQuietScope* CAudioWrapperVST3::tQuiet = nullptr;

// ---------------------------------------------------------------------------
// Creation

FUnknown* CAudioWrapperVST3::createInstance(void*) {
    // The pool answers null when it has nothing; the class's delete gives
    // the block back.
    void* block = CQorMemAllocator::alloc(sizeof(CAudioWrapperVST3Gated));
    if (!block) return nullptr;
    return static_cast<IAudioProcessor*>(::new (block) CAudioWrapperVST3Gated);
}

CAudioWrapperVST3::CAudioWrapperVST3() : mLink(new CVST3ReportLink) {
    mRootUnit.id = kRootUnitId;
    mRootUnit.parentUnitId = kNoParentUnitId;
    UString(mRootUnit.name, 128).fromAscii("Root");
    mRootUnit.programListId = kProgramListId;
}

CAudioWrapperVST3::~CAudioWrapperVST3() {
    if (mActive) CQorMemAllocator::removeActiveInstance();
    stopTimer();
    // A latency report in flight keeps the link and its handler, never this.
    mLink->setHandler(nullptr);
    mLink->release();
}

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, IUnitInfo::iid, IUnitInfo)
    QUERY_INTERFACE(iid, obj, ChannelContext::IInfoListener::iid, ChannelContext::IInfoListener)
    return SingleComponentEffect::queryInterface(iid, obj);
}

// ---------------------------------------------------------------------------
// Set-up

tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context) {
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    mMainThread.store(std::this_thread::get_id());
    if (!mCoreInitialized) {
        if (CError* error = init()) {
            CSystem::showError(error);
            // The next initialize tries again, so the context is let go.
            SingleComponentEffect::terminate();
            return kResultFalse;
        }
        finishInit();
        mProgramParamId = static_cast<int32>(kProgramParamId);
        mCoreInitialized = true;
    }

    addAudioInput(STR16("Audio In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Audio Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    if (usesSidechain()) addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addEventInput(STR16("MIDI In"), 1, kMain, BusInfo::kDefaultActive);
    // Many hosts never call setBusArrangements: what the buses declare is
    // what the core processes from here on.
    applyBusLayout();

    CAudioExtParamList* list = getExtParamList();
    for (std::int32_t i = 0; i < list->getCount(); ++i)
        parameters.addParameter(new CAudioWrapperVST3Parameter(list->getEntry(i), static_cast<ParamID>(i)));
    mOpenGestures.assign(static_cast<std::size_t>(list->getCount()), 0);
    mKeptPoints.resize(static_cast<std::uint32_t>(list->getCount()));
    mProgramParam = new CAudioWrapperVST3ProgramParameter(getParamRegistry(), static_cast<CAudioWrapper*>(this));
    parameters.addParameter(mProgramParam);
    startTimer();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::terminate() {
    deliverReports();
    if (mActive) CQorMemAllocator::removeActiveInstance();
    mActive = false;
    stopTimer();
    mLink->setHandler(nullptr);
    mProgramParam = nullptr;
    return SingleComponentEffect::terminate();
}

tresult PLUGIN_API CAudioWrapperVST3::setComponentHandler(IComponentHandler* handler) {
    // Never waits: a latency report the report thread is sending keeps its
    // own reference to the previous handler until the host returns.
    mLink->setHandler(handler);
    return SingleComponentEffect::setComponentHandler(handler);
}

void CAudioWrapperVST3::startTimer() {
    if (mRunLoop || mUsesReportThread || !hostContext) return;
    // Latency changes a loop does not take in time go out from the thread.
    useReportThread(true);
    // The component's context first, then the factory's.
    Linux::IRunLoop* loop = nullptr;
    if (hostContext->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk) loop = nullptr;
    if (!loop) loop = CPluginFactory::hostRunLoop();
    if (!loop) return;
    auto* timer = new CVST3LoopHandler([](void* owner) { static_cast<CAudioWrapperVST3*>(owner)->deliverReports(); }, this);
    if (loop->registerTimer(static_cast<Linux::ITimerHandler*>(timer), CVST3ReportLink::kLoopPeriodMs) != kResultOk) {
        timer->abandon();
        loop->release();
        return;
    }
    mTimer = timer;
    mRunLoop = loop;
    mLink->loopStarted();
}

void CAudioWrapperVST3::stopTimer() {
    useReportThread(false);
    if (!mRunLoop) return;
    mLink->loopStopped();
    mRunLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(mTimer));
    mTimer->abandon();
    mTimer = nullptr;
    mRunLoop->release();
    mRunLoop = nullptr;
}

void CAudioWrapperVST3::useReportThread(bool use) {
    if (use == mUsesReportThread) return;
    mUsesReportThread = use;
    if (use) CVST3ReportThread::get().add(mLink);
    else CVST3ReportThread::get().remove(mLink);
}

// ---------------------------------------------------------------------------
// Buses and arrangements

tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns <= 0 || numOuts <= 0 || !inputs || !outputs) return kResultFalse;
    const std::int32_t max = getInternalChannelCount();
    std::int32_t in = channelCount(inputs[0]);
    std::int32_t out = channelCount(outputs[0]);
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    bool taken = true;

    const std::int32_t sc = numIns >= 2 && usesSidechain() ? channelCount(inputs[1]) : 0;
    SpeakerArrangement scArr = sc > 0 ? inputs[1] : 0;

    if (in == 0 || in > max) {
        in = max;
        inArr = arrangementFor(max);
        taken = false;
    }
    if (out > max) {
        out = max;
        outArr = arrangementFor(max);
        taken = false;
    }
    if (sc >= 3) {
        scArr = SpeakerArr::kStereo;
        taken = false;
    }
    if (in != out) {
        if (isSymmetricIo()) {
            inArr = outArr = arrangementFor(std::max(in, out));
            taken = false;
        } else if (!(in == 1 || out == 2)) {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            taken = false;
        }
    }

    removeAudioBusses();
    addAudioInput(STR16("Audio In"), inArr, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Audio Out"), outArr, kMain, BusInfo::kDefaultActive);
    if (sc > 0) addAudioInput(STR16("Sidechain"), scArr, kAux, 0);
    updateChannelNames(inArr, scArr);
    applyBusLayout();
    return taken ? kResultTrue : kResultFalse;
}

void CAudioWrapperVST3::updateChannelNames(SpeakerArrangement inArr, SpeakerArrangement scArr) {
    mNamedMain = inArr;
    mNamedSidechain = scArr;
    lockConfig();
    CStringList& mainNames = getMainInputNames();
    mainNames.clear();
    appendSpeakerNames(mainNames, inArr);
    CStringList& sideNames = getSidechainNames();
    sideNames.clear();
    setLayoutKnown(true);
    appendSpeakerNames(sideNames, scArr);
    applyDefaultRouting(true, nullptr, nullptr);
    unlockConfig();
}

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

// ---------------------------------------------------------------------------
// Processing set-up, latency, tail

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup) {
    deliverReports();
    stopProcessing();
    setSampleRate(setup.sampleRate);
    setHostOffline(setup.processMode == kOffline);
    mLink->setOffline(setup.processMode == kOffline);
    applyBusLayout();
    processSetup = setup;
    // The audio thread appends events without growing the list.
    const std::int32_t room = std::max(1, getExtParamList()->getCount()) * kEventsPerParam;
    if (mEvents.array.capacity < room) mEvents.array.reserve(room);
    startProcessing();
    // A real-time host's first blocks find the pool's blocks waiting; an
    // offline host may wait on the heap.
    if (setup.processMode != kOffline) CQorMemAllocator::reserveShared(true);
    return kResultOk;
}

void CAudioWrapperVST3::applyBusLayout() {
    auto arrangement = [](BusList& list, std::size_t index) -> SpeakerArrangement {
        if (list.size() <= index || !list[index]) return 0;
        return static_cast<const AudioBus*>(list[index].get())->getArrangement();
    };
    const SpeakerArrangement mainArr = arrangement(audioInputs, 0);
    // Named whether or not the host switches it on, so that the routing is
    // the same either way.
    const SpeakerArrangement sideArr = usesSidechain() ? arrangement(audioInputs, 1) : 0;
    if (mainArr != mNamedMain || sideArr != mNamedSidechain) updateChannelNames(mainArr, sideArr);
    // As process counts them: the sidechain while its bus is active.
    const bool side = sideArr != 0 && audioInputs[1]->isActive();
    mBusMain = std::min(channelCount(mainArr), +kMaxChannels);
    mBusSidechain = side ? std::min(channelCount(sideArr), +kMaxChannels) : 0;
    mBusOutput = std::min(channelCount(arrangement(audioOutputs, 0)), +kMaxChannels);
    setChannelCounts(mBusMain + mBusSidechain, mBusSidechain, mBusOutput);
    if (!isLayoutChanged()) return;
    // The processing start's silent sample formats the link; the routing
    // follows here.
    lockConfig();
    applyDefaultRouting(true, nullptr, nullptr);
    unlockConfig();
}

tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state) {
    // A processing thread for the call only: hosts call it on their UI
    // thread too, whose later pool calls must not take the audio path.
    const CQorMemAllocator::CProcessingCall call;
    deliverReports();
    if (state) startProcessing(false);
    else stopProcessing();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const tresult result = SingleComponentEffect::activateBus(type, dir, index, state);
    if (result == kResultTrue && type == kAudio && !mActive) applyBusLayout();
    return result;
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state) {
    deliverReports();
    if (mActive != static_cast<bool>(state)) {
        if (state) CQorMemAllocator::addActiveInstance();
        else CQorMemAllocator::removeActiveInstance();
    }
    mActive = state;
    if (!state) return kResultOk;
    // A bus switched since the set-up: the processing starts again with the
    // new layout and its warm-up here on the main thread.
    applyBusLayout();
    if (isLayoutChanged()) {
        stopProcessing();
        startProcessing();
    }
    // This instance's share of the pool, for the classes the set-up's runs
    // used, so that all active instances' blocks at once find blocks.
    if (processSetup.processMode != kOffline) CQorMemAllocator::reserveShared(false);
    return kResultOk;
}

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples() {
    acknowledgeLatency();
    CAudioEnv* env = getAudioEnv();
    env->lock();
    const std::int32_t latency = env->latency;
    env->unlock();
    return static_cast<uint32>(std::max(0, latency));
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples() {
    const double samples = std::round(getTailSeconds() * getSampleRate());
    return samples > 0.0 ? static_cast<uint32>(samples) : 0;
}

void CAudioWrapperVST3::latencyChanged() {
    CAudioWrapper::latencyChanged();
    // Wakes the report thread; never blocks.
    mLink->postLatencyChange();
}

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list) {
    if (!list) return kResultOk;
    TChar name[128] = {};
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof name) != kResultOk) return kResultOk;
    setHostTrackName(CVST3Text::copyIn(name, 128));
    return kResultOk;
}

// ---------------------------------------------------------------------------
// Processing (audio thread)

tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data) {
    CQorMemAllocator::enterProcessing();
    mLink->setOffline(data.processMode == kOffline);
    setHostOffline(data.processMode == kOffline);
    if (data.processContext && usesHostTempo() && (data.processContext->state & ProcessContext::kTempoValid))
        setHostTempo(data.processContext->tempo);

    // Offset -1 sorts them before the block's own points, which may move
    // the same parameters.
    mKeptPoints.drain([this](std::uint32_t id, double value) {
        if (mEvents.count < mEvents.array.capacity)
            mEvents.append({-1, kHostParamEvent, static_cast<std::int32_t>(id), value});
    });
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const std::int32_t known = getExtParamList()->getCount();
        const int32 queues = changes->getParameterCount();
        for (int32 i = 0; i < queues; ++i) {
            IParamValueQueue* queue = changes->getParameterData(i);
            if (!queue) continue;
            const ParamID id = queue->getParameterId();
            if (id >= static_cast<ParamID>(known)) continue;
            const int32 c = queue->getPointCount();
            if (c <= 0) continue;
            const int32 m = std::min(c, kMaxPointsPerQueue);
            auto take = [&](int32 index) {
                int32 offset = 0;
                ParamValue value = 0.0;
                if (queue->getPoint(index, offset, value) != kResultOk) return;
                // A full list (flushes piling up) drops events rather than grow here.
                if (mEvents.count >= mEvents.array.capacity) return;
                mEvents.append({offset, kHostParamEvent, static_cast<std::int32_t>(id), value});
            };
            for (int32 j = 0; j + 1 < m; ++j)
                take(static_cast<int32>(static_cast<std::int64_t>(j) * c / m));
            take(c - 1);
        }
    }

    if (data.numInputs <= 0 || data.numOutputs <= 0 || !data.inputs || !data.outputs) return kResultOk;

    const bool is64 = data.symbolicSampleSize == kSample64;
    AudioBusBuffers& out = data.outputs[0];
    // The buses' arrangements are the layout whatever the host passes:
    // channels it leaves out read as silence and are not written.
    bindChannels(mHostIn, &data.inputs[0], mBusMain, is64);
    bindChannels(mHostSide, data.numInputs >= 2 ? &data.inputs[1] : nullptr, mBusSidechain, is64);
    bindChannels(mHostOut, &out, mBusOutput, is64);

    setInputFormat(is64, false);
    setSidechainFormat(is64, false);
    setSidechainBuffers(mHostSide);
    setOutputFormat(is64, false);
    setChannelCounts(mBusMain + mBusSidechain, mBusSidechain, mBusOutput);
    out.silenceFlags = 0;

    // The set-up and the activation applied the buses' layout already; only
    // a host that skipped them gets here.
    if (isLayoutChanged()) {
        applyInputLayout();
        applyLayoutRouting();
    }
    if (data.numSamples <= 0) return kResultOk;
    processBlock(mHostIn, mHostOut, data.numSamples);
    out.silenceFlags = silentChannels(out, data.numSamples, is64);
    return kResultOk;
}

void CAudioWrapperVST3::keepLastPoints(IParameterChanges* changes) {
    if (!changes) return;
    const int32 queues = changes->getParameterCount();
    for (int32 i = 0; i < queues; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (!queue) continue;
        const int32 c = queue->getPointCount();
        int32 offset = 0;
        ParamValue value = 0.0;
        if (c <= 0 || queue->getPoint(c - 1, offset, value) != kResultOk) continue;
        mKeptPoints.keep(queue->getParameterId(), value);
    }
}

void CAudioWrapperVST3::bindChannels(void* (&to)[kMaxChannels], const AudioBusBuffers* bus, std::int32_t count,
                                     bool is64) {
    void* const* from = nullptr;
    if (bus) from = is64 ? reinterpret_cast<void* const*>(bus->channelBuffers64)
                         : reinterpret_cast<void* const*>(bus->channelBuffers32);
    const std::int32_t passed = from ? std::max(0, bus->numChannels) : 0;
    for (std::int32_t c = 0; c < kMaxChannels; ++c) to[c] = c < count && c < passed ? from[c] : nullptr;
}

std::uint64_t CAudioWrapperVST3::silentChannels(const AudioBusBuffers& bus, std::int32_t n, bool is64) {
    void* const* channels = is64 ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                                 : reinterpret_cast<void* const*>(bus.channelBuffers32);
    if (!channels) return 0;
    std::uint64_t flags = 0;
    for (std::int32_t c = 0; c < std::min(bus.numChannels, 64); ++c) {
        if (!channels[c]) continue;
        bool zero = true;
        if (is64) {
            const double* x = static_cast<const double*>(channels[c]);
            for (std::int32_t i = 0; i < n && zero; ++i) zero = x[i] == 0.0;
        } else {
            const float* x = static_cast<const float*>(channels[c]);
            for (std::int32_t i = 0; i < n && zero; ++i) zero = x[i] == 0.0f;
        }
        if (zero) flags |= std::uint64_t{1} << c;
    }
    return flags;
}

// ---------------------------------------------------------------------------
// Parameters and units

ParamValue PLUGIN_API CAudioWrapperVST3::getParamNormalized(ParamID id) {
    if (CAudioExtParamList* list = getExtParamList(); list && id < static_cast<ParamID>(list->getCount())) {
        // Before initialize (or after terminate) no parameter is announced.
        if (!getParameterObject(id)) return 0.0;
        return list->getEntry(static_cast<std::int32_t>(id))->getNormalizedValue();
    }
    return EditController::getParamNormalized(id);
}

tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID id, ParamValue value) {
    deliverReports();
    if (id != kProgramParamId) return EditController::setParamNormalized(id, value);
    CQuietScope quiet(this);
    const tresult result = EditController::setParamNormalized(id, value);
    // Through the reports, so it never overlaps the report thread's call.
    if (quiet.end()) report(CVST3HostReports::kValuesChanged, 0, 0.0);
    return result;
}

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name) {
    // Before initialize there is no instance to show.
    if (!name || std::strcmp(name, "editor") != 0 || !isReady()) return nullptr;
    initWindowSize();
    return new CAudioWrapperVST3Editor(this);
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    if (unitIndex != 0) return kResultFalse;
    info = mRootUnit;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info) {
    if (listIndex != 0) return kResultFalse;
    info.id = kProgramListId;
    UString(info.name, 128).fromAscii("Programs");
    info.programCount = mProgramParam ? mProgramParam->getProgramCount() : 0;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name) {
    if (listId != kProgramListId || !mProgramParam) return kResultFalse;
    mProgramParam->toString(mProgramParam->toNormalized(programIndex), name);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::selectUnit(UnitID unitId) { return unitId == 0 ? kResultOk : kResultFalse; }

// ---------------------------------------------------------------------------
// Reports to the host

bool CAudioWrapperVST3::onMainThread() const { return mMainThread.load() == std::this_thread::get_id(); }

void CAudioWrapperVST3::extParamChanged(std::int32_t hostIndex, double normalized) {
    if (!isReady()) return;
    // Recorded as automation by some hosts: a state or program the host
    // sets is no edit.
    if (CQuietScope::move(this)) return;
    report(CVST3HostReports::kPerformEdit, hostIndex, normalized);
}

void CAudioWrapperVST3::beginEdit(std::int32_t hostIndex) { report(CVST3HostReports::kBeginEdit, hostIndex, 0.0); }

void CAudioWrapperVST3::endEdit(std::int32_t hostIndex) { report(CVST3HostReports::kEndEdit, hostIndex, 0.0); }

void CAudioWrapperVST3::programChanged() {
    CAudioParamRegistry* registry = getParamRegistry();
    const std::int32_t n = registry->getProgramCount();
    const double v = n > 1 ? static_cast<double>(registry->getCurrentProgram()) / (n - 1) : 0.0;
    // A state the host sets is no edit of the program either: it follows
    // quietly and the host hears kParamValuesChanged at the end.
    if (CQuietScope::move(this)) {
        if (mProgramParam) mProgramParam->setNormalizedQuietly(v);
        report(CVST3HostReports::kProgramListChanged, static_cast<std::int32_t>(kProgramParamId), v);
        return;
    }
    report(CVST3HostReports::kProgramChange, static_cast<std::int32_t>(kProgramParamId), v);
}

void CAudioWrapperVST3::report(std::int32_t kind, std::int32_t id, double value) {
    const CVST3HostReports::CReport r{kind, id, value};
    // While the report thread is inside a host call for this instance, the
    // report waits for the main thread's next turn.
    if (!onMainThread() || !mLink->beginMainCall()) {
        mReports.post(r);
        return;
    }
    // Whatever waits goes first, so the host hears everything in order.
    deliverReports();
    deliver(r);
    mLink->endMainCall();
}

void CAudioWrapperVST3::deliverReports() {
    if (!onMainThread()) return;
    // The host's run loop is the main loop here: its tick also runs the
    // framework's timers, among them the fold of automated values into the
    // parameters (and the filters that derive others from them). Only those
    // set up on this thread: another instance's may belong to a thread of
    // its own, where they race its set-up and teardown.
    qor::platform::pumpOwnTimers();
    // Handlers whose calls from the report thread ended after the host let go.
    CVST3ReportThread::get().releaseParked();
    // One thread inside the host's calls for an instance at a time: while
    // the report thread is, the reports wait for the next turn.
    if (!mLink->beginMainCall()) return;
    CVST3HostReports::CReport batch[32];
    bool overflowed = false;
    bool anyOverflow = false;
    for (;;) {
        const std::int32_t n = mReports.take(batch, 32, overflowed);
        anyOverflow |= overflowed;
        for (std::int32_t i = 0; i < n; ++i) deliver(batch[i]);
        if (n < 32) break;
    }
    if (anyOverflow && isReady()) {
        // Some reports were lost: the host gets every current value instead.
        CAudioExtParamList* list = getExtParamList();
        for (std::int32_t i = 0; i < list->getCount(); ++i)
            performEditInGesture(static_cast<ParamID>(i), list->getEntry(i)->getNormalizedValue());
    }
    // No lock is held: the host may answer by calling back into the
    // component on this thread. Never from inside a host call.
    if (mLink->takeLatencyChange() && componentHandler) componentHandler->restartComponent(kLatencyChanged);
    mLink->endMainCall();
}

void CAudioWrapperVST3::deliver(const CVST3HostReports::CReport& r) {
    const auto id = static_cast<ParamID>(r.id);
    const bool known = r.id >= 0 && r.id < static_cast<std::int32_t>(mOpenGestures.size());
    switch (r.kind) {
        case CVST3HostReports::kBeginEdit:
            if (known) ++mOpenGestures[static_cast<std::size_t>(r.id)];
            EditController::beginEdit(id);
            break;
        case CVST3HostReports::kPerformEdit:
            performEditInGesture(id, r.value);
            break;
        case CVST3HostReports::kEndEdit:
            if (known && mOpenGestures[static_cast<std::size_t>(r.id)] > 0) --mOpenGestures[static_cast<std::size_t>(r.id)];
            EditController::endEdit(id);
            break;
        case CVST3HostReports::kProgramChange:
        case CVST3HostReports::kProgramListChanged: {
            if (r.kind == CVST3HostReports::kProgramChange) {
                if (mProgramParam) mProgramParam->setNormalizedQuietly(r.value);
                EditController::beginEdit(id);
                EditController::performEdit(id, r.value);
                EditController::endEdit(id);
            }
            IUnitHandler* units = nullptr;
            if (componentHandler &&
                componentHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&units)) == kResultOk &&
                units) {
                units->notifyProgramListChange(kProgramListId, kAllProgramInvalid);
                units->release();
            }
            break;
        }
        case CVST3HostReports::kValuesChanged:
            if (componentHandler) componentHandler->restartComponent(kParamValuesChanged);
            break;
        default:
            break;
    }
}

// The VST 3 contract puts every performEdit between beginEdit and endEdit;
// hosts record a lone one as stray automation or drop it.
void CAudioWrapperVST3::performEditInGesture(ParamID id, double value) {
    const bool open = id < mOpenGestures.size() && mOpenGestures[id] > 0;
    if (!open) EditController::beginEdit(id);
    EditController::performEdit(id, value);
    if (!open) EditController::endEdit(id);
}

// ---------------------------------------------------------------------------
// State

tresult CAudioWrapperVST3::setComponentData(IBStream* state) {
    deliverReports();
    if (!state) return kResultFalse;
    CInputStreamVST stream(state);
    CQuietScope quiet(this);
    CError* error = readHostState(stream);
    // Through the reports, so it never overlaps the report thread's call.
    if (quiet.end()) report(CVST3HostReports::kValuesChanged, 0, 0.0);
    if (error) {
        // The host only learns that the state was refused.
        CError::destroy(error);
        return kResultFalse;
    }
    return kResultOk;
}

tresult CAudioWrapperVST3::getComponentData(IBStream* state) {
    deliverReports();
    if (!state) return kResultFalse;
    COutputStreamVST stream(state);
    if (CError* error = writeHostState(stream)) {
        CError::destroy(error);
        return kResultFalse;
    }
    return kResultOk;
}

}  // namespace qor
