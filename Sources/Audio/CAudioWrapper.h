#pragma once
// The plug-in core of one instance, whatever the host format: builds the
// instance's tree and its two processes ("plugin.modMain" feeding
// "plugin.modOutput"), runs host blocks through them in sub-blocks, keeps
// the host's conditions in parameters, the routing defaults and the host
// state. Abstract: a host adapter derives from it, implements the pure
// operations and owns it. Not a tree object.
//
// Three faces, each a base the instance's objects know it by:
// - CAudioExtParamHostBridge (primary): host-visible parameters report their
//   changes through extParamChanged, which the adapter forwards to the host.
// - CAudioInterfaceDataProvider: the audio interface base asks channel
//   counts, the sample rate, edit gestures and the channel-label import.
// - CAudioRoutingInfoProvider: the registry asks for the routing defaults
//   after a master reset.
//
// The adapter implements: extParamChanged, programChanged, beginEdit and
// endEdit; it may override requestWindowResize and applyHostParamEvent.
// Threads: set-up, the editor size, the track name, the sample rate, the
// routing and the host state run on the host's main thread; processBlock,
// applyInputLayout, setHostOffline and setHostTempo on the audio thread (the
// last two also on the main thread during a processing set-up).
// startProcessing and stopProcessing run one silent sample on the calling
// thread and rely on the host not running a block meanwhile.
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Core/COrderedMap.h"
#include "Core/COwnedUpdateListener.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CAudioCCTable;
class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioLink;
class CAudioParam;
class CAudioParamChangeList;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CAudioProcessBase;
class CAudioVizCollector;
class CBlockBufferArena;
class CByteBuffer;
class CError;
class CInputStream;
class CModOutput;
class CObject;
class COutputStream;
struct CBlockBufferRow;
struct CUpdateRecord;

class CAudioWrapper : public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider {
public:
    // One event of a host block, applied where its sub-block starts.
    struct CTimedEvent {
        std::int32_t offset = 0;      // samples from the block's first sample
        std::int32_t kind = 0;        // kAppEvent, kHostParamEvent; others are skipped
        std::int32_t paramIndex = 0;  // kHostParamEvent: index in the host-visible list
        double value = 0.0;           // kHostParamEvent: normalized 0..1
    };
    static constexpr std::int32_t kAppEvent = 0;
    static constexpr std::int32_t kHostParamEvent = 1;

    // Longest sub-block, samples.
    static constexpr std::int32_t kMaxSubBlock = 512;
    // Channels the host-input link carries (main plus sidechain).
    static constexpr std::int32_t kMaxChannels = 16;

    // Both faces are pool objects.
    using CAudioExtParamHostBridge::operator new;
    using CAudioExtParamHostBridge::operator delete;

    CAudioWrapper();
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;
    // Listeners, processes, the tree, idle worker threads, then the rest.
    ~CAudioWrapper() override;

    // ---- set-up (main thread) ----------------------------------------------
    // Builds the instance. A failed set-up may be run again: the previous
    // attempt's tree, processes, listeners and arena are released first.
    [[nodiscard]] virtual CError* init();
    // After a successful init: links the interface base, listens to program
    // changes, binds the registries, primes the graph (without the warm-up);
    // then ready.
    void finishInit();
    bool isReady() const { return mReady; }

    // ---- host conditions ------------------------------------------------------
    // `warmUp` false leaves out the run at every oversampling factor: a
    // restart (on any thread, the processing one too) after a set-up that
    // warmed up for the same layout and rate, and the end of the set-up
    // (finishInit), which the host's processing set-up follows.
    void startProcessing(bool warmUp = true);
    void stopProcessing();
    void setSampleRate(double rate);
    void setHostOffline(bool offline);
    void setHostTempo(double bpm);
    void setHostRecording(bool on);
    void setHostTrackName(const CString& name);
    // The host read the latency: "host-latency-change" back to 0, once.
    void acknowledgeLatency();
    virtual void latencyChanged();
    // Writes "host-oversampling-mode" from the rules for offline (`automatic`)
    // or real-time rendering, when the value changed. Any thread.
    void updateOversampling(bool automatic);
    // Main thread (set-up and every sample-rate set-up): the offline value
    // from the stored level and the rate.
    void readAutoOversampling();

