#pragma once
// The window system of tests: no desktop, surfaces with memory framebuffers,
// synthetic input, scripted file dialogs, and logs of what the editor asked
// of the desktop. Its clock is virtual by default: time stands still until
// advance() moves it, and monotonicNanos() and the main loop's timers follow
// it (one virtual clock per process at a time). In real-clock mode advance()
// runs the loop for that long instead. The thread that calls advance() and
// drainPosts() is the UI thread; post() and the clock work from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qor::platform {

class HeadlessSurface;

class HeadlessWindowSystem : public WindowSystem {
public:
    enum class ClockMode { kVirtual, kReal };

    // A drain stops after this many rounds of calls queued by calls.
    static constexpr std::int32_t kMaxDrainRounds = 10000;

    explicit HeadlessWindowSystem(ClockMode mode = ClockMode::kVirtual);
    ~HeadlessWindowSystem() override;

    std::uint64_t nanos() override;
    std::int32_t processorCount() override;
    void post(const PostedTask& task) override;
    // Virtual clock: waiting moves time on, from one due timer to the next,
    // up to the wait's end.
    bool dispatchNext(double waitSeconds) override;
    std::vector<Screen> screens() override;
    InputSnapshot inputSnapshot() override;
    void warpPointer(double x, double y) override;
    void hideCursor() override;
    void unhideCursor() override;
    Surface* createSurface(const SurfaceOptions& options, SurfaceSink* sink) override;
    void runFileDialog(const FileDialogRequest& request, FileDialogDone done, void* context) override;

    // ---- Time and the loop (UI thread) ----

    // Virtual clock: moves time on by `ms`, stopping at each timer's due
    // time on the way to fire it (in time order) and run what it queued;
    // then drains the queue. Real clock: runs timers and queued calls as
    // they come due for `ms` of real time.
    void advance(double ms);
    // Runs the queued calls and facts, and those they queue, until none is
    // left (at most kMaxDrainRounds rounds). Returns how many ran.
    std::int32_t drainPosts();
    std::int32_t pendingPosts();

    // ---- Injected desktop ----

    void setProcessorCount(std::int32_t count);
    // What the desktop reports as held and where the pointer is, without a
    // fact to a surface (keys held before the editor opened).
    void setInputSnapshot(const InputSnapshot& input) { mInput = input; }
    void setScreens(const std::vector<Screen>& screens);
    // Queues a fact for the surface as its desktop would, and keeps the
    // input snapshot in step (pointer, buttons, modifiers).
    void sendFact(HeadlessSurface& surface, const SurfaceFact& fact);
    void sendMouseMove(HeadlessSurface& surface, double x, double y, std::uint32_t modifiers = 0);
    void sendMouseButton(HeadlessSurface& surface, double x, double y, std::int32_t button, bool pressed,
                         std::int32_t clickCount = 1, std::uint32_t modifiers = 0);
    void sendKey(HeadlessSurface& surface, Key key, char32_t character, bool pressed, std::uint32_t modifiers = 0);
    // The answer the next file dialog gives; without one a dialog cancels.
    void scriptDialogAnswer(const FileDialogAnswer& answer);

    // ---- Logs ----

    std::vector<HeadlessSurface*> surfaces() const;
    const std::vector<PointRect>& warps() const { return mWarps; }
    // The hide count after each hide or unhide.
    const std::vector<std::int32_t>& cursorLog() const { return mCursorLog; }
    bool isCursorHidden() const { return mCursorHides > 0; }
    const std::vector<std::string>& urls() const { return mUrls; }
    const std::vector<FileDialogRequest>& dialogRequests() const { return mDialogRequests; }

protected:
    bool launchUrl(const std::string& url) override;

private:
    friend class HeadlessSurface;

    // Facts and calls share one queue, so they run in the order they came.
    void enqueue(std::function<void()> call);
    bool runOneQueued();
    void giveKeyFocus(HeadlessSurface* surface);
    void noteInput(HeadlessSurface& surface, const SurfaceFact& fact);

    const ClockMode mMode;
    std::atomic<std::int32_t> mProcessorCountValue{1};
    std::mutex mQueueLock;
    std::condition_variable mQueueSignal;
    std::deque<std::function<void()>> mQueue;  // under mQueueLock
    std::vector<std::unique_ptr<HeadlessSurface>> mSurfaces;
    HeadlessSurface* mKeyFocus = nullptr;
    std::vector<Screen> mScreens;
    InputSnapshot mInput;
    std::vector<PointRect> mWarps;
    std::int32_t mCursorHides = 0;
    std::vector<std::int32_t> mCursorLog;
    std::vector<std::string> mUrls;
    std::vector<FileDialogRequest> mDialogRequests;
    std::deque<FileDialogAnswer> mDialogScript;
};

}  // namespace qor::platform
