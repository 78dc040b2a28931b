// A document's window on a real X server: in a window of its own and
// embedded in a window the test made, it must show exactly the pixels the
// headless desktop renders for the same document and scale.
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CDragInfo.h"
#include "UI/CDragItem.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

const char* const kBoxesBody =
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

constexpr std::int32_t kEditorWidth = 240;
constexpr std::int32_t kEditorHeight = 160;

std::string mainWindowScene(const char* body) {
    return test::asMainWindow(test::sceneDocument(body, kEditorWidth, kEditorHeight));
}

TEST(X11EditorSmokeTest, TheWindowShowsExactlyTheHeadlessRendering) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = mainWindowScene(kBoxesBody);
    std::vector<std::uint8_t> expected;
    {
        test::CViewScene headless(xml, kEditorWidth, kEditorHeight);
        ASSERT_EQ(headless.loadError, "");
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = test::rgb(headless.pixels());
    }
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kEditorWidth * kEditorHeight * 3));

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kEditorWidth, kEditorHeight, [&](test::RealScene& real) {
        EXPECT_EQ(real.surface.options().kind,
                  real.host ? platform::SurfaceKind::kEmbedded : platform::SurfaceKind::kMain);
        if (real.host) {
            EXPECT_EQ(probe.children(real.host), std::vector<xcb_window_t>{real.surface.window()});
        }
        // Shown, exposed, painted and presented by the loop alone.
        EXPECT_TRUE(test::showsWithin(real.loop, probe, real.surface, kEditorWidth, kEditorHeight, expected))
            << "the window differs from the headless rendering";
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
        test::CViewScene headless(xml, kEditorWidth, kEditorHeight);
        ASSERT_EQ(headless.loadError, "");
        ASSERT_EQ(headless.render(1.0, 0), "");
        before = test::rgb(headless.pixels());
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
        expected = test::rgb(headless.pixels());
    }
    ASSERT_NE(expected, before) << "the marker moved on the headless desktop";

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kEditorWidth, kEditorHeight, [&](test::RealScene& real) {
        ASSERT_TRUE(test::showsWithin(real.loop, probe, real.surface, kEditorWidth, kEditorHeight, before))
            << "the window before the drag";
        std::int32_t originX = 0;
        std::int32_t originY = 0;
        probe.rootOrigin(real.surface.window(), originX, originY);
        for (const Step& step : steps) {
            probe.moveTo(originX + step.x, originY + step.y);
            if (step.press != 0) probe.button(1, step.press > 0);
            // Each step reaches the editor before the next moves the pointer on.
            real.loop.runFor(0.05);
        }
        EXPECT_TRUE(test::showsWithin(real.loop, probe, real.surface, kEditorWidth, kEditorHeight, expected))
            << "the window differs from the headless frame after the drag";
    });
}

}  // namespace
}  // namespace qor