    // ---- editor size (main thread) -------------------------------------------
    // Sizes in pixels are at one device pixel a point: the editor's view
    // scales them to the desktop's.
    void initWindowSize();
    // The stored size's default at the current UI scale (what a pick of
    // the size picker gives); false when there is none.
    bool getDefaultWindowSize(std::int32_t& width, std::int32_t& height);
    // The UI scale the sizes were last read at.
    double getWindowScale() const { return mUIScale; }
    // The minimum editor size in pixels; false when there is none.
    bool getMinWindowSize(std::int32_t& width, std::int32_t& height);
    // The largest editor size the product offers in pixels, already at the
    // size picker's largest scale (so not scaled again); false when there
    // is none.
    bool getMaxWindowSize(std::int32_t& width, std::int32_t& height);
    // The host resized the editor (pixels): stored unscaled.
    void setWindowSize(std::int32_t width, std::int32_t height);
    // The largest editor size in pixels, as the open editor knows it (with
    // the screens); a stored size beyond it (a restored state) is cut back
    // as it arrives, before an editor lays out at it.
    void setWindowSizeLimit(std::int32_t width, std::int32_t height);
    // "ui-scale" of the local store; 1.0 when it does not parse. The
    // editor's windows read it too, without an instance at hand.
    static double getUIScale();
    void windowSizeParamChanged();
    std::int32_t getWindowWidth() const { return mWindowWidth; }
    std::int32_t getWindowHeight() const { return mWindowHeight; }
    // The adapter keeps the base's answer (false).
    virtual bool requestWindowResize();

    // ---- block processing (audio thread) ---------------------------------------
    // `inputs` and `outputs` are arrays of channel pointers (float or double
    // by the format flags; one pointer when interleaved); n > 0.
    void processBlock(void* const* inputs, void* const* outputs, std::int32_t n);
    // Appended by the adapter before processBlock; emptied by every block.
    void addEvent(const CTimedEvent& event) { mEvents.append(event); }
    std::int32_t getEventCount() const { return mEvents.count; }
    // When the layout changed: tells the editors, formats the host-input link.
    void applyInputLayout();
    // Runs one sample of silence through the graph (nothing reaches the host).
    void runSilentSample();
    virtual void applyEvent(const CTimedEvent& event);
    virtual void applyHostParamEvent(const CTimedEvent& event);

    // The block description the adapter keeps up to date. The counts are
    // written under the environment lock and raise the layout flag when
    // they change.
    void setChannelCounts(std::int32_t inputs, std::int32_t sidechain, std::int32_t outputs);
    void setInputFormat(bool is64, bool interleaved) { mInput64 = is64, mInputInterleaved = interleaved; }
    void setSidechainFormat(bool is64, bool interleaved) { mSidechain64 = is64, mSidechainInterleaved = interleaved; }
    void setOutputFormat(bool is64, bool interleaved) { mOutput64 = is64, mOutputInterleaved = interleaved; }
    void setSidechainBuffers(void* const* buffers) { mSidechainBuffers = buffers; }
    bool isLayoutChanged();

    // ---- routing (main thread unless said) --------------------------------------
    // Rewrites the routing parameters with the current layout's defaults while
    // they still hold the defaults of some layout. `changed`: the layout
    // changed. Callers on the main thread hold the configuration mutex.
    void applyDefaultRouting(bool changed, CAudioParamUndoData* undo, CAudioParamChangeList* list);
    // Audio thread, after applyInputLayout: the same for a changed layout,
    // when the configuration mutex is free; else the next call retries.
    void applyLayoutRouting();
    void updateRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list) override;
    // The host's channel names, under the configuration mutex.
    void lockConfig();
    void unlockConfig();
    CStringList& getMainInputNames() { return mMainInputNames; }
    CStringList& getSidechainNames() { return mSidechainNames; }
    void setLayoutKnown(bool known) { mLayoutKnown = known; }

    // ---- host state (main thread) ---------------------------------------------------
    [[nodiscard]] CError* writeHostState(COutputStream& stream);
    [[nodiscard]] CError* readHostState(CInputStream& stream);
    // The same content as one memory chunk, optionally behind 16 zero bytes,
    // for the current preset or the whole session bank.
    [[nodiscard]] CError* writeStateChunk(CByteBuffer& out, bool preset, bool prefix);
    [[nodiscard]] CError* readStateChunk(const void* data, std::int32_t size, bool preset, bool prefix);

    // ---- CAudioInterfaceDataProvider -------------------------------------------------
    std::int32_t getInternalChannelCount() override { return mIntChannelCount; }
    std::int32_t getGroupCount() override { return mGroupCount; }
    std::int32_t getInputChannelCount() override;
    std::int32_t getOutputChannelCount() override;
    std::int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void importChannelLabels() override;

    // ---- what the adapter implements ----------------------------------------------
    virtual void programChanged() = 0;
    virtual void beginEdit(std::int32_t hostIndex) = 0;
    virtual void endEdit(std::int32_t hostIndex) = 0;

    // ---- facts read by the adapter ----------------------------------------------------
    CObject* getRoot() const { return mRoot; }
    CAudioEnv* getAudioEnv() const { return mAudioEnv; }
    CAudioExtParamList* getExtParamList() const { return mExtParamList; }
    CAudioParamRegistry* getParamRegistry() const { return mParamRegistry; }
    CAudioParamCollector* getParamCollector() const { return mParamCollector; }
    CAudioInterfaceBase* getInterfaceBase() const { return mInterfaceBase; }
    CAudioCCTable* getCCTable() const { return mCCTable; }
    CModOutput* getOutputModule() const { return mOutputModule; }
    // The processes' block buffers, for tests and diagnostics.
    const CBlockBufferRow* getBlockBufferRow() const { return mBufferSource; }
    std::uint32_t getPluginCode() const { return mPluginCode; }
    std::int32_t getVersionMajor() const { return mVersion[0]; }
    std::int32_t getVersionMinor() const { return mVersion[1]; }
    std::int32_t getVersionPatch() const { return mVersion[2]; }
    bool hasTail() const { return mHasTail; }
    double getTailSeconds() const { return mTailSeconds; }
    bool isForce2Channels() const { return mForce2Channels; }
    bool usesSidechain() const { return mUseSidechain; }
    bool usesWindowResizing() const { return mUseWindowResizing; }
    bool isSymmetricIo() const { return mSymmetricIo; }
    bool usesHostTempo() const { return mUseHostTempo; }
    const CString& getProductName() const { return mProductName; }
    const CString& getVendorName() const { return mVendorName; }
    std::int32_t getOversamplingValue() const { return mOversampling; }

