#pragma once
// One plug-in instance as a VST 3 host sees it: component, audio processor,
// edit controller, unit info and channel-context listener in one object,
// with the plug-in core embedded. The host owns it through its reference
// count; the block comes from the pool. Set-up, state, parameters and units
// run on the host's main thread (the thread of initialize), process on its
// audio thread. Calls back to the host follow CVST3ReportLink's rule: on the
// main thread, reports raised elsewhere wait in a queue for the run loop's
// timer (the component's host context's, else the factory's, or an open
// editor's); a latency change alone may come from the module's report
// thread, where no loop takes it in time.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Audio/CAudioWrapper.h"
#include "Audio/VST/CVST3KeptPoints.h"
#include "Audio/VST/CVST3HostReports.h"
#include "Audio/VST/CVST3ReportLink.h"
#include "Audio/VST/SingleComponentEffect.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qor {

class CAudioWrapperVST3ProgramParameter;
class CVST3LoopHandler;

class CAudioWrapperVST3 : public SingleComponentEffect,
                          public Steinberg::Vst::IUnitInfo,
                          public Steinberg::Vst::ChannelContext::IInfoListener,
                          public CAudioWrapper {
public:
    using CAudioWrapper::operator new;
    using CAudioWrapper::operator delete;

    static constexpr Steinberg::Vst::ParamID kProgramParamId = 999;
    static constexpr Steinberg::Vst::ProgramListID kProgramListId = 999;
    // Events the list holds per host-visible parameter: one block's thinned
    // queue and a parameter flush's before it.
    static constexpr std::int32_t kEventsPerParam = 64;
    // Points of a host queue that become events, at most, per block.
    static constexpr std::int32_t kMaxPointsPerQueue = 32;

    // The factory's create function: a new instance with one reference, its
    // set-up calls kept apart from its blocks (CAudioWrapperVST3Gated).
    static Steinberg::FUnknown* createInstance(void* context);

    CAudioWrapperVST3();
    ~CAudioWrapperVST3() override;

    // ---- IPluginBase -----------------------------------------------------------
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    // Never waits: the report thread may be calling the previous handler.
    Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler* handler) override;

    // ---- IComponent ------------------------------------------------------------
    // A bus switched while inactive, or the activation after it, brings the
    // core's layout up to date here, so that no block has to.
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;

    // ---- IComponent / IAudioProcessor ------------------------------------------
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    // Hosts may call it on the processing thread or their UI thread: a
    // restart resets the processing without the set-up's warm-up.
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;

    // ---- IEditController ---------------------------------------------------------
    // Host-visible parameters answer the entry's kept value, which host
    // automation and the editor keep current.
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    // A program set by the host changes the values without edits; the host
    // is asked to read them all again (kParamValuesChanged).
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    // "editor" gives a new view of the core's editor size; other names null.
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // ---- IUnitInfo -------------------------------------------------------------------
    Steinberg::int32 PLUGIN_API getUnitCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                 Steinberg::Vst::CString, Steinberg::Vst::String128) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32,
                                                      Steinberg::int16, Steinberg::Vst::String128) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return mSelectedUnit; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection,
                                               Steinberg::int32, Steinberg::int32,
                                               Steinberg::Vst::UnitID&) override {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32,
                                                     Steinberg::IBStream*) override {
        return Steinberg::kResultFalse;
    }

    // ---- IInfoListener -----------------------------------------------------------------
    Steinberg::tresult PLUGIN_API setChannelContextInfos(Steinberg::Vst::IAttributeList* list) override;

    // ---- the core's calls --------------------------------------------------------------
    // The SDK's edit calls stay reachable beside the core's.
    using Steinberg::Vst::EditController::beginEdit;
    using Steinberg::Vst::EditController::endEdit;
    void extParamChanged(std::int32_t hostIndex, double normalized) override;
    void programChanged() override;
    void beginEdit(std::int32_t hostIndex) override;
    void endEdit(std::int32_t hostIndex) override;
    // Audio thread: the host hears of it once, on the main thread.
    void latencyChanged() override;

    // Gives the core the host's channel names of the main and sidechain
    // inputs and brings the routing defaults up to date.
    void updateChannelNames(Steinberg::Vst::SpeakerArrangement inArr, Steinberg::Vst::SpeakerArrangement scArr);
    // Main thread, creation and processing set-up: the channel names and
    // counts the buses declare and their routing, so the first block finds
    // its layout known (the routing update takes parameter locks).
    void applyBusLayout();
    // Main thread: hands every queued report to the host, in order.
    void deliverReports();
    // Main thread: an editor's view pumps reports from the host's run loop
    // (started, stopped).
    void viewLoopStarted() { mLink->loopStarted(); }
    void viewLoopStopped() { mLink->loopStopped(); }
    // Any thread, a process call that cannot apply its points (a block
    // passed beside a set-up call, a call of 0 samples): each queue's last
    // value waits for the next block that runs.
    void keepLastPoints(Steinberg::Vst::IParameterChanges* changes);

    OBJ_METHODS(CAudioWrapperVST3, SingleComponentEffect)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(SingleComponentEffect)

