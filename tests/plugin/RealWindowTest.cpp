// The product's editor in a top-level window of the test display, worked
// through XTest as a user works it: real pointer events through the X
// server reach the controls and parameters, and the window shows exactly
// what the headless desktop draws for the same state and scale.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/PngFile.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorHeadlessSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CView.h"
#include "UI/Controls/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CKnob.h"
#include "Platform/X11/X11Surface.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAB = "main-window.top.ab";
constexpr const char* kThreshKnob = "main-window.comp.thresh.knob-base";
// The knobs drag along y: up raises the value.
constexpr std::int32_t kDragPixels = 40;
constexpr std::int32_t kDragSteps = 4;
// Long enough for the meters at silence and every fade to come to rest.
constexpr std::chrono::milliseconds kSteady{3000};

// A point on the root window.
struct Point {
    std::int32_t x = 0, y = 0;
};

struct Frame {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgbx;  // the fourth byte means nothing
};

// Pixels whose R, G or B differ; -1 when the sizes differ. Nothing on
// either side is resampled, so nothing may differ at all.
std::int64_t differing(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height || a.rgbx.size() != b.rgbx.size()) return -1;
    std::int64_t n = 0;
    for (std::size_t i = 0; i < a.rgbx.size(); i += 4) {
        n += std::equal(&a.rgbx[i], &a.rgbx[i + 3], &b.rgbx[i]) ? 0 : 1;
    }
    return n;
}

// Written where a failing run can be looked at.
std::string keep(const Frame& f, const std::string& name) {
    const char* dir = std::getenv("QOR_TEST_TMP");
    const std::string path = std::string(dir && dir[0] ? dir : "/tmp") + "/" + name + ".png";
    std::string error;
    EXPECT_TRUE(platform::writePngFile(path, f.rgbx.data(), f.width, f.height, f.width * 4, &error)) << error;
    return path;
}

// The headless desktop's frame of the editor, on a fixture of its own run
// to the end before the real window opens: one editor at a time.
class CHeadlessRun : public test::CHeadlessEditorFixture {
public:
    void TestBody() override {}

    // The editor just opened at UI scale 1 on a desktop of `backingScale`
    // device pixels per point, the pointer never in it.
    Frame opened(double backingScale) {
        Frame f;
        SetUp();
        draw(backingScale, f);
        TearDown();
        return f;
    }

    // The same at scale 1 after a click on B, the Thresh drag and two more
    // clicks on A/B, the pointer gone from the window at the end.
    Frame afterClickAndDrag() {
        Frame f;
        SetUp();
        clickAndDrag(f);
        TearDown();
        return f;
    }

private:
    void clickAndDrag(Frame& f) {
        ASSERT_NO_FATAL_FAILURE(openHeadless("1.0"));
        advance(kSteady.count());
        ASSERT_EQ(frame(), "");
        double x = 0, y = 0;
        ASSERT_TRUE(centreOf(kAB, x, y));
        hover(x, y);
        press(x, y, true);
        press(x, y, false);
        advance(100);
        ASSERT_TRUE(centreOf(kThreshKnob, x, y));
        hover(x, y);
        press(x, y, true);
        // Relative steps, as on the display.
        for (int i = 0; i < kDragSteps; ++i) {
            const platform::InputSnapshot now = desktop->inputSnapshot();
            const platform::PointRect at = surface()->frame();
            hover(now.x - at.x, now.y - at.y - kDragPixels / kDragSteps);
            advance(50);
        }
        const platform::InputSnapshot end = desktop->inputSnapshot();
        press(end.x - surface()->frame().x, end.y - surface()->frame().y, false);
        // The release warps the pointer back to the press; an X server
        // reports a warp as a move, the headless desktop does not.
        const platform::InputSnapshot back = desktop->inputSnapshot();
        hover(back.x - surface()->frame().x, back.y - surface()->frame().y);
        // A and back to B, as on the display.
        ASSERT_TRUE(centreOf(kAB, x, y));
        for (int i = 0; i < 2; ++i) {
            hover(x, y);
            press(x, y, true);
            press(x, y, false);
            advance(100);
        }
        // Off the window, as on the display: the desktop's pointer goes too.
        hover(width() + 10, 10);
        platform::SurfaceFact exit;
        exit.kind = platform::SurfaceFact::Kind::kMouseExit;
        desktop->sendFact(*surface(), exit);
        desktop->drainPosts();
        advance(kSteady.count());
        ASSERT_EQ(frame(), "");
        f = {width(), height(), pixels()};
        EXPECT_EQ(faults(), "");
    }
    void draw(double backingScale, Frame& f) {
        ASSERT_NO_FATAL_FAILURE(openHeadless("1.0"));
        advance(kSteady.count());
        ASSERT_EQ(frame(0, backingScale), "");
        f = {width(), height(), pixels()};
        EXPECT_EQ(faults(), "");
    }
};

