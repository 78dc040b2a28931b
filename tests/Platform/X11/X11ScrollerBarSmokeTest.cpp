// A zoom bar on a real X server, driven through XTest: its end-edge drag
// hides the pointer and puts it back on the edge, and the wheel over it
// zooms the scrolled view.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Platform/X11/X11PollLoop.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"

namespace qor {
namespace {

// The bar spans x 20..220 at y 180; showing half from a quarter, its end
// edge's zone is 144..150 along it.
const char* const kScrollerBody =
    R"(<test:draw-view name="content" placement="overlay" outer-border="L20 T20" width="200" height="100" is-scrollable="true"
                       offset-x="0.25" ratio-x="0.5" color="Blue" fill="255"/>
       <test:draw-view name="strip" placement="overlay" outer-border="L20 T180" width="200" height="12" scrolled-view="ui.win.content">
         <ui:scroller-bar name="bar" placement="overlay" width="200" height="12" image-set="ui.scroller" color="Teal"
                          is-resizeable="true"/>
       </test:draw-view>)";

// Asks the server itself, so the answer doesn't depend on what the scene believes. The results are
// out-parameters because ASSERT needs a function returning void; on failure they keep their
// values.
void pointerOnRoot(test::CX11Probe& probe, std::int32_t& x, std::int32_t& y) {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(probe.connection(), xcb_query_pointer(probe.connection(), probe.root()), nullptr);
    ASSERT_NE(reply, nullptr);
    x = reply->root_x;
    y = reply->root_y;
    std::free(reply);
}

// Each step injects input and then runs the loop: the probe's sync only shows that the server took
// the event, and the scene reacts when its own loop reads it.
TEST(X11ScrollerBarSmokeTest, AnEdgeDragHidesThePointerAndPutsItBackAndTheWheelZooms) {
    QOR_REQUIRE_X_DISPLAY();
    test::registerControlCreators();
    std::string xml = test::controlDocument(kScrollerBody, 240, 200);
    // The settings object is put ahead of the window in the document. The window's tag must be
    // present, as insert() throws when find() returns npos.
    xml.insert(xml.find("<test:draw-view name=\"win\""), "<ui:global-settings name=\"global-settings\"/>");
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    // Must outlive the window system opened on it, so it is declared first.
    platform::X11PollLoop loop;
    std::string error;
    std::unique_ptr<platform::X11WindowSystem> system = platform::X11WindowSystem::open(loop, error);
    ASSERT_NE(system, nullptr) << error;
    {
        test::CViewScene scene(xml, 240, 200, *system);
        ASSERT_EQ(scene.loadError, "");
        auto* surface = dynamic_cast<platform::X11Surface*>(scene.contentSurface());
        ASSERT_NE(surface, nullptr);
        loop.runFor(0.2);
        auto* bar = dynamic_cast<CScrollerBar*>(scene.view("win.strip.bar"));
        CView* content = scene.view("win.content");
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(test::errorText(content->updateScroller()), "");
        // The later numbers start here: with offset 0.25 and ratio 0.5 the thumb covers 50 to 150
        // of the bar's 200 points.
        ASSERT_NEAR(bar->getRatio(), 0.5, 1e-12);
        CWindowSharedData* shared = bar->getWindowSharedData();

        std::int32_t originX = 0, originY = 0;
        probe.rootOrigin(surface->window(), originX, originY);
        // 20 is the strip's left edge, and 186 is its top at 180 plus half its height of 12.
        const std::int32_t barX = originX + 20, barY = originY + 186;
        // 147 is the middle of the end edge's zone, 144 to 150.
        probe.moveTo(barX + 147, barY);
        loop.runFor(0.05);
        probe.button(1, true);
        loop.runFor(0.05);
        // If the press had taken another part, the drag would move the thumb or the other edge,
        // and the numbers below would mean nothing.
        ASSERT_EQ(bar->getDragPart(), CScrollerBar::kEndEdge);
        probe.moveTo(barX + 167, barY);
        loop.runFor(0.05);
        EXPECT_TRUE(shared->hidInfo.isCursorHidden) << "hidden while the edge moves";
        // The edge moved by 20, from 150 to 170, while the start stayed at 50: (170 - 50) / 200 =
        // 0.6.
        EXPECT_NEAR(content->getArea()->get(CViewArea::kVisibleRatioX), 0.6, 1e-9);
        probe.button(1, false);
        loop.runFor(0.05);
        EXPECT_FALSE(shared->hidInfo.isCursorHidden) << "shown after the release";
        std::int32_t x = 0, y = 0;
        // Read after the release, once the loop has had time to put the pointer back.
        pointerOnRoot(probe, x, y);
        // The end edge now ends at 170: its zone's centre is 167.
        EXPECT_EQ(x, barX + 167);
        EXPECT_EQ(y, barY);

        // Button 4 is a wheel step up. The pointer still rests on the bar at 167, so the bar
        // receives it, and the ratio goes from 0.6 to 0.7.
        probe.click(4);
        loop.runFor(0.05);
        EXPECT_NEAR(content->getArea()->get(CViewArea::kVisibleRatioX), 0.7, 1e-9) << "wheel up zooms out a tenth";
    }
    // The scene is closed by now; the loop runs once more so that events still on their way are
    // handled before the window system goes.
    loop.runFor(0.05);
    system.reset();
}

}  // namespace
}  // namespace qor
