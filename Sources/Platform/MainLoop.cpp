/*
 * Keeps a process-wide list of timers behind the Carbon event loop calls and fires the due ones
 * when a thread pumps it; nothing fires by itself. Installing and removing change the list under
 * one lock. A pump gathers what is due under that lock, then calls each proc with it released, so
 * a callback may install timers or remove them, its own included. Due times are on the clock of
 * mainLoopNanos(), which is monotonicNanos() or a fake time moved by hand.
 */
#include "Platform/MainLoop.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "Platform/MonotonicClock.h"
#include "Platform/NeverDestroyed.h"

struct OpaqueEventLoopRef {};

// Created by InstallEventLoopTimer() and deleted by RemoveEventLoopTimer(). While it is listed,
// its due time changes only under LoopState::lock.
struct OpaqueEventLoopTimerRef {
    std::uint64_t serial = 0;  // tells a timer from a later one at its address
    std::int64_t due = 0;      // loop time of the next fire
    std::int64_t period = 0;   // 0: fires once
    EventLoopTimerUPP proc = nullptr;
    void* userData = nullptr;
    pthread_t owner{};  // the installing thread
};

namespace {

// The due time of a one-shot that has fired. As the largest value, it loses every std::min() over
// the list.
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

// The lock covers the list, the counter and the listed timers. The fake clock is atomic instead,
// so mainLoopNanos() needs no lock.
struct LoopState {
    std::mutex lock;
    std::vector<OpaqueEventLoopTimerRef*> timers;  // installed, in installation order
    std::uint64_t serialCounter = 0;
    std::atomic<bool> fakeClock{false};
    std::atomic<std::int64_t> fakeNow{0};
};

// Never destroyed: a module may remove its timers while statics go away.
// Its list's block goes with the last timer, so nothing of it stays on the
// heap once a module that used it is unloaded.
LoopState& state() { return qor::platform::neverDestroyed<LoopState>(); }

// Only its address matters, as the one loop handle InstallEventLoopTimer() accepts.
OpaqueEventLoopRef gMainLoop;

// Seconds to nanoseconds, held below kNever so sums can be saturated.
std::int64_t toNanos(double seconds) {
    const double ns = seconds * 1e9;
    if (ns >= 4e18) return kNever / 2;
    return std::llround(ns);
}

// `b` must not be negative, or kNever - b would itself overflow.
std::int64_t addSaturated(std::int64_t a, std::int64_t b) { return a > kNever - b ? kNever : a + b; }

bool isUsableDelay(double seconds) { return std::isfinite(seconds) && seconds >= 0.0; }

std::vector<OpaqueEventLoopTimerRef*>::iterator findTimer(LoopState& s, const OpaqueEventLoopTimerRef* timer) {
    return std::find(s.timers.begin(), s.timers.end(), timer);
}

}  // namespace

EventLoopRef GetMainEventLoop() { return &gMainLoop; }

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval firstDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer) {
    if (loop != &gMainLoop || !proc || !outTimer || !isUsableDelay(firstDelay) || !isUsableDelay(interval)) {
        return paramErr;
    }
    auto* timer = new OpaqueEventLoopTimerRef;
    timer->proc = proc;
    timer->userData = userData;
    timer->owner = pthread_self();
    // An interval that rounds to 0 ns is raised to 1, because a period of 0 means a one-shot.
    timer->period = interval > 0.0 ? std::max<std::int64_t>(1, toNanos(interval)) : 0;
    const std::int64_t now = qor::platform::mainLoopNanos();
    LoopState& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        timer->serial = ++s.serialCounter;
        timer->due = addSaturated(now, toNanos(firstDelay));
        s.timers.push_back(timer);
    }
    *outTimer = timer;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer) {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The handle is looked up by address before it is dereferenced, so null or a timer no longer
    // listed gives paramErr.
    auto it = findTimer(s, timer);
    if (!timer || it == s.timers.end()) return paramErr;
    s.timers.erase(it);
    // erase() keeps the vector's capacity; swapping with an empty one frees the block.
    if (s.timers.empty()) std::vector<OpaqueEventLoopTimerRef*>().swap(s.timers);
    delete timer;
    return noErr;
}