class RealWindow : public test::CProductEditorFixture {
protected:
    // The editor made at UI scale 1, its instance processing silence as the
    // headless one does, attached to the host's top-level window; the
    // editor's own window is the host window's child.
    // `resources`: the root's resource database meanwhile, when not null.
    void open(const char* resources = nullptr) {
        probe.emplace();
        ASSERT_TRUE(probe->ok());
        if (resources) rootResources.emplace(*probe, resources);
        makeEditor("1.0");
        ASSERT_FALSE(HasFatalFailure());
        wrapper->setSampleRate(48000.0);
        wrapper->setChannelCounts(2, 0, 2);
        wrapper->setInputFormat(true, false);
        wrapper->setOutputFormat(true, false);
        wrapper->startProcessing();
        ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
        const std::vector<std::uint32_t> children = hostWindow.children(hostWindow.id());
        ASSERT_EQ(children.size(), 1u);
        editorWindow = children[0];
        live(300ms);
        ASSERT_TRUE(hostWindow.geometry(editorWindow, width, height));
        // As a host follows the editor's size.
        hostWindow.resize(width, height);
        live(100ms);
    }

    // The opened editor, the pointer kept off it, against the headless
    // frame at `backingScale`; `resources` as for open.
    void expectShowsHeadless(const char* resources, double backingScale, const std::string& name) {
        const Frame expected = CHeadlessRun().opened(backingScale);
        ASSERT_FALSE(expected.rgbx.empty());
        ASSERT_NO_FATAL_FAILURE(open(resources));
        // The host's own size, the whole default: at 1.5 the editor's own
        // keeps to the 1280 x 1024 screen less a frame.
        hostWindow.resize(expected.width, expected.height);
        Steinberg::ViewRect given(0, 0, expected.width, expected.height);
        ASSERT_EQ(editor->onSize(&given), Steinberg::kResultTrue);
        live(300ms);
        ASSERT_TRUE(hostWindow.geometry(editorWindow, width, height));
        // The screen's far corner lies below the editor at either scale.
        probe->moveTo(1279, 1023);
        live(kSteady);
        EXPECT_EQ(width, expected.width);
        EXPECT_EQ(height, expected.height);
        const Frame shown = settled();
        EXPECT_EQ(differing(shown, expected), 0)
            << "window " << keep(shown, name) << ", headless " << keep(expected, name + "-headless");
        EXPECT_EQ(faults(), "");
    }

    // The host's loop for `span`, a silent block through the instance
    // every 10 ms and the reports for the editor after it.
    void live(std::chrono::milliseconds span) {
        std::vector<double> in(kBlock, 0.0), out[2] = {std::vector<double>(kBlock), std::vector<double>(kBlock)};
        void* inputs[] = {in.data(), in.data()};
        void* outputs[] = {out[0].data(), out[1].data()};
        for (auto done = 0ms; done < span; done += 10ms) {
            wrapper->processBlock(inputs, outputs, kBlock);
            run(10ms);
            wrapper->deliverReports();
        }
    }

    // Where a view's centre lies on the root window.
    Point centreOf(const char* path) {
        Point p;
        const CView* v = view(path);
        EXPECT_NE(v, nullptr) << path;
        if (!v) return p;
        probe->rootOrigin(editorWindow, p.x, p.y);
        const CViewRect& r = v->getLastTotalRect();
        p.x += static_cast<std::int32_t>(std::lround(r.x + r.w / 2));
        p.y += static_cast<std::int32_t>(std::lround(r.y + r.h / 2));
        return p;
    }

    // Each step of the pointer reaches the editor before the next.
    void moveTo(Point p) {
        probe->moveTo(p.x, p.y);
        live(50ms);
    }
    void button(bool press) {
        probe->button(1, press);
        live(50ms);
    }
    // Press at `from`, (dx, dy) in kDragSteps steps, release.
    void drag(Point from, std::int32_t dx, std::int32_t dy) {
        moveTo(from);
        button(true);
        for (int i = 0; i < kDragSteps; ++i) {
            // Relative, as a mouse moves: the drag may wrap the pointer.
            probe->moveBy(dx / kDragSteps, dy / kDragSteps);
            live(50ms);
        }
        button(false);
    }
    void dragUp(Point from) { drag(from, 0, -kDragPixels); }
    // Off the editor, into the host window around it.
    void leave() {
        Point origin;
        probe->rootOrigin(editorWindow, origin.x, origin.y);
        moveTo({origin.x + width + 10, origin.y + 10});
    }

