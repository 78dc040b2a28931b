// The product's editor in a host on desktops of 1, 1.5 and 2 device pixels
// per point ("Xft.dpi" or the host's content scale): every size the host
// sees is in device pixels and the editor's window has it; a stored size
// restored before the first editor opens is cut back; the size picker asks
// for each scale's own size whatever the host did with the last one; and a
// host window larger than the editor's maximum shows the editor's
// background beyond it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "SanitizedBuild.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CKnob.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "public.sdk/source/common/memorystream.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using Steinberg::ViewRect;

struct Size {
    std::int32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Size& s) { return out << s.width << "x" << s.height; }

Size sizeOf(const ViewRect& r) { return {r.getWidth(), r.getHeight()}; }

// A host that takes every size the editor asks for as its own window's
// and answers with onSize, but never makes its window smaller than `least`
// (as Ardour does with the size the editor opened at; 1 x 1: any size).
class CShrinkRefusingFrame : public qorhost::CHostPlugFrame {
public:
    CShrinkRefusingFrame(qorhost::CHostContext* loop, platform::X11Window& window, Size least)
        : CHostPlugFrame(loop), mWindow(window), mLeast(least) {}
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, ViewRect* newSize) override {
        if (!view || !newSize) return Steinberg::kInvalidArgument;
        asked.push_back(sizeOf(*newSize));
        ViewRect given(0, 0, std::max(newSize->getWidth(), mLeast.width), std::max(newSize->getHeight(), mLeast.height));
        mWindow.resize(given.getWidth(), given.getHeight());
        return view->onSize(&given);
    }
    std::vector<Size> asked;

private:
    platform::X11Window& mWindow;
    Size mLeast;
};

// A host's window that keeps its child as a GTK socket keeps its plug: the
// first window made in it always has the socket's whole size, whatever it
// asks for, and no other window in it is ever mapped.
class CSocketHost {
public:
    CSocketHost(xcb_connection_t* connection, xcb_window_t socket) : mConnection(connection), mSocket(socket) {
        const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_change_window_attributes(connection, socket, XCB_CW_EVENT_MASK, mask);
        xcb_flush(connection);
    }
    // Answers the requests that wait.
    void serve() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
            switch (event->response_type & 0x7f) {
                case XCB_CREATE_NOTIFY: {
                    const auto* made = reinterpret_cast<xcb_create_notify_event_t*>(event);
                    if (!mPlug && made->parent == mSocket) mPlug = made->window;
                    break;
                }
                case XCB_MAP_REQUEST:
                    if (reinterpret_cast<xcb_map_request_event_t*>(event)->window == mPlug) xcb_map_window(mConnection, mPlug);
                    break;
                case XCB_CONFIGURE_REQUEST:
                    if (reinterpret_cast<xcb_configure_request_event_t*>(event)->window == mPlug) fill();
                    break;
                default:
                    break;
            }
            std::free(event);
        }
        xcb_flush(mConnection);
    }
    // The plug takes the socket's size.
    void fill() {
        if (!mPlug) return;
        std::int32_t width = 0, height = 0;
        if (!platform::X11Window::geometry(mConnection, mSocket, width, height)) return;
        const std::uint32_t place[] = {0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_configure_window(mConnection, mPlug,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             place);
        xcb_flush(mConnection);
    }

private:
    xcb_connection_t* mConnection;
    xcb_window_t mSocket;
    xcb_window_t mPlug = 0;
};

std::int32_t at(double points, double scale) { return static_cast<std::int32_t>(std::lround(points * scale)); }

// A work area on the root window (a panel above it), gone with this.
class CWorkArea {
public:
    CWorkArea(test::CX11Probe& probe, std::uint32_t top, std::uint32_t height) : mProbe(probe) {
        const std::uint32_t area[] = {0, top, 1280, height};
        xcb_change_property(probe.connection(), XCB_PROP_MODE_REPLACE, probe.root(), probe.atom("_NET_WORKAREA"),
                            XCB_ATOM_CARDINAL, 32, 4, area);
        probe.sync();
    }
    ~CWorkArea() {
        xcb_delete_property(mProbe.connection(), mProbe.root(), mProbe.atom("_NET_WORKAREA"));
        mProbe.sync();
    }
    CWorkArea(const CWorkArea&) = delete;
    CWorkArea& operator=(const CWorkArea&) = delete;

private:
    test::CX11Probe& mProbe;
};

