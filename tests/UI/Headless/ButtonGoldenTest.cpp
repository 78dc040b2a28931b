/*
 * Builds scenes of buttons from XML, puts the buttons into chosen states through events and
 * attributes, renders them off screen and compares the surface with stored golden images or single
 * pixels. The run helper performs one event or attribute change and returns its error text, which
 * is empty on success. Each test registers the creators for its tags before it constructs a scene,
 * because the document is loaded in the constructor. States are set before the scene is
 * invalidated and rendered, so the picture shows their combined result. Layout numbers in the
 * documents and the sampled pixel positions depend on each other and have to change together.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "Core/CApplication.h"
#include "Core/CError.h"
#include "UI/CPluginControl.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "Other/CImageSet.h"

namespace qor {
namespace {

using test::CViewScene;
using Pixel = std::array<std::uint8_t, 3>;

// The looks a document gives its buttons' states: frames change colour,
// pictures their image and opacity.
const char* const kFrameStates =
    R"(<ui:view-state state-name="hover" state-attrs="color" color="Gold"/>
       <ui:view-state state-name="pushed" state-attrs="color" color="Red"/>
       <ui:view-state state-name="active" state-attrs="color" color="White"/>
       <ui:view-state state-name="temp-pushed" state-attrs="color" color="Red"/>)";
// Active switches to image 1, and the other three states only lower the opacity. Inverse and
// disabled have no entry in either set of states, so those two columns get no attribute change
// from here.
const char* const kPictureStates =
    R"(<ui:view-state state-name="hover" state-attrs="draw-opacity" draw-opacity="0.7"/>
       <ui:view-state state-name="pushed" state-attrs="draw-opacity" draw-opacity="0.4"/>
       <ui:view-state state-name="active" state-attrs="image-set-index" image-set-index="1"/>
       <ui:view-state state-name="temp-pushed" state-attrs="draw-opacity" draw-opacity="0.4"/>)";

// Column by column: normal, hover, pushed, active, inverse, temp-pushed, disabled.
const char* const kLooks[] = {"normal", "hover", "pushed", "active", "inverse", "temp", "disabled"};

// Lays out two rows of seven buttons, frames at y 10 and pictures at y 50. Columns are 60 apart
// and buttons 50 wide, so the last one starts at 370 and ends at 420, which leaves a margin of 10
// in the 430 wide scene. Names join the row's prefix and the look, as in f-hover or p-temp, and
// the golden test finds its buttons by them.
std::string buttons() {
    std::string body;
    for (int i = 0; i < 7; ++i) {
        const std::string x = std::to_string(10 + i * 60);
        const std::string extra = std::string(kLooks[i]) == "inverse" ? " is-inverse=\"1\"" : "";
        body += std::string("<ui:button-base name=\"f-") + kLooks[i] + "\" placement=\"overlay\" outer-border=\"L" + x +
                " T10\" width=\"50\" height=\"30\" image-set=\"ui.frames\" has-borders=\"true\" has-center=\"true\" "
                "color=\"Teal\"" + extra + ">" + kFrameStates + "</ui:button-base>";
        body += std::string("<ui:button-base name=\"p-") + kLooks[i] + "\" placement=\"overlay\" outer-border=\"L" + x +
                " T50\" width=\"50\" height=\"30\" image-set=\"ui.pictures\" is-picture=\"1\" pic-alignment-h=\"center\" "
                "pic-alignment-v=\"center\" draw-opacity=\"1\" image-set-index=\"0\"" + extra + ">" + kPictureStates + "</ui:button-base>";
    }
    return body;
}

// A given attr takes precedence and the event is then ignored, which is why callers pass nullptr
// as the event when they set an attribute. Without attr, the event must be a real name. The button
// is used unchecked, so it must not be null.
std::string run(CButton* b, const char* event, const char* attr = nullptr, const char* value = nullptr) {
    CError* error = nullptr;
    if (attr) {
        error = b->setAttribute(attr, value, true);
    } else {
        CAttrMap none;
        error = b->runEvent(event, none);
    }
    // The text is copied into a std::string before the error is destroyed, so the result does not
    // depend on the error's lifetime.
    std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

TEST(ButtonGolden, FrameAndPictureButtonsInEachStateMatchTheirGoldens) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // A new scene is built for each scale, so the states set in one pass cannot carry over
        // into the next.
        CViewScene scene(test::controlDocument(buttons(), 430, 90), 430, 90);
        ASSERT_EQ(scene.loadError, "");
        for (const char* kind : {"f-", "p-"}) {
            // Looks up a button of the current row by its look. The cast gives null when the name
            // is missing or the view is not a CButton.
            auto b = [&](const char* look) {
                return dynamic_cast<CButton*>(scene.view((std::string("win.") + kind + look).c_str()));
            };
            ASSERT_NE(b("normal"), nullptr);
            EXPECT_EQ(run(b("hover"), "mouse-enter-top"), "");
            EXPECT_EQ(run(b("pushed"), "mouse-press"), "");
            EXPECT_EQ(run(b("active"), nullptr, "is-active", "1"), "");
            // The inverse button is switched on and then off again, so the golden shows it after a
            // full round trip and not merely in its initial state.
            EXPECT_EQ(run(b("inverse"), nullptr, "is-active", "1"), "");
            EXPECT_EQ(run(b("inverse"), nullptr, "is-active", "0"), "");
            EXPECT_EQ(run(b("temp"), nullptr, "is-temp-pushed", "1"), "");
            EXPECT_EQ(run(b("disabled"), nullptr, "is-disabled", "1"), "");
        }
        // The whole scene is marked for repainting because the golden covers the entire surface,
        // not just the buttons that changed.
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "controls-buttons-100" : "controls-buttons-200",
                                  scale == 1.0 ? 0 : 1);
    }
}

TEST(ButtonGolden, APictureButtonCentresItsImageAndTakesItsSizeAsCompactSize) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    // Image 0 is 40 × 20: in 51 × 30 it sits at x + 6 (5.5 away from zero), y + 5.
    CViewScene scene(test::controlDocument(
                         R"(<ui:button-base name="b" placement="overlay" outer-border="L10 T10" width="51" height="30"
                                            image-set="ui.pictures" is-picture="1" pic-alignment-h="center"
                                            pic-alignment-v="center"/>
                            <ui:button-base name="left" placement="overlay" outer-border="L70 T10" width="51" height="30"
                                            image-set="ui.pictures" is-picture="1" pic-alignment-h="Center"/>)",
                         130, 50),
                     130, 50);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    auto* b = dynamic_cast<CButton*>(scene.view("win.b"));
    auto* left = dynamic_cast<CButton*>(scene.view("win.left"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getPictureX(), 16);
    EXPECT_EQ(b->getPictureY(), 15);
    EXPECT_EQ(left->getPictureX(), 70) << "the comparison is exact: \"Center\" aligns left";
    // The compact size is that of the image, 40 by 20, and not the 51 by 30 of the button.
    EXPECT_DOUBLE_EQ(b->getAttrDouble("compact-width"), 40.0);
    EXPECT_DOUBLE_EQ(b->getAttrDouble("compact-height"), 20.0);
    // The set has no image 5. Setting that index is still accepted without an error, and the last
    // computed position stays in place.
    ASSERT_EQ(run(b, nullptr, "image-set-index", "5"), "");
    EXPECT_EQ(b->getPictureX(), 16) << "an index without an image keeps the position";
}

// A state can name a range of the image set, and the button then draws from that range and centres
// the new image by its own size. Image 1 is 16 by 8, so it lands at 10 + 17 = 27 across and 10 +
// 11 = 21 down.
TEST(ButtonGolden, APictureButtonTakesItsImageFromTheRangeOfItsState) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    // 50 × 30 at (10, 10): image 0 (40 × 20, orange | white) sits at
    // (15, 15), image 1 (16 × 8, violet | green) at (27, 21).
    CViewScene scene(test::controlDocument(
                         R"(<ui:button-base name="b" placement="overlay" outer-border="L10 T10" width="50" height="30"
                                            image-set="ui.pictures" is-picture="1" pic-alignment-h="center"
                                            pic-alignment-v="center">
                              <ui:view-state state-name="hover" state-attrs="image-set-range" image-set-range="hot"/>
                              <ui:view-state state-name="pushed" state-attrs="image-set-range" image-set-range="off"/>
                            </ui:button-base>)",
                         70, 50),
                     70, 50);
    ASSERT_EQ(scene.loadError, "");
    auto* pictures = dynamic_cast<CImageSetObject*>(scene.object("pictures"));
    ASSERT_NE(pictures, nullptr);
    ASSERT_NE(pictures->getImageSet(), nullptr);
    // The ranges are added after loading but before any event, since the hover and pushed states
    // refer to them by name. The range hot begins at image 1, and off begins at 5, where the set
    // has no image.
    pictures->getImageSet()->ranges.findOrInsert("hot")->value = {1, 1};
    pictures->getImageSet()->ranges.findOrInsert("off")->value = {5, 1};  // past the last image
    auto* b = dynamic_cast<CButton*>(scene.view("win.b"));
    ASSERT_NE(b, nullptr);

    const Pixel orange = {250, 120, 0}, violet = {200, 30, 200};
    ASSERT_EQ(scene.render(1.0, 0), "");
    // The point (3, 3) lies outside the button, which starts at (10, 10). This sample has to be
    // taken after the first render and before the table below, which uses it as an expected
    // colour.
    const Pixel background = scene.pixelAt(3, 3);
    // The point (30, 25) falls in the left half of both images, so it turns from orange to violet.
    // The point (20, 18) is inside image 0, which begins at (15, 15), but outside image 1, which
    // begins at (27, 21), so it shows whether the old image was cleared away.
    const struct {
        const char* step;
        const char* event;
        Pixel at30x25;
        Pixel at20x18;
    } steps[] = {
        {"normal: range 0", nullptr, orange, orange},
        {"hover: the range's image, placed anew", "mouse-enter-top", violet, background},
        {"pushed: a range past the images draws nothing", "mouse-press", background, background},
    };
    // The steps act on one button and build on each other: the press comes while the pointer is
    // already over it. Their order is part of the test.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.event) {
            EXPECT_EQ(run(b, step.event), "");
        }
        scene.invalidateAll();
        ASSERT_EQ(scene.render(1.0, 0), "");
        EXPECT_EQ(scene.pixelAt(30, 25), step.at30x25);
        EXPECT_EQ(scene.pixelAt(20, 18), step.at20x18);
    }
}

// Two A/B buttons whose labels are fills; the palette gains the two label
// colours and the scene the plug-in control the buttons look up.
std::string abDocument() {
    // The buttons are 70 wide and start at 10 and 90. Their label groups are inset by 10, so the
    // first button's label a covers x 20 to 40 and label b covers 40 to 60. In the second button
    // the same labels start at 100 and 120.
    std::string body;
    for (const char* name : {"first", "second"}) {
        const std::string x = std::string(name) == "first" ? "10" : "90";
        body += std::string("<ui:button-ab name=\"") + name + "\" placement=\"overlay\" outer-border=\"L" + x +
                " T10\" width=\"70\" height=\"30\" image-set=\"ui.frames\" has-borders=\"true\" has-center=\"true\" "
                "color=\"Teal\"><test:draw-view name=\"labels\" placement=\"overlay\" outer-border=\"L10 T10\" "
                "width=\"50\" height=\"10\"><test:draw-view name=\"a\" placement=\"inline\" width=\"20\" "
                "height=\"10\" fill=\"255\"/><test:draw-view name=\"b\" placement=\"inline\" "
                "width=\"20\" height=\"10\" fill=\"255\"/></test:draw-view></ui:button-ab>";
    }
    std::string xml = test::controlDocument(body, 170, 50);
    const std::string colors = "colors=\"";
    // The new colours go in front of the existing list, hence the trailing comma. Both searches
    // use the first match, so the text from controlDocument must contain the colors attribute and
    // the win view exactly as spelled here.
    xml.insert(xml.find(colors) + colors.size(), "Selection 250 250 250, ButtonAB 90 90 90, ");
    // The plug-in control is inserted ahead of the window view, so it comes before the buttons in
    // the document.
    xml.insert(xml.find("<test:draw-view name=\"win\""), "<ui:plugin-control name=\"plugin-control\"/>");
    return xml;
}

// The first button is left alone and shows A. The second is clicked once and then pressed again
// without a release, which covers both the switch to B and the pushed look in a single image.
TEST(ButtonGolden, AnABButtonShowsAAndPushedBWithItsLabels) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:button-ab", &CButtonAB::create, &CButtonAB::initHandlerTable);
    test::registerSceneCreator("ui:plugin-control", &CPluginControl::create, &CPluginControl::initHandlerTable);
    CViewScene scene(abDocument(), 170, 50);
    ASSERT_EQ(scene.loadError, "");
    auto* second = dynamic_cast<CButtonAB*>(scene.view("win.second"));
    ASSERT_NE(second, nullptr);
    // A click shows B; the next press holds the labels one unit down and right.
    EXPECT_EQ(run(second, "mouse-press"), "");
    EXPECT_EQ(run(second, "mouse-release"), "");
    EXPECT_EQ(run(second, "mouse-press"), "");
    EXPECT_FALSE(second->isA());
    scene.invalidateAll();
    ASSERT_EQ(scene.render(1.0, 0), "");
    test::expectMatchesGolden(scene.surface(), "controls-button-ab-100", 0);
    const Pixel selection = {250, 250, 250}, other = {90, 90, 90};
    EXPECT_EQ(scene.pixelAt(25, 25), selection) << "A: label a selected";
    EXPECT_EQ(scene.pixelAt(50, 25), other);
    // Held down, the labels of the second button start at 101 and 121 across and 21 down. Both
    // sample points lie inside their label with or without that shift, so these checks prove the
    // colours, while the shift itself is covered by the golden.
    EXPECT_EQ(scene.pixelAt(110, 26), other) << "B: label b selected";
    EXPECT_EQ(scene.pixelAt(130, 26), selection);
}

// A row of four frame buttons made by a selector from a template: the
// second active, the third under the pointer.
TEST(ButtonGolden, ASelectorRowMatchesItsGoldens) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:button-base", &CButton::create, &CButton::initHandlerTable);
    test::registerSceneCreator("ui:selector-shared-attr", &CSelectorSharedAttr::create,
                               &CSelectorSharedAttr::initHandlerTable);
    // The selector creates its helper objects by tag, so the two tags named in the document below
    // need creators as well. Plain objects are enough for both.
    test::registerSceneCreator("core:object", &CApplication::createPlainObject, &CObject::initHandlerTable);
    test::registerSceneCreator("ui:param-data", &CApplication::createPlainObject, &CObject::initHandlerTable);
    // The button-tag has to equal the template's name, since the selector makes its buttons from
    // that template and they take the frame states from it. Four buttons of 44 fill the width of
    // 176, and a margin of 10 on each side gives the 196 by 44 scene.
    const std::string body =
        std::string(R"(<qor:template name="row-button" base="ui:button-base" image-set="ui.frames" has-borders="true"
                                     has-center="true">)") +
        kFrameStates + R"(</qor:template>
        <ui:selector-shared-attr name="sel" placement="overlay" outer-border="L10 T10" width="176" height="24"
                                 button-tag="row-button" run-event-params-tag="core:object" param-data-tag="ui:param-data"
                                 view-command-tag="ui:view-command" button-count="4" button-width="44" button-height="24"
                                 button-color="Teal" value="1"/>)";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        CViewScene scene(test::controlDocument(body, 196, 44), 196, 44);
        ASSERT_EQ(scene.loadError, "");
        auto* sel = dynamic_cast<CSelectorSharedAttr*>(scene.view("win.sel"));
        ASSERT_NE(sel, nullptr);
        ASSERT_EQ(sel->getButtonCount(), 4);
        // Buttons are numbered from 0, so value 1 activates the second one, and getButton(2) below
        // is the third, which gets the hover look.
        EXPECT_EQ(sel->getActiveButton(), 1);
        EXPECT_EQ(run(dynamic_cast<CButton*>(sel->getButton(2)), "mouse-enter-top"), "");
        scene.invalidateAll();
        ASSERT_EQ(scene.render(scale, 0), "");
        test::expectMatchesGolden(scene.surface(), scale == 1.0 ? "controls-selector-row-100" : "controls-selector-row-200",
                                  scale == 1.0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qor
