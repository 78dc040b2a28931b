#pragma once
// A small poll(2) loop offering X11EventLoop, for the test host and the
// tests: whoever owns the thread calls runFor() or runOnce(). Not thread
// safe; the owning thread is the UI thread.
#include <cstdint>
#include <vector>

#include "Platform/X11/X11EventLoop.h"

namespace qor::platform {

class X11PollLoop : public X11EventLoop {
public:
    bool watch(int fd, Callback callback, void* context) override;
    void unwatch(int fd) override;
    bool startTimer(std::int32_t milliseconds, Callback callback, void* context) override;
    void stopTimer() override;

    // Waits up to `waitSeconds` for a readable descriptor or the timer, and
    // runs what is due. The number of callbacks run.
    std::int32_t runOnce(double waitSeconds);
    // Runs the loop for `seconds` of real time.
    void runFor(double seconds);
    std::int32_t watchCount() const { return static_cast<std::int32_t>(mWatches.size()); }

private:
    struct Watch {
        int fd;
        Callback callback;
        void* context;
    };
    std::vector<Watch> mWatches;
    Callback mTimer = nullptr;
    void* mTimerContext = nullptr;
    std::int64_t mTimerPeriod = 0;  // nanoseconds
    std::int64_t mTimerDue = 0;
};

}  // namespace qor::platform
