/*
 * Drives the X11 window system on a live display and judges it from outside: a second client reads
 * the properties, stacking and pixels the server really holds, while a log collects the facts the
 * surfaces report. The fixture opens one window system on one poll loop for each of its tests.
 * Input, paints and posted calls are delivered only while that loop runs, so a test acts, syncs
 * the connection it acted on, and then turns the loop until a condition holds. The clipboard tests
 * add a further client, served or reading on its own thread, because a copy or paste needs both
 * sides to answer at once. The separate timer tests count the loop's wake-ups instead.
 */
#include "Platform/X11/X11WindowSystem.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xtest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CClipboard.h"
#include "Core/CString.h"
#include "Core/CommaLocaleSupport.h"
#include "Platform/MainLoop.h"
#include "Platform/MonotonicClock.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11ImagePresenter.h"
#include "Platform/X11/X11PollLoop.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/XClientTestSupport.h"
#include "Platform/X11/XdndSourceSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "X11ProbeSupport.h"

namespace qor::platform {
namespace {

using Kind = SurfaceFact::Kind;

// Surfaces made through open are kept in opened and closed in TearDown. A test that closes them
// itself, or has one closed by a client message, must empty opened first, or they would be closed
// a second time.
class X11WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        QOR_REQUIRE_X_DISPLAY();
        probe = std::make_unique<test::CX11Probe>();
        ASSERT_TRUE(probe->ok());
        std::string error;
        // On failure open returns null and leaves its reason in the string, which then becomes the
        // test's message.
        system = X11WindowSystem::open(loop, error);
        ASSERT_NE(system, nullptr) << error;
    }
    void TearDown() override {
        // The callback often captures locals of a test body that has already ended, and closing a
        // surface still reports facts to the log, so it is dropped first. After a SetUp that
        // stopped early this runs too, with nothing opened and no system.
        log.onFact = nullptr;
        for (Surface* s : opened) s->close();
        system.reset();
    }

    // Runs the loop until `done` holds, at most two seconds.
    bool runUntil(const std::function<bool()>& done) {
        // The condition is tested before the clock, so one that already holds costs no turn of the
        // loop. Each turn waits 10 ms at most, which is also how soon a flag set by another thread
        // is noticed.
        const std::uint64_t end = monotonicNanos() + 2'000'000'000ull;
        while (!done()) {
            if (monotonicNanos() > end) return false;
            loop.runOnce(0.01);
        }
        return true;
    }
    void runFor(double seconds) { loop.runFor(seconds); }
    // Another program reads the display's clipboard on a thread of its own
    // while this loop serves it; false when that took over two seconds.
    bool readWhileServing(X11Clipboard& elsewhere, std::string& read);

    // Makes a surface but leaves it hidden. The parent matters for embedded surfaces, and a
    // refused surface comes back as null and is not recorded for closing.
    X11Surface* open(SurfaceKind kind, const PointRect& frame, std::uintptr_t parent = 0) {
        SurfaceOptions options;
        options.kind = kind;
        options.frame = frame;
        options.parentHandle = parent;
        options.title = "test";
        auto* surface = static_cast<X11Surface*>(system->createSurface(options, &log));
        if (surface) opened.push_back(surface);
        // The probe is another client: it sees the window once the server did.
        system->sync();
        return surface;
    }
    // A shown surface once its first paint arrived.
    X11Surface* openShown(SurfaceKind kind, const PointRect& frame, std::uintptr_t parent = 0) {
        // The count covers paints of every surface in the log, so it speaks for this one only
        // while no other has painted. The callers use it for the first surface of a test.
        X11Surface* surface = open(kind, frame, parent);
        if (!surface) return nullptr;
        surface->setVisible(true);
        if (!runUntil([&] { return log.count(Kind::kPaint) > 0; })) return nullptr;
        return surface;
    }

    // Members are destroyed in reverse order, so the loop outlives the system that runs on it. The
    // log is declared after the system and would go before it, which is one reason TearDown resets
    // the system by hand.
    X11PollLoop loop;
    std::unique_ptr<test::CX11Probe> probe;
    std::unique_ptr<X11WindowSystem> system;
    test::CFactLog log;
    std::vector<Surface*> opened;
};

