#include "CHostContext.h"

#include <algorithm>
#include <thread>

namespace qorhost {

using namespace Steinberg;

tresult PLUGIN_API CHostContext::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    return HostApplication::queryInterface(iid, obj);
}

tresult PLUGIN_API CHostContext::registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) {
    return kNotImplemented;
}

tresult PLUGIN_API CHostContext::unregisterEventHandler(Linux::IEventHandler*) { return kNotImplemented; }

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
        if (stillThere) handler->onTimer();
    }
}

void CHostContext::runFor(std::chrono::milliseconds span) {
    const Clock::time_point end = Clock::now() + span;
    do {
        runDueTimers();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

}  // namespace qorhost
