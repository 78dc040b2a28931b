/*
 * Carries one plug-in instance between a host and its audio graph: it builds the object tree, the
 * parameters and a main and an output process, then runs the host's blocks through them. init
 * comes first, finishInit next, and startProcessing and stopProcessing bracket the blocks.
 * processBlock cuts a host block at timed events, feeds the inputs into the graph's host link and
 * copies the output process's channels back. Channel counts and the layout flag are shared under
 * the audio environment's lock, the channel name lists under the configuration mutex. Editor size,
 * tempo and routing are passed on as parameter values.
 */
#include "Audio/CAudioWrapper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/SampleGuard.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CApplication.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CWorkerThreadPool.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/FlushToZero.h"
#include "Platform/MonotonicClock.h"

namespace qor {

namespace {

// Halves away from zero; numbers from parameters and stored items may be
// anything, so NaN gives 0 and the rest is held within 32 bits.
std::int32_t lroundPinned(double v) {
    if (std::isnan(v)) return 0;
    // The clamp comes first, while the number is still a double, because lround has no defined
    // result for a value outside its return type. Infinities land on the ends of the range; 2.5
    // gives 3 and -2.5 gives -3.
    return static_cast<std::int32_t>(std::lround(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// A parameter's number at (group 0, element), the defaults standing in.
double numberAt(const CAudioParam* param, std::int32_t element, double fallback) {
    return param->getValues().readValue(0, element, 0, fallback);
}

}  // namespace

CAudioWrapper::CAudioWrapper() : mProgramListener(this) {
    // Recursive, so that a thread holding it through lockConfig can still call updateRouting,
    // which takes it again.
    initRecursiveMutex(&mConfigMutex);
}

CAudioWrapper::~CAudioWrapper() {
    releaseInstance();
    CWorkerThreadPool::releaseIdleThreads();
    pthread_mutex_destroy(&mConfigMutex);
}

// Takes down a complete or a half-built instance: pointers are tested before use and nulled
// afterwards, so both the destructor and a repeated init may call it. The order matters. Host
// bridges and listeners go first, then the processes, and last the root object and the arena that
// the processes reached through mContext.
void CAudioWrapper::releaseInstance() {
    // Cleared first, because the program listener, the resize request and the edit calls test it
    // before they speak to the host.
    mReady = false;
    detachHostBridges();
    mProgramListener.detach();
    delete mWinSizeListener;
    mWinSizeListener = nullptr;
    if (mMainProcess && mOutputProcess) mMainProcess->removeInput(mOutputProcess, 0, 0);
    // Both processes are disconnected before either is deleted, so that no link from the one still
    // leads to the other when its memory goes.
    for (CAudioProcessBase* process : {mMainProcess, mOutputProcess}) {
        if (process) process->disconnectAll();
    }
    delete mMainProcess;
    delete mOutputProcess;
    mMainProcess = nullptr;
    mOutputProcess = nullptr;
    mOutputModule = nullptr;
    mHostInput = nullptr;
    // The provider is taken out only while it is still this object; one that somebody else has set
    // since stays.
    if (mParamRegistry && mParamRegistry->getRoutingProvider() == this) mParamRegistry->setRoutingProvider(nullptr);
    if (mInterfaceBase && mInterfaceBase->getDataProvider() == this) mInterfaceBase->setDataProvider(nullptr);
    if (mRoot) mRoot->release();
    mRoot = nullptr;
    mProject = nullptr;
    mPlugin = nullptr;
    mExtParamList = nullptr;
    mParamRegistry = nullptr;
    mAudioEnv = nullptr;
    mInterfaceBase = nullptr;
    mParamCollector = nullptr;
    mVizCollector = nullptr;
    mCCTable = nullptr;
    mContext = CAudioProcessContext{};
    mHostIndexMap.destroy();
    // The arena outlives the processes because their buffers come from it. mBufferSource is its
    // row 0 and not an object of its own, so it is nulled rather than deleted.
    delete mArena;
    mArena = nullptr;
    mBufferSource = nullptr;
    // init looks some of these up only when a project attribute asks for them. Nulling the whole
    // set here keeps a second init from finding a pointer into the object tree that was just
    // released.
    for (CAudioParam** p : {&mOversamplingParam, &mFactorParam, &mLinkParam, &mOfflineParam, &mLatencyChangeParam, &mBpmParam, &mRecParam,
                            &mTrackNameParam, &mBypassEnableParam, &mWindowSizeParam, &mInChannelNamesParam,
                            &mGroupNamesParam, &mInRoutingParam, &mGroupingParam, &mOutRoutingParam, &mMsPairsParam,
                            &mSidechainParam, &mSidechainMuteParam}) {
        *p = nullptr;
    }
}

// The teardown may still fold changes into the parameters; neither they nor
// reports still waiting may reach a host side that is going away (an
// adapter's part of this object is gone by the time the core's destructor
// runs).
void CAudioWrapper::detachHostBridges() {
    if (!mExtParamList) return;
    for (std::int32_t i = 0; i < mExtParamList->getCount(); ++i) {
        CAudioExtParam* entry = mExtParamList->getEntry(i);
        if (!entry) continue;
        if (CAudioExtParamHostBridge* bridge = entry->getHostBridge(); bridge && mParamCollector) {
            mParamCollector->removeDeferredCalls(bridge);
        }
        entry->setHostBridge(nullptr, i);
    }
}

// ---------------------------------------------------------------------------
// Set-up

CError* CAudioWrapper::init() {
    // Each failure below returns at once and leaves what exists so far in place. The next init or
    // the destructor clears it through releaseInstance, so the error paths need no clean-up of
    // their own.
    const std::uint64_t start = platform::monotonicNanos();
    // A set-up after a failed one starts from nothing.
    releaseInstance();
    if (!CApplication::get()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_NoApp No application object created.");
    }
    if (CError* error = CApplication::initRootObject(mRoot, CString::empty)) return CError::add(error, QOR_ERR_LOC);

    CObject* audio = nullptr;
    if (CError* error = mRoot->findObjectChecked(CString("shared::audio"), audio)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    CObject* plugin = nullptr;
    if (CError* error = mRoot->createChild(plugin, audio->getAttrString("plugin-tag"), CString("plugin"), true)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin"), mPlugin)) return CError::add(error, QOR_ERR_LOC);

    if (CError* error = mRoot->findObjectChecked(CString("shared::project"), mProject)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    mProductName = mProject->getAttrString("app-name");
    mVendorName = mProject->getAttrString("app-vendor");
    if (mProductName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    }
    if (mVendorName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    }
    mIntChannelCount = mProject->getAttrInt("plugin-intchannel-count");
    // The upper bound protects the routing code: applyDefaultRouting fills stack arrays of
    // kMaxChannels numbers with one entry per internal channel.
    if (mIntChannelCount < 1 || mIntChannelCount > kMaxChannels) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
                           "attribute value.");
    }
    mGroupCount = mProject->getAttrInt("plugin-group-count");
    if (mGroupCount < 1 || mGroupCount > 8) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
    }
    if (CError* error = acquirePluginCode()) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = parseVersion()) return CError::add(error, QOR_ERR_LOC);
    const CString& tail = mProject->getAttrString("plugin-tail");
    mHasTail = !tail.isEmpty();
    mTailSeconds = mHasTail ? tail.toDouble(0.4) : 0.0;

    if (CError* error = mRoot->findObjectChecked(CString("plugin.audio-env"), mAudioEnv)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.param-collector"), mParamCollector)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.viz-collector"), mVizCollector)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.interface-base"), mInterfaceBase)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.ext-param-list"), mExtParamList)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.cctable"), mCCTable)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("plugin.param-registry"), mParamRegistry)) {
        return CError::add(error, QOR_ERR_LOC);
    }

    mArena = new CBlockBufferArena;
    mBufferSource = mArena->getRow(0);
    // The processes made below get the address of mContext, so it is filled before them. As a
    // member it stays where it is, and releaseInstance resets it only after both processes are
    // deleted.
    mContext.audioEnv = mAudioEnv;
    mContext.bufferArena = mArena;
    mContext.paramCollector = mParamCollector;
    // Meters and analysers of the graph send their records here.
    mContext.vizCollector = mVizCollector;

    mOversamplingParam = mParamCollector->getParam(CString("plugin.modMain.host-oversampling-mode"));
    mFactorParam = mParamCollector->getParam(CString("plugin.modMain.oversmp"));
    mLinkParam = mParamCollector->getParam(CString("plugin.modMain.link"));
    mOfflineParam = mParamCollector->getParam(CString("plugin.modMain.host-offline"));
    mLatencyChangeParam = mParamCollector->getParam(CString("plugin.modMain.host-latency-change"));
    mTrackNameParam = mParamCollector->getParam(CString("plugin.modMain.host-track-name"));
    mBypassEnableParam = mParamCollector->getParam(CString("plugin.modMain.bypass-enable"));

    mRtOversamplingMode = mProject->getAttrInt("auto-oversampling-rtmode");
    mVizAlwaysActive = mProject->getAttrBool("is-viz-always-active");
    mSymmetricIo = mProject->getAttrBool("is-symmetric-io");
    mUseHostTempo = mProject->getAttrBool("use-host-bpm");
    if (mUseHostTempo) {
        // A negative tempo differs from a real one, so the host's first tempo is written to the
        // parameter whatever it is.
        mLastHostTempo = -1.0;
        mBpmParam = mParamCollector->getParam(CString("plugin.modMain.host-bpm"));
    }
    mUseHostRecording = mProject->getAttrBool("use-host-recording");
    if (mUseHostRecording) {
        mLastHostRecording = false;
        mRecParam = mParamCollector->getParam(CString("plugin.modMain.host-rec"));
    }

    CAudioProcessDefBase* def = nullptr;
    if (CError* error = mRoot->findObjectChecked(CString("shared::audio.modMain"), def)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    mMainProcessName = "plugin.modMain";
    if (CError* error = CAudioProcess::createProcess(def, &mMainProcess, mMainProcessName, &mContext, 0, 0,
                                                     mBufferSource, false, false)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = mRoot->findObjectChecked(CString("shared::audio.modOutput"), def)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    mOutputProcessName = "plugin.modOutput";
    if (CError* error = CAudioProcess::createProcess(def, &mOutputProcess, mOutputProcessName, &mContext, 0, 0,
                                                     mBufferSource, false, false)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    // This is the same object as mOutputProcess under its derived type. Ownership stays with
    // mOutputProcess, which is why releaseInstance merely nulls this pointer.
    mOutputModule = dynamic_cast<CModOutput*>(mOutputProcess);
    if (!mOutputModule) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                           "'shared::audio.modOutput' is not of required 'CModOutput' type.");
    }

    mWindowSizeParam = mParamCollector->getParam(CString("plugin.modMain.main-window-size"));
    initWindowSize();
    // Until an editor knows the screens, the product's largest size bounds
    // a restored one: a state read before any editor opens is cut as it
    // arrives, so every later editor lays out at what getSize reports.
    if (mMaxWindowWidth <= 0 || mMaxWindowHeight <= 0) getMaxWindowSize(mMaxWindowWidth, mMaxWindowHeight);
    mUseWindowResizing = mProject->getAttrBool("use-window-resizing");
    if (mUseWindowResizing) {
        // Called by hand because the listener is attached only afterwards. mReady is still false
        // here, so the size is taken over without a resize request to the host.
        windowSizeParamChanged();
        mWinSizeListener = new CWinSizeParamListener(this);
        mWinSizeListener->attach(mParamCollector, mWindowSizeParam);
    }

    mUseSidechain = mProject->getAttrBool("use-sidechain");
    if (mUseSidechain) {
        mSidechainParam = mParamCollector->getParam(CString("plugin.modMain.io-params.sidechain"));
        mSidechainMuteParam = mParamCollector->getParam(CString("plugin.modMain.io-params.sidechain-mute"));
    }
    mUseRouting = mProject->getAttrBool("use-routing");
    mUseMidSide = false;
    if (mUseRouting) {
        mUseMidSide = mProject->getAttrBool("use-mid-side");
        mInChannelNamesParam = mParamCollector->getParam(CString("plugin.modMain.io-params.in-channel-names"));
        mGroupNamesParam = mParamCollector->getParam(CString("plugin.modMain.io-params.group-names"));
        mInRoutingParam = mParamCollector->getParam(CString("plugin.modMain.io-params.in-routing"));
        mGroupingParam = mParamCollector->getParam(CString("plugin.modMain.io-params.grouping"));
        mOutRoutingParam = mParamCollector->getParam(CString("plugin.modMain.io-params.out-routing"));
        if (mUseMidSide) mMsPairsParam = mParamCollector->getParam(CString("plugin.modMain.io-params.ms-pairs"));
    }
    // "use-denorm" is no longer read: noise added to the input made every
    // output sample a function of how long the instance had run. The
    // detector's own floors keep zeros from its logarithms, and the
    // processor's flush-to-zero mode keeps the filters from denormals.

    mParamRegistry->setRoutingProvider(this);

    // The host's samples enter the graph here: readInputs and runSilentBlock put one buffer per
    // channel on this link and set its block length before the main process runs.
    mHostInput = mMainProcess->addOutputLink(0, 0);
    // Joins the two processes, so that the output process can gather what the main process made.
    // releaseInstance undoes it with the same arguments.
    mMainProcess->addInput(mOutputProcess, 0, 0);

    for (std::int32_t i = 0; i < mExtParamList->getCount(); ++i) {
        CAudioExtParam* entry = mExtParamList->getEntry(i);
        entry->setHostBridge(this, i);
        // Maps a parameter, element and group back to the entry's index for hostIndexOf, which
        // must build its key the same way. Groups have to stay below 256 to keep keys apart;
        // element 2 in group 1 gives 513.
        auto& byKey = mHostIndexMap.findOrInsert(entry->getParam())->value;
        byKey.findOrInsert(entry->getElementIndex() * 256 + entry->getGroup())->value = i;
    }

    mAudioEnv->lock();
    // Starts as mono with the changed flag set. setChannelCounts raises the flag only for a
    // difference, so without this a host that asks for one input and one output would leave the
    // link unformatted.
    mInputChannels = 1;
    mOutputChannels = 1;
    mSidechainChannels = 0;
    mLayoutChanged = true;
    mAudioEnv->unlock();

    mForce2Channels =
        CAppData::loadString(getAppDataGroup(), CString("force-2ch"), CString("false")).toBool(false);
    readAutoOversampling();
    updateOversampling(false);

    const std::uint64_t now = platform::monotonicNanos();
    CConsole::printLine("CAudioWrapper init time: %.4f s @ %.4f s", static_cast<double>(now - start) * 1e-9,
                        static_cast<double>(static_cast<std::int64_t>(now) - getStartTime()) * 1e-9);
    return nullptr;
}