TEST_F(X11WindowSystemTest, EachKindOfSurfaceIsTheWindowItsRoleNeeds) {
    X11Surface* main = open(SurfaceKind::kMain, {10, 10, 200, 100});
    ASSERT_NE(main, nullptr);
    const std::vector<std::uint32_t> protocols = probe->property32(main->window(), "WM_PROTOCOLS");
    ASSERT_EQ(protocols.size(), 1u);
    EXPECT_EQ(protocols[0], probe->atom("WM_DELETE_WINDOW"));
    EXPECT_FALSE(probe->overrideRedirect(main->window()));
    // The probe and the window system are separate connections, and the server keeps no order
    // between them. Each side therefore syncs before the other looks at the result.
    probe->sync();
    EXPECT_FALSE(probe->isMapped(main->window())) << "hidden at first";
    main->setVisible(true);
    system->sync();
    EXPECT_TRUE(probe->isMapped(main->window()));

    X11Surface* popup = open(SurfaceKind::kPopup, {20, 20, 50, 50});
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(probe->overrideRedirect(popup->window()));
    const std::vector<std::uint32_t> hints = probe->property32(popup->window(), "WM_HINTS");
    ASSERT_GE(hints.size(), 2u);
    // The first word of WM_HINTS holds flags, and bit 0 says that the input field, the second
    // word, is meaningful. Flag set and field 0 together tell the window manager not to give the
    // window the keyboard.
    EXPECT_EQ(hints[0] & 1u, 1u);
    EXPECT_EQ(hints[1], 0u) << "a popup never takes the keyboard";
    EXPECT_TRUE(probe->property32(popup->window(), "WM_PROTOCOLS").empty());

    for (SurfaceKind kind : {SurfaceKind::kHelper, SurfaceKind::kModal}) {
        SCOPED_TRACE(static_cast<int>(kind));
        X11Surface* helper = open(kind, {30, 30, 80, 60});
        ASSERT_NE(helper, nullptr);
        helper->setChildOf(main);
        system->sync();
        EXPECT_EQ(probe->property32(helper->window(), "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{main->window()});
        // Taking the parent away has to remove the property, not leave it naming a window the
        // helper no longer belongs to.
        helper->setChildOf(nullptr);
        system->sync();
        EXPECT_TRUE(probe->property32(helper->window(), "WM_TRANSIENT_FOR").empty());
    }

    const xcb_window_t host = probe->makeWindow(0, 0, 300, 200);
    X11Surface* embedded = open(SurfaceKind::kEmbedded, {0, 0, 300, 200}, host);
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(probe->children(host), std::vector<xcb_window_t>{embedded->window()});
    EXPECT_EQ(probe->property32(embedded->window(), "_XEMBED_INFO"), (std::vector<std::uint32_t>{0, 0}));
    // The second word of _XEMBED_INFO carries the mapped flag in bit 0. It was 0 while the surface
    // was hidden and has to follow its visibility, since an embedder goes by it.
    embedded->setVisible(true);
    system->sync();
    EXPECT_EQ(probe->property32(embedded->window(), "_XEMBED_INFO"), (std::vector<std::uint32_t>{0, 1}))
        << "version 0, mapped";

    EXPECT_EQ(open(SurfaceKind::kEmbedded, {0, 0, 10, 10}, 0), nullptr) << "no parent";
    const xcb_window_t gone = probe->makeWindow(0, 0, 10, 10);
    xcb_destroy_window(probe->connection(), gone);
    // Without this the server might handle the request for the new surface first, while the parent
    // still existed, and the refusal would not be tested.
    probe->sync();
    EXPECT_EQ(open(SurfaceKind::kEmbedded, {0, 0, 10, 10}, gone), nullptr) << "a parent that is gone";
    // A closed client's ids may be handed on to us: one of ours is never a host's window.
    EXPECT_FALSE(system->windowExists(main->window()));
    EXPECT_TRUE(system->windowExists(host));
    EXPECT_EQ(open(SurfaceKind::kEmbedded, {0, 0, 10, 10}, main->window()), nullptr) << "a window of our own";
}

// A window opened from an editor embedded in a host is transient for the
// host's window that holds the editor, the one a window manager manages:
// the nearest ancestor with WM_STATE, else the root's child.
TEST_F(X11WindowSystemTest, WindowsOfAnEmbeddedEditorAreTransientForTheHostsTopLevelWindow) {
    xcb_connection_t* c = probe->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A mapped child of the given window. The requests are only buffered here and reach the server
    // with the next sync.
    const auto childOf = [&](xcb_window_t parent) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, parent, 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_map_window(c, window);
        return window;
    };
    // The content of WM_STATE: state 1 is a normal, visible window, and 0 is no icon window.
    const std::uint32_t normalState[] = {1, 0};
    struct Case {
        const char* what;
        bool managed;  // a window manager's frame around the host's window
    } const cases[] = {{"no window manager", false}, {"a reparenting window manager", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const xcb_window_t top = probe->makeWindow(40, 40, 300, 200);
        // Without a manager the root's child is the host's own window, so top is expected. With
        // one, top plays the frame, and the child that carries WM_STATE is expected although it is
        // not the root's child.
        xcb_window_t expected = top;
        xcb_window_t host = top;
        if (k.managed) {
            expected = host = childOf(top);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, host, probe->atom("WM_STATE"), probe->atom("WM_STATE"), 32,
                                2, normalState);
        }
        // Two plain windows lie between the host's window and the editor, so stopping at the
        // editor's direct parent, or one step above it, would give a wrong answer.
        const xcb_window_t inner = childOf(childOf(host));
        probe->sync();
        X11Surface* embedded = open(SurfaceKind::kEmbedded, {0, 0, 300, 200}, inner);
        ASSERT_NE(embedded, nullptr);
        for (SurfaceKind kind : {SurfaceKind::kHelper, SurfaceKind::kModal}) {
            X11Surface* helper = open(kind, {30, 30, 80, 60});
            ASSERT_NE(helper, nullptr);
            helper->setChildOf(embedded);
            system->sync();
            EXPECT_EQ(probe->property32(helper->window(), "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{expected});
        }
        // Destroying the outermost window takes the whole tree below it along, so the next case
        // starts with none of these windows left.
        xcb_destroy_window(c, top);
        probe->sync();
    }
}

// Covered in part or whole by another window, or minimised: the window
// says so, and raise brings it to the front and maps it again.
TEST_F(X11WindowSystemTest, ACoveredWindowSaysSoUntilItIsRaised) {
    X11Surface* helper = open(SurfaceKind::kHelper, {100, 100, 200, 150});
    ASSERT_NE(helper, nullptr);
    helper->setVisible(true);
    system->sync();
    // The server reports visibility by events, so the loop has to read them before isCovered means
    // anything.
    ASSERT_TRUE(runUntil([&] { return helper->isOnScreen(); }));
    EXPECT_FALSE(helper->isCovered());
    xcb_connection_t* c = probe->connection();
    // The helper spans 100 to 300 across and 100 to 250 down. The first window starts at 250, 200
    // and hides a corner of 50 by 50, the second encloses the helper, and the third starts at 320,
    // 20 pixels clear of its right edge.
    struct Case {
        const char* what;
        std::function<xcb_window_t()> cover;  // the window made, or none
        bool covered;
    } const cases[] = {
        {"a window over a corner", [&] { return probe->makeWindow(250, 200, 200, 200); }, true},
        {"a window over all of it", [&] { return probe->makeWindow(50, 50, 400, 300); }, true},
        {"a window beside it", [&] { return probe->makeWindow(320, 100, 100, 100); }, false},
        {"minimised", [&] {
             // Unmapping from another client stands in for minimising. There is no covering window
             // then, and XCB_NONE tells the loop below to destroy nothing.
             xcb_unmap_window(c, helper->window());
             return XCB_NONE;
         }, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const xcb_window_t cover = k.cover();
        probe->sync();
        runFor(0.05);
        EXPECT_EQ(helper->isCovered(), k.covered);
        // One call has to undo both states: restack a covered window and map an unmapped one. The
        // checks after it are the same for all cases.
        helper->raise();
        system->sync();
        runFor(0.05);
        EXPECT_FALSE(helper->isCovered()) << "after raise";
        EXPECT_TRUE(probe->isMapped(helper->window()));
        // The server lists children from the bottom of the stack to the top, so the last one is in
        // front.
        const std::vector<xcb_window_t> stack = probe->children(probe->root());
        ASSERT_FALSE(stack.empty());
        EXPECT_EQ(stack.back(), helper->window()) << "on top";
        // The covering window stays until the checks are done, so the helper has to be above it
        // and is not uncovered by its removal.
        if (cover != XCB_NONE) xcb_destroy_window(c, cover);
        probe->sync();
    }
    // Dropdowns and an embedded editor are never "covered".
    X11Surface* popup = open(SurfaceKind::kPopup, {100, 100, 50, 50});
    // The popup lies wholly under the window made next, so a covered state taken from overlap
    // alone would be true here.
    ASSERT_NE(popup, nullptr);
    popup->setVisible(true);
    const xcb_window_t over = probe->makeWindow(0, 0, 400, 400);
    probe->sync();
    runFor(0.05);
    EXPECT_FALSE(popup->isCovered());
    xcb_destroy_window(c, over);
    probe->sync();
}

TEST_F(X11WindowSystemTest, WindowsCarryTheirNameAndClassForTheWindowManager) {
    struct Case {
        const char* what;
        SurfaceKind kind;
        std::string title;
        std::string windowClass;
        std::string latin1;  // WM_NAME
        std::string wmClass;
    };
    // _NET_WM_NAME keeps the UTF-8 title, while WM_NAME is Latin-1: the dash has no place there
    // and becomes a question mark, the accented letter becomes the byte E9. WM_CLASS is two
    // strings, each closed by a zero byte, 17 + 1 + 17 + 1 = 36 bytes. The length is given because
    // a string built from the bare literal would end at the first zero.
    const Case cases[] = {
        {"helper with a dash and an accent", SurfaceKind::kHelper, "Corvel Didoravovo \xE2\x80\x93 R\xC3\xA9glages",
         "Corvel Didoravovo", "Corvel Didoravovo ? R\xE9glages", std::string("corvel-didoravovo\0Corvel Didoravovo\0", 36)},
        {"main window", SurfaceKind::kMain, "Corvel Didoravovo", "Corvel Didoravovo", "Corvel Didoravovo",
         std::string("corvel-didoravovo\0Corvel Didoravovo\0", 36)},
        {"nameless", SurfaceKind::kOther, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceOptions options;
        options.kind = c.kind;
        options.frame = {10, 10, 100, 80};
        options.title = c.title;
        options.windowClass = c.windowClass;
        auto* surface = static_cast<X11Surface*>(system->createSurface(options, &log));
        ASSERT_NE(surface, nullptr);
        opened.push_back(surface);
        system->sync();
        std::string type;
        EXPECT_EQ(probe->property8(surface->window(), "_NET_WM_NAME", &type), c.title);
        // For an empty title only the empty value is required, and the property's type is left
        // open.
        if (!c.title.empty()) {
            EXPECT_EQ(type, "UTF8_STRING");
        }
        EXPECT_EQ(probe->property8(surface->window(), "WM_NAME", &type), c.latin1);
        if (!c.title.empty()) {
            EXPECT_EQ(type, "STRING");
        }
        EXPECT_EQ(probe->property8(surface->window(), "WM_CLASS"), c.wmClass);
    }
}

TEST_F(X11WindowSystemTest, OnlyTheWindowManagersCloseRequestInItsFormatClosesAWindow) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 100, 100});
    ASSERT_NE(main, nullptr);
    const std::uint32_t protocols = probe->atom("WM_PROTOCOLS");
    const std::uint32_t del = probe->atom("WM_DELETE_WINDOW");
    struct Case {
        const char* what;
        std::uint32_t type;
        std::uint8_t format;
        std::uint32_t data;
    };
    // Each entry differs from a valid close request in one respect only: the format, the message
    // type or the protocol named in the data. An accepted one therefore points at the check that
    // let it through.
    const Case ignored[] = {
        {"format 8", protocols, 8, del},
        {"format 16", protocols, 16, del},
        {"another message type", probe->atom("_NET_WM_STATE"), 32, del},
        {"another protocol", protocols, 32, probe->atom("WM_TAKE_FOCUS")},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.what);
        probe->sendClientMessage(main->window(), c.type, c.format, c.data);
        // Time for a wrong reaction to show, as nothing is expected that could be waited for.
        runFor(0.05);
        EXPECT_EQ(log.count(Kind::kRelease), 0);
        EXPECT_FALSE(main->isClosed());
    }
    // The id is taken while the surface is still open, because it is needed after the release to
    // ask the server about the window.
    const xcb_window_t window = main->window();
    probe->sendClientMessage(window, protocols, 32, del);
    ASSERT_TRUE(runUntil([&] { return log.count(Kind::kRelease) == 1; }));
    // The close request has already closed the surface, so TearDown must not do it again.
    opened.clear();
    system->sync();
    EXPECT_TRUE(probe->property32(window, "WM_PROTOCOLS").empty()) << "the window is gone";
}

TEST_F(X11WindowSystemTest, PostedCallsFromOtherThreadsRunOnTheLoopInOrder) {
    // Filled without a lock, which works only if every call runs on the loop's thread. The flag
    // records a call that did not.
    struct Record {
        std::vector<std::int64_t> values;
        std::thread::id loopThread;
        bool wrongThread = false;
    } record;
    record.loopThread = std::this_thread::get_id();
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // A posted call is a plain function pointer with a context and a number, so the
                // lambda captures nothing. The number packs thread and position: 3007 is call 7 of
                // thread 3, unambiguous while kEach is at most 1000.
                system->post({[](void* context, std::int64_t value) {
                                  auto* r = static_cast<Record*>(context);
                                  if (std::this_thread::get_id() != r->loopThread) r->wrongThread = true;
                                  r->values.push_back(value);
                              },
                              &record, t * 1000 + i});
            }
        });
    }
    // With the threads joined all 800 calls are queued, and the loop has not turned yet. A value
    // present now could only have been recorded from inside post.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(record.values.empty()) << "never inside post";
    ASSERT_TRUE(runUntil([&] { return record.values.size() == kThreads * kEach; }));
    EXPECT_FALSE(record.wrongThread);
    std::vector<std::int64_t> next(kThreads, 0);
    // Calls from different threads may mix in any way. For each thread, though, the position must
    // be exactly the next one, which also rules out lost and repeated calls.
    for (std::int64_t v : record.values) {
        const auto t = static_cast<std::size_t>(v / 1000);
        EXPECT_EQ(v % 1000, next[t]) << "each thread's calls in its order";
        next[t] = v % 1000 + 1;
    }
}