protected:
    // The window-size parameter's listener.
    class CWinSizeParamListener : public CUpdateListener {
    public:
        explicit CWinSizeParamListener(CAudioWrapper* owner) : mOwner(owner) {}
        ~CWinSizeParamListener() override { detach(); }
        void update(const CUpdateRecord* record) override;

    private:
        CAudioWrapper* mOwner;
    };
    // The registry's notifications: a program change made by someone else.
    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper> {
    public:
        explicit CProgramChangeListener(CAudioWrapper* owner) : COwnedUpdateListener(owner) {}
        void update(const CUpdateRecord* record) override;
    };

    // Set-up steps with messages of their own.
    [[nodiscard]] CError* acquirePluginCode();
    [[nodiscard]] CError* parseVersion();
    // Releases what a set-up built (the destructor and a repeated set-up).
    void releaseInstance();
    void detachHostBridges();

    // Block processing.
    void dispatchEvents(std::int32_t& length, bool& dispatched);
    void swapPendingData(bool first, std::int32_t length);
    // `count` channels of a host buffer whose interleaved frames hold
    // `stride` samples, into link slots from `slotBase`.
    void readInputs(void* const* buffers, std::int32_t length, std::int32_t offset, bool interleaved, bool is64,
                    std::int32_t slotBase, std::int32_t count, std::int32_t stride);
    void writeOutputs(void* const* outputs, std::int32_t length, std::int32_t offset);
    void sortEvents();
    // Set-up, between beginAudioBlock and endAudioBlock: one silent sample
    // without the latency report, and `length` silent samples through the
    // graph alone.
    void stepSilentSample();
    void runSilentBlock(std::int32_t length);
    // Set-up (activation): runs the graph at every oversampling factor,
    // reserves block buffers of every length class, resets the graph, gives
    // every part that has not run its modules, and runs the activation's
    // silent sample again: the first blocks of any length at any factor or
    // switch position then make nothing. An offline host gets the factors'
    // parts without their buffers, and no modules made ahead.
    void warmUpFactors();
    // `value` into element 0 of `param`'s audio copy, derived values following.
    void writeAudioCopy(CAudioParam* param, double value);

    // Editor size from the parameter (pixels, scaled); false without values.
    bool scaledWindowSize(std::int32_t& width, std::int32_t& height);
    // Edit-gesture lookup: the host index or -1.
    std::int32_t hostIndexOf(CAudioParam* param, std::int32_t group, std::int32_t element);

    // Fields, in the order the instance builds them.
    CObject* mRoot = nullptr;
    CObject* mProject = nullptr;
    CObject* mPlugin = nullptr;
    CAudioExtParamList* mExtParamList = nullptr;
    CAudioParamRegistry* mParamRegistry = nullptr;
    std::uint32_t mPluginCode = 0;
    std::int32_t mIntChannelCount = 0;
    std::int32_t mGroupCount = 0;
    std::int32_t mVersion[3] = {};
    bool mHasTail = false;
    double mTailSeconds = 0.0;
    bool mForce2Channels = false;
    bool mUseSidechain = false;
    bool mVizAlwaysActive = false;
    bool mSymmetricIo = false;
    CAudioLink* mHostInput = nullptr;
    std::int32_t mInputChannels = 0;      // main plus sidechain; environment lock
    std::int32_t mOutputChannels = 0;     // environment lock
    bool mLayoutChanged = false;          // environment lock
    void* const* mSidechainBuffers = nullptr;
    std::int32_t mSidechainChannels = 0;  // environment lock
    pthread_mutex_t mConfigMutex;         // recursive; name lists and routing updates
    CStringList mMainInputNames;
    CStringList mSidechainNames;
    bool mLayoutKnown = false;
    bool mReady = false;
    CPoolList<CTimedEvent> mEvents;       // audio thread
    // Room to order mEvents in, sized to its room when processing starts.
    CPoolArray<CTimedEvent> mEventScratch;
    std::int32_t mNextEvent = 0;
    std::int32_t mPosition = 0;
    CAudioEnv* mAudioEnv = nullptr;
    CAudioInterfaceBase* mInterfaceBase = nullptr;
    CBlockBufferArena* mArena = nullptr;
    CAudioParamCollector* mParamCollector = nullptr;
    CAudioVizCollector* mVizCollector = nullptr;
    CBlockBufferRow* mBufferSource = nullptr;
    CString mProductName;
    CString mVendorName;
    CString mMainProcessName;
    CAudioProcessBase* mMainProcess = nullptr;
    CString mOutputProcessName;
    CAudioProcessBase* mOutputProcess = nullptr;
    CModOutput* mOutputModule = nullptr;
    CAudioProcessContext mContext;        // what the processes share
    CAudioCCTable* mCCTable = nullptr;
    // parameter -> (element * 256 + group -> host index)
    COrderedMap<CAudioParam*, COrderedMap<std::int32_t, std::int32_t>> mHostIndexMap;
    bool mInput64 = false;
    bool mInputInterleaved = false;
    bool mOutput64 = false;
    bool mOutputInterleaved = false;
    bool mSidechain64 = false;
    bool mSidechainInterleaved = false;
    std::atomic<bool> mLatencyRead{false};      // any thread
    std::atomic<bool> mLatencyFlagOwed{false};  // the audio thread raises, the main thread writes
    std::int32_t mRtOversamplingMode = 0;
    std::int32_t mOversampling = 0;
    std::atomic<std::int32_t> mAutoOversampling{0};  // main thread writes, the audio thread reads
    double mLastHostTempo = 0.0;
    bool mLastHostRecording = false;
    bool mUseHostTempo = false;
    bool mUseHostRecording = false;
    bool mHostOffline = false;
    CAudioParam* mOversamplingParam = nullptr;
    CAudioParam* mFactorParam = nullptr;  // the host's "Oversmp" (0: Auto)
    CAudioParam* mLinkParam = nullptr;    // the host's "Link", 0 to 1
    CAudioParam* mOfflineParam = nullptr;
    CAudioParam* mLatencyChangeParam = nullptr;
    CAudioParam* mBpmParam = nullptr;
    CAudioParam* mRecParam = nullptr;
    CAudioParam* mTrackNameParam = nullptr;
    CAudioParam* mBypassEnableParam = nullptr;
    CAudioParam* mWindowSizeParam = nullptr;
    double mUIScale = 1.0;
    std::int32_t mWindowWidth = 0;
    std::int32_t mWindowHeight = 0;
    std::int32_t mMaxWindowWidth = 0;  // 0: no limit known yet
    std::int32_t mMaxWindowHeight = 0;
    bool mCuttingWindowSize = false;  // writing a stored size back within the limit
    bool mUseWindowResizing = false;
    bool mUseRouting = false;
    bool mRoutingPending = false;
    bool mUseMidSide = false;
    CAudioParam* mInChannelNamesParam = nullptr;
    CAudioParam* mGroupNamesParam = nullptr;
    CAudioParam* mInRoutingParam = nullptr;
    CAudioParam* mGroupingParam = nullptr;
    CAudioParam* mOutRoutingParam = nullptr;
    CAudioParam* mMsPairsParam = nullptr;
    CAudioParam* mSidechainParam = nullptr;
    CAudioParam* mSidechainMuteParam = nullptr;
    CWinSizeParamListener* mWinSizeListener = nullptr;
    CProgramChangeListener mProgramListener;
    // Audio thread: a changed layout whose routing update found the
    // configuration mutex busy.
    bool mLayoutRoutingOwed = false;
};

}  // namespace qor