std::int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// When a host tells the view its content scale.
enum class Told { kBeforeGetSize, kAfterGetSize, kAfterAttached };

class EditorScales : public test::CProductEditorFixture {
protected:
    // The editor made at UI scale 1 with the root's resources `resources`
    // (null: the display's own), in a host that makes its window at the
    // view's size and resizes it as the view asks, and tells the content
    // scale `content` (0: none) at `told`.
    void open(const char* resources, float content, const std::function<void()>& beforeView = {},
              Told told = Told::kBeforeGetSize) {
        probe.emplace();
        ASSERT_TRUE(probe->ok());
        if (resources) rootResources.emplace(*probe, resources);
        ASSERT_NO_FATAL_FAILURE(makeEditor("1.0", beforeView));
        ASSERT_EQ(editor->setFrame(&resizingFrame.emplace(&hostLoop, hostWindow, Size{1, 1})), Steinberg::kResultOk);
        const auto tell = [&](Told when) {
            if (content > 0 && told == when) {
                ASSERT_EQ(editor->setContentScaleFactor(content), Steinberg::kResultTrue);
            }
        };
        ASSERT_NO_FATAL_FAILURE(tell(Told::kBeforeGetSize));
        ASSERT_TRUE(openHostWindow());
        if (asSocket) socketHost.emplace(probe->connection(), hostWindow.id());
        ASSERT_NO_FATAL_FAILURE(tell(Told::kAfterGetSize));
        ASSERT_EQ(attachToHostWindow(), Steinberg::kResultOk) << faults();
        run(400ms);
        if (content > 0 && told == Told::kAfterAttached) {
            ASSERT_NO_FATAL_FAILURE(tell(Told::kAfterAttached));
            run(400ms);
        }
    }
    // The host's loop, and the socket's answers when the host is one.
    void run(std::chrono::milliseconds span) {
        for (auto done = 0ms; done < span; done += 20ms) {
            CProductEditorFixture::run(20ms);
            if (socketHost) socketHost->serve();
        }
    }
    // Requests the host heard.
    std::size_t requests() const { return resizingFrame ? resizingFrame->asked.size() : 0; }
    Size hostSize() {
        Size s;
        EXPECT_TRUE(hostWindow.geometry(hostWindow.id(), s.width, s.height));
        return s;
    }
    Size size() {
        ViewRect r;
        EXPECT_EQ(editor->getSize(&r), Steinberg::kResultOk);
        return sizeOf(r);
    }
    Size childWindow() {
        Size s;
        EXPECT_TRUE(hostWindow.geometry(editor->getChildWindow(), s.width, s.height));
        return s;
    }
    // The main window's layout in device pixels.
    Size layout() {
        const CViewArea* area = view("main-window")->getArea();
        return {static_cast<std::int32_t>(std::lround(area->get(CViewArea::kAreaWidth))),
                static_cast<std::int32_t>(std::lround(area->get(CViewArea::kAreaHeight)))};
    }
    // Runs the host's loop until the layout is within `slack` pixels of
    // the view's size (it follows on the editor's timers), at most 5 s.
    void settleLayout(double slack) {
        const auto near = [&] {
            const Size l = layout(), s = size();
            return std::abs(l.width - s.width) <= slack && std::abs(l.height - s.height) <= slack;
        };
        for (int i = 0; i < 50 && !near(); ++i) run(100ms);
    }
    // The host's resize: its window first, then onSize.
    void hostResize(Size s) {
        hostWindow.resize(s.width, s.height);
        if (socketHost) socketHost->fill();
        ViewRect r(0, 0, s.width, s.height);
        ASSERT_EQ(editor->onSize(&r), Steinberg::kResultTrue);
        run(400ms);
    }
    // A pick of the size picker's entry `text` ("125%;1.25").
    void pick(const char* text) {
        CAttrMap args;
        args.setInt("index", 0);
        args.setString("text", CString(text));
        ASSERT_EQ(send(ui("main-window.top.scale-button"), "popup-result", args), "");
        run(400ms);
        settleLayout(2);
    }
    // Everything open closed, ready for the next open.
    void closeAll() {
        TearDown();
        editor = nullptr;
        wrapper = nullptr;
        socketHost.reset();
        rootResources.reset();
        probe.reset();
        SetUp();
    }
    std::string scaleShown() { return ui("main-window.top.scale-button")->getAttrString("title").c_str(); }
    // The room the editor's own sizes keep to: the main screen's work area
    // less 16 x 72 points for a host's frame, in device pixels.
    Size ownRoom() {
        const platform::Screen screen = editor->getWindowSystem()->screens().front();
        return {at(screen.visible.w - 16, screen.backingScale), at(screen.visible.h - 72, screen.backingScale)};
    }
    // The editor's own size for `points` at `scale`: within that room,
    // never below the minimum.
    Size ownSize(Size points, double scale) {
        const Size room = ownRoom();
        return {std::max(std::min(at(points.width, scale), room.width), at(860, scale)),
                std::max(std::min(at(points.height, scale), room.height), at(560, scale))};
    }