    // The editor window's pixels. A window wider than the screen is read
    // in two parts, the host window moved left for the second.
    Frame readBack() {
        Frame f{width, height, {}};
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(probe->connection())).data;
        const std::int32_t visible = screen->width_in_pixels;
        if (width <= visible) {
            f.rgbx = probe->image(editorWindow, width, height);
            return f;
        }
        const std::vector<std::uint8_t> left = probe->image(editorWindow, visible, height);
        placeHost(visible - width, 0);
        const std::vector<std::uint8_t> right = readShifted(visible - width, visible);
        placeHost(0, 0);
        if (left.empty() || right.empty()) return f;
        f.rgbx.resize(static_cast<std::size_t>(width) * height * 4);
        const std::size_t whole = static_cast<std::size_t>(width) * 4, part = static_cast<std::size_t>(visible) * 4;
        const std::size_t skip = static_cast<std::size_t>(width - visible) * 4;
        for (std::int32_t y = 0; y < height; ++y) {
            std::copy_n(&left[y * part], part, &f.rgbx[y * whole]);
            std::copy_n(&right[y * part], part, &f.rgbx[y * whole + skip]);
        }
        return f;
    }
    // `visible` columns from `-offset` on, once the moved window has
    // repainted what came into view.
    std::vector<std::uint8_t> readShifted(std::int32_t offset, std::int32_t visible) {
        std::vector<std::uint8_t> last;
        for (int i = 0; i < 20; ++i) {
            live(100ms);
            std::vector<std::uint8_t> now = probe->image(editorWindow, visible, height, -offset);
            if (!now.empty() && now == last) return now;
            last = std::move(now);
        }
        return {};
    }
    void placeHost(std::int32_t x, std::int32_t y) {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(probe->connection(), hostWindow.id(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        probe->sync();
    }

    // Runs until two readbacks a while apart agree: fades, value labels and
    // posted repaints have all reached the window.
    Frame settled() {
        Frame last = readBack();
        for (int i = 0; i < 40; ++i) {
            live(150ms);
            Frame now = readBack();
            if (!now.rgbx.empty() && now.rgbx == last.rgbx) return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the window never settled";
        return last;
    }

    double knobValue(const char* path) {
        auto* knob = dynamic_cast<CKnob*>(ui(path));
        EXPECT_NE(knob, nullptr) << path;
        return knob ? knob->getValue() : -1.0;
    }
    // The offset drag's normalized change per pixel at UI scale 1.
    double dragPerPixel() {
        auto* settings = dynamic_cast<CGlobalSettings*>(ui("global-settings"));
        EXPECT_NE(settings, nullptr);
        return settings ? settings->dragPrecision : 0.0;
    }

    static constexpr std::int32_t kBlock = 480;
    // Made once the test display is up; it holds the display's input lock.
    std::optional<test::CX11Probe> probe;
    std::optional<test::CRootResources> rootResources;
    std::uint32_t editorWindow = 0;
    std::int32_t width = 0, height = 0;
};

// The presentation path (shared-memory tiles, exposure) shows the frame
// the headless desktop draws, at the desktop's own scale and at the scale
// "Xft.dpi" gives, the editor's UI scale 1 in both.
TEST_F(RealWindow, TheOpenedEditorShowsTheHeadlessFrame) {
    QOR_REQUIRE_X_DISPLAY();
    expectShowsHeadless(nullptr, 1.0, "real-window-opened-s1");
}

TEST_F(RealWindow, AtXftDpi144TheEditorShowsTheScale15Frame) {
    QOR_REQUIRE_X_DISPLAY();
    expectShowsHeadless("Xft.dpi:\t144\n", 1.5, "real-window-opened-s1.5");
}

// A click on B, a 40-pixel drag up on Thresh, then A and B again, as real
// pointer input: the audio side takes the drag engine's Thresh in B only,
// and the window then shows the headless frame of the same steps.
TEST_F(RealWindow, ClickAndDragThroughTheServerShowTheHeadlessFrame) {
    QOR_REQUIRE_X_DISPLAY();
    const Frame expected = CHeadlessRun().afterClickAndDrag();
    ASSERT_FALSE(expected.rgbx.empty());
    ASSERT_NO_FATAL_FAILURE(open());
    live(kSteady);
    EXPECT_EQ(width, 980);
    EXPECT_EQ(height, 640);
    CObject* labelB = ui("main-window.top.ab.labels.b");
    ASSERT_NE(labelB, nullptr);
    ASSERT_EQ(labelB->getAttrString("color"), "ButtonAB");
    const Point ab = centreOf(kAB);
    moveTo(ab);
    button(true);
    button(false);
    EXPECT_EQ(labelB->getAttrString("color"), "Selection") << "B is the shown setting";

    const double threshDb = audio("thresh");
    const double threshNorm = knobValue(kThreshKnob);
    const double perPixel = dragPerPixel();
    ASSERT_GT(perPixel, 0.0);
    dragUp(centreOf(kThreshKnob));
    EXPECT_NEAR(knobValue(kThreshKnob) - threshNorm, kDragPixels * perPixel, 1e-9);
    // Thresh runs linearly in dB from -60 to 0.
    EXPECT_NEAR(audio("thresh") - threshDb, 60.0 * kDragPixels * perPixel, 1e-6);
    const double dragged = audio("thresh");

    // A kept its own Thresh; B the dragged one.
    moveTo(ab);
    button(true);
    button(false);
    EXPECT_EQ(labelB->getAttrString("color"), "ButtonAB");
    EXPECT_NEAR(audio("thresh"), threshDb, 1e-9) << "A's setting";
    button(true);
    button(false);
    EXPECT_EQ(labelB->getAttrString("color"), "Selection");
    EXPECT_NEAR(audio("thresh"), dragged, 1e-9) << "B's setting";

    leave();
    live(kSteady);
    const Frame shown = settled();
    EXPECT_EQ(differing(shown, expected), 0) << "window " << keep(shown, "real-window-click-drag") << ", headless "
                                             << keep(expected, "real-window-click-drag-headless");
    EXPECT_EQ(faults(), "");
}

// Where the host puts its window must not matter: near the left edge of
// the editor, far from the screen's, a drag turns Thresh by what the
// pointer moved (no wrap around the screen, nothing lost at its edge).
TEST_F(RealWindow, ADragWithTheHostWindowAwayFromTheCornerTurnsTheKnobByTheMove) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    placeHost(300, 100);
    live(300ms);
    const double threshNorm = knobValue(kThreshKnob);
    const double perPixel = dragPerPixel();
    ASSERT_GT(perPixel, 0.0);
    const Point knob = centreOf(kThreshKnob);
    EXPECT_EQ(knob.x, 350);
    dragUp(knob);
    EXPECT_NEAR(knobValue(kThreshKnob) - threshNorm, kDragPixels * perPixel, 1e-9);
    EXPECT_EQ(faults(), "");
}

// Pure vertical and horizontal drags and a diagonal one on each row's
// first knob: up and right raise the value, down and left lower it, each by
// the drag engine's step per pixel; up and right together add up.
TEST_F(RealWindow, KnobsFollowDragsAlongBothAxesUpAndRightRaising) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    const double perPixel = dragPerPixel();
    ASSERT_GT(perPixel, 0.0);
    const struct {
        const char* what;
        std::int32_t dx, dy;
        double pixelsUp;
    } drags[] = {{"up", 0, -kDragPixels, kDragPixels},
                 {"down", 0, kDragPixels, -kDragPixels},
                 {"right", kDragPixels, 0, kDragPixels},
                 {"left", -kDragPixels, 0, -kDragPixels},
                 {"up and right", kDragPixels / 2, -kDragPixels / 2, kDragPixels}};
    for (const char* knob : {kThreshKnob, "main-window.comp.release.knob-base", "main-window.sidechain.react.knob-base"}) {
        for (const auto& d : drags) {
            SCOPED_TRACE(std::string(knob) + " " + d.what);
            // Past the double-click interval: a press at the last press's
            // spot soon after it is a double click, which resets the knob.
            live(450ms);
            const double before = knobValue(knob);
            drag(centreOf(knob), d.dx, d.dy);
            EXPECT_NEAR(knobValue(knob) - before, d.pixelsUp * perPixel, 1e-9);
        }
    }
    EXPECT_EQ(faults(), "");
}

