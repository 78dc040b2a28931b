#pragma once
// The host context handed to initialize: the SDK's HostApplication plus a
// Linux run loop with timers and file-descriptor handlers, which the host's
// main thread runs between calls (runDueTimers, runFor), holding a
// reference to each handler from registering to unregistering and around
// each call. Main thread only; the host owns it and deletes it.
#include <chrono>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qorhost {

class CHostContext : public Steinberg::Vst::HostApplication, public Steinberg::Linux::IRunLoop {
public:
    using Clock = std::chrono::steady_clock;

    CHostContext() = default;
    ~CHostContext() override = default;

    // Fires every timer whose interval has passed, once each.
    void runDueTimers();
    // Runs the loop for a while: timers as they come due, and the handler
    // of each descriptor that turns readable.
    void runFor(std::chrono::milliseconds span);
    std::size_t timerCount() const { return mTimers.size(); }
    // Whether the context answers for IRunLoop (before the plug-in's
    // initialize): most Linux hosts give a run loop to views only.
    void setOffersRunLoop(bool offers) { mOffersRunLoop = offers; }
    std::size_t eventHandlerCount() const { return mHandlers.size(); }

    // IRunLoop
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) override;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    // Like the SDK's HostApplication, the host owns the context outright:
    // references are not counted and release never deletes.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return HostApplication::addRef(); }
    Steinberg::uint32 PLUGIN_API release() override { return HostApplication::release(); }

private:
    struct CTimer {
        Steinberg::Linux::ITimerHandler* handler;
        Clock::duration interval;
        Clock::time_point due;
    };
    struct CHandler {
        Steinberg::Linux::IEventHandler* handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    // Waits up to `wait` for a descriptor and runs the handlers of the ready ones.
    void runReadyHandlers(Clock::duration wait);

    std::vector<CTimer> mTimers;
    std::vector<CHandler> mHandlers;
    bool mOffersRunLoop = true;
};

}  // namespace qorhost
