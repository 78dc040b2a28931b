// A simple slider on a real X server, dragged through XTest: the pointer
// ends on the spot of the thumb it grabbed, and the window then shows the
// headless frame of the slider at the dragged value.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Other/ImageSetTestSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

// The slider stands at 20, 20 and is 100 by 12, so it ends at 120 and 32 and lies wholly inside
// the scene. The same two numbers size the headless frame, the real window and the final
// comparison, which holds only while all three agree.
constexpr std::int32_t kSliderSceneWidth = 140;
constexpr std::int32_t kSliderSceneHeight = 50;

// Masks: a 12 × 12 thumb, pressed thumb and shadow, caps 4 and a middle 8 long.
std::string sliderImages() {
    // The static's initialiser runs on the first call alone, so the resource is registered once
    // per process and later calls just return its name.
    static const std::string name = [] {
        auto mask = [](std::int16_t w, std::int16_t h, std::uint8_t level) {
            return test::image({test::rawLayer(0, 1.0, w, h, 1, test::Bytes(static_cast<std::size_t>(w * h), level))});
        };
        const std::pair<std::uint32_t, test::Bytes> images[] = {{0, mask(12, 12, 230)}, {1, mask(12, 12, 255)},
                                                                 {2, mask(4, 12, 90)},   {3, mask(8, 12, 90)},
                                                                 {4, mask(4, 12, 90)},   {5, mask(12, 12, 60)}};
        test::ByteWriter payload;
        // The 6 is the number of entries in the array above and must change with it, since each
        // entry follows as its id and then its image.
        payload.u32(0).u32(6);
        for (const auto& [id, bytes] : images) payload.u32(id).raw(bytes);
        // Static because the registration is given a bare pointer and a size: the bytes then
        // outlive this lambda whatever is kept of them.
        static const test::Bytes file = test::imageSetFile(payload.bytes);
        CResourceReader::registerResource(CString("x11-slider.is"), file.data(), static_cast<std::int32_t>(file.size()));
        return std::string("x11-slider.is");
    }();
    return name;
}

std::string sliderSceneDocument() {
    // Each ui: element named in the XML, the settings inserted further down included, gets its
    // creator here. The document is therefore built before any scene is made from it.
    test::registerSceneCreator("ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initHandlerTable);
    test::registerSceneCreator("ui:ui-param-controller", &CUIParamController::create,
                               &CUIParamController::initHandlerTable);
    test::registerSceneCreator("ui:global-settings", &CGlobalSettings::create, &CGlobalSettings::initHandlerTable);
    test::registerSceneCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    std::string xml = test::asMainWindow(test::sceneDocument(
        R"(<ui:simple-slider name="s" placement="overlay" outer-border="L20 T20" width="100" height="12" image-set="ui.sliders">
             <ui:ui-param name="ui-param" is-simple-attr="true" simple-min-value="0" simple-max-value="1"
                          shared-attribute-value="0.5"/>
             <ui:ui-param-controller name="ui-param-controller" ui-param="ui.win.s.ui-param"/>
           </ui:simple-slider>)",
        kSliderSceneWidth, kSliderSceneHeight));
    const std::string root = "<test:draw-view name=\"win\"";
    // The settings and the image set go in front of the window's element, so they stand in the
    // document before the slider that names ui.sliders. The search string has to match the opening
    // of the window's tag exactly: insert throws when find comes back with npos.
    xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\" drag-precision=\"0\" "
                               "mouse-wheel-precision=\"0\" shift-key-precision=\"0\"/><imageset name=\"sliders\" file=\"" +
                                   sliderImages() + "\"/>");
    return xml;
}

// Null when the path finds no object or one of another type. The path starts at the window,
// without the leading "ui." that the controller's attribute uses in the XML.
CUIParam* sliderParamOf(test::CViewScene& scene) { return dynamic_cast<CUIParam*>(scene.object("win.s.ui-param")); }

// A simple attribute's write reaches the slider when the ui-param runs its
// queued handlers.
void deliverToSlider(test::CViewScene& scene) {
    // The error belongs to this function: its text goes into the failure message first, and only
    // then is it destroyed.
    CError* error = sliderParamOf(scene)->runDeferredAttrHandlers();
    EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
    CError::destroy(error);
    scene.view("win.s")->invalidate();
}

TEST(X11SimpleSliderSmokeTest, ADragEndsWithThePointerOnTheThumbAndTheHeadlessFrame) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = sliderSceneDocument();
    // 0.1 per pixel (twice the settings' 0.05): 2 pixels to the right make 0.7.
    std::vector<std::uint8_t> expected;
    {
        test::CViewScene headless(xml, kSliderSceneWidth, kSliderSceneHeight);
        ASSERT_EQ(headless.loadError, "");
        CUIParamValues values;
        // The value is set directly here, with no mouse involved, so the frame depends on the
        // value alone and not on how a drag got there.
        values[0] = 0.7;
        sliderParamOf(headless)->setNormalizedValue(0, -1, values);
        deliverToSlider(headless);
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = test::rgb(headless.pixels());
    }

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kSliderSceneWidth, kSliderSceneHeight, [&](test::RealScene& real) {
        ASSERT_TRUE(test::waitShown(probe, real));
        const test::RootPoint origin = test::originOf(probe, real);
        // The thumb's centre at 0.5: 20 + 6 + 0.5 × 88 = 70, 20 + 6 = 26.
        probe.moveTo(origin.x + 70, origin.y + 26);
        // The loop runs after each injected event, so the slider has handled the motion before the
        // press comes, and the press before the drag.
        real.loop.runFor(0.05);
        probe.button(1, true);
        real.loop.runFor(0.05);
        auto* slider = dynamic_cast<CSimpleSlider*>(real.scene.view("win.s"));
        ASSERT_NE(slider, nullptr);
        // Checked before moving on, because a press beside the thumb would make the next motion a
        // plain hover and the later failures hard to read.
        ASSERT_TRUE(slider->getController()->getDragInfo().isDragging) << "the press grabbed the thumb";
        probe.moveTo(origin.x + 72, origin.y + 26);
        real.loop.runFor(0.05);
        deliverToSlider(real.scene);
        EXPECT_NEAR(sliderParamOf(real.scene)->getNormalizedValues(0, -1)[0], 0.7, 1e-9);
        // The hand moved 2 pixels, from 70 to 72, while the thumb travels 0.2 × 88 = 17.6. The
        // pointer can therefore only be at 88 after the release if the slider put it there.
        probe.button(1, false);
        real.loop.runFor(0.05);
        EXPECT_FALSE(slider->getController()->getDragInfo().isDragging);
        // The thumb's centre moved to 20 + round(6 + 0.7 × 88) = 88.
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
            probe.connection(), xcb_query_pointer(probe.connection(), probe.root()), nullptr);
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(reply->root_x, origin.x + 88);
        EXPECT_EQ(reply->root_y, origin.y + 26);
        // The reply comes from malloc and is the caller's to free. The two position checks are
        // EXPECTs, so a mismatch still gets this far.
        std::free(reply);
        EXPECT_TRUE(test::showsWithin(real.loop, probe, real.surface, kSliderSceneWidth, kSliderSceneHeight, expected));
    }, test::Placement::kOwnWindowOnly);
}

}  // namespace
}  // namespace qor