CError* CAudioWrapper::acquirePluginCode() {
    const CString& text = mProject->getAttrString("plugin-code");
    if (text.length() != 4) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string "
                           "'%1'.",
                           text);
    }
    mPluginCode = 0;
    // Packs the four characters with the first one in the highest byte, so ABCD gives 0x41424344.
    // The mask keeps the low eight bits, so that a negative character value cannot spill into the
    // bytes before it.
    for (std::int32_t i = 0; i < 4; ++i) mPluginCode = (mPluginCode << 8) | (static_cast<std::uint32_t>(text[i]) & 0xFFu);
    return nullptr;
}

CError* CAudioWrapper::parseVersion() {
    const CString& text = mProject->getAttrString("app-version");
    CStringList pieces;
    text.split(pieces, '.', true, true);
    // Two or three pieces are accepted: 2.5 becomes 2, 5, 0 and 2.5.1 becomes 2, 5, 1, while 2
    // alone fails. A piece that toInt turns into -1 fails the sign test below.
    bool valid = pieces.count() == 2 || pieces.count() == 3;
    if (valid) {
        mVersion[0] = pieces[0]->toInt(-1);
        mVersion[1] = pieces[1]->toInt(-1);
        mVersion[2] = pieces.count() == 3 ? pieces[2]->toInt(-1) : 0;
        valid = mVersion[0] >= 0 && mVersion[1] >= 0 && mVersion[2] >= 0;
    }
    if (!valid) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in "
                           "string '%1'.",
                           text);
    }
    return nullptr;
}

// Second half of the set-up, called after init has succeeded. One start and stop runs silent
// samples through the graph, which applies the first layout and the pending changes. mReady is set
// last, so that changes made on the way are not reported to the host as program changes or resize
// requests.
void CAudioWrapper::finishInit() {
    mInterfaceBase->setDataProvider(this);
    mProgramListener.attach(mParamRegistry, nullptr);
    mParamCollector->bindRegistries();
    // The host's processing set-up warms up for its layout and rate; a run
    // here as well would be thrown away by it.
    startProcessing(false);
    stopProcessing();
    mReady = true;
}

void CAudioWrapper::CProgramChangeListener::update(const CUpdateRecord* record) {
    CAudioWrapper* core = mOwner;
    // The source is a bare address, and the bases of the core can lie at different addresses
    // inside it, so it is compared with each base that may stand as the source of a change. A
    // missing record or source counts as foreign and is reported.
    const void* source = record ? record->source : nullptr;
    // Changes the core made itself are no news to the host.
    const bool own = source == static_cast<CAudioExtParamHostBridge*>(core) ||
                     source == static_cast<CAudioInterfaceDataProvider*>(core) ||
                     source == static_cast<CAudioRoutingInfoProvider*>(core);
    if (!own && core->mReady) core->programChanged();
}

void CAudioWrapper::CWinSizeParamListener::update(const CUpdateRecord*) { mOwner->windowSizeParamChanged(); }

// ---------------------------------------------------------------------------
// Processing state and host conditions

