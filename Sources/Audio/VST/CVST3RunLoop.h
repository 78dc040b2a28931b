#pragma once
// The VST 3 host's run loop (Linux::IRunLoop of the plug frame) as the loop
// of the editor's X11 window system: descriptor handlers and one timer,
// registered with the host and called on its UI thread. Owned by the editor
// view while attached; holds one reference to the host's loop.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/X11/X11EventLoop.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qor {

class CVST3RunLoop : public platform::X11EventLoop {
public:
    // Takes a reference of `loop`.
    explicit CVST3RunLoop(Steinberg::Linux::IRunLoop* loop);
    ~CVST3RunLoop() override;
    CVST3RunLoop(const CVST3RunLoop&) = delete;
    CVST3RunLoop& operator=(const CVST3RunLoop&) = delete;

    bool watch(int fd, Callback callback, void* context) override;
    void unwatch(int fd) override;
    bool startTimer(std::int32_t milliseconds, Callback callback, void* context) override;
    void stopTimer() override;

private:
    // One registered callback; the host may call it until unregistered.
    class CHandler : public Steinberg::Linux::IEventHandler, public Steinberg::Linux::ITimerHandler {
    public:
        CHandler(int fd, Callback callback, void* context) : fd(fd), callback(callback), context(context) {}
        virtual ~CHandler() = default;
        void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { callback(context); }
        void PLUGIN_API onTimer() override { callback(context); }
        Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
        // Owned by the loop adapter, not by the host's references.
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        const int fd;
        const Callback callback;
        void* const context;
    };

    Steinberg::Linux::IRunLoop* mLoop;
    std::vector<std::unique_ptr<CHandler>> mWatches;
    std::unique_ptr<CHandler> mTimer;
};

}  // namespace qor
