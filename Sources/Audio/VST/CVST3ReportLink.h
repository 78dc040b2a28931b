#pragma once
// What the module's report thread may touch of one instance, and the one
// rule for calling the host about it: the plug-in calls the host on the
// host's UI thread through its run loop; from the report thread only when
// the render is offline, no loop reaches the UI thread, or a loop left a
// latency change for two of its periods; and never while a host call into
// the component or controller is in progress on another thread (a host may
// answer a report at once, on the thread it came on, with set-up calls of
// its own: two set-up sequences would then run on one graph). What loses
// its turn stays pending and goes when the call in its way returns; in real
// time the report thread waits a loop period more after a set-up call, since
// a host's set-up calls come in sequences and it must not slip in between
// two of them.
//
// The instance and the report thread each hold a reference, so a host call
// in flight keeps the link after the instance is gone, and neither side
// waits for the other: the link's lock is never held across a call into
// the host.
#include <atomic>
#include <cstdint>
#include "Platform/UnfairLock.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace qor {

class CVST3ReportLink {
public:
    // The component's loop timer, and the wait (two of its periods) after
    // which the report thread sends a change a loop did not take.
    static constexpr std::int32_t kLoopPeriodMs = 20;
    static constexpr std::int64_t kLoopWaitNs = 2 * std::int64_t{kLoopPeriodMs} * 1'000'000;
    // The quiet after a set-up call before the report thread calls the host.
    static constexpr std::int64_t kHostQuietNs = std::int64_t{kLoopPeriodMs} * 1'000'000;

    // Monotonic nanoseconds (never 0), as the audio thread may read them.
    static std::int64_t now();

    // One reference, the caller's.
    CVST3ReportLink() = default;
    CVST3ReportLink(const CVST3ReportLink&) = delete;
    CVST3ReportLink& operator=(const CVST3ReportLink&) = delete;

    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // ---- audio thread (never blocks) -------------------------------------------------------
    // Marks a latency change and wakes the report thread, which sends it at
    // once or when it falls due.
    void postLatencyChange();
    // Whether the host renders offline (every block, and the set-up).
    void setOffline(bool offline) { mOffline.store(offline, std::memory_order_relaxed); }

    // ---- host threads --------------------------------------------------------------------------
    // Around each host call into the component or controller; `setUp`: a
    // set-up call (setActive, setupProcessing, setState...).
    void enterHostCall(bool mainThread);
    void leaveHostCall(bool mainThread, bool setUp);

    // ---- main thread --------------------------------------------------------------------------
    // The handler the report thread calls; null stops its calls. Returns at
    // once, also while a call made with the previous handler is still
    // running (that one is released on a main thread later, never on the
    // report thread).
    void setHandler(Steinberg::Vst::IComponentHandler* handler);
    // A run loop (the component's or an open editor's) takes the reports to
    // the host's UI thread while at least one is started.
    void loopStarted();
    void loopStopped();

    // Around the main thread's calls into the host for the instance: false
    // (and nothing to end) while the report thread is inside one or a host
    // call is in progress on another thread; the caller then leaves its
    // reports queued. Nests.
    bool beginMainCall();
    void endMainCall();
    // Inside beginMainCall: takes the latency mark (true when it was set),
    // unless a host call is in progress on any thread (the host hears of it
    // from its loop after that call, not from inside it).
    bool takeLatencyChange();

    // ---- report thread -------------------------------------------------------------------------
    // The handler to send a latency change to (the link's reference is lent
    // until endThreadCall), or null. `dueIn` is set to the nanoseconds until
    // a pending change falls due here, or -1 when there is nothing to wait
    // for (nothing pending, or a call in the way that wakes the thread when
    // it ends).
    Steinberg::Vst::IComponentHandler* beginThreadCall(std::int64_t now, std::int64_t& dueIn);
    void endThreadCall();

private:
    ~CVST3ReportLink();
    // After something stood in a pending change's way.
    void wakeIfPending();

    std::atomic<std::int32_t> mRefs{1};
    std::atomic<std::int64_t> mPostedAt{0};  // a pending change's time; 0: none
    std::atomic<bool> mOffline{false};       // audio thread and set-up write
    std::atomic<std::int32_t> mLoops{0};     // main thread writes
    // Guards the fields below; never held across a host call. It lends its
    // owner priority: hosts make set-up calls on their audio thread too.
    os_unfair_lock mLock;
    Steinberg::Vst::IComponentHandler* mHandler = nullptr;  // one reference
    Steinberg::Vst::IComponentHandler* mRetired = nullptr;  // replaced while lent; one reference
    std::int64_t mSetUpEnded = 0;     // the last set-up call's end
    std::int32_t mHostCalls = 0;      // on any thread
    std::int32_t mMainHostCalls = 0;  // of them, on the main thread
    std::int32_t mMainCalls = 0;
    bool mThreadCall = false;
};

}  // namespace qor
