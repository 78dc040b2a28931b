/*
 * Passes one call at a time to a private thread: run posts a pointer and sleeps until loop has
 * made the call and set the pointer back to null.
 */
#include "CHostAudioThread.h"

namespace qorhost {

CHostAudioThread::CHostAudioThread() : mThread([this] { loop(); }) {}

CHostAudioThread::~CHostAudioThread() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mQuit = true;
    }
    mChanged.notify_all();
    mThread.join();
}

void CHostAudioThread::run(const std::function<void()>& call) {
    std::unique_lock<std::mutex> lock(mMutex);
    mCall = &call;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mCall == nullptr; });
}

void CHostAudioThread::loop() {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mQuit || mCall != nullptr; });
        if (mCall) {
            const std::function<void()>* call = mCall;
            lock.unlock();
            (*call)();
            lock.lock();
            // Cleared only after the call returns: run waits for this null, which keeps the
            // caller's function alive until then.
            mCall = nullptr;
            mChanged.notify_all();
        } else {
            return;
        }
    }
}

}  // namespace qorhost
