#pragma once
// The VST 3 host's run loop (Linux::IRunLoop of the plug frame) as the loop
// of the editor's X11 window system: descriptor handlers and one timer,
// registered with the host and called on its UI thread. Owned by the editor
// view while attached; holds one reference to the host's loop.
#include <cstdint>
#include <vector>

#include "Platform/X11/X11EventLoop.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qor {

class CVST3LoopHandler;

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
    // Registered handlers live on their references: the host may hold one
    // past the unregistering, also from inside their own call.
    struct CWatch {
        int fd;
        CVST3LoopHandler* handler;  // one reference
    };
    Steinberg::Linux::IRunLoop* mLoop;
    std::vector<CWatch> mWatches;
    CVST3LoopHandler* mTimer = nullptr;  // one reference
};

}  // namespace qor
