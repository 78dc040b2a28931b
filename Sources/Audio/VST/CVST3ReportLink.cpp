#include "Audio/VST/CVST3ReportLink.h"

#include "Audio/VST/CVST3ReportThread.h"

namespace qor {

CVST3ReportLink::~CVST3ReportLink() {
    // The instance cleared its handler before letting go; whatever is left
    // goes to a main thread, since the report thread may hold the last reference.
    if (mHandler) CVST3ReportThread::get().park(mHandler);
    if (mRetired) CVST3ReportThread::get().park(mRetired);
}

void CVST3ReportLink::release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CVST3ReportLink::hasLoop() const {
    return mOwnLoop.load(std::memory_order_acquire) || mViewLoops.load(std::memory_order_acquire) > 0;
}

void CVST3ReportLink::escalate() {
    mOverdue.store(true, std::memory_order_release);
    CVST3ReportThread::get().wake();
}

void CVST3ReportLink::blockStarts(bool offline) {
    mOffline = offline;
    if (!mLatencyChanged.load(std::memory_order_relaxed)) return;
    // Once per change: the loop had its block.
    if (++mBlocksWaited == kLoopBlocks) escalate();
}

void CVST3ReportLink::postLatencyChange() {
    mLatencyChanged.store(true, std::memory_order_release);
    mBlocksWaited = 0;
    if (mOffline || !hasLoop()) escalate();
}

bool CVST3ReportLink::takeLatencyChange() {
    mOverdue.store(false, std::memory_order_relaxed);
    return mLatencyChanged.exchange(false, std::memory_order_acq_rel);
}

void CVST3ReportLink::setHandler(Steinberg::Vst::IComponentHandler* handler) {
    if (handler) handler->addRef();
    Steinberg::Vst::IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(mMutex);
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
}

void CVST3ReportLink::setOwnLoop(bool has) {
    mOwnLoop.store(has, std::memory_order_release);
    if (!has) wakeIfPending();
}

void CVST3ReportLink::viewLoopStarted() { mViewLoops.fetch_add(1, std::memory_order_acq_rel); }

void CVST3ReportLink::viewLoopStopped() {
    if (mViewLoops.load(std::memory_order_acquire) > 0) mViewLoops.fetch_sub(1, std::memory_order_acq_rel);
    // A report the view's timer did not take yet goes out from the thread
    // when no loop is left.
    wakeIfPending();
}

bool CVST3ReportLink::beginMainCall() {
    std::lock_guard<std::mutex> guard(mMutex);
    if (mThreadCall) return false;
    ++mMainCalls;
    return true;
}

void CVST3ReportLink::endMainCall() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        --mMainCalls;
    }
    wakeIfPending();
}

Steinberg::Vst::IComponentHandler* CVST3ReportLink::beginThreadCall() {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!mHandler || mMainCalls > 0 || mThreadCall) return nullptr;
    if (!mOverdue.exchange(false, std::memory_order_acq_rel)) return nullptr;
    if (!mLatencyChanged.exchange(false, std::memory_order_acq_rel)) return nullptr;
    mThreadCall = true;
    return mHandler;
}

void CVST3ReportLink::endThreadCall() {
    Steinberg::Vst::IComponentHandler* retired = nullptr;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mThreadCall = false;
        retired = mRetired;
        mRetired = nullptr;
    }
    if (retired) CVST3ReportThread::get().park(retired);
}

void CVST3ReportLink::wakeIfPending() {
    if (!mLatencyChanged.load(std::memory_order_acquire)) return;
    if (mOverdue.load(std::memory_order_acquire) || !hasLoop()) escalate();
}

}  // namespace qor
