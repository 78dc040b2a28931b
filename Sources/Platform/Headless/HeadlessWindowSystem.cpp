/*
 * Everything the simulated desktop delivers later, be it a fact, a posted task or a dialog answer,
 * becomes a closure in one locked queue, which dispatchNext(), drainPosts() and advance() run on
 * the calling thread. Those three also pump the main loop's timers, except drainPosts(), which
 * runs the queue alone. Time is read through monotonicNanos(); in virtual mode this code is its
 * source and moves it to the next timer's due time or to the end of a wait. Input changes the
 * snapshot as soon as it is sent, while the surface hears of it when the queue is run.
 */
#include "Platform/Headless/HeadlessWindowSystem.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/MainLoop.h"
#include "Platform/MonotonicClock.h"

namespace qor::platform {

namespace {

// The virtual clock, shared by every reader of monotonicNanos() in the
// process while a virtual-clock system lives.
std::atomic<std::uint64_t> gVirtualNanos{0};
// Held while a virtual-clock system lives. The exchange in the constructor tests and takes it in
// one step, so two systems built at once cannot both get the clock.
std::atomic<bool> gVirtualInUse{false};

// Installed as the source of monotonicNanos(), so it may run on any thread and takes no lock.
std::uint64_t virtualNanos() noexcept { return gVirtualNanos.load(std::memory_order_acquire); }

// hardware_concurrency() may return 0 when the count is unknown; that becomes 1.
std::int32_t systemProcessorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<std::int32_t>(n) : 1;
}

// 1.5 ms gives 1500000. The test is written as !(ms > 0) so that NaN gives 0 along with zero and
// negatives. The cap of 4e18 ns, about 127 years, keeps llround() within 64 bits and leaves room
// to add a clock reading.
std::int64_t msToNanos(double ms) {
    if (!(ms > 0)) return 0;
    const double ns = ms * 1e6;
    return ns >= 4e18 ? std::int64_t{4000000000000000000} : std::llround(ns);
}

}  // namespace

HeadlessWindowSystem::HeadlessWindowSystem(ClockMode mode) : mMode(mode) {
    if (mode == ClockMode::kVirtual) {
        if (gVirtualInUse.exchange(true)) {
            std::fprintf(stderr, "HeadlessWindowSystem: a virtual clock is running already\n");
            std::abort();
        }
        // Virtual time goes on from the present, so timers installed before
        // keep their places.
        gVirtualNanos.store(monotonicNanos());
        // Switched only after the store above: monotonicNanos() still reads the earlier source
        // there, and no reader can see the virtual clock before it holds that time.
        setMonotonicSource(&virtualNanos);
    }
    // The main loop reads monotonicNanos() itself, so both clocks are one.
    useFakeMainLoopClock(false);
    mProcessorCountValue = systemProcessorCount();
    Screen screen;
    screen.frame = {0, 0, 1920, 1080};
    screen.visible = {0, 0, 1920, 1080};
    mScreens.push_back(screen);
}

HeadlessWindowSystem::~HeadlessWindowSystem() {
    // A closed surface's release still queued reaches its sink (a window's
    // platform view may free itself on it).
    SurfaceFact release;
    release.kind = SurfaceFact::Kind::kRelease;
    // Delivered directly, since the queue is not run again: calls still in it are destroyed with
    // it, unrun.
    for (const auto& surface : mSurfaces) {
        if (surface->isClosed()) surface->deliver(release);
    }
    // Comes after the releases, so their sinks still read virtual time. The source is reset before
    // the flag is cleared; the other way round, a new virtual system could have its own source
    // taken away here.
    if (mMode == ClockMode::kVirtual) {
        setMonotonicSource(nullptr);
        gVirtualInUse.store(false);
    }
}

std::uint64_t HeadlessWindowSystem::nanos() { return monotonicNanos(); }

std::int32_t HeadlessWindowSystem::processorCount() { return mProcessorCountValue.load(); }

void HeadlessWindowSystem::setProcessorCount(std::int32_t count) { mProcessorCountValue.store(std::max(1, count)); }

// The task is copied into the queue, so the caller's struct may go at once, but what its context
// points to must last until the call runs. A task without a function is dropped.
void HeadlessWindowSystem::post(const PostedTask& task) {
    if (!task.run) return;
    enqueue([task] { task.run(task.context, task.value); });
}

void HeadlessWindowSystem::enqueue(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        mQueue.push_back(std::move(call));
    }
    // Ends a real-clock sleep in dispatchNext() or advance(). Signalled after the lock is
    // released, so the woken thread need not wait for it.
    mQueueSignal.notify_one();
}

std::int32_t HeadlessWindowSystem::pendingPosts() {
    std::lock_guard<std::mutex> guard(mQueueLock);
    return static_cast<std::int32_t>(mQueue.size());
}

