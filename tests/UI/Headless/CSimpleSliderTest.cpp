// The simple slider in a headless window on the virtual clock, drawn from
// the editor's slider images: its geometry, the thumb's hit box, pointer
// input as the window delivers it, and golden frames of its looks.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/WindowSystem.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// One slider of `length` units at (10, top): horizontal ones 12 high from
// the scroller's "Slider" images, vertical ones 18 wide from the curve
// editor's "SliderV" (their controller dragged vertically too).
struct SliderSpec {
    // Used in three places that must agree: the view's name, the key the scene's lookups take, and
    // the path "ui.win.<name>.ui-param" by which the controller finds its parameter. Sliders in
    // one scene therefore need different names.
    std::string name;
    // Pasted as it stands into the slider's tag. The exact text is-vertical="true" also makes the
    // helpers below switch to vertical size, images, controller and stacking, so another spelling
    // of it would leave those horizontal.
    std::string attrs;
    // The starting value, between the minimum 0 and maximum 1 that the XML sets. std::to_string
    // writes it with six decimals, so 0.3 becomes "0.300000" and finer digits are lost.
    double value = 0;
};

// Builds the slider with the two children it works with: a ui-param holding a simple attribute
// from 0 to 1, and the controller that links to it by path. With that range the normalized value
// equals the plain one, so tests can compare the numbers directly.
std::string sliderXml(const SliderSpec& s, double top, double length) {
    const bool vertical = s.attrs.find("is-vertical=\"true\"") != std::string::npos;
    const std::string size = vertical ? "width=\"18\" height=\"" + std::to_string(length) + "\""
                                      : "width=\"" + std::to_string(length) + "\" height=\"12\"";
    return "<ui:simple-slider name=\"" + s.name + "\" placement=\"overlay\" outer-border=\"L10 T" + std::to_string(top) +
           "\" " + size + " image-set=\"" + (vertical ? "ui.csurface\" image-set-range=\"SliderV\"" : "ui.sliders\" image-set-range=\"Slider\"") +
           " " + s.attrs + "><ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" "
           "simple-max-value=\"1\" shared-attribute-value=\"" + std::to_string(s.value) +
           "\"/><ui:ui-param-controller name=\"ui-param-controller\" " + (vertical ? "is-vertical=\"true\" " : "") +
           "ui-param=\"ui.win." + s.name +
           ".ui-param\"/></ui:simple-slider>";
}

// Loads a column of sliders in one window, renders it once, and gives tests access by slider name.
// The usual order in a test is to write a value or send a pointer event, run deliver() if a queued
// change must reach the slider, render, then read the thumb's position.
class SliderScene {
public:
    // All sliders share one length. A height of 0 or less means the window is fitted to the
    // column: one horizontal slider ends at top = 10 + 22 = 32, which gives a window 40 high, and
    // 140 wide for the default length.
    SliderScene(const std::vector<SliderSpec>& sliders, double length = 100, double height = 0) {
        test::registerControlCreators();
        test::registerSceneCreator("ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initHandlerTable);
        test::registerSceneCreator("ui:ui-param-controller", &CUIParamController::create,
                                   &CUIParamController::initHandlerTable);
        test::editorImageSetNames();
        std::string body;
        double top = 10;
        for (const SliderSpec& s : sliders) {
            body += sliderXml(s, top, length);
            // Each step leaves a gap of 10: a horizontal slider is 12 high, so 22 in all, and a
            // vertical one takes its length plus 10.
            top += s.attrs.find("is-vertical=\"true\"") != std::string::npos ? length + 10 : 22;
        }
        const double width = length + 40;
        if (height <= 0) height = top + 8;
        std::string xml = test::controlDocument(body, width, height);
        const std::string root = "<test:draw-view name=\"win\"";
        // The settings and image sets go in just before the root view. The names "sliders" and
        // "csurface" must match the "ui.sliders" and "ui.csurface" that sliderXml refers to. If
        // the root's text were not found, insert would throw std::out_of_range.
        xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\" drag-precision=\"0\" mouse-wheel-precision=\"0\" shift-key-precision=\"0\"/><imageset name=\"sliders\" file=\"" +
                                       test::editorImageSetResource("scroller") + "\"/><imageset name=\"csurface\" file=\"" +
                                       test::editorImageSetResource("csurface") + "\"/>");
        // The slider's colour sets beside the scene's fixed colours.
        const std::string list = "colors=\"";
        // The nested search finds the first colors attribute after the palette's tag and inserts
        // right behind its opening quote. The trailing comma and space join the new entries to
        // those already listed.
        xml.insert(xml.find(list, xml.find("test:rgb-palette")) + list.size(),
                   "CSSliderBarPit 90 110 140, Shadow 0 0 0, CSSliderBar 230 230 240, CSSliderBar_Hover 250 190 40, ");
        // Failures are recorded with EXPECT because gtest's ASSERT macros return from the function
        // and cannot be used in a constructor.
        scene = std::make_unique<CViewScene>(xml, width, height);
        EXPECT_EQ(scene->loadError, "");
        // Tests read areas and hit boxes straight after construction, so one frame is rendered
        // here first.
        EXPECT_EQ(scene->render(1.0, 0), "");
    }