// Wheel steps as the server sends them (buttons 4 and 5) over a knob: each
// step up raises the value by the wheel's step, each step down lowers it.
TEST_F(RealWindow, WheelStepsThroughTheServerTurnTheKnob) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    auto* settings = dynamic_cast<CGlobalSettings*>(ui("global-settings"));
    ASSERT_NE(settings, nullptr);
    const double perStep = settings->mouseWheelPrecision;
    ASSERT_GT(perStep, 0.0);
    moveTo(centreOf(kThreshKnob));
    const double start = knobValue(kThreshKnob);
    const double startDb = audio("thresh");
    for (int i = 0; i < 3; ++i) probe->click(4);
    live(100ms);
    EXPECT_NEAR(knobValue(kThreshKnob) - start, 3 * perStep, 1e-9) << "three steps up";
    EXPECT_NEAR(audio("thresh") - startDb, 60.0 * 3 * perStep, 1e-6) << "reach the audio side";
    for (int i = 0; i < 5; ++i) probe->click(5);
    live(100ms);
    EXPECT_NEAR(knobValue(kThreshKnob) - start, -2 * perStep, 1e-9) << "five steps down";
    EXPECT_EQ(faults(), "");
}

// A host's frame with a largest editor size: it answers a resize request
// with the size clamped to it, resizing its own window first, as a host
// bound by its screen does.
class CLimitingFrame : public qorhost::CHostPlugFrame {
public:
    CLimitingFrame(qorhost::CHostContext* loop, platform::X11Window& window, std::int32_t maxWidth,
                   std::int32_t maxHeight)
        : CHostPlugFrame(loop), mWindow(window), mMaxWidth(maxWidth), mMaxHeight(maxHeight) {}
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override {
        if (!view || !newSize) return Steinberg::kInvalidArgument;
        asked.push_back(*newSize);
        Steinberg::ViewRect given(0, 0, std::min(newSize->getWidth(), mMaxWidth),
                                  std::min(newSize->getHeight(), mMaxHeight));
        mWindow.resize(given.getWidth(), given.getHeight());
        return view->onSize(&given);
    }
    std::vector<Steinberg::ViewRect> asked;

private:
    platform::X11Window& mWindow;
    std::int32_t mMaxWidth, mMaxHeight;
};

