// A document's window on a real X server: in a window of its own and
// embedded in a window the test made, it must show exactly the pixels the
// headless desktop renders for the same document and scale.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/MonotonicClock.h"
#include "Platform/X11/X11PollLoop.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CDragInfo.h"
#include "UI/CDragItem.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"

namespace qor {
namespace {

const char* const kBody =
    R"(<test:draw-view name="box" placement="overlay" outer-border="L40 T30" width="100" height="60" color="Red" fill="255"/>
       <test:draw-view name="bar" placement="overlay" outer-border="L150 T90" width="70" height="20" color="Teal" fill="255"/>)";

// "test:drag-marker": a press starts a drag and each move draws the marker
// (a small square of lines) shifted by the drag's offset, as a control
// following the mouse would.
class CDragMarkerView : public test::CSceneView {
public:
    static CObject* create() { return new CDragMarkerView(); }

    CError* onMousePress(CAttrMap& args) override {
        mDrag.startDrag(this, nullptr, 0, false, false);
        return CView::onMousePress(args);
    }
    CError* onMouseMove(CAttrMap& args) override {
        if (mDrag.isDragging) {
            mDrag.updateDrag(false, false);
            const CHIDPoint offset = mDrag.items[0]->offset;
            const int x = 20 + static_cast<int>(offset.x);
            const int y = 20 + static_cast<int>(offset.y);
            std::string lines;
            for (int row = 0; row < 8; ++row) {
                lines += std::to_string(x) + " " + std::to_string(y + row) + " " + std::to_string(x + 12) + " " +
                         std::to_string(y + row) + " ";
            }
            if (CError* error = setAttribute(CString("lines"), CString(lines.c_str()), true)) return error;
            invalidate();
        }
        return CView::onMouseMove(args);
    }
    CError* onMouseRelease(CAttrMap& args) override {
        mDrag.endDrag();
        return CView::onMouseRelease(args);
    }

private:
    CDragInfo mDrag;
};

const char* const kDragBody =
    R"(<test:drag-marker name="pad" placement="overlay" outer-border="L10 T10" width="200" height="120" color="Gold"
                         lines="20 20 32 20"/>)";

// R, G, B of each pixel; the fourth byte means nothing on screen.
std::vector<std::uint8_t> rgb(const std::vector<std::uint8_t>& rgbx) {
    std::vector<std::uint8_t> out;
    out.reserve(rgbx.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < rgbx.size(); i += 4) out.insert(out.end(), {rgbx[i], rgbx[i + 1], rgbx[i + 2]});
    return out;
}

constexpr std::int32_t kWidth = 240;
constexpr std::int32_t kHeight = 160;

// The scene document of `body` in the editor's main window: the one that
// embeds in a host's window.
std::string mainWindowScene(const char* body) {
    std::string xml = test::sceneDocument(body, kWidth, kHeight);
    const std::string renderer = "name=\"window-renderer\"";
    const std::size_t at = xml.find(renderer);
    if (at != std::string::npos) xml.replace(at, renderer.size(), renderer + " is-main-window=\"true\"");
    return xml;
}

// Runs the loop until the window shows `want` (at most 3 s).
bool showsWithin(platform::X11PollLoop& loop, test::CX11Probe& probe, platform::X11Surface& surface,
                 const std::vector<std::uint8_t>& want) {
    const std::uint64_t end = platform::monotonicNanos() + 3'000'000'000ull;
    while (platform::monotonicNanos() < end) {
        loop.runOnce(0.02);
        if (rgb(probe.image(surface.window(), kWidth, kHeight)) == want) return true;
    }
    return false;
}

