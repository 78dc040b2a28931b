// An editable readout on a real X server, used through XTest: a click takes
// the whole text, the typed value and Return commit it to the ui-param, and
// the window then shows the headless frame of the same input.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

constexpr std::int32_t kFieldSceneWidth = 120;
constexpr std::int32_t kFieldSceneHeight = 40;
// The X keysym of Return, for the probe; the headless run sends platform::Key::kReturn instead.
constexpr std::uint32_t kReturnKeysym = 0xFF0D;
// A point inside the field, in window points.
constexpr std::int32_t kClickX = 40;
// The field covers x 10 to 110 and y 12 to 28, so (40, 20) lies well inside.
constexpr std::int32_t kClickY = 20;
// Digits and a dot need no Shift, as the probe's type() requires. The value differs from the
// initial 0.5, and with a range of 0 to 1 it equals its own normalized value.
const std::string kTyped = "0.25";

std::string fieldSceneDocument() {
    // The creators must be registered before a scene is built from the document, so building the
    // string does it for both runs.
    test::registerSceneCreator("ui:readout-alt", &CReadOutAlt::create, &CReadOutAlt::initHandlerTable);
    test::registerSceneCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    return test::asMainWindow(test::sceneDocument(
        R"(<ui:readout-alt name="r" placement="overlay" outer-border="L10 T12" width="100" height="16"
                          inner-border="L2 R2 T2 B2" is-focusable="true" is-select-all-on-focus="true"
                          text-color="/White">
             <ui:ui-param name="ui-param" is-simple-attr="true" simple-min-value="0" simple-max-value="1"
                          shared-attribute-value="0.5"/>
           </ui:readout-alt>)",
        kFieldSceneWidth, kFieldSceneHeight));
}

// Null when the scene has no such view or it is of another class; expectCommitted() checks for
// that before using the field.
CReadOutAlt* fieldOf(test::CViewScene& scene) { return dynamic_cast<CReadOutAlt*>(scene.view("win.r")); }
CUIParam* fieldParamOf(test::CViewScene& scene) { return dynamic_cast<CUIParam*>(scene.object("win.r.ui-param")); }

// Both runs load the same font, since the frames are later compared pixel for pixel. A failed
// ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void useTestFontInField(test::CViewScene& scene) {
    ASSERT_EQ(test::loadTextResources(), "");
    CError* error = scene.view("win.r")->setAttribute("font-name", "shared::text-font", true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
}

// The ui-param's write reaches the field when it runs its queued handlers.
void deliverToField(test::CViewScene& scene) {
    CError* error = fieldParamOf(scene)->runDeferredAttrHandlers();
    EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
    CError::destroy(error);
    // Asks for a repaint, so that the next frame shows the text the handlers have just set.
    scene.view("win.r")->invalidate();
}

std::string editText(test::CViewScene& scene) { return fieldOf(scene)->getEditText().narrowCopy().c_str(); }

// What the field and its ui-param hold once the commit has arrived.
void expectCommitted(test::CViewScene& scene) {
    CReadOutAlt* field = fieldOf(scene);
    ASSERT_NE(field, nullptr);
    EXPECT_FALSE(field->isFocused()) << "Return drops the key focus";
    EXPECT_NEAR(fieldParamOf(scene)->getNormalizedValues(0, -1)[0], 0.25, 1e-9);
    EXPECT_EQ(editText(scene), kTyped) << "the title shows the committed value";
}

// Plays one input sequence twice, first headless to obtain the expected pixels, then through the X
// server. Click, typing, Return and delivery must keep the same order in both runs, or the final
// frames would no longer be comparable.
TEST(X11ReadOutAltSmokeTest, ATypedValueCommitsOnReturnAndLeavesTheHeadlessFrame) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = fieldSceneDocument();

    // Declared outside the block because it outlives the headless scene, which is gone before the
    // real one opens.
    std::vector<std::uint8_t> expected;
    {
        test::CViewScene headless(xml, kFieldSceneWidth, kFieldSceneHeight);
        ASSERT_EQ(headless.loadError, "");
        ASSERT_NO_FATAL_FAILURE(useTestFontInField(headless));
        platform::HeadlessWindowSystem& desktop = headless.system();
        desktop.sendMouseMove(headless.surface(), kClickX, kClickY);
        desktop.sendMouseButton(headless.surface(), kClickX, kClickY, platform::kButtonLeft, true);
        desktop.sendMouseButton(headless.surface(), kClickX, kClickY, platform::kButtonLeft, false);
        // Work posted by the click is run before the first key arrives, so typing starts from a
        // settled field.
        desktop.drainPosts();
        for (const char c : kTyped) {
            // Printable characters travel as a code point with Key::kNone; Return below is the
            // reverse, a key with no character.
            desktop.sendKey(headless.surface(), platform::Key::kNone, static_cast<char32_t>(c), true);
            desktop.sendKey(headless.surface(), platform::Key::kNone, static_cast<char32_t>(c), false);
        }
        desktop.sendKey(headless.surface(), platform::Key::kReturn, 0, true);
        desktop.sendKey(headless.surface(), platform::Key::kReturn, 0, false);
        desktop.drainPosts();
        deliverToField(headless);
        ASSERT_NO_FATAL_FAILURE(expectCommitted(headless));
        // Rendered only after the delivery, so the expected frame holds the committed state.
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = test::rgb(headless.pixels());
    }

    // Created after the headless part, so the display's lock is held only while the real desktop
    // is in use.
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    // The body runs twice, in a window of its own and embedded. A failed ASSERT inside returns
    // from the lambda only, so the other placement is still tried.
    test::onRealDesktop(probe, xml, kFieldSceneWidth, kFieldSceneHeight, [&](test::RealScene& real) {
        ASSERT_NO_FATAL_FAILURE(useTestFontInField(real.scene));
        ASSERT_TRUE(test::waitShown(probe, real));
        const test::RootPoint origin = test::originOf(probe, real);
        // Window points are added to root pixels one to one: with the origin at (50, 50) the
        // pointer goes to (90, 70).
        probe.moveTo(origin.x + kClickX, origin.y + kClickY);
        probe.click(1);
        EXPECT_TRUE(test::runUntil(real.loop, [&] { return fieldOf(real.scene)->isFocused(); }))
            << "the click gives the field the keyboard";
        ASSERT_TRUE(test::waitKeyFocus(probe, real));
        probe.type(kTyped.c_str());
        // Waits for the last character to pass through the loop. Equality also proves that the
        // click selected the old text, as otherwise the typed characters would have joined it.
        EXPECT_TRUE(test::runUntil(real.loop, [&] { return editText(real.scene) == kTyped; }))
            << "typed: " << editText(real.scene);
        EXPECT_NEAR(fieldParamOf(real.scene)->getNormalizedValues(0, -1)[0], 0.5, 1e-9) << "nothing commits while typing";
        probe.tap(kReturnKeysym);
        // The lost focus is the visible sign that Return was handled; delivering earlier could
        // find nothing to deliver.
        EXPECT_TRUE(test::runUntil(real.loop, [&] { return !fieldOf(real.scene)->isFocused(); }));
        deliverToField(real.scene);
        expectCommitted(real.scene);
        // The repaint reaches the screen some loop turns later, so the pixels are polled rather
        // than read once.
        EXPECT_TRUE(test::showsWithin(real.loop, probe, real.surface, kFieldSceneWidth, kFieldSceneHeight, expected))
            << "the window differs from the headless frame of the same input";
    });
}

}  // namespace
}  // namespace qor