// The size picker through the server: a plain click on the button opens
// its list and picks nothing; a click on an entry resizes the editor at
// once through the host's frame to that scale's own size, within the
// host's largest size and the screen.
TEST_F(RealWindow, ASizeChoiceResizesTheEditorThroughTheHostsFrame) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CLimitingFrame frame(&hostLoop, hostWindow, 1300, 1000);
    ASSERT_EQ(editor->setFrame(&frame), Steinberg::kResultOk);
    // The view never keeps the frame double past the test, failed or not.
    struct CFrameBack {
        ~CFrameBack() { editor->setFrame(frame); }
        CAudioWrapperVST3Editor* editor;
        Steinberg::IPlugFrame* frame;
    } frameBack{editor, &hostFrame};
    constexpr const char* kButton = "main-window.top.scale-button";
    const auto scaleShown = [&] {
        CObject* button = ui(kButton);
        return button ? std::string(button->getAttrString("title").c_str()) : std::string();
    };
    ASSERT_EQ(scaleShown(), "100%");
    moveTo(centreOf(kButton));
    button(true);
    button(false);
    live(300ms);
    CTextView* list = popupList(kButton, ".list");
    ASSERT_NE(list, nullptr) << "the click opens the list";
    EXPECT_EQ(scaleShown(), "100%") << "a plain click picks nothing";
    EXPECT_TRUE(frame.asked.empty());

    // Each pick asks for its own size, whatever the host gave the last one;
    // at 150% the editor's minimum (1290 pixels) is wider than the screen,
    // so that pick is not taken (no ask).
    const struct {
        std::int32_t item;
        const char* shown;
        std::int32_t askedWidth, askedHeight, width, height;
    } picks[] = {{5, "100%", 0, 0, 980, 640},
                 {4, "125%", 1225, 800, 1225, 800},
                 {0, "75%", 735, 480, 735, 480},
                 {2, "100%", 980, 640, 980, 640}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.shown);
        if (!popupList(kButton, ".list")) {
            moveTo(centreOf(kButton));
            button(true);
            button(false);
            live(300ms);
        }
        list = popupList(kButton, ".list");
        ASSERT_NE(list, nullptr);
        CWindowRenderer* popup = list->getWindow();
        auto* surface = popup ? dynamic_cast<platform::X11Surface*>(popup->contentSurface) : nullptr;
        ASSERT_NE(surface, nullptr);
        Point at;
        probe->rootOrigin(surface->window(), at.x, at.y);
        const CTextWrapper::Paragraph* paragraph = list->getWrapper()->paragraphs[p.item];
        const CViewRect& r = list->getLastTotalRect();
        at.x += static_cast<std::int32_t>(r.x + 10);
        at.y += static_cast<std::int32_t>(std::lround(r.y + paragraph->top + paragraph->height * 0.5));
        const std::size_t before = frame.asked.size();
        moveTo(at);
        button(true);
        button(false);
        live(300ms);
        EXPECT_EQ(scaleShown(), p.shown);
        if (p.askedWidth == 0) {
            EXPECT_EQ(frame.asked.size(), before) << "a pick not taken asks nothing";
        } else {
            ASSERT_EQ(frame.asked.size(), before + 1) << "the pick asks the host once";
            EXPECT_EQ(frame.asked[before].getWidth(), p.askedWidth);
            EXPECT_EQ(frame.asked[before].getHeight(), p.askedHeight);
        }
        std::int32_t w = 0, h = 0;
        ASSERT_TRUE(hostWindow.geometry(editorWindow, w, h));
        EXPECT_EQ(w, p.width) << "the size the host gave";
        EXPECT_EQ(h, p.height);
    }
    EXPECT_EQ(faults(), "");
}