protected:
    bool onMainThread() const;
    CVST3ReportLink& link() { return *mLink; }
    Steinberg::tresult setComponentData(Steinberg::IBStream* state) override;
    Steinberg::tresult getComponentData(Steinberg::IBStream* state) override;

private:
    class CQuietScope;
    // The innermost quiet scope on this thread.
    static thread_local CQuietScope* tQuiet;

    void report(std::int32_t kind, std::int32_t id, double value);
    void deliver(const CVST3HostReports::CReport& report);
    // A value change for the host: inside the core's gesture for that id when
    // one is open, else as a gesture of its own.
    void performEditInGesture(Steinberg::Vst::ParamID id, double value);
    void startTimer();
    void stopTimer();
    // Main thread: the module's report thread serves the instance's latency
    // changes (from initialize) or stops serving them.
    void useReportThread(bool use);

    // Audio thread: `count` channel pointers of the host's bus, null past
    // what it passed.
    static void bindChannels(void* (&to)[kMaxChannels], const Steinberg::Vst::AudioBusBuffers* bus,
                             std::int32_t count, bool is64);
    // The channels of the first n samples that are all zeros, one bit each.
    static std::uint64_t silentChannels(const Steinberg::Vst::AudioBusBuffers& bus, std::int32_t n, bool is64);

    // The arrangements the channel names were made from.
    Steinberg::Vst::SpeakerArrangement mNamedMain = 0;
    Steinberg::Vst::SpeakerArrangement mNamedSidechain = 0;
    // What the buses declare (the sidechain while active), set on the main
    // thread while no block runs.
    std::int32_t mBusMain = 0;
    std::int32_t mBusSidechain = 0;
    std::int32_t mBusOutput = 0;
    // The audio thread's channel pointers for the core.
    void* mHostIn[kMaxChannels] = {};
    void* mHostSide[kMaxChannels] = {};
    void* mHostOut[kMaxChannels] = {};

    bool mCoreInitialized = false;
    bool mActive = false;  // the host's setActive; main thread
    // Main thread: the core's open gestures per host index.
    std::vector<std::int32_t> mOpenGestures;
    Steinberg::int32 mProgramParamId = 0;
    CAudioWrapperVST3ProgramParameter* mProgramParam = nullptr;  // owned by the parameter container
    Steinberg::Vst::UnitInfo mRootUnit{};
    Steinberg::Vst::UnitID mSelectedUnit = 0;
    std::atomic<std::thread::id> mMainThread{};
    CVST3HostReports mReports;
    // The run loop's tick and the loop (a reference each) while it runs.
    CVST3LoopHandler* mTimer = nullptr;
    Steinberg::Linux::IRunLoop* mRunLoop = nullptr;
    // What the module's report thread sees of this instance (one reference
    // is the instance's); the audio thread marks latency changes in it.
    CVST3ReportLink* mLink = nullptr;
    bool mUsesReportThread = false;
    CVST3KeptPoints mKeptPoints;
};

}  // namespace qor
