/*
 * Drives the window system that needs no display, along with its surfaces, its PNG files and its
 * ties to the main loop. Timers, posted tasks, dialog answers and surface facts are queued and
 * delivered later by advance(), drainPosts() or dispatchNext(), never inside the call that caused
 * them. By default time is virtual and moves only as the tests ask, so exact millisecond stamps
 * can be compared; one test uses the real clock to check waking from another thread. CLog and
 * CFactLog record what was delivered and in what order.
 */
#include "Platform/Headless/HeadlessWindowSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/PngFile.h"
#include "Platform/MainLoop.h"
#include "Platform/MonotonicClock.h"

namespace qor::platform {
namespace {

// What a test saw happen, in order.
struct CLog {
    HeadlessWindowSystem* system = nullptr;
    std::uint64_t start = 0;
    std::vector<std::string> lines;
    // Stamps each line with whole milliseconds since the start, so a note made 10,000,000 ns in
    // reads "fast@10". The system pointer must be set before the first note.
    void note(const std::string& what) {
        lines.push_back(what + "@" + std::to_string((system->nanos() - start) / 1000000));
    }
};

// The task carries only the log's address, so the log has to live until the post has run. The
// value becomes part of the text: 7 gives "post7".
void postNote(HeadlessWindowSystem& system, CLog& log, std::int64_t value) {
    PostedTask task;
    task.run = [](void* context, std::int64_t v) { static_cast<CLog*>(context)->note("post" + std::to_string(v)); };
    task.context = &log;
    task.value = value;
    system.post(task);
}

TEST(HeadlessWindowSystem, VirtualTimeFiresTimersInOrderAndRunsWhatTheyPost) {
    HeadlessWindowSystem system;
    CLog log{&system, system.nanos(), {}};
    EXPECT_EQ(monotonicNanos(), log.start) << "the process clock follows the virtual one";
    struct Timer {
        CLog* log;
        HeadlessWindowSystem* system;
        const char* name;
    };
    Timer fast{&log, &system, "fast"};
    Timer slow{&log, &system, "slow"};
    // Each firing also posts a note, which shows whether posts made by a timer run before the
    // clock moves on to the next one.
    const auto fire = [](EventLoopTimerRef, void* data) {
        auto* t = static_cast<Timer*>(data);
        t->log->note(t->name);
        postNote(*t->system, *t->log, 0);
    };
    EventLoopTimerRef a = nullptr;
    EventLoopTimerRef b = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.010, 0.010, fire, &fast, &a), noErr);
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.025, 0, fire, &slow, &b), noErr);
    system.advance(5);
    EXPECT_TRUE(log.lines.empty());
    // Together with the first 5 ms this ends at 35 ms. The periodic timer fires at 10, 20 and 30
    // and the one-shot at 25, and each post carries the same stamp as the timer that made it.
    system.advance(30);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"fast@10", "post0@10", "fast@20", "post0@20", "slow@25",
                                                   "post0@25", "fast@30", "post0@30"}));
    EXPECT_EQ(system.nanos() - log.start, 35000000u);
    RemoveEventLoopTimer(a);
    RemoveEventLoopTimer(b);
}

TEST(HeadlessWindowSystem, PostsRunInOrderAndNeverInsideTheCall) {
    HeadlessWindowSystem system;
    CLog log{&system, system.nanos(), {}};
    struct Chain {
        HeadlessWindowSystem* system;
        CLog* log;
    } chain{&system, &log};
    PostedTask reposting;
    reposting.run = [](void* context, std::int64_t) {
        auto* c = static_cast<Chain*>(context);
        c->log->note("first");
        postNote(*c->system, *c->log, 9);
    };
    reposting.context = &chain;
    system.post(reposting);
    postNote(system, log, 1);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(system.pendingPosts(), 2);
    // Two tasks were pending, but the first posts another while it runs; draining goes on until
    // the queue is empty and counts that one too. It joins at the back, so post9 comes after
    // post1.
    EXPECT_EQ(system.drainPosts(), 3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"first@0", "post1@0", "post9@0"}));
}