void CAudioWrapper::startProcessing(bool warmUp) {
    // The scratch is grown here, ahead of the blocks, so that sortEvents need not allocate. With
    // too little room it falls back to a slower sort in place.
    if (mEventScratch.capacity < mEvents.array.capacity) mEventScratch.reserve(mEvents.array.capacity);
    CFlushToZeroScope modes;
    const CQorMemAllocator::CProcessingCall call;
    if (!mAudioEnv->activate()) return;
    mInterfaceBase->sendStartViz(-1);
    if (!mVizAlwaysActive) mInterfaceBase->sendClearClient();
    // Must come before the warm-up: it applies the input layout, and the warm-up's blocks need a
    // host link that is already formatted for the channel count and rate.
    runSilentSample();
    if (warmUp) warmUpFactors();
}

// Puts one number straight into the parameter's audio copy, which lets the warm-up try settings
// without going through setValue and its lock. The change points at the local argument, so it is
// good for this one call only.
void CAudioWrapper::writeAudioCopy(CAudioParam* param, double value) {
    const CAudioParamStorage& copy = param->getAudioCopy();
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = 1;
    change.source = this;
    change.elementSize = 1;
    change.dataType = CAudioParamChange::kFloat;
    change.singleGroup = copy.isSingleGroup();
    change.singleElement = copy.isSingleElement();
    change.values = &value;
    change.data = &copy.getData();
    mParamCollector->applyDerivedToAudio(param, change);
}

// Runs the graph on silence. The count includes the sidechain channels, as mInputChannels does, so
// the whole link is filled. The output is gathered and released without being written anywhere,
// which hands the graph's buffers back just as writeOutputs does.
void CAudioWrapper::runSilentBlock(std::int32_t length) {
    const std::int32_t count = std::clamp(mInputChannels, 0, kMaxChannels);
    for (std::int32_t i = 0; i < count; ++i) {
        double* buffer = allocBlockBuffer(mBufferSource, length * static_cast<std::int32_t>(sizeof(double)));
        std::fill(buffer, buffer + length, 0.0);
        mHostInput->putData(i, buffer);
    }
    mHostInput->blockLength = length;
    mMainProcess->processBlock();
    mOutputProcess->gatherInputs();
    mOutputProcess->releaseInputs();
}

void CAudioWrapper::warmUpFactors() {
    if (!mOversamplingParam || !mFactorParam) return;
    const CAudioParamStorage& modeCopy = mOversamplingParam->getAudioCopy();
    const CAudioParamStorage& factorCopy = mFactorParam->getAudioCopy();
    if (!modeCopy.isLayoutSet() || !factorCopy.isLayoutSet()) return;
    mParamCollector->beginAudioBlock();
    mContext.makingAhead = true;
    // The present settings and latency are noted before the first temporary write below and put
    // back once the factors have run.
    const double keptMode = modeCopy.getValue(0, 0, 0);
    const double keptFactor = factorCopy.getValue(0, 0, 0);
    const std::int32_t latency = mAudioEnv->latency;
    // "Auto" with the host's mode at 0..3 runs every factor, 1x to 8x: once
    // at its shortest length class, where several rates share the first
    // classes, then at the longest sub-block. That makes the stages'
    // modules, links and delay rings, and shows how many buffers of one
    // length class a rate holds at once after its first block. A sub-block
    // of any other length needs that many in its class at each rate, so
    // every class up to the longest sub-block at the highest rate gets them
    // directly instead of a run of every length.
    constexpr std::int32_t kMaxStages = 3;
    constexpr std::int32_t kSampleBytes = static_cast<std::int32_t>(sizeof(double));
    writeAudioCopy(mFactorParam, 0.0);
    // A partial link keeps every channel's detector and a combined level
    // besides: the most buffers any link amount holds.
    const CAudioParamStorage* linkCopy =
        mLinkParam && mLinkParam->getAudioCopy().isLayoutSet() ? &mLinkParam->getAudioCopy() : nullptr;
    const double keptLink = linkCopy ? linkCopy->getValue(0, 0, 0) : 0.0;
    if (linkCopy) writeAudioCopy(mLinkParam, 0.5);
    std::int32_t held = 0;
    // The stage count is the power of two of the factor: 0 to 3 give 1x, 2x, 4x and 8x. Shifting
    // the first length right by it cancels the factor, so at 3 stages an eighth of the samples
    // fills the same kListStepBytes at the highest rate.
    for (std::int32_t stages = 0; stages <= kMaxStages; ++stages) {
        writeAudioCopy(mOversamplingParam, stages);
        runSilentBlock((CBlockBufferRow::kListStepBytes / kSampleBytes) >> stages);
        // An offline render may wait on the heap: the factors' parts are
        // made (a render's bits do not depend on when a factor is switched
        // in), their buffers are left to the first blocks that need them.
        if (mHostOffline) continue;
        runSilentBlock(kMaxSubBlock);
        // Counts the buffers that came back in the class of the longest sub-block at this rate.
        // The largest count over the factors decides how many are reserved for each class below.
        held = std::max(held, waitingBlockBuffers(mBufferSource, (kMaxSubBlock << stages) * kSampleBytes));
    }
    if (linkCopy) {
        // Back at the instance's own link, the last factor runs again, so
        // the graph ends the warm-up as it would have without the change.
        writeAudioCopy(mLinkParam, keptLink);
        runSilentBlock((CBlockBufferRow::kListStepBytes / kSampleBytes) >> kMaxStages);
        if (!mHostOffline) runSilentBlock(kMaxSubBlock);
    }
    // The shift by kMaxStages gives the longest sub-block at 8x, the largest size the loop above
    // has run.
    if (!mHostOffline) reserveBlockBuffers(mBufferSource, (kMaxSubBlock << kMaxStages) * kSampleBytes, held, true);
    writeAudioCopy(mFactorParam, keptFactor);
    writeAudioCopy(mOversamplingParam, keptMode);
    // One sample with the kept settings lets the graph switch back to its own factor before the
    // resets. Without it the reset graph would still stand at the last factor tried.
    runSilentBlock(1);
    // What the warm-up left in the graph goes; the activation's silent
    // sample is run again from there (its time already counted).
    mMainProcess->reset();
    mOutputProcess->reset();
    mVizCollector->clear();
    mAudioEnv->latency = latency;
    // Parts a switch takes in later (no factor change links them) get
    // their per-channel modules now; they stay unused until then. An
    // offline host's block makes them when the switch comes: a spare never
    // used is what a module made then would be.
    if (!mHostOffline) {
        const std::int32_t channels = std::clamp(std::max(mInputChannels, mOutputChannels), 1, kMaxChannels);
        mMainProcess->prepareModules(channels);
        mOutputProcess->prepareModules(channels);
    }
    mContext.makingAhead = false;
    runSilentBlock(1);
    mParamCollector->endAudioBlock();
    // Compared only at the end, with the latency from before the warm-up, so that the latencies of
    // the factors tried on the way are not announced to the host.
    if (mAudioEnv->latency != latency) latencyChanged();
}

void CAudioWrapper::stopProcessing() {
    CFlushToZeroScope modes;
    // Does nothing further when deactivate returns false. The silent sample after it still takes
    // in a waiting layout, events and parameter changes, and the resets then remove what that
    // sample left in the graph. Instances whose visualisation stays active get a clear message
    // instead of a stop.
    if (!mAudioEnv->deactivate()) return;
    runSilentSample();
    mMainProcess->reset();
    mOutputProcess->reset();
    if (!mVizAlwaysActive) mInterfaceBase->sendStopViz(-1);
    mVizCollector->clear();
    if (mVizAlwaysActive) mInterfaceBase->sendClearClient();
}

// The rate is stored first because readAutoOversampling derives its level from it. In an offline
// render the new level is applied at once; in real time the mode does not depend on it. A changed
// rate also raises the layout flag, since the link's format carries the rate.
void CAudioWrapper::setSampleRate(double rate) {
    const bool changed = mAudioEnv->setSampleRate(rate);
    // The stored level may have changed since the last set-up too.
    readAutoOversampling();
    if (mHostOffline) updateOversampling(true);
    if (!changed) return;
    mAudioEnv->lock();
    mLayoutChanged = true;
    mAudioEnv->unlock();
    mInterfaceBase->sendSampleRate(-1);
}

void CAudioWrapper::setHostOffline(bool offline) {
    if (offline == mHostOffline) return;
    mHostOffline = offline;
    mOfflineParam->setValue(0, this, nullptr, offline ? 1.0 : 0.0);
    updateOversampling(offline);
}