// Each round swaps the whole queue out, so calls run without the lock and may post. With A and B
// queued and A posting C, round one runs A and B, round two runs C, and 3 is returned. A call that
// keeps posting itself runs once a round and is still queued when the rounds run out.
std::int32_t HeadlessWindowSystem::drainPosts() {
    std::int32_t ran = 0;
    for (std::int32_t round = 0; round < kMaxDrainRounds; ++round) {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> guard(mQueueLock);
            batch.swap(mQueue);
        }
        if (batch.empty()) break;
        // Calls queued while this batch runs wait for the next round, behind
        // any still in the batch.
        while (!batch.empty()) {
            std::function<void()> call = std::move(batch.front());
            batch.pop_front();
            call();
            ++ran;
        }
    }
    return ran;
}

bool HeadlessWindowSystem::runOneQueued() {
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> guard(mQueueLock);
        if (mQueue.empty()) return false;
        call = std::move(mQueue.front());
        mQueue.pop_front();
    }
    // Called with the lock released, because the call may post and mQueueLock cannot be taken
    // twice by one thread.
    call();
    return true;
}

// True once one queued call has run, false if the wait ends without one; a timer firing does not
// end the wait by itself. Virtual clock at 0, wait of 0.01 s, timer due at 4 ms: the clock is set
// to 4 ms and the next pass fires the timer. If that posts a call, it runs and the result is true
// at 4 ms; if not, the clock goes on to 10 ms and the result is false.
bool HeadlessWindowSystem::dispatchNext(double waitSeconds) {
    const std::int64_t deadline = static_cast<std::int64_t>(monotonicNanos()) + msToNanos(waitSeconds * 1000.0);
    for (;;) {
        pumpMainLoop();
        if (runOneQueued()) return true;
        const std::int64_t now = static_cast<std::int64_t>(monotonicNanos());
        if (now >= deadline) return false;
        const std::int64_t due = nextTimerDueNanos();
        // A timer that is already overdue gives `now`, so the virtual clock is not set back and
        // the real sleep is not negative.
        const std::int64_t wake = due >= 0 ? std::min(deadline, std::max(due, now)) : deadline;
        if (mMode == ClockMode::kVirtual) {
            gVirtualNanos.store(static_cast<std::uint64_t>(wake));
            continue;
        }
        std::unique_lock<std::mutex> lock(mQueueLock);
        // The predicate is tested under the lock before sleeping, so a call queued since
        // runOneQueued() looked is not slept through.
        mQueueSignal.wait_for(lock, std::chrono::nanoseconds(wake - now), [this] { return !mQueue.empty(); });
    }
}

void HeadlessWindowSystem::advance(double ms) {
    const std::int64_t span = msToNanos(ms);
    if (mMode == ClockMode::kVirtual) {
        const std::int64_t target = static_cast<std::int64_t>(gVirtualNanos.load()) + span;
        for (;;) {
            const std::int64_t due = nextTimerDueNanos();
            // A fired timer is next due after the clock's time or not at all, so it cannot hold
            // the loop at one moment. From 0, advance(10) with a 4 ms repeating timer stops at 4
            // and 8, then leaves the loop with 12 past the target.
            if (due < 0 || due > target) break;
            const std::int64_t now = static_cast<std::int64_t>(gVirtualNanos.load());
            // An overdue timer is fired at the present time; the clock is not moved back to its
            // due time.
            if (due > now) gVirtualNanos.store(static_cast<std::uint64_t>(due));
            pumpMainLoop();
            drainPosts();
        }
        // The last stretch, up to the target. The drain after it also means advance(0) runs what
        // is queued.
        gVirtualNanos.store(static_cast<std::uint64_t>(target));
        pumpMainLoop();
        drainPosts();
        return;
    }
    const std::int64_t deadline = static_cast<std::int64_t>(monotonicNanos()) + span;
    for (;;) {
        pumpMainLoop();
        drainPosts();
        const std::int64_t now = static_cast<std::int64_t>(monotonicNanos());
        if (now >= deadline) break;
        std::int64_t wake = deadline;
        const std::int64_t due = nextTimerDueNanos();
        if (due >= 0) wake = std::min(wake, due);
        std::unique_lock<std::mutex> lock(mQueueLock);
        // A timer that came due since the pump gives a wait of 0, and the next pass fires it. A
        // queued call ends the sleep early.
        mQueueSignal.wait_for(lock, std::chrono::nanoseconds(std::max<std::int64_t>(0, wake - now)),
                              [this] { return !mQueue.empty(); });
    }
}

std::vector<Screen> HeadlessWindowSystem::screens() { return mScreens; }

void HeadlessWindowSystem::setScreens(const std::vector<Screen>& screens) { mScreens = screens; }

InputSnapshot HeadlessWindowSystem::inputSnapshot() { return mInput; }

// Logged as a rectangle of no size. No mouse-move fact is queued for a surface.
void HeadlessWindowSystem::warpPointer(double x, double y) {
    mInput.x = x;
    mInput.y = y;
    mWarps.push_back({x, y, 0, 0});
}