// A popup that opens under the pointer, as a host that places it there
// does (here the document's own offset puts an item under the button's
// centre): the release of a plain click on the size picker, or of a click
// that wobbles by a pixel or two, picks nothing; a click inside the open
// list picks the item, and so does a press on the button dragged onto an
// item and released there.
TEST_F(RealWindow, APopupUnderThePointerTakesOnlyADraggedReleaseOrAClickInsideIt) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CLimitingFrame frame(&hostLoop, hostWindow, 1300, 1000);
    ASSERT_EQ(editor->setFrame(&frame), Steinberg::kResultOk);
    struct CFrameBack {
        ~CFrameBack() { editor->setFrame(frame); }
        CAudioWrapperVST3Editor* editor;
        Steinberg::IPlugFrame* frame;
    } frameBack{editor, &hostFrame};
    constexpr const char* kButton = "main-window.top.scale-button";
    CObject* params = ui("main-window.top.scale-button.c-press.p");
    CObject* uiScale = ui("settings.ui-scale");
    ASSERT_NE(params, nullptr);
    ASSERT_NE(uiScale, nullptr);
    // Room above the button for a list shifted up over it: the screen's
    // top would hold it back.
    const auto placeHost = [&](std::uint32_t y) {
        xcb_configure_window(probe->connection(), hostWindow.id(), XCB_CONFIG_WINDOW_Y, &y);
        probe->sync();
        live(100ms);
    };
    placeHost(200);
    struct CHostBack {
        ~CHostBack() { place(0); }
        std::function<void(std::uint32_t)> place;
    } hostBack{placeHost};
    // The popup's offset, handed to "popup-toggle" with the press.
    CObject* shift = nullptr;
    CAttrMap shiftAttrs;
    shiftAttrs.setString("attr", CString("shift-y"));
    shiftAttrs.setString("value", CString("0"));
    ASSERT_EQ(params->createChild(shift, "ui:param-data", "shift", false, nullptr, &shiftAttrs), nullptr);
    // The document as it was for the tests after this one.
    struct CShiftGone {
        ~CShiftGone() { shift->release(); }
        CObject* shift;
    } shiftGone{shift};
    const auto scaleShown = [&] {
        CObject* button = ui(kButton);
        return button ? std::string(button->getAttrString("title").c_str()) : std::string();
    };
    // Press, an optional move, release.
    const auto click = [&](Point at, Point by) {
        moveTo(at);
        button(true);
        if (by.x != 0 || by.y != 0) moveTo({at.x + by.x, at.y + by.y});
        button(false);
        live(300ms);
    };
    // The root point at the middle of item `index` of the open list.
    const auto itemPoint = [&](std::int32_t index) {
        Point at;
        CTextView* list = popupList(kButton, ".list");
        CWindowRenderer* popup = list ? list->getWindow() : nullptr;
        auto* surface = popup ? dynamic_cast<platform::X11Surface*>(popup->contentSurface) : nullptr;
        EXPECT_NE(surface, nullptr) << "an open list";
        if (!surface) return at;
        probe->rootOrigin(surface->window(), at.x, at.y);
        const CTextWrapper::Paragraph* paragraph = list->getWrapper()->paragraphs[index];
        const CViewRect& r = list->getLastTotalRect();
        at.x += static_cast<std::int32_t>(r.x + 10);
        at.y += static_cast<std::int32_t>(std::lround(r.y + paragraph->top + paragraph->height * 0.5));
        return at;
    };
    const auto closeList = [&] {
        if (CTextView* list = popupList(kButton, ".list")) {
            ASSERT_EQ(list->getWindow()->runEvent("close-window"), nullptr);
            live(100ms);
        }
        ASSERT_EQ(popupList(kButton, ".list"), nullptr);
    };
    // Shifts the list up so that item `index` opens under the button's
    // centre: opened where it belongs first to measure it (no pick).
    const auto openNextTimeUnder = [&](std::int32_t index) {
        ASSERT_EQ(shift->setAttrText("value", CString("0"), true), nullptr);
        click(centreOf(kButton), {});
        ASSERT_NE(popupList(kButton, ".list"), nullptr);
        const double pixels = centreOf(kButton).y - itemPoint(index).y;
        ASSERT_NO_FATAL_FAILURE(closeList());
        const double points = pixels / uiScale->getAttrDouble("value");
        ASSERT_EQ(shift->setAttrText("value", CString::fromDouble(points, 6), true), nullptr);
    };

    ASSERT_EQ(scaleShown(), "100%");
    ASSERT_NO_FATAL_FAILURE(openNextTimeUnder(3));
    const Point centre = centreOf(kButton);
    click(centre, {});
    ASSERT_NE(popupList(kButton, ".list"), nullptr) << "the click opens the list";
    EXPECT_LE(std::abs(itemPoint(3).y - centre.y), 1) << "\"113%\" lies under the pointer";
    EXPECT_EQ(scaleShown(), "100%") << "a plain click picks nothing";
    EXPECT_TRUE(frame.asked.empty());

    click(centre, {});
    EXPECT_EQ(scaleShown(), "113%") << "a click inside the open list picks";
    EXPECT_FALSE(frame.asked.empty());
    EXPECT_EQ(popupList(kButton, ".list"), nullptr);

    ASSERT_NO_FATAL_FAILURE(openNextTimeUnder(5));
    std::size_t asked = frame.asked.size();
    click(centreOf(kButton), {1, 2});
    EXPECT_NE(popupList(kButton, ".list"), nullptr);
    EXPECT_EQ(scaleShown(), "113%") << "a click that wobbled picks nothing";
    EXPECT_EQ(frame.asked.size(), asked);

    ASSERT_NO_FATAL_FAILURE(closeList());
    moveTo(centreOf(kButton));
    button(true);
    live(200ms);
    ASSERT_NE(popupList(kButton, ".list"), nullptr) << "the press opens the list";
    moveTo(itemPoint(0));
    button(false);
    live(300ms);
    EXPECT_EQ(scaleShown(), "75%") << "press, drag onto an item, release";
    EXPECT_GT(frame.asked.size(), asked);

    // Back to the stored size the tests after this one expect.
    ASSERT_EQ(shift->setAttrText("value", CString("0"), true), nullptr);
    click(centreOf(kButton), {});
    const Point hundred = itemPoint(2);
    click(hundred, {});
    EXPECT_EQ(scaleShown(), "100%");
    EXPECT_EQ(faults(), "");
}