void CAudioWrapper::readAutoOversampling() {
    // Held near 0..3 first, so the step below cannot overflow.
    std::int32_t level = std::clamp(
        CAppData::loadString(getAppDataGroup(), CString("oversampling-level"), CString("1")).toInt(1), -1, 4);
    const double rate = mAudioEnv->getSampleRateLocked();
    // Lower rates get one step more and high rates one step less. A stored level of 1 gives 2 at
    // 44100 Hz, 1 at 96000 Hz and 0 at 192000 Hz; the clamp below keeps a stored 3 at 3 for the
    // low rates.
    if (rate < 72000.0) {
        ++level;
    } else if (!(rate < 144000.0)) {
        --level;
    }
    level = std::clamp(level, 0, 3);
    const bool force =
        CAppData::loadString(getAppDataLocal(), CString("force-auto-oversampling"), CString("0")).toBool(false);
    // A forced level is stored with its sign turned, so 2 becomes -2. Level 0 reads the same
    // whether forced or not.
    mAutoOversampling.store(force ? -level : level, std::memory_order_relaxed);
}

// Chooses between the stored offline level and the project's real-time mode. That attribute counts
// from 1, so 1 gives mode 0. The parameter is written only when the value differs from the last
// one written.
void CAudioWrapper::updateOversampling(bool automatic) {
    // The offline value was read on the main thread: the audio thread, where
    // a host may switch the mode, reads no application data.
    const std::int32_t value =
        automatic ? mAutoOversampling.load(std::memory_order_relaxed) : mRtOversamplingMode - 1;
    if (value == mOversampling) return;
    mOversampling = value;
    mOversamplingParam->setValue(0, this, nullptr, value);
}

void CAudioWrapper::setHostTempo(double bpm) {
    // The flag test also guards the pointer: mBpmParam is looked up in init only when the project
    // uses the host's tempo. An unchanged tempo writes nothing.
    if (!mUseHostTempo || bpm == mLastHostTempo) return;
    mLastHostTempo = bpm;
    mBpmParam->setValue(0, this, nullptr, bpm);
}

void CAudioWrapper::setHostRecording(bool on) {
    if (!mUseHostRecording || on == mLastHostRecording) return;
    mLastHostRecording = on;
    mRecParam->setValue(0, this, nullptr, on ? 1.0 : 0.0);
}

void CAudioWrapper::setHostTrackName(const CString& name) {
    // One lock covers both the comparison and the write, so no other name can come in between. It
    // is passed to setString, which thereby knows that the parameter is already locked.
    CAudioParamLock lock(mTrackNameParam);
    if (mTrackNameParam->getString(0, 0).equals(name)) return;
    CAudioParamChangeContext context;
    mTrackNameParam->setString(0, 0, name, this, &lock, &context);
}

// Announces a new latency by setting the change flag to 1 and marking it unread;
// acknowledgeLatency takes it back. A change inside a block merely notes that the flag is owed,
// and the next acknowledgement writes the 1 and then the 0.
void CAudioWrapper::latencyChanged() {
    mLatencyRead.store(false, std::memory_order_relaxed);
    // A parameter write takes its lock: from a block, the flag is written
    // when the host reads the latency.
    if (mParamCollector->isAudioThread()) {
        mLatencyFlagOwed.store(true, std::memory_order_relaxed);
        return;
    }
    mLatencyChangeParam->setValue(0, this, nullptr, 1.0);
}

void CAudioWrapper::acknowledgeLatency() {
    if (mLatencyFlagOwed.exchange(false, std::memory_order_relaxed)) {
        mLatencyChangeParam->setValue(0, this, nullptr, 1.0);
    }
    // The exchange lets one caller per change clear the flag. Further reads of an unchanged
    // latency find true here and write no parameter.
    if (mLatencyRead.exchange(true, std::memory_order_relaxed)) return;
    mLatencyChangeParam->setValue(0, this, nullptr, 0.0);
}

// ---------------------------------------------------------------------------
// Editor size

double CAudioWrapper::getUIScale() {
    const double scale = CAppData::loadString(getAppDataLocal(), CString("ui-scale"), CString("1.0")).toDouble(1.0);
    // The editor size is divided by it: a stored 0 or a negative number
    // would turn every size into nonsense.
    return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

// Turns the stored units into pixels and reports whether the parameter held values; the sizes are
// set either way. 400 by 300 at a scale of 1.5 gives 600 by 450, and a minimum width of 500 units
// then lifts 600 to 750. The minimum counts only when both its sides are positive.
bool CAudioWrapper::scaledWindowSize(std::int32_t& width, std::int32_t& height) {
    CAudioParamLock lock(mWindowSizeParam);
    const bool has = mWindowSizeParam->getValues().hasValues();
    const double w = has ? numberAt(mWindowSizeParam, 0, 400.0) : 400.0;
    const double h = has ? numberAt(mWindowSizeParam, 1, 300.0) : 300.0;
    width = lroundPinned(w * mUIScale);
    height = lroundPinned(h * mUIScale);
    const std::int32_t minWidth = mProject->getAttrInt("min-window-width");
    const std::int32_t minHeight = mProject->getAttrInt("min-window-height");
    if (minWidth > 0 && minHeight > 0) {
        width = std::max(width, lroundPinned(minWidth * mUIScale));
        height = std::max(height, lroundPinned(minHeight * mUIScale));
    }
    return has;
}

void CAudioWrapper::initWindowSize() {
    mUIScale = getUIScale();
    scaledWindowSize(mWindowWidth, mWindowHeight);
}

void CAudioWrapper::windowSizeParamChanged() {
    if (!mUseWindowResizing) return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!scaledWindowSize(width, height)) return;
    // What rounding to the stored units leaves over the limit (under a
    // pixel a unit) is taken as it is, so a size written back stays.
    const auto slack = static_cast<std::int32_t>(std::ceil(mUIScale));
    // Shows why the slack is needed: at a scale of 1.5 and a limit of 1000 pixels, setWindowSize
    // stores 666.67 as 667 units, which read back as 1001 pixels. The slack of 2 accepts that;
    // without it the cut size would itself count as too large on the next change.
    if (!mCuttingWindowSize && mMaxWindowWidth > 0 && mMaxWindowHeight > 0 &&
        (width > mMaxWindowWidth + slack || height > mMaxWindowHeight + slack)) {
        // setWindowSize changes the parameter this method listens to, so the method is entered
        // again from inside it. The flag keeps that inner call from cutting a second time; it just
        // takes over the size.
        mCuttingWindowSize = true;
        setWindowSize(std::min(width, mMaxWindowWidth), std::min(height, mMaxWindowHeight));
        mCuttingWindowSize = false;
        // The listener has taken the cut size already; without one (at
        // set-up) it is taken here.
        if (!scaledWindowSize(width, height)) return;
    }
    // Stops a repeated or already handled size here, so the host gets one resize request for one
    // change, even after the nested call above.
    if (width == mWindowWidth && height == mWindowHeight) return;
    mWindowWidth = width;
    mWindowHeight = height;
    if (mReady) requestWindowResize();
}

// Stores a pixel size as unscaled units; 600 by 450 at a scale of 1.5 become 400 by 300. Both
// numbers go in as one change, so a listener does not meet the new width with the old height.
// getUIScale guarantees a positive divisor.
void CAudioWrapper::setWindowSize(std::int32_t width, std::int32_t height) {
    if (!mUseWindowResizing) return;
    CAudioParamLock lock(mWindowSizeParam);
    const CAudioParamStorage& values = mWindowSizeParam->getValues();
    // The change below carries plain numbers, one per element, so a parameter with another layout
    // is left alone.
    if (!values.hasValues() || values.getDataType() != CAudioParamChange::kFloat || values.getElementSize() != 1) return;
    const double size[2] = {static_cast<double>(lroundPinned(width / mUIScale)),
                            static_cast<double>(lroundPinned(height / mUIScale))};
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = 2;
    change.source = this;
    change.singleGroup = values.isSingleGroup();
    change.singleElement = values.isSingleElement();
    change.values = size;
    CAudioParamChangeContext context;
    mWindowSizeParam->setValues(change, &lock, &context);
}

bool CAudioWrapper::getDefaultWindowSize(std::int32_t& width, std::int32_t& height) {
    CAudioParamLock lock(mWindowSizeParam);
    const CAudioParamStorage& defaults = mWindowSizeParam->getGroupDefaults();
    if (!defaults.hasValues()) return false;
    // A missing element reads as 0 and fails the test below, so half a default size counts as
    // none.
    width = lroundPinned(defaults.readValue(0, 0, 0, 0.0) * mUIScale);
    height = lroundPinned(defaults.readValue(0, 1, 0, 0.0) * mUIScale);
    return width > 0 && height > 0;
}

bool CAudioWrapper::getMinWindowSize(std::int32_t& width, std::int32_t& height) {
    const std::int32_t minWidth = mProject->getAttrInt("min-window-width");
    const std::int32_t minHeight = mProject->getAttrInt("min-window-height");
    if (minWidth <= 0 || minHeight <= 0) return false;
    width = lroundPinned(minWidth * mUIScale);
    height = lroundPinned(minHeight * mUIScale);
    return true;
}

// Only notes the limit. A size already above it is cut when the size parameter next changes, and a
// side of 0 or less turns the cut off. The limit is not cleared by releaseInstance, so it survives
// another init.
void CAudioWrapper::setWindowSizeLimit(std::int32_t width, std::int32_t height) {
    mMaxWindowWidth = width;
    mMaxWindowHeight = height;
}