TEST_F(X11WindowSystemTest, DispatchNextRunsOneThingOrGivesUpAfterItsWait) {
    std::int32_t ran = 0;
    const PostedTask count{[](void* c, std::int64_t) { ++*static_cast<std::int32_t*>(c); }, &ran, 0};
    const std::uint64_t start = monotonicNanos();
    // Idle: waits no longer than asked (plus scheduling), runs nothing.
    while (system->dispatchNext(0)) {
    }
    EXPECT_FALSE(system->dispatchNext(0.05));
    const double waited = static_cast<double>(monotonicNanos() - start) / 1e9;
    // A little under the 50 ms asked for, to allow for rounding in the wait. The upper bound is
    // generous, so a busy machine does not fail the test.
    EXPECT_GE(waited, 0.045);
    EXPECT_LT(waited, 0.5);
    system->post(count);
    system->post(count);
    // Two calls are queued, but each dispatch may run one only, so the count goes to 1 and then to
    // 2.
    EXPECT_TRUE(system->dispatchNext(1.0));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(system->dispatchNext(1.0));
    EXPECT_EQ(ran, 2);
}

TEST_F(X11WindowSystemTest, ExposeAndInvalidationsCoalesceIntoOnePaintPerTurn) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 200, 100});
    ASSERT_NE(main, nullptr);
    // Mapping a window can bring more exposures than the first, so these are let through before
    // the log is emptied.
    runFor(0.05);
    log.facts.clear();
    main->invalidate({10, 10, 5, 5});
    main->invalidate({50, 20, 10, 30});
    main->invalidate({-20, -20, 10, 10});     // outside: nothing
    main->invalidate({190, 90, 100, 100});    // clipped to the window
    EXPECT_TRUE(log.facts.empty()) << "never inside invalidate";
    ASSERT_TRUE(runUntil([&] { return log.count(Kind::kPaint) > 0; }));
    // One more stretch of the loop, so a second paint that should have been merged would be
    // counted.
    runFor(0.05);
    ASSERT_EQ(log.count(Kind::kPaint), 1);
    // The union of what was asked for: left and top are 10 from the first rectangle, and the last
    // one is cut from 290, 190 to the window's 200, 100. That gives 200 - 10 = 190 by 100 - 10 =
    // 90. Had the rectangle outside counted, the origin would not be 10, 10.
    const PixelRect r = log.facts[0].rect;
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.w, 190);
    EXPECT_EQ(r.h, 90);

    // An invalidation from inside a paint waits for the next turn.
    log.facts.clear();
    std::int32_t depth = 0;
    bool nested = false;
    // The depth would exceed zero only if a paint were delivered while another was still being
    // handled. Only the first paint invalidates again, otherwise each would ask for the next and
    // the count would not stop at 2.
    log.onFact = [&](Surface& s, const SurfaceFact& fact) {
        if (fact.kind != Kind::kPaint) return;
        nested |= depth > 0;
        ++depth;
        if (log.count(Kind::kPaint) == 1) s.invalidate({0, 0, 1, 1});
        --depth;
    };
    main->invalidate({0, 0, 4, 4});
    ASSERT_TRUE(runUntil([&] { return log.count(Kind::kPaint) == 2; }));
    EXPECT_FALSE(nested);
    // The second paint covers just what was asked for inside the first, not the first one's area
    // again.
    EXPECT_EQ(log.facts[1].rect.w, 1);
}

// A host hides its editor by unmapping a window above the editor's, or
// covers it: nothing is painted or presented until it shows again, and
// then a paint of the whole surface comes at once.
TEST_F(X11WindowSystemTest, AHiddenOrCoveredSurfaceGetsNoPaintsUntilItShows) {
    const xcb_window_t top = probe->makeWindow(40, 40, 300, 200);
    // The host's inner window the editor lives in, a child of its top-level one.
    xcb_connection_t* c = probe->connection();
    const xcb_window_t inner = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, inner, top, 0, 0, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(c, inner);
    probe->sync();
    X11Surface* embedded = openShown(SurfaceKind::kEmbedded, {0, 0, 300, 200}, inner);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(embedded->isOnScreen());
    const std::uint8_t pixels[4] = {1, 2, 3, 0};
    // A single pixel is enough here: what matters is whether a present is carried out, and
    // presentCount tells that.
    const PresentedPixels one{pixels, 4, {0, 0, 1, 1}, {0, 0, 1, 1}};

    struct Case {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    };
    // Set by the last case's hide and destroyed by its show, so both lambdas hold it by reference.
    xcb_window_t cover = XCB_NONE;
    const Case cases[] = {
        {"the host's top-level window unmapped", [&] { xcb_unmap_window(c, top); }, [&] { xcb_map_window(c, top); }},
        {"the window it lives in unmapped", [&] { xcb_unmap_window(c, inner); }, [&] { xcb_map_window(c, inner); }},
        {"covered by another window", [&] { cover = probe->makeWindow(20, 20, 400, 300); },
         [&] { xcb_destroy_window(c, cover); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Exposures caused by setting up, or by the case before, are taken in first, so the
        // cleared log holds paints of this case alone.
        runFor(0.05);
        log.facts.clear();
        k.hide();
        probe->sync();
        ASSERT_TRUE(runUntil([&] { return !embedded->isOnScreen(); }));
        // Taken only once the surface knows it is hidden, since a present made before that would
        // rightly count.
        const std::int64_t presents = embedded->presentCount();
        // Ten frames, 20 ms apart, as an editor that goes on animating would ask for them. Neither
        // the invalidations nor the presents may get through.
        for (int frame = 0; frame < 10; ++frame) {
            embedded->invalidate({0, 0, 300, 200});
            embedded->present(one);
            runFor(0.02);
        }
        EXPECT_EQ(log.count(Kind::kPaint), 0) << "frames while hidden";
        EXPECT_EQ(embedded->presentCount(), presents);
        const std::uint64_t shown = monotonicNanos();
        k.show();
        probe->sync();
        ASSERT_TRUE(runUntil([&] { return log.count(Kind::kPaint) > 0; })) << "a frame once shown";
        EXPECT_LT(static_cast<double>(monotonicNanos() - shown) / 1e9, 0.2) << "promptly";
        EXPECT_TRUE(embedded->isOnScreen());
        // The server need not keep what a hidden window showed, so the paint has to cover all 300
        // by 200, not only the last invalidated part.
        const PixelRect r = log.facts.back().rect;
        EXPECT_EQ(r.w, 300);
        EXPECT_EQ(r.h, 200);
        // Exactly one more than before hiding: presents work again, and those made meanwhile were
        // not saved up.
        embedded->present(one);
        EXPECT_EQ(embedded->presentCount(), presents + 1);
    }
    xcb_destroy_window(c, top);
    probe->sync();
}

TEST_F(X11WindowSystemTest, PresentedPixelsReachTheWindowExactly) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 320, 200});
    ASSERT_NE(main, nullptr);
    std::vector<std::uint8_t> pixels(320 * 200 * 4);
    // A row is 1280 bytes, and 1280 × 7 = 8960 = 35 × 256, so the first term alone would repeat in
    // every row and a vertical shift would go unseen. The second term grows by about one per row
    // and breaks that.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 1283) & 0xff);
    // The fourth byte of a pixel carries no colour and is 0 in the image read back, so it has to
    // be 0 here for the whole buffers to compare equal.
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    PresentedPixels whole;
    whole.pixels = pixels.data();
    whole.stride = 320 * 4;
    whole.rect = {0, 0, 320, 200};
    main->present(whole);
    system->sync();
    EXPECT_EQ(probe->image(main->window(), 320, 200), pixels);

    // A rectangle reaching outside the window is cut to it.
    std::vector<std::uint8_t> red(40 * 40 * 4, 0);
    for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255;
    PresentedPixels corner;
    corner.pixels = red.data();
    corner.stride = 40 * 4;
    // It spans 300 to 340 across and -20 to 20 down, of which 300 to 319 and 0 to 19 lie in the
    // window. The loops below look at the four corners of that part.
    corner.rect = {300, -20, 40, 40};
    main->present(corner);
    system->sync();
    const std::vector<std::uint8_t> now = probe->image(main->window(), 320, 200);
    ASSERT_EQ(now.size(), pixels.size());
    for (std::int32_t y : {0, 19}) {
        for (std::int32_t x : {300, 319}) {
            const std::size_t at = (static_cast<std::size_t>(y) * 320 + x) * 4;
            EXPECT_EQ(now[at], 255);
            EXPECT_EQ(now[at + 1], 0);
        }
    }
    // The first row below the red square still has to hold the earlier picture.
    const std::size_t below = (static_cast<std::size_t>(20) * 320 + 310) * 4;
    EXPECT_EQ(now[below], pixels[below]) << "row 20 was below the rectangle";
}

