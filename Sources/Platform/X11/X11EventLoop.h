#pragma once
// What the X11 window system needs of the loop that runs the UI thread:
// callbacks when descriptors turn readable and one periodic timer. The
// VST 3 host's run loop offers it inside a plug-in, X11PollLoop in the test
// host and the tests. Every callback runs on the loop's thread.
#include <cstdint>

namespace qor::platform {

class X11EventLoop {
public:
    using Callback = void (*)(void* context);

    virtual ~X11EventLoop();

    // Calls `callback` whenever `fd` is readable; false when the loop refuses.
    virtual bool watch(int fd, Callback callback, void* context) = 0;
    virtual void unwatch(int fd) = 0;
    // Calls `callback` every `milliseconds`; one timer per loop user.
    virtual bool startTimer(std::int32_t milliseconds, Callback callback, void* context) = 0;
    virtual void stopTimer() = 0;
};

}  // namespace qor::platform