    std::optional<test::CX11Probe> probe;
    std::optional<test::CRootResources> rootResources;
    bool asSocket = false;  // open's host window keeps the editor's as a GTK socket
    std::optional<CSocketHost> socketHost;
    // Outlive the editor, which TearDown closes.
    std::optional<CShrinkRefusingFrame> resizingFrame;
    std::optional<CShrinkRefusingFrame> refusingFrame;
};

struct ScaleCase {
    const char* what;
    const char* resources;
    float content;
    double scale;
    Told told = Told::kBeforeGetSize;
    // Sizes the host is asked for while it opens: a scale told after the
    // host made its window changes the view's size once.
    std::size_t asked = 0;
};

const ScaleCase kScales[] = {
    {"scale 1", nullptr, 0.0f, 1.0},
    {"Xft.dpi 144", "Xft.dpi:\t144\n", 0.0f, 1.5},
    {"Xft.dpi 192", "Xft.dpi:\t192\n", 0.0f, 2.0},
    {"content scale 1.5", nullptr, 1.5f, 1.5},
    {"content scale 2", nullptr, 2.0f, 2.0},
    {"content scale 1 at Xft.dpi 144", "Xft.dpi:\t144\n", 1.0f, 1.0},
    {"content scale 1.5 told after getSize", nullptr, 1.5f, 1.5, Told::kAfterGetSize, 1},
    {"content scale 2 told after getSize", nullptr, 2.0f, 2.0, Told::kAfterGetSize, 1},
    {"content scale 1 at Xft.dpi 144 told after getSize", "Xft.dpi:\t144\n", 1.0f, 1.0, Told::kAfterGetSize, 1},
    {"content scale 1.5 told after attaching", nullptr, 1.5f, 1.5, Told::kAfterAttached, 1},
    {"content scale 1 at Xft.dpi 144 told after attaching", "Xft.dpi:\t144\n", 1.0f, 1.0, Told::kAfterAttached, 1},
};

