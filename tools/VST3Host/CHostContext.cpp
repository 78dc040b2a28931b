#include "CHostContext.h"

#include <poll.h>

#include <algorithm>
#include <thread>

namespace qorhost {

using namespace Steinberg;

tresult PLUGIN_API CHostContext::queryInterface(const TUID iid, void** obj) {
    if (mOffersRunLoop) {
        QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    } else if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return HostApplication::queryInterface(iid, obj);
}

tresult PLUGIN_API CHostContext::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) {
    if (!handler || fd < 0) return kInvalidArgument;
    handler->addRef();
    mHandlers.push_back({handler, fd});
    return kResultOk;
}

tresult PLUGIN_API CHostContext::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto it =
        std::find_if(mHandlers.begin(), mHandlers.end(), [&](const CHandler& h) { return h.handler == handler; });
    if (it == mHandlers.end()) return kInvalidArgument;
    Linux::IEventHandler* gone = it->handler;
    mHandlers.erase(it);
    gone->release();
    return kResultOk;
}

tresult PLUGIN_API CHostContext::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) {
    if (!handler || milliseconds == 0) return kInvalidArgument;
    const auto interval = std::chrono::milliseconds(milliseconds);
    handler->addRef();
    mTimers.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult PLUGIN_API CHostContext::unregisterTimer(Linux::ITimerHandler* handler) {
    const auto it = std::find_if(mTimers.begin(), mTimers.end(), [&](const CTimer& t) { return t.handler == handler; });
    if (it == mTimers.end()) return kInvalidArgument;
    Linux::ITimerHandler* gone = it->handler;
    mTimers.erase(it);
    gone->release();
    return kResultOk;
}

void CHostContext::runDueTimers() {
    const Clock::time_point now = Clock::now();
    // A handler may unregister itself (or another) while it runs.
    std::vector<Linux::ITimerHandler*> due;
    for (CTimer& timer : mTimers) {
        if (timer.due > now) continue;
        timer.due = now + timer.interval;
        due.push_back(timer.handler);
    }
    for (Linux::ITimerHandler* handler : due) {
        const bool stillThere =
            std::any_of(mTimers.begin(), mTimers.end(), [&](const CTimer& t) { return t.handler == handler; });
        if (!stillThere) continue;
        // As reference-counting hosts do: the handler may unregister itself.
        handler->addRef();
        handler->onTimer();
        handler->release();
    }
}

void CHostContext::runReadyHandlers(Clock::duration wait) {
    if (mHandlers.empty()) {
        std::this_thread::sleep_for(wait);
        return;
    }
    std::vector<pollfd> fds;
    for (const CHandler& h : mHandlers) fds.push_back({h.fd, POLLIN, 0});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    if (poll(fds.data(), fds.size(), static_cast<int>(ms)) <= 0) return;
    // A handler may unregister itself (or another) while it runs.
    const std::vector<CHandler> handlers = mHandlers;
    for (std::size_t i = 0; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const bool stillThere = std::any_of(mHandlers.begin(), mHandlers.end(),
                                            [&](const CHandler& h) { return h.handler == handlers[i].handler; });
        if (!stillThere) continue;
        handlers[i].handler->addRef();
        handlers[i].handler->onFDIsSet(handlers[i].fd);
        handlers[i].handler->release();
    }
}

void CHostContext::runFor(std::chrono::milliseconds span) {
    const Clock::time_point end = Clock::now() + span;
    do {
        runDueTimers();
        // Asleep until the next timer or the end, as a host's loop is:
        // waking every millisecond cost more than the editor's frames. At
        // least a millisecond, so a caller's loop of short runs leaves the
        // display server its share of a shared core.
        Clock::time_point wake = end;
        for (const CTimer& timer : mTimers) wake = std::min(wake, timer.due);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now());
        runReadyHandlers(std::max(wait, std::chrono::milliseconds(1)));
    } while (Clock::now() < end);
    // A wait that overran the end leaves timers due; a span at least one
    // period long must see each timer fire.
    runDueTimers();
}

}  // namespace qorhost