namespace qor::platform {

namespace {

// Everything is judged against one reading of the clock, and the due list is fixed before the
// first callback. A timer installed by a callback therefore waits for the next pump, even with no
// delay. With `ownOnly`, timers installed by other threads are left alone.
std::int32_t pumpTimers(bool ownOnly) {
    struct Due {
        OpaqueEventLoopTimerRef* timer;
        std::uint64_t serial;
        std::int64_t due;
    };
    LoopState& s = state();
    const std::int64_t now = mainLoopNanos();
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        const pthread_t self = pthread_self();
        for (OpaqueEventLoopTimerRef* t : s.timers) {
            if (t->due <= now && (!ownOnly || pthread_equal(t->owner, self))) due.push_back({t, t->serial, t->due});
        }
    }
    // The sort is stable, so timers due at the same time fire in installation order.
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.due < b.due; });

    std::int32_t fired = 0;
    for (const Due& d : due) {
        EventLoopTimerUPP proc = nullptr;
        void* userData = nullptr;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // An earlier callback of this pump may have removed it, and a new
            // timer may have taken its address since.
            if (findTimer(s, d.timer) == s.timers.end() || d.timer->serial != d.serial) continue;
            OpaqueEventLoopTimerRef* t = d.timer;
            if (t->period == 0) {
                t->due = kNever;  // fired once; stays installed until removed
            } else {
                // Missed periods are merged into one fire, and the next keeps the original beat.
                // Due at 100 with period 30 and now 175: late is 75, skipped is 2, and the due
                // time goes to 130, then 190.
                const std::int64_t late = now - t->due;
                const std::int64_t skipped = late / t->period;
                t->due = addSaturated(t->due, t->period);
                if (skipped > 0) {
                    t->due = skipped >= kNever / t->period ? kNever : addSaturated(t->due, skipped * t->period);
                }
            }
            proc = t->proc;
            userData = t->userData;
        }
        // Called without the lock, which the callback needs to install or remove timers. The timer
        // is not touched afterwards, since the callback may have deleted it.
        proc(d.timer, userData);
        ++fired;
    }
    return fired;
}

}  // namespace

std::int32_t pumpMainLoop() { return pumpTimers(false); }

std::int32_t pumpOwnTimers() { return pumpTimers(true); }

// -1 when nothing will fire, 0 when a timer is already due.
double secondsUntilNextTimer() {
    const std::int64_t now = mainLoopNanos();
    const std::int64_t next = nextTimerDueNanos();
    if (next < 0) return -1.0;
    return next <= now ? 0.0 : static_cast<double>(next - now) * 1e-9;
}

// May lie in the past when a timer is overdue. One-shots that have fired count as none, so a list
// of only those gives -1.
std::int64_t nextTimerDueNanos() {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::int64_t next = kNever;
    for (const OpaqueEventLoopTimerRef* t : s.timers) next = std::min(next, t->due);
    return next == kNever ? -1 : next;
}

// The latest due time within the slack of the earliest. Dues of 100, 108 and 115 with a slack of
// 10 give 108: 115 is measured from 100, not from 108.
std::int64_t gatheredTimerDueNanos(std::int64_t slackNanos) {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::int64_t next = kNever;
    for (const OpaqueEventLoopTimerRef* t : s.timers) next = std::min(next, t->due);
    if (next == kNever) return -1;
    std::int64_t last = next;
    for (const OpaqueEventLoopTimerRef* t : s.timers) {
        if (t->due != kNever && t->due - next <= slackNanos) last = std::max(last, t->due);
    }
    return last;
}

// Includes one-shots that have fired but have not been removed.
std::int32_t mainLoopTimerCount() {
    LoopState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return static_cast<std::int32_t>(s.timers.size());
}

void useFakeMainLoopClock(bool fake) {
    LoopState& s = state();
    // Fake time starts from the present, so installed timers keep their distance, and is stored
    // before the flag so no reader sees an old value. Asking again while it is on does not reset
    // it.
    if (fake && !s.fakeClock.load()) s.fakeNow.store(static_cast<std::int64_t>(monotonicNanos()));
    s.fakeClock.store(fake);
}

// Fires nothing; the next pump does. Negative, infinite and NaN steps are ignored, so fake time
// does not run backwards here.
void advanceMainLoopClock(double seconds) {
    if (!isUsableDelay(seconds)) return;
    LoopState& s = state();
    s.fakeNow.store(addSaturated(s.fakeNow.load(), toNanos(seconds)));
}

std::int64_t mainLoopNanos() {
    LoopState& s = state();
    if (s.fakeClock.load()) return s.fakeNow.load();
    return static_cast<std::int64_t>(monotonicNanos());
}

}  // namespace qor::platform