// Whenever the host tells its scale, getSize, onSize, checkSizeConstraint,
// the host's window and the editor's window agree in device pixels; the
// minimum and the maximum scale with it; a host that answers every request
// with onSize hears none after its own sizes and one for a pick, which it
// then settles in that round.
TEST_F(EditorScales, EverySizeIsInDevicePixelsAndSettlesInOneRound) {
    QOR_REQUIRE_X_DISPLAY();
    for (const ScaleCase& c : kScales) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(open(c.resources, c.content, {}, c.told));
        const double s = c.scale;
        // The default, cut at 1.5 and 2 to the 1280 x 1024 screen less a frame.
        const Size opened = ownSize({980, 640}, s);
        EXPECT_EQ(size(), opened);
        EXPECT_EQ(hostSize(), opened) << "the host's window has the view's size";
        EXPECT_EQ(childWindow(), opened) << "the window has the size the host was told";
        EXPECT_EQ(requests(), c.asked) << "a new size is asked for once, an unchanged one never";
        ViewRect least(0, 0, 1, 1);
        ASSERT_EQ(editor->checkSizeConstraint(&least), Steinberg::kResultOk);
        EXPECT_EQ(sizeOf(least), (Size{at(860, s), at(560, s)}));
        ViewRect most(0, 0, 100000, 100000);
        ASSERT_EQ(editor->checkSizeConstraint(&most), Steinberg::kResultOk);
        EXPECT_EQ(sizeOf(most), (Size{std::max(at(1960, s), 1280), std::max(at(1280, s), 1024)}));

        const struct {
            Size asked, given;
        } steps[] = {
            {{at(860, s) + 13, at(560, s) + 7}, {at(860, s) + 13, at(560, s) + 7}},
            {{at(1000, s) + 1, at(700, s) + 1}, {at(1000, s) + 1, at(700, s) + 1}},
            {{860, 560}, {at(860, s), at(560, s)}},
            {{200000, 200000}, sizeOf(most)},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << "onSize " << step.asked);
            const std::size_t earlier = requests();
            ASSERT_NO_FATAL_FAILURE(hostResize(step.asked));
            EXPECT_EQ(size(), step.given);
            EXPECT_EQ(childWindow(), step.given);
            EXPECT_EQ(requests(), earlier) << "the host's size stands";
            // The layout rounds to points of the scale.
            settleLayout(std::ceil(s));
            EXPECT_LE(std::abs(layout().width - step.given.width), std::ceil(s));
            EXPECT_LE(std::abs(layout().height - step.given.height), std::ceil(s));
        }

        // 75 %: its own size at this scale, where its minimum fits the
        // 1280 x 1024 screen less a frame (not at 2: 645 points are 1290
        // pixels).
        const std::size_t earlier = requests();
        ASSERT_NO_FATAL_FAILURE(pick("75%;0.75"));
        if (at(860 * 0.75, s) <= ownRoom().width) {
            EXPECT_EQ(scaleShown(), "75%");
            EXPECT_EQ(requests(), earlier + 1) << "one request, answered in that round";
            const Size own{at(at(980, 0.75), s), at(at(640, 0.75), s)};
            EXPECT_EQ(size(), own);
            EXPECT_EQ(childWindow(), own);
            settleLayout(std::ceil(s));
            EXPECT_LE(std::abs(layout().width - own.width), std::ceil(s));
        } else {
            EXPECT_EQ(scaleShown(), "100%") << "a scale the screen cannot show is not taken";
            EXPECT_EQ(requests(), earlier);
        }
        EXPECT_EQ(faults(), "");
        ASSERT_NO_FATAL_FAILURE(closeAll());
    }
}