TEST(HeadlessWindowSystem, DispatchingOneEventWaitsNoLongerThanAsked) {
    HeadlessWindowSystem system;
    CLog log{&system, system.nanos(), {}};
    struct Timer {
        CLog* log;
        HeadlessWindowSystem* system;
    } timer{&log, &system};
    const auto fire = [](EventLoopTimerRef, void* data) {
        auto* t = static_cast<Timer*>(data);
        t->log->note("timer");
        postNote(*t->system, *t->log, 7);
    };
    EventLoopTimerRef ref = nullptr;
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.030, 0, fire, &timer, &ref), noErr);
    postNote(system, log, 1);
    postNote(system, log, 2);
    EXPECT_TRUE(system.dispatchNext(1.0));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"post1@0"})) << "one call per dispatch";
    EXPECT_TRUE(system.dispatchNext(0.0));
    EXPECT_FALSE(system.dispatchNext(0.0));
    EXPECT_FALSE(system.dispatchNext(0.020)) << "the timer is due after the wait";
    // The timer firing is not what the call dispatches: the task it posts is. The clock stops at
    // the timer's 30 ms instead of running through the whole half second, hence the stamps
    // timer@30 and post7@30.
    EXPECT_TRUE(system.dispatchNext(0.5)) << "what the timer posts ends the wait";
    EXPECT_EQ(log.lines, (std::vector<std::string>{"post1@0", "post2@0", "timer@30", "post7@30"}));
    RemoveEventLoopTimer(ref);
}

TEST(HeadlessWindowSystem, RealTimeDispatchWakesForAPostFromAnotherThread) {
    HeadlessWindowSystem system(HeadlessWindowSystem::ClockMode::kReal);
    bool ran = false;
    std::thread poster([&system, &ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PostedTask task;
        task.run = [](void* context, std::int64_t) { *static_cast<bool*>(context) = true; };
        task.context = &ran;
        system.post(task);
    });
    // The five seconds are only an upper limit; the post arriving after about 20 ms should end the
    // wait.
    EXPECT_TRUE(system.dispatchNext(5.0));
    poster.join();
    EXPECT_TRUE(ran);
    const std::uint64_t before = system.nanos();
    EXPECT_FALSE(system.dispatchNext(0.010));
    // With nothing queued the full 0.010 s must pass on the real clock, which is 10,000,000 ns.
    EXPECT_GE(system.nanos() - before, 10000000u);
}

TEST(HeadlessWindowSystem, PostsFromEightThreadsAllArriveOnce) {
    HeadlessWindowSystem system;
    std::vector<std::int32_t> seen(8 * 500, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                PostedTask task;
                task.run = [](void* context, std::int64_t v) { ++(*static_cast<std::vector<std::int32_t>*>(context))[static_cast<std::size_t>(v)]; };
                task.context = &seen;
                // Gives each post its own slot: thread 7's last one is 7 * 500 + 499 = 3999, the
                // end of the vector. A lost post leaves a 0 and a repeated one a 2.
                task.value = t * 500 + i;
                system.post(task);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // The tasks run here on one thread after all the posters have finished, so the plain counters
    // need no lock.
    system.drainPosts();
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << i;
}

TEST(HeadlessWindowSystem, DesktopServicesAreLoggedAndChecked) {
    HeadlessWindowSystem system;
    system.hideCursor();
    system.hideCursor();
    system.unhideCursor();
    EXPECT_TRUE(system.isCursorHidden()) << "counted: two hides need two unhides";
    system.unhideCursor();
    EXPECT_FALSE(system.isCursorHidden());
    // The log holds the hide count after each call, not the calls themselves: 1, 2, then 1, 0.
    EXPECT_EQ(system.cursorLog(), (std::vector<std::int32_t>{1, 2, 1, 0}));

    system.warpPointer(30, 40);
    EXPECT_EQ(system.inputSnapshot().x, 30);
    ASSERT_EQ(system.warps().size(), 1u);

    // The scheme is matched without regard to case, and a bare "https" without a colon is refused.
    const struct {
        const char* url;
        bool opened;
    } urls[] = {{"https://example.org/manual", true}, {"http://example.org", true}, {"mailto:a@example.org", true},
                {"HTTPS://example.org", true},        {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
                {"", false},                          {"https", false},              {"/usr/bin/xterm", false}};
    std::vector<std::string> expected;
    for (const auto& u : urls) {
        SCOPED_TRACE(u.url);
        EXPECT_EQ(system.openUrl(u.url), u.opened);
        if (u.opened) expected.push_back(u.url);
    }
    // Only opened links are logged, spelled as they were given and in call order.
    EXPECT_EQ(system.urls(), expected);

    system.setProcessorCount(6);
    EXPECT_EQ(system.processorCount(), 6);
}

TEST(HeadlessWindowSystem, FileDialogsAnswerLaterAsScripted) {
    HeadlessWindowSystem system;
    std::vector<FileDialogAnswer> answers;
    const auto done = [](void* context, const FileDialogAnswer& a) {
        static_cast<std::vector<FileDialogAnswer>*>(context)->push_back(a);
    };
    FileDialogAnswer scripted;
    scripted.accepted = true;
    scripted.paths = {"/tmp/a.preset"};
    // One scripted answer serves one dialog: the first request uses it up and the second falls
    // back to a cancel.
    system.scriptDialogAnswer(scripted);
    FileDialogRequest request;
    request.kind = FileDialogKind::kSaveFile;
    system.runFileDialog(request, done, &answers);
    system.runFileDialog(request, done, &answers);
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    system.drainPosts();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].accepted);
    EXPECT_EQ(answers[0].paths, scripted.paths);
    EXPECT_FALSE(answers[1].accepted) << "without a script the dialog cancels";
    EXPECT_EQ(system.dialogRequests().size(), 2u);
}