// Unlike the minimum and the default, the maximum is returned without the UI scale. It is a bound
// in pixels, compared with sizes that are already scaled. The arguments stay untouched on false.
bool CAudioWrapper::getMaxWindowSize(std::int32_t& width, std::int32_t& height) {
    const std::int32_t maxWidth = mProject->getAttrInt("max-window-width");
    const std::int32_t maxHeight = mProject->getAttrInt("max-window-height");
    if (maxWidth <= 0 || maxHeight <= 0) return false;
    width = maxWidth;
    height = maxHeight;
    return true;
}

bool CAudioWrapper::requestWindowResize() { return false; }

// ---------------------------------------------------------------------------
// Data-provider face

std::int32_t CAudioWrapper::getInputChannelCount() {
    // The counts are read under the lock that setChannelCounts writes them under; the two getters
    // below do the same.
    mAudioEnv->lock();
    const std::int32_t n = mInputChannels;
    mAudioEnv->unlock();
    return n;
}

std::int32_t CAudioWrapper::getOutputChannelCount() {
    mAudioEnv->lock();
    const std::int32_t n = mOutputChannels;
    mAudioEnv->unlock();
    return n;
}

std::int32_t CAudioWrapper::getSidechainChannelCount() {
    mAudioEnv->lock();
    const std::int32_t n = mSidechainChannels;
    mAudioEnv->unlock();
    return n;
}

double CAudioWrapper::getSampleRate() { return mAudioEnv->getSampleRateLocked(); }

std::int32_t CAudioWrapper::hostIndexOf(CAudioParam* param, std::int32_t group, std::int32_t element) {
    const auto* byParam = mHostIndexMap.find(param);
    if (!byParam) return -1;
    // Built in 64 bits so that a large element index cannot overflow. A key beyond 32 bits gives
    // -1 instead of being cut down to one that belongs to another parameter's element.
    const std::int64_t key = static_cast<std::int64_t>(element) * 256 + group;
    if (key < INT32_MIN || key > INT32_MAX) return -1;
    const auto* byKey = byParam->value.find(static_cast<std::int32_t>(key));
    return byKey ? byKey->value : -1;
}

void CAudioWrapper::beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    const std::int32_t index = hostIndexOf(param, group, element);
    if (index >= 0 && mReady) beginEdit(index);
}

void CAudioWrapper::endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) {
    const std::int32_t index = hostIndexOf(param, group, element);
    if (index >= 0 && mReady) endEdit(index);
}

// ---------------------------------------------------------------------------
// Block processing

void CAudioWrapper::setChannelCounts(std::int32_t inputs, std::int32_t sidechain, std::int32_t outputs) {
    mAudioEnv->lock();
    // The inputs include the sidechain channels: 4 inputs with 2 sidechain channels mean a stereo
    // main input. Setting the same counts again leaves the flag alone and so costs no new link
    // format.
    if (inputs != mInputChannels || sidechain != mSidechainChannels) {
        mInputChannels = inputs;
        mSidechainChannels = sidechain;
        mLayoutChanged = true;
    }
    if (outputs != mOutputChannels) {
        mOutputChannels = outputs;
        mLayoutChanged = true;
    }
    mAudioEnv->unlock();
}

bool CAudioWrapper::isLayoutChanged() {
    mAudioEnv->lock();
    const bool changed = mLayoutChanged;
    mAudioEnv->unlock();
    return changed;
}

void CAudioWrapper::applyEvent(const CTimedEvent&) {}

void CAudioWrapper::applyHostParamEvent(const CTimedEvent& event) {
    if (CAudioExtParam* entry = mExtParamList->getEntry(event.paramIndex)) entry->setNormalizedValue(event.value);
}

void CAudioWrapper::sortEvents() {
    // Both are reset even when there are no events, because dispatchEvents goes on from them. This
    // therefore has to run before the first dispatch of a block.
    mNextEvent = 0;
    mPosition = 0;
    // By offset, equal ones in the order they came (a queue's points at one
    // sample: the last one holds). The host's queues each come in order, so
    // hundreds of points make a few long runs, and a radix sort over the
    // offsets' span takes one or two passes where a comparison sort took
    // the cost of a plain block.
    const std::int32_t n = mEvents.count;
    CTimedEvent* events = mEvents.array.data;
    if (n < 2) return;
    std::int32_t lowest = events[0].offset;
    std::int32_t highest = lowest;
    bool ordered = true;
    for (std::int32_t i = 1; i < n; ++i) {
        const std::int32_t offset = events[i].offset;
        ordered = ordered && events[i - 1].offset <= offset;
        lowest = std::min(lowest, offset);
        highest = std::max(highest, offset);
    }
    if (ordered) return;
    if (mEventScratch.capacity < n) {
        // Events beyond the room set up for them (never a host's): in place.
        for (std::int32_t i = 1; i < n; ++i) {
            const CTimedEvent event = events[i];
            std::int32_t j = i;
            // The strict comparison stops at an equal offset, so events at one sample keep their
            // order here as well.
            for (; j > 0 && events[j - 1].offset > event.offset; --j) events[j] = events[j - 1];
            events[j] = event;
        }
        return;
    }
    // Taken as unsigned, so negative offsets work: -5 to 300 gives a span of 305. Only the bytes
    // the span uses are sorted, here two passes, since 305 shifted by 8 is 1 and by 16 is 0.
    const std::uint32_t span = static_cast<std::uint32_t>(highest) - static_cast<std::uint32_t>(lowest);
    CTimedEvent* from = events;
    CTimedEvent* to = mEventScratch.data;
    for (std::uint32_t shift = 0; shift < 32 && (shift == 0 || (span >> shift) != 0); shift += 8) {
        // Counts are kept one place up, so the running sum leaves in starts[d] the index of the
        // first event with digit d. For the digits 2, 0, 2 this gives starts[0] = 0 and starts[2]
        // = 1.
        std::int32_t starts[257] = {};
        const auto digit = [lowest, shift](const CTimedEvent& e) {
            return ((static_cast<std::uint32_t>(e.offset) - static_cast<std::uint32_t>(lowest)) >> shift) & 0xFFu;
        };
        for (std::int32_t i = 0; i < n; ++i) ++starts[digit(from[i]) + 1];
        for (std::int32_t d = 1; d < 257; ++d) starts[d] += starts[d - 1];
        // Reading from front to back and raising the start after each event keeps equal digits in
        // order. The later passes depend on that, as they would otherwise undo the earlier ones.
        for (std::int32_t i = 0; i < n; ++i) to[starts[digit(from[i])]++] = from[i];
        std::swap(from, to);
    }
    // Each pass swaps the two arrays, so after an odd number of passes the result lies in the
    // scratch and is copied back.
    if (from != events) std::copy(from, from + n, events);
}

// Applies the events that are due at mPosition and shortens the length to reach just up to the
// next one. With events at 0 and 100 in a block of 256, the first call applies one and cuts the
// length to 100, or less if the sub-block limit is smaller. The events must be sorted, since the
// loop stops at the first one not yet due.
void CAudioWrapper::dispatchEvents(std::int32_t& length, bool& dispatched) {
    // Consecutive automation points share one run of the collector's (one
    // hand-over of pending changes, one watch lock); other events fall
    // outside it.
    bool inRun = false;
    while (mNextEvent < mEvents.count) {
        const CTimedEvent& event = mEvents[mNextEvent];
        // Offsets below 0 count as due at the block's start.
        if (event.offset > mPosition) {
            length = std::min(length, event.offset - mPosition);
            break;
        }
        if (event.kind == kAppEvent) {
            if (inRun) mParamCollector->endAutomationRun(), inRun = false;
            applyEvent(event);
        } else if (event.kind == kHostParamEvent) {
            if (!inRun) mParamCollector->beginAutomationRun(), inRun = true;
            applyHostParamEvent(event);
        }
        ++mNextEvent;
        dispatched = true;
    }
    if (inRun) mParamCollector->endAutomationRun();
}

void CAudioWrapper::swapPendingData(bool first, std::int32_t length) {
    CAudioVizCollector::CListenChangeList listenChanges;
    bool settingsChanged = false;
    // Done once per host block. The environment's block start and the collector's waiting settings
    // are taken under one lock, so they belong to the same moment. The collector works on them
    // after the unlock, so other threads do not wait for it.
    if (first) {
        mAudioEnv->lock();
        mAudioEnv->beginBlockLocked(length);
        settingsChanged = mVizCollector->takePendingLocked(listenChanges);
        mAudioEnv->unlock();
        mVizCollector->blockUpdate(listenChanges, settingsChanged);
    }
    // The collector takes the environment lock itself for its list.
    mParamCollector->applyPendingChanges();
}