// A project restored before any editor exists, its size stored by an
// editor on a far larger desktop: cut back to the maximum as the state is
// read. The editor's own size, that one or the default, keeps within the
// screen's work area less room for the host's frame (never below the
// minimum) from the first getSize on, as a pick does, so the host makes
// its window at that size; the host's window, getSize, the layout and the
// next saved state agree, and the editor takes no more memory than at that
// size.
TEST_F(EditorScales, ASizeRestoredBeforeTheFirstEditorIsCutBack) {
    QOR_REQUIRE_X_DISPLAY();
    const auto stored = [&] {
        CAudioParam* p = wrapper->getParamCollector()->getParam(CString("plugin.modMain.main-window-size"));
        return Size{static_cast<std::int32_t>(p->getValues().readValue(0, 0, 0, 0.0)),
                    static_cast<std::int32_t>(p->getValues().readValue(0, 1, 0, 0.0))};
    };
    const struct {
        const char* what;
        const char* resources;
        float content;
        double scale;        // the editor's device pixels per point
        bool restored;       // else the default size
        std::uint32_t panel;  // pixels of a panel above the work area
    } cases[] = {
        {"scale 1", nullptr, 0.0f, 1.0, true, 0},
        {"content scale 1.5", nullptr, 1.5f, 1.5, true, 0},
        {"Xft.dpi 144", "Xft.dpi:\t144\n", 0.0f, 1.5, true, 0},
        // 1470 x 960 cut to the 976 pixels below the panel less 72.
        {"the default at content scale 1.5 below a panel", nullptr, 1.5f, 1.5, false, 48},
        // 1715 x 1120 cut to the minimum (1505 x 980): the room is less.
        {"the default at Xft.dpi 168 below a panel", "Xft.dpi:\t168\n", 0.0f, 1.75, false, 48},
        {"the default at scale 1 fits", nullptr, 0.0f, 1.0, false, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t before = residentBytes();
        std::optional<CWorkArea> area;
        ASSERT_NO_FATAL_FAILURE(open(c.resources, c.content, [&] {
            if (c.panel) area.emplace(*probe, c.panel, 1024 - c.panel);
            if (!c.restored) return;
            // The state of another instance whose editor had that desktop.
            auto* other = static_cast<CAudioWrapperVST3*>(
                static_cast<Steinberg::Vst::IAudioProcessor*>(CAudioWrapperVST3::createInstance(nullptr)));
            ASSERT_EQ(other->initialize(&hostApp), Steinberg::kResultOk);
            other->setWindowSizeLimit(20000, 20000);
            other->setWindowSize(10000, 10000);
            auto* state = new Steinberg::MemoryStream;
            ASSERT_EQ(static_cast<Steinberg::Vst::IComponent*>(other)->getState(state), Steinberg::kResultOk);
            other->terminate();
            other->release();
            Steinberg::int64 ignored = 0;
            state->seek(0, Steinberg::IBStream::kIBSeekSet, &ignored);
            EXPECT_EQ(static_cast<Steinberg::Vst::IComponent*>(wrapper)->setState(state), Steinberg::kResultOk);
            state->release();
            EXPECT_EQ(stored(), (Size{1960, 1280})) << "cut as the state is read";
        }));
        const Size cut = c.restored ? ownSize({1960, 1280}, c.scale) : ownSize({980, 640}, c.scale);
        EXPECT_EQ(size(), cut);
        EXPECT_EQ(hostSize(), cut);
        EXPECT_EQ(childWindow(), cut);
        EXPECT_EQ(requests(), 0u) << "the host made its window at that size from getSize";
        settleLayout(std::ceil(c.scale));
        EXPECT_LE(std::abs(layout().width - cut.width), std::ceil(c.scale));
        EXPECT_LE(std::abs(layout().height - cut.height), std::ceil(c.scale));
        EXPECT_EQ(stored(), (Size{at(cut.width / c.scale, 1), at(cut.height / c.scale, 1)}))
            << "what the next state holds";
        if (!QOR_TEST_SANITIZED) {
            EXPECT_LT(residentBytes() - before, std::int64_t{200} << 20) << "bytes the open editor took";
        }
        EXPECT_EQ(faults(), "");
        area.reset();
        ASSERT_NO_FATAL_FAILURE(closeAll());
    }
}

// A pick keeps within the screen's work area (here between panels that
// leave 800 pixels) and leaves room for the frame a host puts around the
// editor, so its status row stays on the screen; never below the minimum;
// a scale whose minimum is larger than that room is not taken.
TEST_F(EditorScales, APickKeepsWithinTheWorkAreaLeavingRoomForAFrame) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(nullptr, 0.0f));
    CWorkArea area(*probe, 24, 800);
    const struct {
        const char* text;
        Size asked;  // 0 x 0: not taken
    } picks[] = {
        // 1225 x 800: the height is the work area's less 72 (its minimum
        // is 700).
        {"125%;1.25", {1225, 728}},
        {"75%;0.75", {735, 480}},
        // Its minimum, 1204 x 784, fits the screen but not the room.
        {"140%;1.4", {}},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.text);
        const std::size_t earlier = requests();
        const Size was = size();
        ASSERT_NO_FATAL_FAILURE(pick(p.text));
        if (p.asked == Size{}) {
            EXPECT_EQ(requests(), earlier);
            EXPECT_EQ(size(), was);
            EXPECT_EQ(scaleShown(), "75%");
            continue;
        }
        ASSERT_EQ(requests(), earlier + 1);
        EXPECT_EQ(resizingFrame->asked.back(), p.asked);
        EXPECT_EQ(size(), p.asked);
        EXPECT_EQ(hostSize(), p.asked);
    }
    EXPECT_EQ(faults(), "");
}