    // Null when the object found under that name is not a CSimpleSlider. The tests of the geometry
    // check this before they use the pointer.
    CSimpleSlider* slider(const char* name = "s") const {
        return dynamic_cast<CSimpleSlider*>(scene->view((std::string("win.") + name).c_str()));
    }
    CUIParam* param(const char* name = "s") const {
        return dynamic_cast<CUIParam*>(scene->object((std::string("win.") + name + ".ui-param").c_str()));
    }
    // Reads from the ui-param, not from the slider's own copy; the two can differ, as the
    // tolerance test shows.
    double value(const char* name = "s") const { return param(name)->getNormalizedValues(0, -1)[0]; }
    // Writes through the ui-param and then runs its queued handlers, so the slider has the new
    // value when this returns.
    void setValue(double v, const char* name = "s") const {
        CUIParamValues values;
        values[0] = v;
        param(name)->setNormalizedValue(0, -1, values);
        deliver(name);
    }
    // A simple attribute's write reaches its owner when the ui-param runs
    // its queued handlers.
    void deliver(const char* name = "s") const { EXPECT_EQ(errorText(param(name)->runDeferredAttrHandlers()), ""); }

    // The pointer at (x, y) relative to the slider (the window's input
    // record, which drags read), then the event.
    std::string pointer(const char* event, double x, double y, const char* flag = nullptr, const char* name = "s") {
        CSimpleSlider* s = slider(name);
        CHIDInfo* hid = scene->root()->getSharedMouseState();
        if (!hid) return "no input record";
        const CViewRect& box = s->getArea()->totalRect;
        CWindowRenderer* window = scene->window();
        const double scale = window->getPixelScale();
        // Converts from view units to the record's coordinates: the slider's origin is added, the
        // sum divided by the pixel scale, and the window's own position added last. With the
        // slider at 10 and a scale of 1, x = 52 lands 62 right of the window's left edge.
        hid->pointer = {window->getAttrDouble("actual-x") + (box.x + x) / scale,
                        window->getAttrDouble("actual-y") + (box.y + y) / scale};
        hid->currentPointer = hid->pointer;
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        if (flag) args.setBool(flag, true);
        return errorText(s->runEvent(event, args));
    }

    // Held by pointer because the document must be assembled in the constructor's body before the
    // scene can be made from it.
    std::unique_ptr<CViewScene> scene;
};

// ---- geometry ----