TEST_F(X11WindowSystemTest, BothPresentationPathsGiveTheSamePixels) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 1000, 600});
    ASSERT_NE(main, nullptr);
    const std::int32_t w = 1000, h = 600;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>((i * 13) ^ (i >> 9));
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    // The two modes take different ways to the server, and the probe's image must equal the same
    // buffer in both.
    for (X11ImagePresenter::Mode mode : {X11ImagePresenter::Mode::kAuto, X11ImagePresenter::Mode::kPutImage}) {
        SCOPED_TRACE(mode == X11ImagePresenter::Mode::kAuto ? "shared memory" : "strips");
        X11ImagePresenter presenter(system->connection(), main->window(), mode);
        EXPECT_EQ(presenter.usesSharedMemory(), false) << "no segment before the first put";
        presenter.put(pixels.data(), w * 4, 0, 0, w, h);
        EXPECT_EQ(presenter.usesSharedMemory(), mode == X11ImagePresenter::Mode::kAuto) << "Xvfb offers it";
        // Called before the probe reads over its own connection, and before the buffer changes for
        // the next round.
        presenter.finish();
        EXPECT_EQ(probe->image(main->window(), w, h), pixels);
        // Different pixels next time: a reused segment must not show old ones.
        for (auto& b : pixels) b = static_cast<std::uint8_t>(b + 1);
        // Adding one to every byte also made the unused fourth ones non-zero.
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
    }
}

// A frame's tiles put one after another share the segment without waits
// between them; two frames of them more than fill it, so the puts wrap
// around while the server may still be reading.
TEST_F(X11WindowSystemTest, TilesPutInARowAndAroundTheSegmentAllArrive) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 1000, 600});
    ASSERT_NE(main, nullptr);
    const std::int32_t w = 1000, h = 600, tile = 100;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
    // One presenter serves all three frames, so its segment is reused with older pixels still in
    // it.
    X11ImagePresenter presenter(system->connection(), main->window(), X11ImagePresenter::Mode::kAuto);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The frame number goes into the pattern, so a tile left over from the frame before
            // differs from what is expected.
            pixels[i] = static_cast<std::uint8_t>((i * 13 + frame * 71) ^ (i >> 9));
        }
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0;
        for (std::int32_t y = 0; y < h; y += tile) {
            for (std::int32_t x = 0; x < w; x += tile) {
                // Each tile is read straight from the whole picture: the pointer goes to its first
                // pixel while the stride stays that of a full row. The tile at 200, 100 starts at
                // (100 × 1000 + 200) × 4 = 400800. A tile is 40000 bytes and a frame of 60 of them
                // 2400000.
                presenter.put(pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4, w * 4, x, y, tile, tile);
            }
        }
        presenter.finish();
        EXPECT_EQ(probe->image(main->window(), w, h), pixels);
    }
}

