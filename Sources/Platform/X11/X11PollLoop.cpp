/*
 * Waits in poll(2) for watched descriptors and at most one timer, and runs their callbacks on the
 * calling thread. runFor() repeats runOnce() until its time is up; each turn serves the ready
 * descriptors first, then the timer if it is due. Callbacks may add or remove watches and start or
 * stop the timer during a turn.
 */
#include "Platform/X11/X11PollLoop.h"

#include <poll.h>

#include <algorithm>
#include <cmath>

#include "Platform/MonotonicClock.h"

namespace qor::platform {

X11EventLoop::~X11EventLoop() = default;

bool X11PollLoop::watch(int fd, Callback callback, void* context) {
    if (fd < 0 || !callback) return false;
    // A second watch on the same descriptor replaces the first, so the lookup by descriptor in
    // runOnce() finds one entry.
    unwatch(fd);
    mWatches.push_back({fd, callback, context});
    return true;
}

void X11PollLoop::unwatch(int fd) {
    mWatches.erase(std::remove_if(mWatches.begin(), mWatches.end(), [fd](const Watch& w) { return w.fd == fd; }),
                   mWatches.end());
}

bool X11PollLoop::startTimer(std::int32_t milliseconds, Callback callback, void* context) {
    if (milliseconds <= 0 || !callback) return false;
    mTimer = callback;
    mTimerContext = context;
    mTimerPeriod = std::int64_t{milliseconds} * 1000000;
    mTimerDue = static_cast<std::int64_t>(monotonicNanos()) + mTimerPeriod;
    return true;
}

void X11PollLoop::stopTimer() {
    mTimer = nullptr;
    mTimerContext = nullptr;
}

std::int32_t X11PollLoop::runOnce(double waitSeconds) {
    const std::int64_t now = static_cast<std::int64_t>(monotonicNanos());
    std::int64_t waitNanos = static_cast<std::int64_t>(std::max(0.0, waitSeconds) * 1e9);
    if (mTimer) waitNanos = std::min(waitNanos, std::max<std::int64_t>(0, mTimerDue - now));
    std::vector<pollfd> fds;
    for (const Watch& w : mWatches) fds.push_back({w.fd, POLLIN, 0});
    // Rounded up to whole milliseconds: 0.4 ms left waits 1 ms, where 0 would make the loop spin
    // until the timer is due.
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>((waitNanos + 999999) / 1000000));
    std::int32_t ran = 0;
    if (ready > 0) {
        // A callback may change the watch list: look each one up again.
        for (const pollfd& p : fds) {
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const auto it = std::find_if(mWatches.begin(), mWatches.end(), [&](const Watch& w) { return w.fd == p.fd; });
            if (it == mWatches.end()) continue;
            // Copied, as the callback may erase this entry or make the vector reallocate.
            const Watch w = *it;
            w.callback(w.context);
            ++ran;
        }
    }
    if (mTimer && static_cast<std::int64_t>(monotonicNanos()) >= mTimerDue) {
        // A late timer fires once and keeps its phase.
        const std::int64_t late = static_cast<std::int64_t>(monotonicNanos()) - mTimerDue;
        // With a period of 10 ms, due at 100 and now at 125, late is 25 and the step 3 periods:
        // next due at 130. Moved before the call, so a timer restarted by the callback keeps its
        // own due time.
        mTimerDue += (late / mTimerPeriod + 1) * mTimerPeriod;
        mTimer(mTimerContext);
        ++ran;
    }
    return ran;
}

void X11PollLoop::runFor(double seconds) {
    const std::int64_t end = static_cast<std::int64_t>(monotonicNanos()) + static_cast<std::int64_t>(seconds * 1e9);
    for (;;) {
        const std::int64_t left = end - static_cast<std::int64_t>(monotonicNanos());
        if (left <= 0) break;
        runOnce(static_cast<double>(left) / 1e9);
    }
}

}  // namespace qor::platform