// Hides nest: after two hides, one unhide leaves the count at 1 and the cursor still hidden.
void HeadlessWindowSystem::hideCursor() {
    ++mCursorHides;
    mCursorLog.push_back(mCursorHides);
}

void HeadlessWindowSystem::unhideCursor() {
    --mCursorHides;
    mCursorLog.push_back(mCursorHides);
}

// The system owns the surface. The list holds unique_ptrs, so the returned pointer stays good when
// the list grows.
Surface* HeadlessWindowSystem::createSurface(const SurfaceOptions& options, SurfaceSink* sink) {
    mSurfaces.push_back(std::make_unique<HeadlessSurface>(*this, options, sink));
    return mSurfaces.back().get();
}

std::vector<HeadlessSurface*> HeadlessWindowSystem::surfaces() const {
    std::vector<HeadlessSurface*> list;
    for (const auto& surface : mSurfaces) list.push_back(surface.get());
    return list;
}

// Only records the holder; no focus fact is queued here.
void HeadlessWindowSystem::giveKeyFocus(HeadlessSurface* surface) { mKeyFocus = surface; }

// Nothing is opened: the URL is logged and success reported.
bool HeadlessWindowSystem::launchUrl(const std::string& url) {
    mUrls.push_back(url);
    return true;
}

void HeadlessWindowSystem::scriptDialogAnswer(const FileDialogAnswer& answer) { mDialogScript.push_back(answer); }

// The answer is picked now, one per request in scripted order, but given through the queue, so
// `done` does not run inside this call. A request without `done` still uses up its answer.
void HeadlessWindowSystem::runFileDialog(const FileDialogRequest& request, FileDialogDone done, void* context) {
    mDialogRequests.push_back(request);
    FileDialogAnswer answer;
    if (!mDialogScript.empty()) {
        answer = mDialogScript.front();
        mDialogScript.pop_front();
    } else {
        answer.message = "no dialog answer scripted";
    }
    if (done) enqueue([done, context, answer] { done(context, answer); });
}

void HeadlessWindowSystem::noteInput(HeadlessSurface& surface, const SurfaceFact& fact) {
    using Kind = SurfaceFact::Kind;
    if (fact.kind == Kind::kMouseButton || fact.kind == Kind::kMouseMove || fact.kind == Kind::kWheel ||
        fact.kind == Kind::kKey) {
        mInput.modifiers = fact.modifiers;
    }
    if (fact.kind == Kind::kMouseButton || fact.kind == Kind::kMouseMove || fact.kind == Kind::kWheel ||
        fact.kind == Kind::kDrop) {
        // A fact's position is relative to its surface: with the frame at (100, 50), a fact at
        // (10, 20) puts the pointer at (110, 70).
        const PointRect frame = surface.frame();
        mInput.x = frame.x + fact.x;
        mInput.y = frame.y + fact.y;
    }
    // The range check keeps the shift within the 32-bit mask. With button 0 held, pressing button
    // 1 turns 1 into 3 and releasing it gives 1 again.
    if (fact.kind == Kind::kMouseButton && fact.button >= 0 && fact.button < 32) {
        const std::uint32_t bit = 1u << fact.button;
        mInput.buttons = fact.pressed ? (mInput.buttons | bit) : (mInput.buttons & ~bit);
    }
}

// The snapshot changes now, ahead of facts still queued. The fact is copied, but the surface is
// held by plain pointer and must exist when the call runs.
void HeadlessWindowSystem::sendFact(HeadlessSurface& surface, const SurfaceFact& fact) {
    noteInput(surface, fact);
    HeadlessSurface* target = &surface;
    enqueue([target, fact] { target->deliver(fact); });
}

void HeadlessWindowSystem::sendMouseMove(HeadlessSurface& surface, double x, double y, std::uint32_t modifiers) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kMouseMove;
    fact.x = x;
    fact.y = y;
    fact.modifiers = modifiers;
    sendFact(surface, fact);
}

void HeadlessWindowSystem::sendMouseButton(HeadlessSurface& surface, double x, double y, std::int32_t button,
                                           bool pressed, std::int32_t clickCount, std::uint32_t modifiers) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kMouseButton;
    fact.x = x;
    fact.y = y;
    fact.button = button;
    fact.pressed = pressed;
    fact.clickCount = clickCount;
    fact.modifiers = modifiers;
    sendFact(surface, fact);
}

void HeadlessWindowSystem::sendKey(HeadlessSurface& surface, Key key, char32_t character, bool pressed,
                                   std::uint32_t modifiers) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kKey;
    fact.key = key;
    // A character goes only with Key::kNone; for a named key it is cleared.
    fact.character = key == Key::kNone ? character : 0;
    fact.pressed = pressed;
    fact.modifiers = modifiers;
    sendFact(surface, fact);
}

}  // namespace qor::platform