// Presses count as a double click by when the user made them, not by when
// the editor got to them: a client that draws for longer than the interval
// between the two presses still sees a double click, and two presses made
// far apart stay single clicks however late and fast they are read.
TEST_F(X11WindowSystemTest, ClicksCountByWhenTheyWereMadeNotWhenTheyAreRead) {
    X11Surface* main = openShown(SurfaceKind::kMain, {100, 100, 200, 150});
    ASSERT_NE(main, nullptr);
    probe->moveTo(150, 160);
    probe->sync();
    runFor(0.05);
    // The click counts of the presses alone, in order. Releases carry a count as well and would
    // double the list.
    const auto presses = [&] {
        std::vector<std::int32_t> counts;
        for (const SurfaceFact& f : log.input()) {
            if (f.kind == Kind::kMouseButton && f.pressed) counts.push_back(f.clickCount);
        }
        return counts;
    };
    // Twice the double-click interval, turned from nanoseconds into milliseconds.
    const auto slow = std::chrono::milliseconds(2 * X11ClickCounter::kIntervalNanos / 1'000'000);

    // A slow frame right after the first press.
    log.facts.clear();
    // Blocks the loop inside the first press's fact. Both clicks are sent beforehand, so the
    // second is read only after the interval has passed although it was made within it.
    log.onFact = [&](Surface&, const SurfaceFact& fact) {
        if (fact.kind == Kind::kMouseButton && fact.pressed && fact.clickCount == 1) std::this_thread::sleep_for(slow);
    };
    probe->click(1);
    probe->click(1);
    probe->sync();
    ASSERT_TRUE(runUntil([&] { return presses().size() >= 2; }));
    EXPECT_EQ(presses(), (std::vector<std::int32_t>{1, 2}));
    log.onFact = nullptr;

    // Two presses made far apart, read together.
    runFor(0.05);
    log.facts.clear();
    // At another spot than the pair before, so the first of these presses starts a new count.
    probe->moveTo(160, 160);
    probe->click(1);
    probe->sync();
    // The loop does not run during this sleep, so both presses wait on the connection and are read
    // one right after the other. A count by reading time would give 1 and 2.
    std::this_thread::sleep_for(slow);
    probe->click(1);
    probe->sync();
    ASSERT_TRUE(runUntil([&] { return presses().size() >= 2; }));
    EXPECT_EQ(presses(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(X11WindowSystemTest, XTestInputArrivesAsFacts) {
    X11Surface* main = openShown(SurfaceKind::kMain, {100, 100, 200, 150});
    ASSERT_NE(main, nullptr);
    // XTest keys follow the keyboard focus, so the window has to hold it before the first one is
    // sent.
    main->takeKeyFocus();
    system->sync();
    std::vector<InputSnapshot> snapshots;
    // The snapshot is taken inside the delivery of each fact. Paints are left out so that the
    // snapshots line up with the input facts.
    log.onFact = [&](Surface&, const SurfaceFact& fact) {
        if (fact.kind != Kind::kPaint) snapshots.push_back(system->inputSnapshot());
    };
    log.facts.clear();

    // The window stands at 100, 100, so 150, 160 on the screen is 50, 60 in the surface. By X
    // convention buttons 4 and 5 are the vertical wheel and 6 is a horizontal step, which may add
    // no fact to the list below.
    probe->moveTo(150, 160);
    probe->click(1);
    probe->click(1);  // the second press of a double click
    probe->click(3);
    probe->click(2);
    probe->click(4);
    probe->click(5);
    probe->click(6);  // horizontal wheel: nothing
    probe->click(8);
    probe->key(XKB_KEY_Control_L, true);
    probe->key(XKB_KEY_z, true);
    probe->key(XKB_KEY_z, false);
    probe->key(XKB_KEY_Shift_L, true);
    probe->key(XKB_KEY_z, true);
    probe->key(XKB_KEY_z, false);
    probe->key(XKB_KEY_Shift_L, false);
    probe->key(XKB_KEY_Control_L, false);
    probe->key(XKB_KEY_KP_Enter, true);
    // Outside the window, which gives the closing exit fact.
    probe->moveTo(5, 5);
    // Released after the facts counted below, but released: a key left down
    // stays down for the next test on a shared display.
    probe->key(XKB_KEY_KP_Enter, false);

    struct Expect {
        Kind kind;
        std::int32_t button;
        bool pressed;
        std::int32_t clicks;
        double wheel;
        Key key;
        char32_t character;
        std::uint32_t modifiers;
    };
    // The modifiers of an X key event are those from before it. Pressing Control thus shows none,
    // while releasing it still shows Control, and Shift's release shows both. A shifted z arrives
    // as Z, the pair of wheel clicks as +1 and -1.
    const Expect expected[] = {
        {Kind::kMouseMove, 0, false, 0, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonLeft, true, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonLeft, false, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonLeft, true, 2, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonLeft, false, 2, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonRight, true, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonRight, false, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonMiddle, true, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonMiddle, false, 1, 0, Key::kNone, 0, 0},
        {Kind::kWheel, 0, false, 0, 1.0, Key::kNone, 0, 0},
        {Kind::kWheel, 0, false, 0, -1.0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonExtra1, true, 1, 0, Key::kNone, 0, 0},
        {Kind::kMouseButton, kButtonExtra1, false, 1, 0, Key::kNone, 0, 0},
        {Kind::kKey, 0, true, 0, 0, Key::kNone, 0, 0},  // Control itself
        {Kind::kKey, 0, true, 0, 0, Key::kNone, U'z', kModControl},
        {Kind::kKey, 0, false, 0, 0, Key::kNone, U'z', kModControl},
        {Kind::kKey, 0, true, 0, 0, Key::kNone, 0, kModControl},  // Shift itself
        {Kind::kKey, 0, true, 0, 0, Key::kNone, U'Z', kModControl | kModShift},
        {Kind::kKey, 0, false, 0, 0, Key::kNone, U'Z', kModControl | kModShift},
        {Kind::kKey, 0, false, 0, 0, Key::kNone, 0, kModControl | kModShift},
        {Kind::kKey, 0, false, 0, 0, Key::kNone, 0, kModControl},
        {Kind::kKey, 0, true, 0, 0, Key::kEnter, 0, 0},
        {Kind::kMouseExit, 0, false, 0, 0, Key::kNone, 0, 0},
    };
    const std::size_t n = sizeof expected / sizeof expected[0];
    // At least as many, not exactly: the last key's release may already have come in as well.
    ASSERT_TRUE(runUntil([&] { return log.input().size() >= n; })) << log.input().size() << " facts";
    const std::vector<SurfaceFact> input = log.input();
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const Expect& e = expected[i];
        const SurfaceFact& f = input[i];
        ASSERT_EQ(f.kind, e.kind);
        if (e.kind == Kind::kMouseButton) {
            EXPECT_EQ(f.button, e.button);
            EXPECT_EQ(f.pressed, e.pressed);
            EXPECT_EQ(f.clickCount, e.clicks);
        }
        if (e.kind == Kind::kWheel) {
            EXPECT_EQ(f.wheelY, e.wheel);
        }
        if (e.kind == Kind::kKey) {
            EXPECT_EQ(f.pressed, e.pressed);
            EXPECT_EQ(f.key, e.key);
            // A zero in the table means that the character is not checked, as for the modifier
            // keys themselves.
            if (e.character) {
                EXPECT_EQ(f.character, e.character);
            }
            // Caps Lock is masked out because on a shared display it may already be on.
            EXPECT_EQ(f.modifiers & ~kModCapsLock, e.modifiers);
        }
        if (e.kind != Kind::kKey && e.kind != Kind::kMouseExit) {
            EXPECT_EQ(f.x, 50.0) << "surface points";
            EXPECT_EQ(f.y, 60.0);
        }
    }
    // While a fact is delivered the snapshot is where it happened.
    ASSERT_FALSE(snapshots.empty());
    // The snapshot is in screen coordinates, unlike the facts above. Entries 0, 1 and 2 belong to
    // the motion, the press and the release, so the buttons show the state after each event.
    EXPECT_EQ(snapshots[0].x, 150.0);
    EXPECT_EQ(snapshots[0].y, 160.0);
    EXPECT_EQ(snapshots[1].buttons, 1u << kButtonLeft) << "the press is held";
    EXPECT_EQ(snapshots[2].buttons, 0u) << "and let go";
}

// Runs a program found on PATH with `args` and waits; its exit status, or
// -1 when it could not start.
int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The spawn call wants pointers to non-const characters. They point into the strings of args,
    // which outlive the call. The list must not be empty, as its first entry is the program.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A program ended by a signal has no exit status and counts as -1 too.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The display's keyboard layout while it lives: setxkbmap's choice, then the
// rules, model, layouts, variants and options the display had before.
class ScopedLayout {
public:
    // The root property holds five strings, each closed by a zero byte. "evdev", "pc105", "us" and
    // two empty ones fill the fields in that order. If the property is missing or short, the
    // remaining fields stay empty.
    ScopedLayout(test::CX11Probe& probe, const std::vector<std::string>& layout) {
        const std::string names = probe.property8(probe.root(), "_XKB_RULES_NAMES");
        std::size_t at = 0;
        for (std::string* field : {&mRules, &mModel, &mLayout, &mVariant, &mOptions}) {
            const std::size_t end = names.find('\0', at);
            if (end == std::string::npos) break;
            *field = names.substr(at, end - at);
            at = end + 1;
        }
        std::vector<std::string> args{"setxkbmap"};
        args.insert(args.end(), layout.begin(), layout.end());
        // Only a successful change is undone later, so a failed start leaves the display alone.
        mSet = runProgram(args) == 0;
    }
    ~ScopedLayout() {
        if (!mSet) return;
        // Empty rules, model or layout fall back to common defaults. The empty option comes first
        // because setxkbmap adds options to those already set, and an empty one clears them.
        runProgram({"setxkbmap", "-rules", mRules.empty() ? "evdev" : mRules, "-model", mModel.empty() ? "pc105" : mModel,
                    "-layout", mLayout.empty() ? "us" : mLayout, "-variant", mVariant, "-option", "", "-option",
                    mOptions});
    }
    bool set() const { return mSet; }

private:
    std::string mRules, mModel, mLayout, mVariant, mOptions;
    bool mSet = false;
};

// setxkbmap while the window is open: the next key types by the new layout,
// and dead keys compose with the next letter as in other programs.
TEST_F(X11WindowSystemTest, KeysFollowALayoutChangedWhileOpenAndDeadKeysCompose) {
    // Asking for the version changes nothing and shows whether the program can be started at all.
    if (runProgram({"setxkbmap", "-version"}) < 0) GTEST_SKIP() << "no setxkbmap (package x11-xkb-utils)";
    X11Surface* main = openShown(SurfaceKind::kMain, {100, 100, 200, 150});
    ASSERT_NE(main, nullptr);
    main->takeKeyFocus();
    system->sync();
    // What a press types; 0 for a press that typed nothing.
    auto typed = [&](const std::function<void()>& keys, std::size_t presses) {
        log.facts.clear();
        keys();
        std::vector<char32_t> out;
        // Waits for the given number of presses. The result of the wait is not needed: after a
        // timeout the list is shorter than expected and the comparison fails.
        runUntil([&] {
            std::size_t n = 0;
            for (const SurfaceFact& f : log.input()) n += f.kind == Kind::kKey && f.pressed;
            return n >= presses;
        });
        for (const SurfaceFact& f : log.input()) {
            if (f.kind == Kind::kKey && f.pressed) out.push_back(f.character);
        }
        return out;
    };
    constexpr std::uint8_t kKeycodeY = 29;  // Y on a US keyboard, Z on a German one
    // Sends the bare keycode, so the same physical key is struck under both layouts. Going by
    // keysym would look up another key and hide the difference.
    auto tapKeycode = [&](std::uint8_t code) {
        for (const std::uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE})
            xcb_test_fake_input(probe->connection(), type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, XCB_NONE);
        probe->sync();
    };
    {
        // In a scope of its own, so this layout is undone before the German one notes what to
        // restore.
        const ScopedLayout us(*probe, {"us"});
        ASSERT_TRUE(us.set());
        // Gives the loop time to take in the change of layout before a key arrives.
        runFor(0.1);
        EXPECT_EQ(typed([&] { tapKeycode(kKeycodeY); }, 1), std::vector<char32_t>{U'y'});
    }
    const ScopedLayout german(*probe, {"de"});
    ASSERT_TRUE(german.set());
    runFor(0.1);
    EXPECT_EQ(typed([&] { tapKeycode(kKeycodeY); }, 1), std::vector<char32_t>{U'z'}) << "the new layout";
    struct Case {
        const char* what;
        std::vector<std::uint32_t> keysyms;
        std::vector<char32_t> presses;  // what each press types
    };
    // A dead key's own press types nothing, and the next press yields the composed letter. With
    // space it gives the bare accent, here an apostrophe. The last case shows that no sequence is
    // left open.
    const Case cases[] = {
        {"dead acute, e", {XKB_KEY_dead_acute, XKB_KEY_e}, {0, U'\u00E9'}},
        {"dead circumflex, o", {XKB_KEY_dead_circumflex, XKB_KEY_o}, {0, U'\u00F4'}},
        {"dead acute, space", {XKB_KEY_dead_acute, XKB_KEY_space}, {0, U'\''}},
        {"plain letters after a sequence", {XKB_KEY_a, XKB_KEY_b}, {U'a', U'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A keysym the layout lacks could not be struck, and the comparison would then fail for
        // the wrong reason.
        for (std::uint32_t k : c.keysyms) ASSERT_NE(probe->keycodeOf(k), 0) << "the German layout has the key";
        EXPECT_EQ(typed([&] { for (std::uint32_t k : c.keysyms) probe->tap(k); }, c.keysyms.size()), c.presses);
    }
}

TEST_F(X11WindowSystemTest, PointerCursorAndScreens) {
    system->warpPointer(300, 200);
    InputSnapshot at = system->inputSnapshot();
    EXPECT_EQ(at.x, 300.0);
    EXPECT_EQ(at.y, 200.0);

    system->hideCursor();
    system->hideCursor();
    system->unhideCursor();
    // Hides are counted: two hides and one unhide leave the cursor hidden once.
    EXPECT_EQ(system->cursorHideCount(), 1);
    system->unhideCursor();
    system->unhideCursor();
    EXPECT_EQ(system->cursorHideCount(), 0) << "never below zero";

    const std::vector<Screen> plain = system->screens();
    ASSERT_FALSE(plain.empty());
    // These sizes take a display of 1280 by 1024, which the test server has to provide.
    EXPECT_EQ(plain[0].frame.w, 1280.0);
    EXPECT_EQ(plain[0].frame.h, 1024.0);
    EXPECT_EQ(plain[0].backingScale, 1.0) << "no Xft.dpi";

    // A panel on top, as a desktop would set it.
    xcb_connection_t* c = probe->connection();
    // Left, top, width and height of the area left free: a panel of 40 on top leaves 1024 - 40 =
    // 984.
    const std::uint32_t work[] = {0, 40, 1280, 984};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe->root(), probe->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32,
                        4, work);
    probe->sync();
    const std::vector<Screen> screens = system->screens();
    // Removed before the checks, because a failed ASSERT would otherwise leave the panel's area on
    // a display that other tests share.
    xcb_delete_property(c, probe->root(), probe->atom("_NET_WORKAREA"));
    probe->sync();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens[0].frame.h, 1024.0);
    EXPECT_EQ(screens[0].visible.y, 40.0);
    EXPECT_EQ(screens[0].visible.h, 984.0);
}

TEST_F(X11WindowSystemTest, MainLoopTimersArePumpedAtTheirPace) {
    std::int32_t ticks = 0;
    EventLoopTimerRef timer = nullptr;
    // Idle, the loop's timer beats slowly; a timer installed on the UI
    // thread is pumped at its pace from the next turn on.
    runFor(0.05);
    ASSERT_EQ(InstallEventLoopTimer(
                  GetMainEventLoop(), 0.02, 0.02, [](EventLoopTimerRef, void* count) { ++*static_cast<int*>(count); },
                  &ticks, &timer),
              noErr);
    // An empty call that gives the loop a turn, in which it finds the new timer.
    system->post({[](void*, std::int64_t) {}, nullptr, 0});
    runFor(0.5);
    // Half a second at 20 ms makes 25, and 15 leaves room for a busy machine.
    EXPECT_GE(ticks, 15) << "about 25 due; a slow beat would give 2";
    EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
}

// A poll loop that counts how often its timer fires.
class CountingLoop : public X11PollLoop {
public:
    // Keeps the caller's callback and hands the base class its own function instead, with this
    // object as context. Each firing is counted and then passed on. Only one callback is kept, so
    // a later start replaces it.
    bool startTimer(std::int32_t milliseconds, Callback callback, void* context) override {
        mCallback = callback;
        mContext = context;
        return X11PollLoop::startTimer(milliseconds, &CountingLoop::fire, this);
    }
    std::int32_t fired = 0;

private:
    static void fire(void* self) {
        auto* loop = static_cast<CountingLoop*>(self);
        ++loop->fired;
        loop->mCallback(loop->mContext);
    }
    Callback mCallback = nullptr;
    void* mContext = nullptr;
};

// The loop's timer wakes when a main-loop timer is due, not on a fixed beat
// that wakes a host's loop more often than the editor needs.
TEST(X11WindowSystemBeat, TheLoopWakesWhenAMainLoopTimerIsDue) {
    QOR_REQUIRE_X_DISPLAY();
    CountingLoop loop;
    std::string error;
    std::unique_ptr<X11WindowSystem> system = X11WindowSystem::open(loop, error);
    ASSERT_NE(system, nullptr) << error;
    // Two 50 ms timers 5 ms apart: they share their wake-ups.
    std::int32_t ticks[2] = {};
    EventLoopTimerRef timers[2] = {};
    for (int i = 0; i < 2; ++i) {
        // The first firings are due after 50 and 55 ms, and both timers then repeat every 50.
        ASSERT_EQ(InstallEventLoopTimer(
                      GetMainEventLoop(), 0.05 + 0.005 * i, 0.05,
                      [](EventLoopTimerRef, void* count) { ++*static_cast<int*>(count); }, &ticks[i], &timers[i]),
                  noErr);
    }
    system->post({[](void*, std::int64_t) {}, nullptr, 0});
    // The start-up, with its first and uneven wake-ups, is left out of the count.
    loop.runFor(0.2);
    loop.fired = 0;
    ticks[0] = ticks[1] = 0;
    loop.runFor(1.0);
    // A second holds 20 periods of 50 ms. The bounds allow for one at the edge and for small
    // delays.
    for (const std::int32_t n : ticks) {
        EXPECT_GE(n, 18) << "a 50 ms timer for a second";
        EXPECT_LE(n, 21);
    }
    // Sharing means about one wake-up for each firing of one timer, near 20. Separate wake-ups for
    // the two timers would come to about 40 and fail here.
    EXPECT_LE(loop.fired, ticks[0] + 3) << "wake-ups of the loop's timer; a fixed 16 ms beat gives 62";
    for (EventLoopTimerRef timer : timers) EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
}

// An editor left alone: once no event has come and nothing was painted for
// a while, its timers of three rates share one wake-up of the loop every
// 100 ms; pointer motion over its window brings their own pace back at once.
TEST(X11WindowSystemBeat, AnIdleEditorsTimersShareSlowerWakeUps) {
    QOR_REQUIRE_X_DISPLAY();
    CountingLoop loop;
    // The surface's sink outlives the window system, which reports the
    // surface's release to it.
    test::CFactLog log;
    std::string error;
    std::unique_ptr<X11WindowSystem> system = X11WindowSystem::open(loop, error);
    ASSERT_NE(system, nullptr) << error;
    SurfaceOptions options;
    options.kind = SurfaceKind::kMain;
    options.frame = {0, 0, 300, 200};
    options.title = "test";
    Surface* surface = system->createSurface(options, &log);
    ASSERT_NE(surface, nullptr);
    surface->setVisible(true);
    // A frame tick, a drain and a fast drain, as an open editor has.
    const double periods[] = {0.033, 0.02, 0.017};
    std::int32_t ticks[3] = {};
    EventLoopTimerRef timers[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(InstallEventLoopTimer(
                      GetMainEventLoop(), periods[i], periods[i],
                      [](EventLoopTimerRef, void* count) { ++*static_cast<int*>(count); }, &ticks[i], &timers[i]),
                  noErr);
    }
    system->post({[](void*, std::int64_t) {}, nullptr, 0});
    // The idle time has to pass in full before the slow rate begins, and half a second more lets
    // it settle.
    loop.runFor(X11WindowSystem::kIdleAfterMilliseconds / 1000.0 + 0.5);
    loop.fired = 0;
    for (std::int32_t& n : ticks) n = 0;
    loop.runFor(1.0);
    // One wake-up every 100 ms makes 10 in a second, and 12 leaves a small margin.
    EXPECT_LE(loop.fired, 12) << "wake-ups in a second of an idle editor; at their pace about 60";
    for (const std::int32_t n : ticks) EXPECT_GE(n, 8) << "every timer fires at each wake-up";

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    const PointRect frame = surface->frame();
    loop.fired = 0;
    for (std::int32_t& n : ticks) n = 0;
    // Twenty moves, 50 ms apart, fill one second. Each goes one pixel further, because moving to
    // the same spot would give no motion event.
    for (int i = 0; i < 20; ++i) {
        probe.moveTo(static_cast<std::int32_t>(frame.x) + 50 + i, static_cast<std::int32_t>(frame.y) + 50);
        loop.runFor(0.05);
    }
    // At its own pace the timer is due about 58 times, while at the idle rate it would fire about
    // 10 times.
    EXPECT_GE(ticks[2], 40) << "a 17 ms timer over a second of pointer motion";
    for (EventLoopTimerRef timer : timers) EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
    // Closed here while the system, the log and the loop are all still alive.
    surface->close();
}

// User and system time of the whole process, all its threads included, so other threads add to the
// measured share.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(X11WindowSystemTest, AnIdleWindowCostsUnderOnePercentOfACore) {
    if (!std::getenv("QOR_LONG_TESTS")) GTEST_SKIP() << "ten seconds; set QOR_LONG_TESTS";
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 1000, 600});
    ASSERT_NE(main, nullptr);
    const std::uint64_t start = monotonicNanos();
    const double cpu = cpuSeconds();
    runFor(10.0);
    const double wall = static_cast<double>(monotonicNanos() - start) / 1e9;
    // Processor time over elapsed time: 0.1 seconds used in 10 seconds would be exactly the one
    // percent that must not be reached.
    const double share = (cpuSeconds() - cpu) / wall;
    std::printf("idle window: %.3f %% of a core over %.1f s\n", share * 100.0, wall);
    EXPECT_LT(share, 0.01);
}