// The window holding the display's key focus.
xcb_window_t focusOf(test::CX11Probe& probe) {
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(probe.connection(), xcb_get_input_focus(probe.connection()), nullptr);
    const xcb_window_t focus = reply ? reply->focus : 0;
    std::free(reply);
    return focus;
}

// A click on Thresh's value opens it for typing: the editor takes the key
// focus from the host's window, keys typed through the server reach the
// field, Return commits and Escape cancels, and either gives the focus
// back to the host's window.
TEST_F(RealWindow, AClickOnAValueTakesTheKeysAndReturnOrEscapeGivesThemBack) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    const xcb_window_t host = hostWindow.id();
    xcb_set_input_focus(probe->connection(), XCB_INPUT_FOCUS_POINTER_ROOT, host, XCB_CURRENT_TIME);
    probe->sync();
    live(100ms);
    ASSERT_EQ(focusOf(*probe), host);
    const Point value = centreOf("main-window.comp.thresh.value");
    const struct {
        const char* typed;
        std::uint32_t close;
        double thresh;  // dB after
    } cases[] = {{"-24", XKB_KEY_Return, -24.0}, {"-30", XKB_KEY_Escape, -24.0}, {"-6.5", XKB_KEY_Return, -6.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        moveTo(value);
        button(true);
        button(false);
        EXPECT_EQ(focusOf(*probe), editorWindow) << "the field takes the keys from the host";
        probe->type(c.typed);
        live(100ms);
        probe->tap(c.close);
        live(100ms);
        EXPECT_NEAR(audio("thresh"), c.thresh, 1e-6);
        EXPECT_EQ(focusOf(*probe), host) << "the host has its keys back";
    }
    EXPECT_EQ(faults(), "");
}

// A host that keeps the key focus on a window of its own, off the editor
// (a toolkit's focus proxy, as GTK's): Escape typed through the server
// still closes each list, and the keys are the host's again after.
TEST_F(RealWindow, EscapeClosesEachListWhileTheHostKeepsTheKeyFocus) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    xcb_connection_t* c = probe->connection();
    const xcb_window_t proxy = xcb_generate_id(c);
    xcb_create_window(c, 0, proxy, hostWindow.id(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_map_window(c, proxy);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, proxy, XCB_CURRENT_TIME);
    probe->sync();
    moveTo(centreOf("main-window.comp.thresh.title"));
    std::int32_t lists = 0;
    for (const WindowStep& step : windowSteps()) {
        if (step.windows != 1) continue;
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.open(), "");
        live(200ms);
        const std::vector<CView*> shown = openWindows();
        ASSERT_EQ(shown.size(), 1u);
        if (!shown.back()->getAttrBool("is-popup-window")) {
            ASSERT_EQ(step.close(), "");
            live(300ms);
            continue;
        }
        ++lists;
        ASSERT_EQ(focusOf(*probe), proxy) << "the host keeps its focus";
        probe->tap(XKB_KEY_Escape);
        live(200ms);
        EXPECT_TRUE(openWindows().empty()) << "Escape closed the list";
        if (!openWindows().empty()) {
            ASSERT_EQ(step.close(), "");
            live(200ms);
        }
        // The keyboard is free again: a grab of ours would take it.
        xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 1, proxy, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        EXPECT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS) << "the list gave the keyboard back";
        std::free(grab);
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        probe->sync();
    }
    EXPECT_EQ(lists, 4) << "the mode, Oversmp, size and quick preset lists";
    EXPECT_EQ(faults(), "");
}

// Ordinary use through the server logs no warning: hovering every knob, a
// drag, a typed value, every list and window opened and closed, the editor
// closed. What may be logged: timings, and the plain objects the document
// makes on purpose (the graph's points, which have no creator).
TEST_F(RealWindow, OrdinaryUseLogsNoWarning) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    std::vector<std::string> knobs;
    std::function<void(CObject*)> find = [&](CObject* o) {
        if (dynamic_cast<CKnob*>(o)) knobs.push_back(std::string(o->getFullName().c_str()).substr(3));
        for (std::int32_t i = 0; i < o->getChildCount(); ++i) find(o->getChild(i));
    };
    find(ui("main-window"));
    EXPECT_GE(knobs.size(), 13u);
    for (const std::string& knob : knobs) {
        moveTo(centreOf(knob.c_str()));
        live(150ms);
    }
    dragUp(centreOf("main-window.comp.thresh.knob-base"));
    moveTo(centreOf("main-window.comp.thresh.value"));
    button(true);
    button(false);
    probe->type("-20");
    probe->tap(XKB_KEY_Return);
    live(100ms);
    for (const WindowStep& step : windowSteps()) {
        SCOPED_TRACE(step.what);
        ASSERT_EQ(step.open(), "");
        live(300ms);
        ASSERT_EQ(step.close(), "");
        live(300ms);
    }
    ASSERT_EQ(editor->removed(), Steinberg::kResultOk);
    const auto expected = [](const std::string& line) {
        return line.find(" time: ") != std::string::npos || line.find(" time ") != std::string::npos ||
               line.rfind("Open window on: ", 0) == 0 ||
               line.rfind("Creating CObject 'p' (tag 'ui:cs-point')", 0) == 0;
    };
    std::string warnings;
    for (const std::string& line : log.lines) {
        if (!expected(line)) warnings += line + "\n";
    }
    EXPECT_EQ(warnings, "");
}