// Against a host that never makes its window smaller than the editor
// opened at: each pick asks for that scale's own size (980 x 640 x scale),
// whatever the host gave the last one, and the layout fills what it gave.
TEST_F(EditorScales, EachPickAsksForItsOwnSizeWhateverTheHostDid) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open(nullptr, 0.0f));
    CShrinkRefusingFrame& frame = refusingFrame.emplace(&hostLoop, hostWindow, size());
    ASSERT_EQ(editor->setFrame(&frame), Steinberg::kResultOk);
    const struct {
        const char* text;
        const char* shown;
        Size asked, given;  // asked 0 x 0: no request
    } picks[] = {
        {"75%;0.75", "75%", {735, 480}, {980, 640}},
        {"125%;1.25", "125%", {1225, 800}, {1225, 800}},
        // Its minimum (1290 pixels) is wider than the 1280-pixel screen.
        {"150%;1.5", "125%", {0, 0}, {1225, 800}},
        {"100%;1.0", "100%", {980, 640}, {980, 640}},
        {"75%;0.75", "75%", {735, 480}, {980, 640}},
        // The host's window has that size already.
        {"100%;1.0", "100%", {0, 0}, {980, 640}},
    };
    for (const auto& p : picks) {
        SCOPED_TRACE(p.text);
        const std::size_t asked = frame.asked.size();
        ASSERT_NO_FATAL_FAILURE(pick(p.text));
        EXPECT_EQ(scaleShown(), p.shown);
        if (p.asked.width == 0) {
            EXPECT_EQ(frame.asked.size(), asked);
        } else {
            ASSERT_EQ(frame.asked.size(), asked + 1) << "one request a pick";
            EXPECT_EQ(frame.asked.back(), p.asked);
        }
        EXPECT_EQ(size(), p.given);
        EXPECT_EQ(childWindow(), p.given);
        settleLayout(1);
        EXPECT_LE(std::abs(layout().width - p.given.width), 1) << "the layout fills the host's window";
        EXPECT_LE(std::abs(layout().height - p.given.height), 1);
    }
    EXPECT_EQ(faults(), "");
}

// A host that makes its window larger than the editor's maximum anyway,
// leaving the editor's window at the maximum or (as a GTK socket does)
// making it as large as its own: the editor stays at the maximum and the
// rest of the host's window shows the editor's background, never the
// host's black or stale pixels; once the window is back within the maximum
// nothing of that is left.
TEST_F(EditorScales, AHostWindowBeyondTheMaximumShowsTheBackgroundThere) {
    QOR_REQUIRE_X_DISPLAY();
    const struct {
        const char* what;
        bool socket;
        Size child;  // the editor's window in the large host window
    } hosts[] = {{"a host leaving the editor's window alone", false, {1960, 1280}},
                 {"a host sizing the editor's window to its own", true, {2400, 1466}}};
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.what);
        asSocket = host.socket;
        ASSERT_NO_FATAL_FAILURE(open(nullptr, 0.0f));
        ASSERT_NO_FATAL_FAILURE(hostResize({2400, 1466}));
        EXPECT_EQ(size(), (Size{1960, 1280}));
        settleLayout(0);
        EXPECT_EQ(layout(), (Size{1960, 1280}));
        EXPECT_EQ(childWindow(), host.child);
        // The part of the host's window that lies on the screen when it
        // sits up and left of it.
        const std::uint32_t place[] = {static_cast<std::uint32_t>(-1000), static_cast<std::uint32_t>(-500)};
        xcb_configure_window(probe->connection(), hostWindow.id(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        probe->sync();
        run(300ms);
        struct Point {
            std::int32_t x, y;
        } const beyond[] = {{2100, 700}, {2270, 1460}, {1100, 1350}, {1970, 1290}, {2279, 1465}, {1960, 500}, {1000, 1280}};
        for (const Point& p : beyond) {
            const std::vector<std::uint8_t> pixel = probe->image(hostWindow.id(), 1, 1, p.x, p.y);
            ASSERT_EQ(pixel.size(), 4u);
            // The palette's window colour.
            EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}), (std::vector<int>{0x1c, 0x1f, 0x23}))
                << p.x << "," << p.y;
        }
        ASSERT_NO_FATAL_FAILURE(hostResize({1200, 800}));
        EXPECT_EQ(editor->getWindowSystem()->fillWindow(), 0u);
        EXPECT_EQ(hostWindow.children(hostWindow.id()), std::vector<std::uint32_t>{editor->getChildWindow()});
        EXPECT_EQ(hostWindow.children(editor->getChildWindow()), std::vector<std::uint32_t>{})
            << "nothing covers the editor";
        EXPECT_EQ(faults(), "");
        ASSERT_NO_FATAL_FAILURE(closeAll());
    }
}

