#pragma once
// What the module's report thread may touch of one instance: the latency
// mark, the component handler, and who is calling the host for the
// instance. The instance and the report thread each hold a reference, so a
// host call in flight keeps the link after the instance is gone, and neither
// side waits for the other: the link's mutex is never held across a call
// into the host.
//
// A latency change goes out on the host's UI thread where a run loop (the
// component's or an editor's) reaches it in time; the report thread sends
// it when none does, when the host renders offline (a loop runs slowly or
// not at all then), and when a loop has let a block pass without taking it.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace qor {

class CVST3ReportLink {
public:
    // Blocks a run loop may let pass before the report thread sends a
    // pending latency change in its place.
    static constexpr std::int32_t kLoopBlocks = 1;

    // One reference, the caller's.
    CVST3ReportLink() = default;
    CVST3ReportLink(const CVST3ReportLink&) = delete;
    CVST3ReportLink& operator=(const CVST3ReportLink&) = delete;

    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // ---- audio thread (never block) -----------------------------------------------
    // At each block's start: whether the host renders offline; a change a
    // loop left pending for kLoopBlocks blocks goes to the report thread.
    void blockStarts(bool offline);
    // Marks a latency change; the report thread is woken at once where no
    // loop can be waited for.
    void postLatencyChange();

    // ---- main thread ----------------------------------------------------------------------
    // Takes the mark (true when it was set).
    bool takeLatencyChange();
    // The handler the report thread calls; null stops its calls. Returns at
    // once, also while a call made with the previous handler is still
    // running (that one is released on a main thread later, never on the
    // report thread).
    void setHandler(Steinberg::Vst::IComponentHandler* handler);
    // Whether a run loop of the component's (its host context's or the
    // factory's) takes the reports to the host's UI thread.
    void setOwnLoop(bool has);
    // An editor's view pumps the reports from the host's run loop while at
    // least one is started.
    void viewLoopStarted();
    void viewLoopStopped();

    // Around the main thread's calls into the host for the instance: false
    // (and nothing to end) while the report thread is inside one; the
    // caller then leaves its reports queued for its next turn. Nests.
    bool beginMainCall();
    void endMainCall();

    // ---- report thread ---------------------------------------------------------------------
    // The handler to send a latency change to (the link's reference is
    // lent until endThreadCall), or null when nothing is due or the call
    // belongs to another thread now (the mark then stays).
    Steinberg::Vst::IComponentHandler* beginThreadCall();
    void endThreadCall();

private:
    ~CVST3ReportLink();
    bool hasLoop() const;
    // Hands the pending change to the report thread.
    void escalate();
    // After a turn that left the mark set: the report thread looks again
    // when the change is due there.
    void wakeIfPending();

    std::atomic<std::int32_t> mRefs{1};
    std::atomic<bool> mLatencyChanged{false};  // audio thread sets; main and report threads take
    std::atomic<bool> mOverdue{false};         // the report thread may send the change
    std::atomic<bool> mOwnLoop{false};         // main thread writes, the audio thread reads
    std::atomic<std::int32_t> mViewLoops{0};   // main thread writes, the audio thread reads
    bool mOffline = false;                     // audio thread
    std::int32_t mBlocksWaited = 0;            // audio thread
    std::mutex mMutex;                         // guards the fields below; never held across a host call
    Steinberg::Vst::IComponentHandler* mHandler = nullptr;       // one reference
    Steinberg::Vst::IComponentHandler* mRetired = nullptr;       // replaced while lent; one reference
    std::int32_t mMainCalls = 0;
    bool mThreadCall = false;
};

}  // namespace qor