TEST(CSimpleSlider, TheThumbTravelsTheTrackMinusItsLength) {
    // The thumb is 12 × 12: at 0 its centre is 6 in, at 1 it is 6 from the end.
    struct Case {
        double value;
        std::int32_t centre;  // along the track, relative to the view
    };
    // The centre is 6 + value × 88, where 88 is the track of 100 less the thumb's 12. For 0.25
    // that is 6 + 22 = 28.
    const Case cases[] = {{0.0, 6}, {1.0, 94}, {0.5, 50}, {0.25, 28}};
    SliderScene s({{"s", "", 0.0}});
    CSimpleSlider* slider = s.slider();
    ASSERT_NE(slider, nullptr);
    const CViewRect& box = slider->getArea()->totalRect;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        s.setValue(c.value);
        EXPECT_DOUBLE_EQ(slider->getValue(), c.value) << "the change came back to the slider";
        // The slider's value is checked before this render and the thumb's position after it, so
        // each position belongs to a frame drawn with the new value.
        ASSERT_EQ(s.scene->render(1.0, 0), "");
        EXPECT_EQ(slider->thumbX() - box.x, c.centre);
        EXPECT_EQ(slider->thumbY() - box.y, 6) << "centred across the track";
    }
}

TEST(CSimpleSlider, AChangeWithinTheRelativeToleranceIsNotTaken) {
    SliderScene s({{"s", "", 0.5}});
    CSimpleSlider* slider = s.slider();
    ASSERT_DOUBLE_EQ(slider->getValue(), 0.5);
    CUIParam* param = s.param();
    // Writes the attribute as text and reads the slider at once. There is no deliver() here, so
    // the change is expected to arrive within the setAttribute call itself.
    auto told = [&](const char* text) {
        EXPECT_EQ(errorText(param->setAttribute("shared-attribute-value", CString(text), true)), "");
        return slider->getValue();
    };
    // The next double above 0.5 is one unit of rounding away: not taken.
    EXPECT_DOUBLE_EQ(told("0.50000000000000011"), 0.5);
    // An exact comparison, which sees a difference of a single unit of rounding.
    ASSERT_NE(s.value(), 0.5) << "the ui-param holds the new value";
    EXPECT_DOUBLE_EQ(told("0.5000001"), 0.5000001);
}

// This test registers the slider's creator itself, since SliderScene would add the controller that
// has to be absent here. The failure is expected as text in loadError.
TEST(CSimpleSlider, ASliderWithoutItsControllerFailsToLoad) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initHandlerTable);
    CViewScene scene(test::controlDocument(R"(<ui:simple-slider name="s" placement="overlay" width="100" height="12"/>)",
                                           120, 20),
                     120, 20);
    EXPECT_NE(scene.loadError.find("Unable to find object '.ui-param-controller'"), std::string::npos) << scene.loadError;
}

TEST(CSimpleSlider, PitPartsSplitTheTrackAndTheThumbGivesTheCompactSize) {
    SliderScene s({{"h", "", 0.0}, {"v", "is-vertical=\"true\"", 0.0}}, 100);
    for (const char* name : {"h", "v"}) {
        SCOPED_TRACE(name);
        CSimpleSlider* slider = s.slider(name);
        ASSERT_NE(slider, nullptr);
        const bool vertical = name[0] == 'v';
        const CViewRect& box = slider->getArea()->totalRect;
        // Two end caps of 4 and a middle of 92 fill the track of 100 without gap or overlap: 0 to
        // 4, 4 to 96, 96 to 100. The same numbers serve both directions, with the axes swapped.
        const std::int32_t starts[3] = {0, 4, 96}, lengths[3] = {4, 92, 4};
        for (std::int32_t part = 0; part < 3; ++part) {
            const CRect& r = slider->getSubArea(slider->pitSubArea(part))->raw;
            EXPECT_EQ((vertical ? r.y : r.x) - static_cast<std::int32_t>(vertical ? box.y : box.x), starts[part]);
            EXPECT_EQ(vertical ? r.h : r.w, lengths[part]);
            EXPECT_EQ(vertical ? r.w : r.h, vertical ? 18 : 12) << "across the whole view";
        }
        EXPECT_DOUBLE_EQ(slider->getAttrDouble("compact-width"), vertical ? 18.0 : 12.0);
        // The vertical thumb is 18 across but 10 along the track, unlike the square horizontal
        // one.
        EXPECT_DOUBLE_EQ(slider->getAttrDouble("compact-height"), vertical ? 10.0 : 12.0);
    }
}

// ---- pointer ----