// Every fact a surface reported, by kind.
struct CFactLog : SurfaceSink {
    void onSurfaceFact(Surface&, const SurfaceFact& fact) override { facts.push_back(fact); }
    std::vector<SurfaceFact> facts;
};

TEST(HeadlessSurface, PaintsCoalesceScaleResizesAndCloseReleasesLater) {
    HeadlessWindowSystem system;
    CFactLog sink;
    SurfaceOptions options;
    options.frame = {100, 50, 20, 10};
    auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, &sink));
    EXPECT_EQ(surface->pixelWidth(), 20);
    surface->invalidate({0, 0, 4, 4});
    // The two rectangles merge into one paint covering both: the right edge is 10 + 2 = 12 and the
    // bottom edge 6 + 2 = 8.
    surface->invalidate({10, 6, 2, 2});
    // The position is local to the surface; with the frame at x 100 the snapshot reports 103. The
    // snapshot changes at once, while the sink hears of the click only when posts are drained.
    system.sendMouseButton(*surface, 3, 4, kButtonLeft, true, 2);
    EXPECT_EQ(system.inputSnapshot().x, 103) << "global points";
    EXPECT_EQ(system.inputSnapshot().buttons, 1u);
    // The frame stays 20 by 10 points while the pixel size doubles to 40 by 20, and the change
    // reaches the sink as a fact of its own.
    surface->setBackingScale(2.0);
    EXPECT_EQ(surface->pixelWidth(), 40);
    EXPECT_EQ(surface->pixelHeight(), 20);
    system.drainPosts();
    ASSERT_EQ(sink.facts.size(), 3u);
    EXPECT_EQ(sink.facts[0].kind, SurfaceFact::Kind::kPaint);
    EXPECT_EQ(sink.facts[0].rect.w, 12);
    EXPECT_EQ(sink.facts[0].rect.h, 8);
    EXPECT_EQ(sink.facts[1].clickCount, 2);
    EXPECT_EQ(sink.facts[2].scale, 2.0);

    const std::uint8_t block[2 * 2 * 4] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
    PresentedPixels pixels;
    pixels.pixels = block;
    pixels.stride = 8;
    pixels.rect = {39, 19, 2, 2};  // one pixel inside, the rest clipped
    surface->present(pixels);
    // Only the block's top left pixel falls inside the 40 by 20 surface, at its last pixel: (19 *
    // 40 + 39) * 4 = 3196. The byte there must be the block's first, 1.
    const std::size_t last = (19 * 40 + 39) * 4;
    EXPECT_EQ(surface->pixels()[last], 1);
    EXPECT_EQ(surface->frames().size(), 1u);

    surface->close();
    // Cleared after close() and before draining, so the queued release is the one fact left to
    // count; the mouse move sent afterwards must not appear.
    sink.facts.clear();
    system.sendMouseMove(*surface, 1, 1);
    system.drainPosts();
    ASSERT_EQ(sink.facts.size(), 1u) << "a closed surface hears only its release";
    EXPECT_EQ(sink.facts[0].kind, SurfaceFact::Kind::kRelease);
    EXPECT_TRUE(surface->isReleased());
}

TEST(PngFile, WritesRgbAndReadsItBack) {
    const char* tmp = std::getenv("QOR_TEST_TMP");
    // An unset or empty variable both fall back to the current directory.
    const std::string dir = tmp && tmp[0] ? tmp : ".";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/png-round-trip.png";
    std::vector<std::uint8_t> pixels(3 * 2 * 4);
    // The 24 bytes run from 0 to 23 * 11 = 253, so none wraps and each is different, which makes a
    // swapped channel or row visible.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 11);
    std::string error;
    ASSERT_TRUE(writePngFile(path, pixels.data(), 3, 2, 12, &error)) << error;
    std::vector<std::uint8_t> back;
    std::int32_t w = 0;
    std::int32_t h = 0;
    ASSERT_TRUE(readPngFile(path, back, w, h, &error)) << error;
    ASSERT_EQ(w, 3);
    ASSERT_EQ(h, 2);
    // The fourth byte of each pixel is not kept: byte 3 is written as 33 and reads back as 255.
    // The other three must match exactly.
    for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_EQ(back[i], i % 4 == 3 ? 255 : pixels[i]) << i;
    EXPECT_FALSE(readPngFile(path + ".missing", back, w, h, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace qor::platform