// The converted text ends in a zero byte that its size counts, hence one byte less, and an empty
// buffer gives an empty string. With a window system open the text comes from the display, so the
// call may wait for another program's answer.
std::string clipboardUTF8() {
    CString text;
    CClipboard::getText(text);
    CByteBuffer utf8;
    text.toUTF8(utf8);
    return utf8.size() > 0 ? std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1) : std::string();
}

void copyUTF8(const std::string& utf8) {
    CString text;
    text.assignUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()));
    CClipboard::setText(text);
}

// The text another program reads from the display's clipboard, or "(none)".
std::string clipboardTextOrNone(const std::vector<ClipboardItem>& items) {
    // Exactly one item with one flavour is accepted, so a copy that offered more than plain text
    // would show up as "(none)" as well.
    if (items.size() != 1 || items[0].flavours.size() != 1) return "(none)";
    return std::string(items[0].flavours[0].data.begin(), items[0].flavours[0].data.end());
}

bool X11WindowSystemTest::readWhileServing(X11Clipboard& elsewhere, std::string& read) {
    std::atomic<bool> done{false};
    // The read waits for an answer that only this test's loop can send, so on the same thread the
    // two would wait for each other.
    std::thread reader([&] {
        read = clipboardTextOrNone(elsewhere.items());
        done = true;
    });
    const bool served = runUntil([&] { return done.load(); });
    // Joined even after a timeout, because the thread writes to locals of this function and to the
    // caller's string. The join also makes the string ready to be read here.
    reader.join();
    return served;
}