// The editor on a display of its own under openbox: a real window manager,
// which raises a window together with the windows it holds on the press
// that clicks it, before the press reaches us.
class RealWindowUnderOpenbox : public RealWindow {
protected:
    void TearDown() override {
        RealWindow::TearDown();
        rootResources.reset();
        probe.reset();
        display.reset();
    }
    // A click as a person makes it: the pointer comes from a little way
    // off, rests, presses, rests, lets go.
    void click(Point at) {
        moveTo({at.x + 6, at.y + 4});
        moveTo(at);
        button(true);
        button(false);
        live(300ms);
    }
    // Another client's window over `window`, at the place it asks for.
    xcb_window_t cover(xcb_window_t window) {
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        probe->rootOrigin(window, x, y);
        platform::X11Window::geometry(probe->connection(), window, w, h);
        xcb_connection_t* c = probe->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t made = xcb_generate_id(c);
        const std::uint32_t black[] = {screen->black_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, made, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, black);
        // WM_NORMAL_HINTS: the user gave the place and the size.
        std::uint32_t hints[18] = {1u | 2u, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                   static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, made, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        xcb_map_window(c, made);
        probe->sync();
        return made;
    }
    std::optional<test::CWindowManagerDisplay> display;
};

// Presets and Settings: a click on the toggle of one that another window
// covers brings it to the front, also when the window manager raises it
// with the press; a click on the toggle of one in plain view closes it.
TEST_F(RealWindowUnderOpenbox, AToggleRaisesItsCoveredWindowAndClosesAVisibleOne) {
    display.emplace("openbox");
    if (!display->ok()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_NO_FATAL_FAILURE(open());
    const char* const toggles[] = {"main-window.top.presets", "main-window.top.settings"};
    for (const char* path : toggles) {
        SCOPED_TRACE(path);
        const Point toggle = centreOf(path);
        click(toggle);
        std::vector<CView*> shown = openWindows();
        ASSERT_EQ(shown.size(), 1u);
        auto* surface = dynamic_cast<platform::X11Surface*>(shown.back()->getWindow()->platformWindow);
        ASSERT_NE(surface, nullptr);
        // Away from the editor's top row, at the screen's bottom right.
        std::int32_t w = 0, h = 0;
        platform::X11Window::geometry(probe->connection(), surface->window(), w, h);
        const std::uint32_t place[] = {static_cast<std::uint32_t>(1280 - w - 8), static_cast<std::uint32_t>(1024 - h - 8)};
        xcb_configure_window(probe->connection(), surface->window(), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
        probe->sync();
        live(300ms);
        const xcb_window_t over = cover(surface->window());
        bool covered = false;
        for (int i = 0; i < 40 && !covered; ++i) {
            live(50ms);
            covered = surface->isCovered();
        }
        ASSERT_TRUE(covered) << "the other window lies over it";
        click(toggle);
        ASSERT_EQ(openWindows().size(), 1u) << "the covered window stays open";
        EXPECT_FALSE(surface->isCovered()) << "and comes to the front";
        click(toggle);
        EXPECT_TRUE(openWindows().empty()) << "a window in plain view closes";
        xcb_destroy_window(probe->connection(), over);
        probe->sync();
        live(200ms);
    }
    EXPECT_EQ(faults(), "");
}

// A pointer that moves absolutely (a tablet, a remote desktop, XTest's
// moves) ignores the wrap's warp near the screen's edge: each of its moves
// still turns the knob only by what it moved, never by the warp's jump.
TEST_F(RealWindow, ADragOfAbsoluteMovesAtTheScreensEdgeTurnsOnlyByTheMotion) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    const double perPixel = dragPerPixel();
    ASSERT_GT(perPixel, 0.0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(probe->connection())).data;
    placeHost(300, 0);
    live(300ms);
    const Point atTop = centreOf(kThreshKnob);
    // The knob's centre 40 pixels above the bottom edge, inside the 70-pixel
    // wrap margin.
    placeHost(300, screen->height_in_pixels - 40 - atTop.y);
    live(300ms);
    const Point knob = centreOf(kThreshKnob);
    ASSERT_EQ(knob.y, screen->height_in_pixels - 40);
    const double before = knobValue(kThreshKnob);
    moveTo(knob);
    button(true);
    for (int i = 1; i <= 4; ++i) {
        probe->moveTo(knob.x, knob.y + 5 * i);
        live(50ms);
        EXPECT_NEAR(knobValue(kThreshKnob) - before, -5 * i * perPixel, 1e-9) << "after move " << i;
    }
    button(false);
    EXPECT_NEAR(knobValue(kThreshKnob) - before, -20 * perPixel, 1e-9);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
