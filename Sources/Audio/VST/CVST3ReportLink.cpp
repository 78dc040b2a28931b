#include "Audio/VST/CVST3ReportLink.h"

#include "Audio/VST/CVST3ReportThread.h"

namespace qor {

CVST3ReportLink::~CVST3ReportLink() {
    if (mHandler) mHandler->release();
}

void CVST3ReportLink::release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void CVST3ReportLink::postLatencyChange() {
    mLatencyChanged.store(true, std::memory_order_release);
    if (mUsesThread.load(std::memory_order_acquire)) CVST3ReportThread::get().wake();
}

void CVST3ReportLink::setHandler(Steinberg::Vst::IComponentHandler* handler) {
    if (handler) handler->addRef();
    Steinberg::Vst::IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        old = mHandler;
        mHandler = handler;
    }
    // Outside the lock: the host may do anything in release.
    if (old) old->release();
}

void CVST3ReportLink::setUsesThread(bool uses) {
    mUsesThread.store(uses, std::memory_order_release);
    if (uses) wakeIfPending();
}

void CVST3ReportLink::viewLoopStarted() {
    std::lock_guard<std::mutex> guard(mMutex);
    ++mViewLoops;
}

void CVST3ReportLink::viewLoopStopped() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mViewLoops > 0) --mViewLoops;
    }
    // A report the view's timer did not take yet goes out from the thread.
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
    if (!mHandler || mMainCalls > 0 || mViewLoops > 0 || mThreadCall) return nullptr;
    if (!mUsesThread.load(std::memory_order_acquire)) return nullptr;
    if (!mLatencyChanged.exchange(false, std::memory_order_acq_rel)) return nullptr;
    mThreadCall = true;
    mHandler->addRef();
    return mHandler;
}

void CVST3ReportLink::endThreadCall(Steinberg::Vst::IComponentHandler* handler) {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        mThreadCall = false;
    }
    handler->release();
}

void CVST3ReportLink::wakeIfPending() {
    if (mUsesThread.load(std::memory_order_acquire) && mLatencyChanged.load(std::memory_order_acquire))
        CVST3ReportThread::get().wake();
}

}  // namespace qor
