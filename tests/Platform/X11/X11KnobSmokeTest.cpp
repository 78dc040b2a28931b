// A knob on a real X server, dragged through XTest from its disc: the X
// cursor is hidden while the value follows the pointer, and the release
// shows it again where the press was.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

constexpr std::int32_t kKnobSceneWidth = 120;
constexpr std::int32_t kKnobSceneHeight = 100;

// A 56 × 56 knob at (30, 20): its centre is (58, 48), its disc 14 wide.
std::string knobSceneDocument() {
    // The creators must be known before a scene is built from this document, since its elements
    // are looked up by these names.
    test::registerControlCreators();
    test::registerSceneCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
    test::registerSceneCreator("ui:ui-param-controller", &CUIParamController::create,
                               &CUIParamController::initHandlerTable);
    // The parameter runs from 0 to 1, so its normalized value equals its plain one and starts at
    // 0.5.
    std::string xml = test::asMainWindow(test::sceneDocument(
        R"(<ui:knob name="k" placement="overlay" outer-border="L30 T20" width="56" height="56" image-set="ui.images"
                    color="Gold" center-x="0.5" center-y="0.5" inner-radius="0.25" outer-radius="0.5"
                    zone-start="0.875" zone-end="0.625">
             <ui:ui-param name="ui-param" is-simple-attr="true" simple-min-value="0" simple-max-value="1"
                          shared-attribute-value="0.5"/>
             <ui:ui-param-controller name="ui-param-controller" ui-param="ui.win.k.ui-param"/>
           </ui:knob>)",
        kKnobSceneWidth, kKnobSceneHeight));
    // Goes in ahead of the main window's element. The search relies on the exact text the scene
    // support writes; if it were not found, insert would throw. Precision 0 fixes the step per
    // pixel that the drag below counts on.
    xml.insert(xml.find("<test:draw-view name=\"win\""),
               "<ui:global-settings name=\"global-settings\" drag-precision=\"0\" shift-key-precision=\"0\"/>");
    return xml;
}

// Gives null if the object is absent or of another type, and valueOf uses the result unchecked, so
// the scene must hold the knob's parameter.
CUIParam* knobParamOf(test::CViewScene& scene) { return dynamic_cast<CUIParam*>(scene.object("win.k.ui-param")); }

double valueOf(test::CViewScene& scene) {
    // A simple attribute's write reaches the parameter's readers through its queued handlers.
    CError* error = knobParamOf(scene)->runDeferredAttrHandlers();
    EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
    CError::destroy(error);
    return knobParamOf(scene)->getNormalizedValues(0, -1)[0];
}

// Asks the server for the pointer in root coordinates, the same ones the probe moves it in. The
// reply is allocated by xcb and freed here; without one the test records a failure and gets a
// default point.
test::RootPoint pointer(test::CX11Probe& probe) {
    test::RootPoint p;
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(probe.connection(), xcb_query_pointer(probe.connection(), probe.root()), nullptr);
    EXPECT_NE(reply, nullptr);
    if (!reply) return p;
    p.x = reply->root_x;
    p.y = reply->root_y;
    std::free(reply);
    return p;
}

TEST(X11KnobSmokeTest, AnOffsetDragHidesTheCursorMovesTheValueAndLeavesThePointerAtThePress) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = knobSceneDocument();
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kKnobSceneWidth, kKnobSceneHeight, [&](test::RealScene& real) {
        // Input made through XTest goes to whatever window is under the pointer, so the editor
        // must be on screen first.
        ASSERT_TRUE(test::waitShown(probe, real));
        auto* knob = dynamic_cast<CKnob*>(real.scene.view("win.k"));
        ASSERT_NE(knob, nullptr);
        CWindowSharedData* shared = knob->getWindowSharedData();
        ASSERT_NE(shared, nullptr);
        // The cast both confirms that the window runs on the X11 back end and gives access to its
        // hide count.
        auto* system = dynamic_cast<platform::X11WindowSystem*>(shared->getWindowSystem());
        ASSERT_NE(system, nullptr);
        EXPECT_NEAR(valueOf(real.scene), 0.5, 1e-9);

        const test::RootPoint origin = test::originOf(probe, real);
        // The point (60, 50) is 2 pixels right of and below the centre (58, 48), about 2.8 away
        // and well within the disc's radius of 7.
        const test::RootPoint press{origin.x + 60, origin.y + 50};
        probe.moveTo(press.x, press.y);
        // The loop runs after each input so that the move, the press and the drag are handled as
        // separate steps.
        real.loop.runFor(0.05);
        probe.button(1, true);
        real.loop.runFor(0.05);
        EXPECT_EQ(knob->getGestureMode(), 1) << "a press in the disc starts an offset drag";

        // 0.05 per pixel at precision 0: 3 pixels right and 1 up make +0.2.
        probe.moveTo(press.x + 3, press.y - 1);
        real.loop.runFor(0.05);
        EXPECT_TRUE(shared->hidInfo.isCursorHidden) << "hidden while the knob turns";
        EXPECT_EQ(system->cursorHideCount(), 1) << "through the X11 back end";
        // 3 pixels right and 1 up add up to 4 steps of 0.05, so 0.5 becomes 0.7; the tolerance
        // allows for rounding.
        EXPECT_NEAR(valueOf(real.scene), 0.7, 1e-9);

        probe.button(1, false);
        real.loop.runFor(0.05);
        EXPECT_EQ(knob->getGestureMode(), 0);
        EXPECT_FALSE(shared->hidInfo.isCursorHidden) << "shown after the release";
        // Back to 0, so the hide made during the drag is matched by a show.
        EXPECT_EQ(system->cursorHideCount(), 0);
        EXPECT_NEAR(valueOf(real.scene), 0.7, 1e-9) << "the release keeps the value";
        // The drag left the pointer 3 pixels right and 1 up, so finding it at the press shows that
        // the release moved it back.
        const test::RootPoint end = pointer(probe);
        EXPECT_EQ(end.x, press.x) << "back at the press";
        EXPECT_EQ(end.y, press.y);
    });
}

}  // namespace
}  // namespace qor