// `body` once with the document in a window of its own and once embedded
// in a window the test made, each on a window system of its own.
void onRealDesktop(test::CX11Probe& probe, const std::string& xml,
                   const std::function<void(platform::X11PollLoop&, platform::X11Surface&, xcb_window_t host)>& body) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded in the test's window" : "a window of its own");
        platform::X11PollLoop loop;
        std::string error;
        std::unique_ptr<platform::X11WindowSystem> system = platform::X11WindowSystem::open(loop, error);
        ASSERT_NE(system, nullptr) << error;
        const xcb_window_t host = embedded ? probe.makeWindow(50, 50, kWidth, kHeight) : 0;
        {
            test::CViewScene scene(xml, kWidth, kHeight, *system, host);
            ASSERT_EQ(scene.loadError, "");
            auto* surface = dynamic_cast<platform::X11Surface*>(scene.contentSurface());
            ASSERT_NE(surface, nullptr);
            body(loop, *surface, host);
        }
        // The closed window's release reaches its view before the desktop goes.
        loop.runFor(0.05);
        system.reset();
        if (host) xcb_destroy_window(probe.connection(), host);
    }
}

TEST(X11EditorSmokeTest, TheWindowShowsExactlyTheHeadlessRendering) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = mainWindowScene(kBody);
    std::vector<std::uint8_t> expected;
    {
        test::CViewScene headless(xml, kWidth, kHeight);
        ASSERT_EQ(headless.loadError, "");
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = rgb(headless.pixels());
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight * 3));

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    onRealDesktop(probe, xml, [&](platform::X11PollLoop& loop, platform::X11Surface& surface, xcb_window_t host) {
        EXPECT_EQ(surface.options().kind, host ? platform::SurfaceKind::kEmbedded : platform::SurfaceKind::kMain);
        if (host) {
            EXPECT_EQ(probe.children(host), std::vector<xcb_window_t>{surface.window()});
        }
        // Shown, exposed, painted and presented by the loop alone.
        EXPECT_TRUE(showsWithin(loop, probe, surface, expected)) << "the window differs from the headless rendering";
    });
}

// A press, two moves and a release through XTest drag the marker exactly as
// the same input drags it on the headless desktop; the window then shows
// the headless frame, in a window of its own and embedded.
TEST(X11EditorSmokeTest, ADragThroughXTestLeavesTheHeadlessFrame) {
    QOR_REQUIRE_X_DISPLAY();
    test::registerSceneCreator("test:drag-marker", &CDragMarkerView::create, &CView::initHandlerTable);
    const std::string xml = mainWindowScene(kDragBody);
    struct Step {
        std::int32_t x, y;
        int press;  // 1 press, -1 release, 0 move
    };
    const Step steps[] = {{150, 100, 0}, {150, 100, 1}, {170, 110, 0}, {190, 124, 0}, {190, 124, -1}, {230, 150, 0}};

    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> before;
    {
        test::CViewScene headless(xml, kWidth, kHeight);
        ASSERT_EQ(headless.loadError, "");
        ASSERT_EQ(headless.render(1.0, 0), "");
        before = rgb(headless.pixels());
        for (const Step& step : steps) {
            if (step.press == 0) {
                headless.system().sendMouseMove(headless.surface(), step.x, step.y);
            } else {
                headless.system().sendMouseButton(headless.surface(), step.x, step.y, platform::kButtonLeft,
                                                  step.press > 0);
            }
            headless.system().drainPosts();
        }
        // The window lays the moved marker out on its render timer.
        headless.system().advance(100);
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = rgb(headless.pixels());
    }
    ASSERT_NE(expected, before) << "the marker moved on the headless desktop";

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    onRealDesktop(probe, xml, [&](platform::X11PollLoop& loop, platform::X11Surface& surface, xcb_window_t) {
        ASSERT_TRUE(showsWithin(loop, probe, surface, before)) << "the window before the drag";
        std::int32_t originX = 0;
        std::int32_t originY = 0;
        probe.rootOrigin(surface.window(), originX, originY);
        for (const Step& step : steps) {
            probe.moveTo(originX + step.x, originY + step.y);
            if (step.press != 0) probe.button(1, step.press > 0);
            // Each step reaches the editor before the next moves the pointer on.
            loop.runFor(0.05);
        }
        EXPECT_TRUE(showsWithin(loop, probe, surface, expected))
            << "the window differs from the headless frame after the drag";
    });
}

}  // namespace
}  // namespace qor
