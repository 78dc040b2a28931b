#include "Audio/VST/CVST3RunLoop.h"

#include <algorithm>

namespace qor {

using namespace Steinberg;

tresult PLUGIN_API CVST3RunLoop::CHandler::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Linux::IEventHandler::iid, Linux::IEventHandler)
    QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::IEventHandler)
    *obj = nullptr;
    return kNoInterface;
}

CVST3RunLoop::CVST3RunLoop(Linux::IRunLoop* loop) : mLoop(loop) {
    if (mLoop) mLoop->addRef();
}

CVST3RunLoop::~CVST3RunLoop() {
    stopTimer();
    while (!mWatches.empty()) unwatch(mWatches.back()->fd);
    if (mLoop) mLoop->release();
}

bool CVST3RunLoop::watch(int fd, Callback callback, void* context) {
    if (!mLoop || fd < 0 || !callback) return false;
    unwatch(fd);
    auto handler = std::make_unique<CHandler>(fd, callback, context);
    if (mLoop->registerEventHandler(static_cast<Linux::IEventHandler*>(handler.get()), fd) != kResultOk) return false;
    mWatches.push_back(std::move(handler));
    return true;
}

void CVST3RunLoop::unwatch(int fd) {
    const auto it =
        std::find_if(mWatches.begin(), mWatches.end(), [fd](const std::unique_ptr<CHandler>& h) { return h->fd == fd; });
    if (it == mWatches.end()) return;
    mLoop->unregisterEventHandler(static_cast<Linux::IEventHandler*>(it->get()));
    mWatches.erase(it);
}

bool CVST3RunLoop::startTimer(std::int32_t milliseconds, Callback callback, void* context) {
    if (!mLoop || milliseconds <= 0 || !callback) return false;
    stopTimer();
    auto handler = std::make_unique<CHandler>(-1, callback, context);
    if (mLoop->registerTimer(static_cast<Linux::ITimerHandler*>(handler.get()),
                             static_cast<Linux::TimerInterval>(milliseconds)) != kResultOk)
        return false;
    mTimer = std::move(handler);
    return true;
}

void CVST3RunLoop::stopTimer() {
    if (!mTimer) return;
    mLoop->unregisterTimer(static_cast<Linux::ITimerHandler*>(mTimer.get()));
    mTimer.reset();
}

}  // namespace qor
