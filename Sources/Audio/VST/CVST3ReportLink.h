#pragma once
// What the module's report thread may touch of one instance: the latency
// mark, a reference to the component handler, and who is calling the host
// for the instance. The instance and the report thread each hold a
// reference, so a host call in flight keeps the link (and its own reference
// to the handler) after the instance is gone, and neither side waits for
// the other: the link's mutex is never held across a call into the host.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace qor {

class CVST3ReportLink {
public:
    // One reference, the caller's.
    CVST3ReportLink() = default;
    CVST3ReportLink(const CVST3ReportLink&) = delete;
    CVST3ReportLink& operator=(const CVST3ReportLink&) = delete;

    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // Audio thread: marks a latency change and wakes the report thread when
    // the instance uses it. Never blocks.
    void postLatencyChange();
    // Main thread: takes the mark (true when it was set).
    bool takeLatencyChange() { return mLatencyChanged.exchange(false, std::memory_order_acq_rel); }

    // Main thread: the handler the report thread calls (a reference is
    // held); null stops its calls. Returns at once, also while a call made
    // with the previous handler is still running.
    void setHandler(Steinberg::Vst::IComponentHandler* handler);
    // Main thread: whether the instance has its latency reported by the
    // report thread (no run loop reaches the host's UI thread).
    void setUsesThread(bool uses);
    // Main thread: an editor's view pumps the reports from the host's run
    // loop while at least one is started; the report thread leaves them to it.
    void viewLoopStarted();
    void viewLoopStopped();

    // Main thread, around its calls into the host for the instance: false
    // (and nothing to end) while the report thread is inside one; the
    // caller then leaves its reports queued for its next turn. Nests.
    bool beginMainCall();
    void endMainCall();

    // Report thread: the handler to send a pending latency change to, with
    // a reference the caller gives back through endThreadCall; null when
    // there is nothing to send or the call belongs to another thread now
    // (the mark then stays).
    Steinberg::Vst::IComponentHandler* beginThreadCall();
    void endThreadCall(Steinberg::Vst::IComponentHandler* handler);

private:
    ~CVST3ReportLink();
    // After a turn that left the mark set: the report thread looks again.
    void wakeIfPending();

    std::atomic<std::int32_t> mRefs{1};
    std::atomic<bool> mLatencyChanged{false};
    std::atomic<bool> mUsesThread{false};  // main thread writes, the audio thread reads
    std::mutex mMutex;                     // guards the fields below; never held across a host call
    Steinberg::Vst::IComponentHandler* mHandler = nullptr;
    std::int32_t mViewLoops = 0;
    std::int32_t mMainCalls = 0;
    bool mThreadCall = false;
};

}  // namespace qor