TEST_F(X11WindowSystemTest, CopyAndPasteGoThroughTheDisplaysClipboardWhileOpenWithAReaderThread) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 120, 80});
    ASSERT_NE(main, nullptr);
    test::XClient other;
    ASSERT_TRUE(other.ok());
    X11Clipboard elsewhere(other.connection(), other.window());

    // The editor copies; another program reads while the editor's loop serves it.
    const std::string music = "Tempo \xF0\x9D\x85\x9F = 120 caf\xC3\xA9";
    copyUTF8(music);
    std::string read;
    ASSERT_TRUE(readWhileServing(elsewhere, read));
    EXPECT_EQ(read, music);

    // The reverse, while the owner also sends the editor's window an event
    // that the paste's wait takes off the connection.
    elsewhere.clear();
    elsewhere.putFlavour(1, kFlavourUTF8Text, {'p', 'a', 's', 't', 'e'}, true);
    std::string pasted;
    {
        // The press is sent before the request is answered, so it reaches the editor's connection
        // while the paste is waiting there. The mask takes off the bit that marks events sent by
        // clients. An empty event mask in xcb_send_event addresses the client that created the
        // window.
        const test::EventPumpThread pump(other, [&](const xcb_generic_event_t& event) {
            if ((event.response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                xcb_button_press_event_t press{};
                press.response_type = XCB_BUTTON_PRESS;
                press.detail = 1;
                press.event = main->window();
                press.event_x = 5;
                press.event_y = 6;
                press.same_screen = 1;
                xcb_send_event(other.connection(), 0, main->window(), 0, reinterpret_cast<const char*>(&press));
            }
            elsewhere.handleEvent(&event);
        });
        // Called on the loop's own thread, so the loop is not running meanwhile and the pump
        // thread has to give the answer. The block around it ends that thread before this
        // clipboard object is used here again.
        pasted = clipboardUTF8();
    }
    EXPECT_EQ(pasted, "paste");
    EXPECT_TRUE(runUntil([&] { return log.count(Kind::kMouseButton) == 1; }))
        << "the event that came during the paste's wait reached the window";

    // Without a window system the clipboard is the process's own again.
    log.onFact = nullptr;
    for (Surface* s : opened) s->close();
    opened.clear();
    // From here on a copy must no longer reach the display, so the other program has to remain the
    // owner at the end.
    system.reset();
    copyUTF8("local");
    EXPECT_EQ(clipboardUTF8(), "local");
    EXPECT_TRUE(elsewhere.isOwner()) << "the display's clipboard was left alone";
}

// Where a clipboard manager runs, what the editor copied stays on the
// clipboard once the editor's window system has gone: it hands the text
// over as it closes.
TEST_F(X11WindowSystemTest, ClosingHandsTheCopiedTextToAClipboardManagerThread) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 120, 80});
    ASSERT_NE(main, nullptr);
    test::XClient other;
    ASSERT_TRUE(other.ok());
    test::FakeClipboardManager manager(other, test::FakeClipboardManager::Answer::kSaves);
    const std::string text = "Glue \xE2\x80\x94 2:1, 30 ms";
    copyUTF8(text);
    {
        // The pump has to be running while the system closes, since the handover needs the
        // manager's answer and this thread is busy inside reset.
        const test::EventPumpThread pump(other, [&](const xcb_generic_event_t& event) { manager.onEvent(event); });
        log.onFact = nullptr;
        for (Surface* s : opened) s->close();
        opened.clear();
        const auto start = std::chrono::steady_clock::now();
        // A manager that answers must not cost a noticeable wait at closing, hence the bound of
        // one second.
        system.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
    // Read after the block, when the thread that writes these fields has gone.
    EXPECT_EQ(manager.asked, 1);
    EXPECT_EQ(manager.saved, text);
}