TEST(CSimpleSlider, OnlyAPressWithinFourTenthsOfTheThumbGrabsIt) {
    // Value 0.5: the centre at (50, 6); 0.4 of 12 is 4.8.
    struct Case {
        double x, y;
        bool grabs;
    };
    // The points at exactly 4.8 from the centre belong to the hit box, and those at 4.81 do not.
    // The last case presses the bare track, 40 from the centre, and must neither grab nor move the
    // thumb.
    const Case cases[] = {
        {50, 6, true},      {54.8, 6, true},  {45.2, 6, true},  {50, 1.2, true},  {50, 10.8, true},
        {54.81, 6, false}, {45.19, 6, false}, {50, 1.19, false}, {50, 10.81, false}, {10, 6, false},
    };
    SliderScene s({{"s", "", 0.5}});
    CSimpleSlider* slider = s.slider();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(slider->isOnThumb(c.x, c.y), c.grabs);
        EXPECT_EQ(s.pointer("mouse-press", c.x, c.y), "");
        EXPECT_EQ(slider->getController()->getDragInfo().isDragging, c.grabs);
        // Releasing at the same spot ends the drag, so the next case starts with no drag and the
        // thumb still at 50.
        EXPECT_EQ(s.pointer("mouse-release", c.x, c.y), "");
        EXPECT_DOUBLE_EQ(s.value(), 0.5) << "a press alone moves nothing";
    }
}

TEST(CSimpleSlider, HoverFollowsThePointerOverTheThumb) {
    SliderScene s({{"s", "", 0.5}});
    CSimpleSlider* slider = s.slider();
    EXPECT_EQ(s.pointer("mouse-move", 20, 6), "");
    EXPECT_FALSE(slider->isHovered());
    // 2 from the centre at 50, within the 4.8 of the hit box; the move to 20 before it was 30
    // away.
    EXPECT_EQ(s.pointer("mouse-move", 52, 6), "");
    EXPECT_TRUE(slider->isHovered());
    EXPECT_EQ(errorText(slider->runEvent("mouse-exit")), "");
    EXPECT_FALSE(slider->isHovered());
}

TEST(CSimpleSlider, ADragMovesTheValueAndTheReleasePutsThePointerBackOnTheGrabbedSpot) {
    SliderScene s({{"s", "", 0.5}});
    CSimpleSlider* slider = s.slider();
    // A reference to the window system's own list, so warps recorded later in the test show up in
    // it.
    auto& warps = s.scene->system().warps();
    // Grabbed 2 right of and 1 above the centre.
    ASSERT_EQ(s.pointer("mouse-press", 52, 5), "");
    ASSERT_TRUE(slider->getController()->getDragInfo().isDragging);
    // Twice the settings' factor of 0.05 per pixel: 0.1 per pixel.
    ASSERT_EQ(s.pointer("mouse-move", 54, 5), "");
    s.deliver();
    EXPECT_NEAR(s.value(), 0.7, 1e-9);
    EXPECT_TRUE(s.scene->system().isCursorHidden()) << "hidden while dragging";
    // Counted after the move, so the check below needs a new warp from the release and cannot be
    // met by one made during the drag.
    const std::size_t before = warps.size();
    ASSERT_EQ(s.pointer("mouse-release", 54, 5), "");
    EXPECT_FALSE(slider->getController()->getDragInfo().isDragging);
    EXPECT_FALSE(s.scene->system().isCursorHidden());
    ASSERT_GT(warps.size(), before);
    ASSERT_EQ(s.scene->render(1.0, 0), "");
    // The thumb's centre moved to 6 + 0.7 × 88 = 67.6 → 68; the spot is 2 right, 1 up.
    const CViewRect& box = slider->getArea()->totalRect;
    CWindowRenderer* window = s.scene->window();
    EXPECT_EQ(slider->thumbX() - box.x, 68);
    // 70 is the centre 68 plus the grabbed offset of 2, and the 5 below is 6 minus 1. The frame
    // was rendered at scale 1, so no division by the pixel scale appears here.
    EXPECT_DOUBLE_EQ(warps.back().x, window->getAttrDouble("actual-x") + box.x + 70);
    EXPECT_DOUBLE_EQ(warps.back().y, window->getAttrDouble("actual-y") + box.y + 5);
    EXPECT_TRUE(slider->isHovered()) << "the pointer is on the thumb again";
}