// Converts one sub-block to double and places it on the link from slotBase on, so the main and
// sidechain inputs can share the link. A missing buffer becomes silence and its slot is still
// filled, which keeps the channel count the graph was formatted for.
void CAudioWrapper::readInputs(void* const* buffers, std::int32_t length, std::int32_t offset, bool interleaved,
                               bool is64, std::int32_t slotBase, std::int32_t count, std::int32_t stride) {
    // With one channel, interleaved and separate samples lie in memory alike, so the plain path
    // with its checked copy can serve both.
    if (interleaved && stride <= 1) interleaved = false;
    for (std::int32_t i = 0; i < count; ++i) {
        double* out = allocBlockBuffer(mBufferSource, length * static_cast<std::int32_t>(sizeof(double)));
        const void* source = buffers ? (interleaved ? buffers[0] : buffers[i]) : nullptr;
        // A broken upstream plug-in or file must not leave NaN or Inf in the
        // detectors' and filters' states: such samples enter as silence.
        // Plain copies are checked as they are copied.
        bool guarded = true;
        if (!source) {
            std::fill(out, out + length, 0.0);
        } else if (!interleaved) {
            if (is64) {
                copyInputSamples(static_cast<const double*>(source) + offset, out, length);
            } else {
                copyInputSamples(static_cast<const float*>(source) + offset, out, length);
            }
        } else {
            // Sample j of channel i lies at (offset + j) * stride + i. For offset 64, stride 6 and
            // channel 2 the first one is at 386. The 64-bit product cannot overflow for a long
            // buffer.
            const std::int64_t start = static_cast<std::int64_t>(offset) * stride + i;
            if (is64) {
                const double* from = static_cast<const double*>(source) + start;
                for (std::int32_t j = 0; j < length; ++j) out[j] = from[static_cast<std::int64_t>(j) * stride];
            } else {
                const float* from = static_cast<const float*>(source) + start;
                for (std::int32_t j = 0; j < length; ++j) out[j] = from[static_cast<std::int64_t>(j) * stride];
            }
            guarded = false;
        }
        if (!guarded) cleanInputSamples(out, length);
        mHostInput->putData(slotBase + i, out);
    }
    mHostInput->blockLength = length;
}

// Copies the output process's channels to the host by their id, not by their place in the port.
// The inputs are gathered and released even without host buffers, so the graph's buffers do not
// pile up.
void CAudioWrapper::writeOutputs(void* const* outputs, std::int32_t length, std::int32_t offset) {
    const std::int32_t channels = std::clamp(mOutputChannels, 0, kMaxChannels);
    std::int32_t written[kMaxChannels] = {};
    mOutputProcess->gatherInputs();
    const CAudioProcessPort* port = mOutputProcess->port0;
    const std::int32_t available = mOutputProcess->blockLength;
    const double limit = mOutput64 ? std::numeric_limits<double>::max() : std::numeric_limits<float>::max();
    double cleaned[kMaxSubBlock];
    for (std::int32_t c = 0; port && outputs && c < port->channelCount; ++c) {
        const CAudioChannelInfo* channel = port->channelPtrs[c];
        if (!channel || !channel->data) continue;
        const std::int32_t k = channel->id;
        if (k < 0 || k >= channels) continue;
        // written counts what a channel already has in this sub-block, so a second entry with the
        // same id continues behind the first. No channel gets more than the sub-block's length.
        const std::int32_t m = std::min(length - written[k], available);
        if (m <= 0) continue;
        const double* from = channel->data;
        // Nothing the host cannot take leaves (a value the float conversion
        // would turn infinite included).
        if (m <= kMaxSubBlock && outputNeedsCleaning(from, m, limit)) {
            cleanOutputSamples(from, cleaned, m, limit);
            from = cleaned;
        }
        const std::int64_t at = static_cast<std::int64_t>(offset) + written[k];
        if (mOutputInterleaved) {
            if (!outputs[0]) continue;
            if (mOutput64) {
                double* to = static_cast<double*>(outputs[0]);
                for (std::int32_t j = 0; j < m; ++j) to[(at + j) * channels + k] = from[j];
            } else {
                float* to = static_cast<float*>(outputs[0]);
                for (std::int32_t j = 0; j < m; ++j) to[(at + j) * channels + k] = static_cast<float>(from[j]);
            }
        } else if (outputs[k]) {
            if (mOutput64) {
                std::copy(from, from + m, static_cast<double*>(outputs[k]) + at);
            } else {
                float* to = static_cast<float*>(outputs[k]) + at;
                for (std::int32_t j = 0; j < m; ++j) to[j] = static_cast<float>(from[j]);
            }
        }
        written[k] += m;
    }
    // Released only after the copying, because the channel data read above belongs to these
    // inputs.
    mOutputProcess->releaseInputs();
    if (!outputs) return;
    // Whatever the graph did not deliver becomes silence, so the host's buffer keeps no old
    // samples. With 200 samples available for a sub-block of 256, the last 56 are zeroed, and a
    // channel id missing from the port is zeroed throughout.
    for (std::int32_t k = 0; k < channels; ++k) {
        for (std::int64_t j = offset + written[k]; j < offset + length; ++j) {
            if (mOutputInterleaved) {
                if (!outputs[0]) break;
                if (mOutput64) {
                    static_cast<double*>(outputs[0])[j * channels + k] = 0.0;
                } else {
                    static_cast<float*>(outputs[0])[j * channels + k] = 0.0f;
                }
            } else {
                if (!outputs[k]) break;
                if (mOutput64) {
                    static_cast<double*>(outputs[k])[j] = 0.0;
                } else {
                    static_cast<float*>(outputs[k])[j] = 0.0f;
                }
            }
        }
    }
}

// Cuts the host's block into sub-blocks of at most kMaxSubBlock samples that also end where the
// next event is due. For each it applies the due events, takes in pending changes, reads the
// inputs, runs the main process and writes the outputs. done is the offset into the host's buffers
// and stays in step with mPosition.
void CAudioWrapper::processBlock(void* const* inputs, void* const* outputs, std::int32_t n) {
    CFlushToZeroScope modes;
    // The routing update the adapter's call left for a later block.
    if (mLayoutRoutingOwed) applyLayoutRouting();
    mParamCollector->beginAudioBlock();
    const std::int32_t latency = mAudioEnv->latency;
    sortEvents();
    // Only kMaxChannels reach the link: the main channels first, then as
    // many sidechain channels as there is room for.
    const std::int32_t sidechain = mSidechainChannels;
    // The stride is the number of main channels the host really delivers and is needed to step
    // through interleaved samples. The count is how many of them are used. They differ when the
    // host has more than kMaxChannels.
    const std::int32_t mainStride = std::max(mInputChannels - sidechain, 0);
    const std::int32_t mainCount = std::min(mainStride, kMaxChannels);
    const std::int32_t sideCount = std::min(sidechain, kMaxChannels - mainCount);
    std::int32_t remaining = n;
    std::int32_t done = 0;
    bool first = true;
    while (remaining > 0) {
        std::int32_t length = std::min(remaining, kMaxSubBlock);
        bool dispatched = false;
        dispatchEvents(length, dispatched);
        // Pending changes are taken in at the block's start and after events, not in the
        // sub-blocks between. The events must come first, so that their values already count for
        // the samples that follow them.
        if (dispatched || first) {
            swapPendingData(first, length);
            first = false;
        }
        readInputs(inputs, length, done, mInputInterleaved, mInput64, 0, mainCount, mainStride);
        if (sideCount > 0) {
            readInputs(mSidechainBuffers, length, done, mSidechainInterleaved, mSidechain64, mainCount, sideCount,
                       sidechain);
        }
        mMainProcess->processBlock();
        writeOutputs(outputs, length, done);
        mPosition += length;
        mAudioEnv->advanceTime(length);
        done += length;
        remaining -= length;
    }
    // Compared once after the last sub-block, so several changes within one host block are
    // announced together, and a latency that has returned to its old value is not announced.
    if (mAudioEnv->latency != latency) latencyChanged();
    mEvents.clear();
    mParamCollector->endAudioBlock();
}

// Hands a new channel count or rate to the host link. The flag is cleared under the same lock as
// the values are read, so a change arriving later raises it again and is not lost. Nothing is sent
// or formatted while the lock is held. stepSilentSample calls it, while processBlock relies on its
// having run.
void CAudioWrapper::applyInputLayout() {
    mAudioEnv->lock();
    const bool changed = mLayoutChanged;
    mLayoutChanged = false;
    const std::int32_t count = std::clamp(mInputChannels, 0, kMaxChannels);
    const double rate = mAudioEnv->sampleRate;
    mAudioEnv->unlock();
    if (!changed) return;
    mInterfaceBase->sendIoChannelCounts(-1);
    // The ids equal the slots readInputs fills: the main channels from 0, the sidechain channels
    // behind them.
    CAudioChannelInfo channels[kMaxChannels];
    for (std::int32_t i = 0; i < count; ++i) {
        channels[i].id = i;
        channels[i].channelGroup = 0;
        channels[i].latency = 0;
    }
    CAudioProcessBase::setLinkFormat(mHostInput, channels, count, rate);
}