// Large text goes in parts both ways between the editor and another
// program, a paste on the editor's thread included.
TEST_F(X11WindowSystemTest, LargeTextCopiesAndPastesInPartsBothWaysWithAReaderThread) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 120, 80});
    ASSERT_NE(main, nullptr);
    test::XClient other;
    ASSERT_TRUE(other.ok());
    X11Clipboard elsewhere(other.connection(), other.window());
    // Three full parts and 77 bytes, so the transfer has to end with a short one. A two-byte
    // character every 501 bytes replaces two plain ones, which keeps the length and makes a
    // character damaged by the splitting visible.
    std::string large(3 * X11Clipboard::kPartBytes + 77, 'q');
    for (std::size_t i = 0; i + 2 <= large.size(); i += 501) large.replace(i, 2, "\xC3\xA9");

    copyUTF8(large);
    std::string read;
    ASSERT_TRUE(readWhileServing(elsewhere, read));
    // Compared as a truth value, so that a failure prints the two sizes and not the texts
    // themselves.
    EXPECT_TRUE(read == large) << "sizes " << read.size() << " and " << large.size();

    // One byte is changed so that the paste cannot pass with the editor's own earlier copy.
    // Position 7 holds a plain q, so the text stays valid UTF-8.
    large[7] = 'Z';
    elsewhere.clear();
    elsewhere.putFlavour(1, kFlavourUTF8Text, {large.begin(), large.end()}, true);
    std::string pasted;
    {
        const test::EventPumpThread pump(other, [&](const xcb_generic_event_t& event) { elsewhere.handleEvent(&event); });
        pasted = clipboardUTF8();
    }
    EXPECT_TRUE(pasted == large) << "sizes " << pasted.size() << " and " << large.size();
}

// A paste from another thread waits for a slow owner while the editor's
// loop goes on handling its window's events at once: the read leaves the
// connection to the loop.
TEST_F(X11WindowSystemTest, EventsArriveAtOnceWhileAReaderThreadWaitsForAPaste) {
    X11Surface* main = openShown(SurfaceKind::kMain, {0, 0, 120, 80});
    ASSERT_NE(main, nullptr);
    test::XClient owner;
    ASSERT_TRUE(owner.ok());
    // The selection is taken with a bare request and not through a clipboard object, because the
    // callback below has to answer by hand and late.
    xcb_set_selection_owner(owner.connection(), owner.window(), owner.atom("CLIPBOARD"), XCB_CURRENT_TIME);
    owner.sync();
    // Let the idle beat set in: an event the loop missed would wait for it.
    runFor(0.3);
    log.facts.clear();
    // Written on the owner's thread and read on this one, hence atomic.
    std::atomic<std::uint64_t> pressSent{0};
    const test::EventPumpThread pump(owner, [&](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_SELECTION_REQUEST) return;
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        xcb_button_press_event_t press{};
        press.response_type = XCB_BUTTON_PRESS;
        press.detail = 1;
        press.event = main->window();
        press.same_screen = 1;
        pressSent = monotonicNanos();
        xcb_send_event(owner.connection(), 0, main->window(), 0, reinterpret_cast<const char*>(&press));
        xcb_flush(owner.connection());
        // A slow owner, well inside the read's bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string text = "slow";
        // The text has to be in the requestor's property before the notification goes out, because
        // the requestor reads the property as soon as it is told.
        xcb_change_property(owner.connection(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                            request.target, 8, static_cast<std::uint32_t>(text.size()), text.data());
        owner.notifySelection(request, true);
    });
    std::atomic<bool> done{false};
    std::string pasted;
    // The paste runs on its own thread so that the loop can turn here meanwhile, as an editor's
    // would.
    std::thread reader([&] {
        pasted = clipboardUTF8();
        done = true;
    });
    std::uint64_t pressArrived = 0;
    log.onFact = [&](Surface&, const SurfaceFact& fact) {
        // Runs on the loop's thread, the same one that reads the value later, so a plain variable
        // is enough. Only the first press is timed.
        if (fact.kind == Kind::kMouseButton && pressArrived == 0) pressArrived = monotonicNanos();
    };
    const bool finished = runUntil([&] { return done.load(); });
    reader.join();
    log.onFact = nullptr;
    ASSERT_TRUE(finished);
    EXPECT_EQ(pasted, "slow");
    ASSERT_NE(pressSent.load(), 0u);
    ASSERT_NE(pressArrived, 0u) << "the press reached the window";
    // The owner holds its answer back for 300 ms, so a press handled within 100 ms cannot have
    // waited for the paste to finish.
    EXPECT_LT(static_cast<double>(pressArrived - pressSent.load()) / 1e6, 100.0)
        << "milliseconds from the press to its fact while the paste waited";
}

TEST_F(X11WindowSystemTest, FilesDroppedOnASurfaceThatTakesDropsArriveAtItsPoints) {
    // Set before the surfaces are made, so their frames count as points of two pixels: 40, 30
    // becomes 80, 60 on the screen.
    system->setBackingScale(2.0);
    SurfaceOptions options;
    options.frame = {40, 30, 100, 80};
    options.acceptsDrops = true;
    auto* target = static_cast<X11Surface*>(system->createSurface(options, &log));
    ASSERT_NE(target, nullptr);
    opened.push_back(target);
    target->setVisible(true);
    X11Surface* plain = open(SurfaceKind::kMain, {300, 30, 50, 50});
    ASSERT_NE(plain, nullptr);
    system->sync();
    // The property's value is the version of the drag protocol the window supports.
    EXPECT_EQ(probe->property32(target->window(), "XdndAware"), std::vector<std::uint32_t>{5});
    EXPECT_TRUE(probe->property32(plain->window(), "XdndAware").empty()) << "drops only where asked for";

    test::XClient sourceClient;
    ASSERT_TRUE(sourceClient.ok());
    test::XdndSource source(sourceClient, target->window());
    // A list of three lines, each ended by CR and LF. The web address is not a local file and must
    // be left out. In the others %20 becomes a space, and the four escapes F0 9F 8E B5 become the
    // bytes of one character.
    source.uriList = "file:///tmp/take%201.wav\r\nhttps://example.com/x.wav\r\nfile:///tmp/%F0%9F%8E%B5.cpf\r\n";
    source.enter({source.atom("text/uri-list")});
    // 50, 20 pixels into the window at (80, 60) pixels: 25, 10 points.
    source.position(130, 80);
    source.drop();
    sourceClient.sync();
    // Both ends of the drag live on this thread. While the loop serves the target, the condition
    // also reads the source's connection and answers what came, or the exchange would stand still.
    ASSERT_TRUE(runUntil([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(sourceClient.connection())) {
            source.handle(*event);
            std::free(event);
        }
        return source.finished.has_value();
    }));
    EXPECT_TRUE(source.finished->accepted);
    std::vector<SurfaceFact> drops;
    for (std::size_t i = 0; i < log.facts.size(); ++i) {
        if (log.facts[i].kind != Kind::kDrop) continue;
        // The log keeps the sender of each fact at the same index, which shows that the drop went
        // to the target and not to the plain window.
        EXPECT_EQ(log.from[i], target);
        drops.push_back(log.facts[i]);
    }
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].x, 25);
    EXPECT_EQ(drops[0].y, 10);
    EXPECT_EQ(drops[0].paths, (std::vector<std::string>{"/tmp/take 1.wav", "/tmp/\xF0\x9F\x8E\xB5.cpf"}));
}

TEST(X11DesktopScaleTest, XftDpiOfTheResourceDatabase) {
    struct Case {
        const char* resources;
        double scale;
    };
    // The scale is the number divided by 96: 192 gives 2 and 144 gives 1.5. A missing entry, text,
    // zero, nan and an absurdly large number all fall back to 1, so a broken resource cannot blow
    // up or shrink the windows.
    const Case cases[] = {
        {"", 1.0},
        {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2.0},
        {"Xft.dpi: 144", 1.5},
        {"Xft.dpi:\t96\n", 1.0},
        {"Xcursor.size: 24\nXft.dpix: 200\n", 1.0},  // another name
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t0\n", 1.0},
        {"Xft.dpi:\t1e308\n", 1.0},
        {"Xft.dpi:\tnan\n", 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resources);
        EXPECT_EQ(X11WindowSystem::desktopScaleFromResources(c.resources), c.scale);
    }
    // The server writes "120.0" whatever locale the host set.
    qor::test::CCommaLocale comma;
    // The cases above have already run by now, so a machine without such a locale skips only the
    // rest.
    if (!comma.active()) GTEST_SKIP() << comma.why;
    // 120 / 96 = 1.25. A parser that followed the locale would stop at the point here and read
    // past the comma in the next line. Both give 1.25, as the fraction is zero.
    EXPECT_EQ(X11WindowSystem::desktopScaleFromResources("Xft.dpi:\t120.0\n"), 1.25);
    EXPECT_EQ(X11WindowSystem::desktopScaleFromResources("Xft.dpi:\t120,0\n"), 1.25) << "only the number's start";
}

}  // namespace
}  // namespace qor::platform