TEST(CSimpleSlider, AVerticalThumbFollowsThePointerDownwards) {
    SliderScene s({{"v", "is-vertical=\"true\"", 0.5}}, 100);
    CSimpleSlider* slider = s.slider("v");
    // The thumb is 10 long: its centre at 5 + 0.5 × 90 = 50, 9 across.
    const CViewRect& box = slider->getArea()->totalRect;
    EXPECT_EQ(slider->thumbX() - box.x, 9);
    EXPECT_EQ(slider->thumbY() - box.y, 50);
    ASSERT_EQ(s.pointer("mouse-press", 9, 50, nullptr, "v"), "");
    // 2 pixels down at 0.1 per pixel add 0.2 to the starting 0.5, as in the horizontal drag.
    ASSERT_EQ(s.pointer("mouse-move", 9, 52, nullptr, "v"), "");
    s.deliver("v");
    ASSERT_EQ(s.pointer("mouse-release", 9, 52, nullptr, "v"), "");
    EXPECT_NEAR(s.value("v"), 0.7, 1e-9) << "down is towards the value 1";
    ASSERT_EQ(s.scene->render(1.0, 0), "");
    EXPECT_GT(slider->thumbY() - box.y, 50);
}

TEST(CSimpleSlider, ADoubleClickOnTheThumbResetsAndStartsNoDrag) {
    SliderScene s({{"s", "", 0.5}});
    CSimpleSlider* slider = s.slider();
    ASSERT_EQ(s.pointer("mouse-press", 10, 6, "is-double-click"), "");
    EXPECT_DOUBLE_EQ(s.value(), 0.5) << "off the thumb";
    // The value is read straight after the press with no deliver(), so the reset must already be
    // in the ui-param when the event returns. The XML from sliderXml names no default, and the
    // value expected is 0.
    ASSERT_EQ(s.pointer("mouse-press", 50, 6, "is-double-click"), "");
    EXPECT_DOUBLE_EQ(s.value(), 0.0) << "the simple attribute's default";
    EXPECT_FALSE(slider->getController()->getDragInfo().isDragging);
}

TEST(CSimpleSlider, TheWheelStepsTheValue) {
    SliderScene s({{"s", "", 0.5}});
    CAttrMap args;
    args.setDouble("delta", 1.0);
    // Sent directly to the slider, without a pointer position. The check covers the direction of
    // the step and leaves its size open.
    ASSERT_EQ(errorText(s.slider()->runEvent("mouse-wheel", args)), "");
    EXPECT_GT(s.value(), 0.5);
}

// ---- looks ----

TEST(SimpleSliderGolden, IdleHoverPressedNoShadowAndDisabledAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // A new scene for each scale, so no hover or drag state carries over. The five sliders are
        // stacked at 10, 32, 54, 76 and 98 and drawn together in one frame.
        SliderScene s({{"idle", "", 0.3},
                       {"hover", "", 0.5},
                       {"pressed", "", 0.7},
                       {"flat", "ui-style-shadow-hidden=\"true\"", 0.3},
                       {"disabled", "", 0.6}});
        EXPECT_EQ(s.pointer("mouse-move", 50, 6, nullptr, "hover"), "");
        // 67.6 is the thumb's centre for 0.7, from 6 + 0.7 × 88. No release follows, so the slider
        // is still being dragged when the frame is drawn.
        EXPECT_EQ(s.pointer("mouse-press", 67.6, 6, nullptr, "pressed"), "");
        ASSERT_EQ(errorText(s.slider("disabled")->setDisabled(true)), "");
        // Everything is marked for redrawing, so the compared frame does not depend on which parts
        // the events above happened to invalidate.
        s.scene->invalidateAll();
        ASSERT_EQ(s.scene->render(scale, 0), "");
        test::expectMatchesGolden(s.scene->surface(), scale == 1.0 ? "controls-slider-100" : "controls-slider-200",
                                  scale == 1.0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qor