// Gives the silent step the same frame as a host block, with the collector's begin and end and the
// latency check around it. The warm-up opens its own frame instead and runs its silent blocks
// inside that.
void CAudioWrapper::runSilentSample() {
    mParamCollector->beginAudioBlock();
    const std::int32_t latency = mAudioEnv->latency;
    stepSilentSample();
    if (mAudioEnv->latency != latency) latencyChanged();
    mParamCollector->endAudioBlock();
}

// A block of one silent sample without host buffers. The layout goes first, because the channels
// put on the link must match its format. Time moves through advanceTimeForReset rather than
// advanceTime.
void CAudioWrapper::stepSilentSample() {
    applyInputLayout();
    sortEvents();
    std::int32_t length = 1;
    bool dispatched = false;
    dispatchEvents(length, dispatched);
    swapPendingData(true, 1);
    runSilentBlock(1);
    mAudioEnv->advanceTimeForReset();
    mEvents.clear();
}

// ---------------------------------------------------------------------------
// Routing defaults and the channel-label import

namespace {

// The group label a default routing writes first, and the forms accepted in
// its place.
const char* const kFirstGroupLabels[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};

// A missing element reads as 0, the number the routing uses for an unconnected input or output.
std::int32_t routingNumber(const CAudioParam* param, std::int32_t element) {
    return lroundPinned(numberAt(param, element, 0.0));
}

// One change of group 0 from element 0, truncating, with the parameter's
// layout (element size 1).
CAudioParamChange routingChange(const CAudioParam* param, const double* values, std::int32_t count,
                                std::int32_t dataType, const CAudioParamData* items, void* source) {
    // The values and items are only pointed at, so the caller has to keep them alive until its
    // setValues call returns.
    const CAudioParamStorage& layout = param->getValues();
    CAudioParamChange change;
    change.group = 0;
    change.first = 0;
    change.count = count;
    change.truncate = true;
    change.source = source;
    change.elementSize = 1;
    change.dataType = dataType;
    change.singleGroup = layout.isSingleGroup();
    change.singleElement = layout.isSingleElement();
    change.values = values;
    change.data = items;
    return change;
}

}  // namespace

// Guards the main and sidechain name lists. Whoever rebuilds them holds this, since
// applyDefaultRouting and importChannelLabels read them under the same mutex.
void CAudioWrapper::lockConfig() { lockMutex(&mConfigMutex); }

void CAudioWrapper::unlockConfig() { pthread_mutex_unlock(&mConfigMutex); }

void CAudioWrapper::updateRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list) {
    CMutexGuard guard(&mConfigMutex);
    // Passing false means that nothing happens unless an earlier layout change has set
    // mRoutingPending. The undo data and change list go on to the parameter writes.
    applyDefaultRouting(false, undo, list);
}

void CAudioWrapper::applyLayoutRouting() {
    mLayoutRoutingOwed = true;
    // The main thread may be rebuilding the name lists: then the next block
    // tries again.
    if (pthread_mutex_trylock(&mConfigMutex) != 0) return;
    // Cleared only once the mutex is held. When the trylock fails, the flag stays set and
    // processBlock calls this again.
    mLayoutRoutingOwed = false;
    applyDefaultRouting(true, nullptr, nullptr);
    pthread_mutex_unlock(&mConfigMutex);
}

// Writes the default routing for the current layout, but only over a routing that is itself a
// default. It first compares the parameters with the pattern this method would have written for
// some layout, and returns at the first difference, so a routing the user changed stays as it is.
// A new check needs a matching write below, and the reverse.
void CAudioWrapper::applyDefaultRouting(bool changed, CAudioParamUndoData* undo, CAudioParamChangeList* list) {
    if (changed) {
        mRoutingPending = true;
    } else if (!mRoutingPending) {
        return;
    }
    if (!mUseRouting) return;

    CAudioParam* const names = mInChannelNamesParam;
    CAudioParam* const groupNames = mGroupNamesParam;
    CAudioParam* const inRouting = mInRoutingParam;
    CAudioParam* const grouping = mGroupingParam;
    CAudioParam* const outRouting = mOutRoutingParam;
    CAudioParam* const msPairs = mUseMidSide ? mMsPairsParam : nullptr;
    CAudioParam* const sidechain = mUseSidechain ? mSidechainParam : nullptr;
    CAudioParam* const sidechainMute = mUseSidechain ? mSidechainMuteParam : nullptr;
    // The order fixes both the locking order and the lock indices used by the writes: names 0,
    // group names 1, input routing 2, grouping 3, output routing 4, sidechain 6 and mutes 7. The
    // first two must hold strings. The locks stay until the end, so nothing changes between the
    // check and the write.
    CAudioParam* const ordered[] = {names, groupNames, inRouting, grouping, outRouting, msPairs, sidechain, sidechainMute};
    std::optional<CAudioParamLock> locks[8];
    for (std::int32_t i = 0; i < 8; ++i) {
        CAudioParam* param = ordered[i];
        if (!param) continue;
        locks[i].emplace(param);
        const CAudioParamStorage& values = param->getValues();
        const std::int32_t wanted = i < 2 ? CAudioParamChange::kString : CAudioParamChange::kFloat;
        if (!values.hasValues() || values.getDataType() != wanted || values.getElementSize() != 1) return;
    }

    const std::int32_t n = mIntChannelCount;
    // Checks: is the routing still the default of some layout?
    if (msPairs) {
        // The default pairs no channels, so one number other than 0 means a choice by the user.
        for (std::int32_t i = 0; i < n; ++i) {
            if (routingNumber(msPairs, i) != 0) return;
        }
    }
    {
        const CString first = groupNames->getString(0, 0);
        bool known = false;
        for (const char* label : kFirstGroupLabels) known = known || first.equals(CString(label));
        if (!known) return;
        // Groups 2 to 8 count as unchanged with the plain number or with G or G- before it; group
        // 3 may be 3, G3 or G-3. The last form is the one written below.
        for (std::int32_t v = 2; v <= 8; ++v) {
            const CString number = CString::fromInt(v);
            const CString label = groupNames->getString(0, v - 1);
            if (!label.equals(number) && !label.equals(CString("G", number)) && !label.equals(CString("G-", number))) {
                return;
            }
        }
    }
    std::int32_t muted = 0;
    std::int32_t firstMuted = -1;
    std::int32_t lastMuted = -1;
    if (sidechain) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (routingNumber(sidechainMute, i) == 0) continue;
            ++muted;
            if (firstMuted < 0) firstMuted = i;
            lastMuted = i;
        }
        // Muted channels must form one unbroken run: 2 and 3 span two places for two mutes and
        // pass, while 2 and 4 span three and fail. Without mutes, each channel must be its own
        // sidechain source.
        if (muted > 0) {
            if (lastMuted - firstMuted + 1 != muted || !mLayoutKnown) return;
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                if (routingNumber(sidechain, i) != i) return;
            }
        }
    }
    // k becomes the number of routed inputs, found at the first 0. For 1, 2, 0, 0 it is 2; a later
    // number other than 0, or a gap in the count, returns. Outputs must equal the inputs, except
    // that muted sidechain channels may have none.
    std::int32_t k = n;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t a = routingNumber(inRouting, i);
        const std::int32_t b = routingNumber(outRouting, i);
        if (k == n && a == 0) k = i;
        if (a != (i < k ? i + 1 : 0)) return;
        const bool inMutedRun = muted > 0 && firstMuted <= i && i <= lastMuted;
        if (b != a && !(inMutedRun && b == 0)) return;
    }
    // Routed channels are in group 0 and the unused ones lie in pairs. With 8 channels and k = 4
    // the default is 0, 0, 0, 0, 2, 2, 3, 3, as the last write below makes it.
    for (std::int32_t i = 0; i < n; ++i) {
        if (routingNumber(grouping, i) != (i < k ? 0 : i / 2)) return;
    }
    if (sidechain && muted > 0) {
        // The muted run has to be the last part of the routed channels, as the sidechain follows
        // the main inputs. For two main and two sidechain channels k is 4, the run starts at 2 and
        // the expected sources are 2, 3, 2, 3. A single sidechain channel feeds all main channels
        // instead.
        if (firstMuted != k - muted) return;
        for (std::int32_t i = 0; i <= lastMuted; ++i) {
            std::int32_t expected = i;
            if (i < firstMuted) expected = muted == 1 ? firstMuted : (i < muted ? i + firstMuted : i);
            if (routingNumber(sidechain, i) != expected) return;
        }
    }

    // The defaults of the current layout.
    const std::int32_t mainNames = mMainInputNames.count();
    // Without main names there is no layout to derive defaults from, so the present routing stays.
    if (mainNames == 0) return;
    const std::int32_t total = std::min(mainNames + mSidechainNames.count(), kMaxChannels);
    CAudioParamChangeContext context;
    context.undoData = undo;
    context.pendingList = list;
    // This address is one of those the program listener takes for the core's own, so these writes
    // are not reported back to the host as a program change.
    void* const source = static_cast<CAudioExtParamHostBridge*>(this);
    double values[kMaxChannels];
    {
        // For a string parameter the numbers are the indices addString returned, so items must
        // still exist while setValues reads them.
        CAudioParamData items;
        for (std::int32_t i = 0; i < total; ++i) {
            const CString* name = i < mainNames ? mMainInputNames[i] : mSidechainNames[i - mainNames];
            values[i] = items.addString(*name);
        }
        names->setValues(routingChange(names, values, total, CAudioParamChange::kString, &items, source),
                         &*locks[0], &context);
    }
    {
        CAudioParamData items;
        // Each of these labels is in kFirstGroupLabels, and G-2 to G-8 pass the check above, so
        // the next layout change still recognises what is written here as a default.
        values[0] = items.addString(CString(mainNames == 2 ? "STEREO" : (mainNames == 1 ? "MONO" : "MULTI")));
        for (std::int32_t v = 2; v <= 8; ++v) values[v - 1] = items.addString(CString("G-", CString::fromInt(v)));
        groupNames->setValues(routingChange(groupNames, values, 8, CAudioParamChange::kString, &items, source),
                              &*locks[1], &context);
    }
    for (std::int32_t i = 0; i < n; ++i) values[i] = i < total ? i + 1 : 0;
    inRouting->setValues(routingChange(inRouting, values, n, CAudioParamChange::kFloat, nullptr, source), &*locks[2],
                         &context);
    std::int32_t runStart = 0;
    std::int32_t runEnd = 0;  // the muted run is [runStart, runEnd)
    if (sidechain) {
        double mutes[kMaxChannels];
        // Main channels take the sidechain channels as sources in order, and main channels beyond
        // their number keep themselves. Six main and two sidechain channels give 6, 7, 2, 3, 4, 5,
        // 6, 7. The sidechain channels are muted, so that they act as sources without being heard.
        // Both the sources and the mutes must match the check above.
        if (mLayoutKnown && mSidechainNames.count() > 0 && mainNames < n) {
            const std::int32_t end = std::min(total, n);
            runStart = mainNames;
            runEnd = end;
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t source = 0;
                if (i < mainNames) {
                    source = end - 1 == mainNames ? mainNames : (i > end - 1 - mainNames ? i : mainNames + i);
                } else if (i < end) {
                    source = i;
                }
                values[i] = source;
                mutes[i] = i >= mainNames && i < end ? 1.0 : 0.0;
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                values[i] = i;
                mutes[i] = 0.0;
            }
        }
        sidechain->setValues(routingChange(sidechain, values, n, CAudioParamChange::kFloat, nullptr, source),
                             &*locks[6], &context);
        sidechainMute->setValues(routingChange(sidechainMute, mutes, n, CAudioParamChange::kFloat, nullptr, source),
                                 &*locks[7], &context);
    }
    // Sidechain channels and channels beyond the layout get no output. Two main and two sidechain
    // channels with 8 internal ones give 1, 2, 0, 0, 0, 0, 0, 0.
    for (std::int32_t i = 0; i < n; ++i) values[i] = i >= total || (i >= runStart && i < runEnd) ? 0 : i + 1;
    outRouting->setValues(routingChange(outRouting, values, n, CAudioParamChange::kFloat, nullptr, source),
                          &*locks[4], &context);
    for (std::int32_t i = 0; i < n; ++i) values[i] = i < total ? 0 : i / 2;
    grouping->setValues(routingChange(grouping, values, n, CAudioParamChange::kFloat, nullptr, source), &*locks[3],
                        &context);
    // The locks go in reverse order as the optionals leave scope.
}

