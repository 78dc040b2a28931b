#include "Audio/VST/CVST3ReportThread.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "Audio/VST/CVST3ReportLink.h"
#include "Platform/NeverDestroyed.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace qor {

namespace {

// The object holding this code: the executable, or the module loaded with dlopen.
void* referenceOwnModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&referenceOwnModule), &info) || !info.dli_fname) return nullptr;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

CVST3ReportThread& CVST3ReportThread::get() { return platform::neverDestroyed<CVST3ReportThread>(); }

CVST3ReportThread::CVST3ReportThread() { sem_init(&mWake, 0, 0); }

void CVST3ReportThread::add(CVST3ReportLink* link) {
    releaseParked();
    std::lock_guard<std::mutex> guard(mMutex);
    if (std::find(mLinks.begin(), mLinks.end(), link) == mLinks.end()) {
        link->retain();
        mLinks.push_back(link);
    }
    mStop = false;
    mExited = false;
    // A thread left inside a call and not ended yet serves again.
    if (mRunning) return;
    // A thread that ended by itself kept its module reference: this one
    // takes its own.
    mModule = referenceOwnModule();
    mRunning = true;
    mThread = std::thread([this] { run(); });
    mThreadId = mThread.get_id();
}

void CVST3ReportThread::remove(CVST3ReportLink* link) {
    CVST3ReportLink* removed = nullptr;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        auto found = std::find(mLinks.begin(), mLinks.end(), link);
        if (found == mLinks.end()) return;
        removed = *found;
        mLinks.erase(found);
    }
    removed->release();
    releaseParked();
}

void CVST3ReportThread::park(Steinberg::Vst::IComponentHandler* handler) {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (!mExited) {
            mParked.push_back(handler);
            return;
        }
    }
    // After the module's exit no main thread comes back to take it.
    handler->release();
}

void CVST3ReportThread::releaseParked() {
    std::vector<Steinberg::Vst::IComponentHandler*> parked;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mParked.empty()) return;
        parked.swap(mParked);
    }
    for (Steinberg::Vst::IComponentHandler* handler : parked) handler->release();
}

void CVST3ReportThread::moduleEntered() {
    std::lock_guard<std::mutex> guard(mMutex);
    ++mEntries;
    mExited = false;
}

bool CVST3ReportThread::moduleExited() {
    {
        std::lock_guard<std::mutex> guard(mMutex);
        if (mEntries > 0 && --mEntries > 0) return false;
        mExited = true;
    }
    stop();
    releaseParked();
    return true;
}

void CVST3ReportThread::stop() {
    bool join = false;
    void* module = nullptr;
    std::vector<CVST3ReportLink*> links;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        links.swap(mLinks);
        if (mRunning && !mStop) {
            mStop = true;
            // Idle: told to stop, it starts no call, so joining waits for
            // nothing but its wake-up. A thread left once is never joined.
            join = !mInCall && mThread.joinable();
            if (join) {
                module = mModule;
                mModule = nullptr;
            }
        }
    }
    for (CVST3ReportLink* link : links) link->release();
    wake();
    if (join) {
        mThread.join();
    } else if (mThread.joinable()) {
        // Inside a host call (the host may be waiting for the very thread
        // that unloads it): it ends by itself and keeps the module mapped
        // until the process ends.
        mThread.detach();
    }
    // The host still holds its own reference while it calls the exit.
    if (module) dlclose(module);
}

bool CVST3ReportThread::isRunning() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mRunning && !mStop;
}

std::thread::id CVST3ReportThread::threadId() {
    std::lock_guard<std::mutex> guard(mMutex);
    return mThreadId;
}

void CVST3ReportThread::run() {
    std::vector<CVST3ReportLink*> links;
    std::int64_t wait = -1;  // nanoseconds until the next change falls due; -1: none
    for (;;) {
        int woken = 0;
        if (wait < 0) {
            woken = sem_wait(&mWake);
        } else {
            const std::int64_t until = CVST3ReportLink::now() + wait;
            const timespec at{static_cast<time_t>(until / 1'000'000'000), static_cast<long>(until % 1'000'000'000)};
            woken = sem_clockwait(&mWake, CLOCK_MONOTONIC, &at);
        }
        if (woken != 0 && errno != EINTR && errno != ETIMEDOUT) {
            // A semaphore that fails for good: look every 20 ms instead.
            const timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
        {
            std::lock_guard<std::mutex> guard(mMutex);
            // Under the lock that saw the stop: an add() after it starts a
            // new thread.
            if (mStop) {
                mRunning = false;
                mInCall = false;
                return;
            }
            for (CVST3ReportLink* link : mLinks) {
                link->retain();
                links.push_back(link);
            }
        }
        wait = -1;
        for (CVST3ReportLink* link : links) {
            {
                std::lock_guard<std::mutex> guard(mMutex);
                if (mStop) break;
                mInCall = true;
            }
            std::int64_t dueIn = -1;
            if (Steinberg::Vst::IComponentHandler* handler = link->beginThreadCall(CVST3ReportLink::now(), dueIn)) {
                handler->restartComponent(Steinberg::Vst::kLatencyChanged);
                link->endThreadCall();
            }
            if (dueIn >= 0 && (wait < 0 || dueIn < wait)) wait = dueIn;
            std::lock_guard<std::mutex> guard(mMutex);
            mInCall = false;
        }
        for (CVST3ReportLink* link : links) link->release();
        links.clear();
    }
}

}  // namespace qor