// The editor as the host's window shows it at "Xft.dpi" 144 and 192:
// every knob inside that window, and the window's pixels (read in parts
// the screen holds, the host's window moved) as the golden image.
TEST_F(EditorScales, EditorGoldenInTheHostsWindowAtDesktopScales) {
    QOR_REQUIRE_X_DISPLAY();
    const struct {
        const char* resources;
        double scale;
        const char* golden;
    } cases[] = {{"Xft.dpi:\t144\n", 1.5, "editor-in-host-s1.5"}, {"Xft.dpi:\t192\n", 2.0, "editor-in-host-s2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_NO_FATAL_FAILURE(open(c.resources, 0.0f));
        // The whole default size, larger than the screen less a frame: the
        // host's own size.
        ASSERT_NO_FATAL_FAILURE(hostResize({at(980, c.scale), at(640, c.scale)}));
        const Size s = size();
        ASSERT_EQ(s, (Size{at(980, c.scale), at(640, c.scale)}));
        std::vector<CKnob*> knobs;
        std::function<void(CObject*)> find = [&](CObject* o) {
            if (auto* knob = dynamic_cast<CKnob*>(o)) knobs.push_back(knob);
            for (std::int32_t i = 0; i < o->getChildCount(); ++i) find(o->getChild(i));
        };
        find(ui("main-window"));
        EXPECT_GE(knobs.size(), 13u);
        for (CKnob* knob : knobs) {
            const CViewRect& r = knob->getLastTotalRect();
            EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= s.width && r.y + r.h <= s.height)
                << knob->getFullName().c_str() << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        }
        // Silence and no pointer: the meters and fades come to rest.
        probe->moveTo(1279, 1023);
        run(3000ms);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(probe->connection())).data;
        const std::int32_t screenW = screen->width_in_pixels, screenH = screen->height_in_pixels;
        std::vector<std::uint8_t> whole(static_cast<std::size_t>(s.width) * s.height * 4);
        for (std::int32_t y0 = 0; y0 < s.height; y0 += screenH) {
            for (std::int32_t x0 = 0; x0 < s.width; x0 += screenW) {
                const std::int32_t w = std::min(screenW, s.width), h = std::min(screenH, s.height);
                const std::int32_t x = std::min(x0, s.width - w), y = std::min(y0, s.height - h);
                const std::uint32_t place[] = {static_cast<std::uint32_t>(-x), static_cast<std::uint32_t>(-y)};
                xcb_configure_window(probe->connection(), hostWindow.id(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                                     place);
                probe->sync();
                // Until what came into view has been painted.
                std::vector<std::uint8_t> part, last;
                for (int i = 0; i < 20 && (part.empty() || part != last); ++i) {
                    last = std::move(part);
                    run(150ms);
                    part = probe->image(hostWindow.id(), w, h, x, y);
                }
                ASSERT_EQ(part.size(), static_cast<std::size_t>(w) * h * 4);
                for (std::int32_t row = 0; row < h; ++row) {
                    std::copy_n(&part[static_cast<std::size_t>(row) * w * 4], static_cast<std::size_t>(w) * 4,
                                &whole[(static_cast<std::size_t>(y + row) * s.width + x) * 4]);
                }
            }
        }
        test::expectPixelsMatchGolden(whole.data(), s.width, s.height, s.width * 4, c.golden);
        EXPECT_EQ(faults(), "");
        ASSERT_NO_FATAL_FAILURE(closeAll());
    }
}

}  // namespace
}  // namespace qor