// Copies the host's channel names into the label parameter as one undoable step. The routing stays
// untouched, and no check is made whether the labels are still defaults.
void CAudioWrapper::importChannelLabels() {
    CAudioParam* param = mParamCollector->getParam(CString("plugin.modMain.io-params.in-channel-names"));
    CAudioParamLock lock(param);
    const CAudioParamStorage& values = param->getValues();
    if (!values.hasValues() || values.getDataType() != CAudioParamChange::kString || values.getElementSize() != 1) {
        return;
    }
    CAudioParamData items;
    double indices[kMaxChannels];
    std::int32_t total = 0;
    bool differs = false;
    {
        // The mutex is held just while the names are compared and added to items. The write below
        // works from items and no longer needs the lists.
        CMutexGuard guard(&mConfigMutex);
        const std::int32_t mainNames = mMainInputNames.count();
        // The labels have room for kMaxChannels names: the first ones count.
        total = std::min(mainNames + mSidechainNames.count(), kMaxChannels);
        for (std::int32_t i = 0; i < total; ++i) {
            const CString& name = i < mainNames ? *mMainInputNames[i] : *mSidechainNames[i - mainNames];
            differs = differs || !param->getString(0, i).equals(name);
            indices[i] = items.addString(name);
        }
    }
    // Leaves before the undo data is made, so labels that already match add no empty step to the
    // undo history.
    if (!differs) return;
    auto* undo = new CAudioParamUndoData(CString("Channel label import"), false, -1);
    CAudioParamChangeContext context;
    context.undoData = undo;
    param->setValues(routingChange(param, indices, total, CAudioParamChange::kString, &items,
                                   static_cast<CAudioExtParamHostBridge*>(this)),
                     &lock, &context);
    // Handed over after the write has filled it through the context; it is not deleted here.
    mInterfaceBase->addUndoData(undo);
}

// ---------------------------------------------------------------------------
// Host state

CError* CAudioWrapper::writeHostState(COutputStream& stream) {
    // Collects the registry's state in memory and writes it as one compressed block. readHostState
    // asks for the same block id, so the two must change together.
    CWriteSeqBuffer record;
    if (CError* error = mParamRegistry->writeState(record)) return CError::add(error, QOR_ERR_LOC);
    CByteBuffer block;
    record.moveToBuffer(block);
    if (CError* error = stream.writeCompressedData(block, CAudioPreset::kPresetBlockId)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioWrapper::readHostState(CInputStream& stream) {
    CByteBuffer block;
    if (CError* error = stream.readCompressedData(block, CAudioPreset::kPresetBlockId)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    // The reader works on the unpacked bytes, so block has to stay alive until readState returns.
    CMemoryReader reader(block.data(), block.size());
    if (CError* error = mParamRegistry->readState(reader)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// Packs a preset or a bank into out. First out holds the raw record, then buffer is filled afresh
// with the optional prefix and the compressed block, and its content replaces the record. This
// relies on moveToBuffer leaving buffer empty. After a failed write, out may still hold the raw
// record.
CError* CAudioWrapper::writeStateChunk(CByteBuffer& out, bool preset, bool prefix) {
    CWriteSeqBuffer buffer;
    CError* error = preset ? mParamRegistry->acquirePreset(false, -1, -1, buffer)
                           : mParamRegistry->acquireBank(false, buffer);
    if (error) return CError::add(error, QOR_ERR_LOC);
    buffer.moveToBuffer(out);
    if (prefix) {
        // Four 32-bit zeros make 16 bytes, the kPrefixBytes that readStateChunk skips. The prefix
        // is written before the block and is not compressed.
        const std::uint32_t zeros[4] = {};
        if (CError* e = buffer.write(zeros, static_cast<std::int32_t>(sizeof zeros))) return CError::add(e, QOR_ERR_LOC);
    }
    const std::uint32_t id = preset ? CAudioPreset::kPresetBlockId : CAudioPreset::kBankBlockId;
    if (CError* e = buffer.writeCompressedData(out, id)) return CError::add(e, QOR_ERR_LOC);
    buffer.moveToBuffer(out);
    return nullptr;
}

// Reverses writeStateChunk and needs the same preset and prefix choices: the first selects the
// block id, the second whether 16 bytes are skipped. Of a 100-byte chunk with a prefix, 84 bytes
// go to the reader. The block is unpacked completely before the registry sees it, so a chunk that
// cannot be unpacked changes no parameter.
CError* CAudioWrapper::readStateChunk(const void* data, std::int32_t size, bool preset, bool prefix) {
    constexpr std::int32_t kPrefixBytes = 16;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (prefix) {
        // A prefix with nothing behind it holds no state to restore.
        if (size <= kPrefixBytes) {
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioWrapper_readStateChunk_ReadError The state chunk holds no block after "
                               "its prefix.");
        }
        bytes += kPrefixBytes;
        size -= kPrefixBytes;
    }
    CMemoryReader chunk(bytes, size);
    CByteBuffer block;
    const std::uint32_t id = preset ? CAudioPreset::kPresetBlockId : CAudioPreset::kBankBlockId;
    if (CError* error = chunk.readCompressedData(block, id)) return CError::add(error, QOR_ERR_LOC);
    CMemoryReader reader(block.data(), block.size());
    CError* error = preset ? mParamRegistry->activatePreset(reader, true, -1) : mParamRegistry->activateBank(reader, true);
    if (error) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
