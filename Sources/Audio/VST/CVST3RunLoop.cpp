/*
 * Wraps each callback in a CVST3LoopHandler of its own and registers that with the host's loop. A
 * handler is remembered only once the host has accepted it; removal forgets it first, then
 * unregisters it, then abandons it.
 */
#include "Audio/VST/CVST3RunLoop.h"

#include <algorithm>

#include "Audio/VST/CVST3LoopHandler.h"

namespace qor {

using namespace Steinberg;

CVST3RunLoop::CVST3RunLoop(Linux::IRunLoop* loop) : mLoop(loop) {
    if (mLoop) mLoop->addRef();
}

CVST3RunLoop::~CVST3RunLoop() {
    // The timer and the watches go before the loop's reference, because unregistering them still
    // calls mLoop.
    stopTimer();
    while (!mWatches.empty()) unwatch(mWatches.back().fd);
    if (mLoop) mLoop->release();
}

bool CVST3RunLoop::watch(int fd, Callback callback, void* context) {
    if (!mLoop || fd < 0 || !callback) return false;
    // One handler per descriptor: the earlier one is gone even if the host then refuses the new
    // one.
    unwatch(fd);
    auto* handler = new CVST3LoopHandler(callback, context);
    if (mLoop->registerEventHandler(static_cast<Linux::IEventHandler*>(handler), fd) != kResultOk) {
        handler->abandon();
        return false;
    }
    mWatches.push_back({fd, handler});
    return true;
}

void CVST3RunLoop::unwatch(int fd) {
    const auto it = std::find_if(mWatches.begin(), mWatches.end(), [fd](const CWatch& w) { return w.fd == fd; });
    if (it == mWatches.end()) return;
    CVST3LoopHandler* handler = it->handler;
    mWatches.erase(it);
    // Needs no null test: watch() adds entries only when there is a loop.
    mLoop->unregisterEventHandler(static_cast<Linux::IEventHandler*>(handler));
    handler->abandon();
}

bool CVST3RunLoop::startTimer(std::int32_t milliseconds, Callback callback, void* context) {
    if (!mLoop || milliseconds <= 0 || !callback) return false;
    stopTimer();
    auto* handler = new CVST3LoopHandler(callback, context);
    if (mLoop->registerTimer(static_cast<Linux::ITimerHandler*>(handler),
                             static_cast<Linux::TimerInterval>(milliseconds)) != kResultOk) {
        handler->abandon();
        return false;
    }
    mTimer = handler;
    return true;
}

void CVST3RunLoop::stopTimer() {
    CVST3LoopHandler* handler = mTimer;
    if (!handler) return;
    // Cleared before the call to the host, so a nested stopTimer() finds nothing and the reference
    // is not dropped twice.
    mTimer = nullptr;
    mLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(handler));
    handler->abandon();
}

}  // namespace qor
