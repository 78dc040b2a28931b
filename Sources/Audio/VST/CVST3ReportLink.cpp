#include "Audio/VST/CVST3ReportLink.h"

#include <ctime>

#include "Audio/VST/CVST3ReportThread.h"
#include "Platform/UnfairLockGuard.h"

namespace qor {

std::int64_t CVST3ReportLink::now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec + 1;
}

CVST3ReportLink::~CVST3ReportLink() {
    // The instance cleared its handler before letting go; whatever is left
    // goes to a main thread, since the report thread may hold the last reference.
    if (mHandler) CVST3ReportThread::get().park(mHandler);
    if (mRetired) CVST3ReportThread::get().park(mRetired);
}

void CVST3ReportLink::release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CVST3ReportLink::postLatencyChange() {
    // A change already pending keeps its time: it is no later for the new one.
    std::int64_t none = 0;
    mPostedAt.compare_exchange_strong(none, now(), std::memory_order_acq_rel, std::memory_order_relaxed);
    CVST3ReportThread::get().wake();
}

void CVST3ReportLink::enterHostCall(bool mainThread) {
    CUnfairLockGuard guard(&mLock);
    ++mHostCalls;
    if (mainThread) ++mMainHostCalls;
}

void CVST3ReportLink::leaveHostCall(bool mainThread, bool setUp) {
    {
        CUnfairLockGuard guard(&mLock);
        --mHostCalls;
        if (mainThread) --mMainHostCalls;
        if (setUp) mSetUpEnded = now();
    }
    wakeIfPending();
}

void CVST3ReportLink::setHandler(Steinberg::Vst::IComponentHandler* handler) {
    const bool wake = handler != nullptr;
    if (handler) handler->addRef();
    Steinberg::Vst::IComponentHandler* old = nullptr;
    {
        CUnfairLockGuard guard(&mLock);
        old = mHandler;
        mHandler = handler;
        // Lent to the report thread: its call ends first, and the reference
        // then goes to a main thread.
        if (mThreadCall && old && !mRetired) {
            mRetired = old;
            old = nullptr;
        }
    }
    // Outside the lock: the host may do anything in release.
    if (old) old->release();
    if (wake) wakeIfPending();
}

void CVST3ReportLink::loopStarted() { mLoops.fetch_add(1, std::memory_order_acq_rel); }

void CVST3ReportLink::loopStopped() {
    if (mLoops.load(std::memory_order_acquire) > 0) mLoops.fetch_sub(1, std::memory_order_acq_rel);
    // A change the loop did not take yet is due on the thread now.
    wakeIfPending();
}

bool CVST3ReportLink::beginMainCall() {
    CUnfairLockGuard guard(&mLock);
    if (mThreadCall || mHostCalls > mMainHostCalls) return false;
    ++mMainCalls;
    return true;
}

void CVST3ReportLink::endMainCall() {
    {
        CUnfairLockGuard guard(&mLock);
        --mMainCalls;
    }
    wakeIfPending();
}

bool CVST3ReportLink::takeLatencyChange() {
    {
        CUnfairLockGuard guard(&mLock);
        if (mHostCalls > 0) return false;
    }
    return mPostedAt.exchange(0, std::memory_order_acq_rel) != 0;
}

Steinberg::Vst::IComponentHandler* CVST3ReportLink::beginThreadCall(std::int64_t at, std::int64_t& dueIn) {
    dueIn = -1;
    const std::int64_t posted = mPostedAt.load(std::memory_order_acquire);
    if (posted == 0) return nullptr;
    const bool offline = mOffline.load(std::memory_order_relaxed);
    const bool viaLoop = mLoops.load(std::memory_order_acquire) > 0 && !offline;
    if (viaLoop && at - posted < kLoopWaitNs) {
        dueIn = kLoopWaitNs - (at - posted);
        return nullptr;
    }
    CUnfairLockGuard guard(&mLock);
    // The call in the way wakes the thread when it ends.
    if (!mHandler || mHostCalls > 0 || mMainCalls > 0 || mThreadCall) return nullptr;
    // An offline render starts right after its set-up calls and cannot wait.
    const std::int64_t quiet = at - mSetUpEnded;
    if (!offline && mSetUpEnded != 0 && quiet < kHostQuietNs) {
        dueIn = kHostQuietNs - quiet;
        return nullptr;
    }
    if (mPostedAt.exchange(0, std::memory_order_acq_rel) == 0) return nullptr;
    mThreadCall = true;
    return mHandler;
}

void CVST3ReportLink::endThreadCall() {
    Steinberg::Vst::IComponentHandler* retired = nullptr;
    {
        CUnfairLockGuard guard(&mLock);
        mThreadCall = false;
        retired = mRetired;
        mRetired = nullptr;
    }
    if (retired) CVST3ReportThread::get().park(retired);
}

void CVST3ReportLink::wakeIfPending() {
    if (mPostedAt.load(std::memory_order_acquire) != 0) CVST3ReportThread::get().wake();
}

}  // namespace qor
