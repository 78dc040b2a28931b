// The simple slider on parameters of a real instance: a drag is one undo
// step on the audio side, and Alt repeats it in the other active groups
// unless the parameter has only one.
#include "UI/Controls/CSimpleSlider.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "Core/CResourceReader.h"
#include "Other/ImageSetTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControllerTestSupport.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {
namespace {

using test::Lines;

// Slider images as masks: a 12 × 12 thumb and shadow, caps 4 and a middle
// 8 long.
const std::string& sliderImageSet() {
    // Built on the first call and shared by later ones. The file's bytes are static too, because
    // they are registered by pointer and have to outlive this lambda.
    static const std::string name = [] {
        auto mask = [](std::int16_t w, std::int16_t h) {
            // One byte for each pixel, all 255, so a 4 × 12 cap is 48 bytes.
            return test::image({test::rawLayer(0, 1.0, w, h, 1, test::Bytes(static_cast<std::size_t>(w * h), 255))});
        };
        const std::pair<std::uint32_t, test::Bytes> images[] = {
            {0, mask(12, 12)}, {1, mask(12, 12)}, {2, mask(4, 12)}, {3, mask(8, 12)}, {4, mask(4, 12)}, {5, mask(12, 12)}};
        test::ByteWriter payload;
        // The 6 equals the number of images written after it, so the two have to change together.
        payload.u32(0).u32(6);
        for (const auto& [id, bytes] : images) payload.u32(id).raw(bytes);
        static const test::Bytes file = test::imageSetFile(payload.bytes);
        CResourceReader::registerResource(CString("slider-test.is"), file.data(), static_cast<std::int32_t>(file.size()));
        return std::string("slider-test.is");
    }();
    return name;
}

class CSimpleSliderTest : public test::CControllerFixture {
protected:
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:simple-slider", &CSimpleSlider::create, &CSimpleSlider::initHandlerTable);
        // Another test may have given "imageset" a stand-in class.
        test::registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
    }

    // Sliders "trim" and "scale" (a single-group parameter), 100 × 12, each
    // with its multi-change display over the groups "A;1" and "B;2".
    void openSliders() {
        std::string views;
        for (const char* name : {"trim", "scale"}) {
            const std::string n = name;
            // Different top borders keep the two 12 pixel high sliders from overlapping, so a
            // pointer position belongs to one of them only.
            const std::string top = n == "trim" ? "T10" : "T40";
            // Slider and display name each other by path, and the display also names the slider's
            // controller. The param is fixed to group 0, so a change sent for group 1 can only
            // come from the repeat in the other groups.
            views += "<ui:simple-slider name=\"" + n + "\" placement=\"overlay\" outer-border=\"L10 " + top +
                     "\" width=\"100\" height=\"12\" image-set=\"is\" multichange-display=\"win." + n + "-mcd\">"
                     "<ui:ui-param name=\"ui-param\" bridge=\"" + n + "\" group-selector=\"0\"/>"
                     "<ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"win." + n +
                     ".ui-param\" active-audio-groups=\"groups\" interface-client=\"client\"/></ui:simple-slider>"
                     "<ui:multichange-display name=\"" + n + "-mcd\" placement=\"overlay\" width=\"50\" height=\"20\" "
                     "owner-path=\"win." + n + "\" ui-param-controller-path=\"win." + n +
                     ".ui-param-controller\" active-audio-groups=\"groups\" multichange-item-tag=\"item\">"
                     "<test:view name=\"items\"/></ui:multichange-display>";
        }
        ASSERT_NO_FATAL_FAILURE(openWin(views, R"(<qor:template name="item" base="ui:multichange-display-item"/>
                <test:imageset name="is" file=")" + sliderImageSet() + R"("/>
                <ui:param-bridge name="trim" interface-client="client" param="plugin.modMain.trim"/>
                <ui:param-bridge name="scale" interface-client="client" param="plugin.modMain.scale"/>)"));
        // Two active groups are needed for the Alt tests: with one there would be no other group
        // to repeat a drag in.
        ASSERT_NO_FATAL_FAILURE(setItems("groups", {"A;1", "B;2"}));
    }
    CSimpleSlider* slider(const char* name) { return dynamic_cast<CSimpleSlider*>(object((std::string("win.") + name).c_str())); }
    CMultiChangeDisplay* display(const char* name) {
        return dynamic_cast<CMultiChangeDisplay*>(object((std::string("win.") + name + "-mcd").c_str()));
    }

    // The pointer at (x, y) relative to the slider, then the event.
    std::string pointer(CSimpleSlider* s, const char* event, double x, double y, bool alt = false) {
        // The pointer is placed in window coordinates while the event carries slider coordinates,
        // so the box's origin is added for the first only and both name the same spot. The result
        // is the error's text, empty on success.
        const CViewRect& box = s->getArea()->totalRect;
        pointAt(box.x + x, box.y + y);
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        if (alt) args.setBool("is-alt", true);
        return test::takeMessage(s->runEvent(event, args));
    }
    // Press on the thumb's centre, move `dx` pixels, release.
    void drag(CSimpleSlider* s, double dx, bool alt) {
        const CViewRect& box = s->getArea()->totalRect;
        // The thumb's position includes the slider's own origin, which is taken off here because
        // pointer adds it again.
        const double x = s->thumbX() - box.x, y = s->thumbY() - box.y;
        // Alt goes with the press alone, so whether a drag repeats in other groups has to be
        // settled there and last until the release.
        ASSERT_EQ(pointer(s, "mouse-press", x, y, alt), "");
        ASSERT_EQ(pointer(s, "mouse-move", x + dx, y), "");
        ASSERT_EQ(pointer(s, "mouse-release", x + dx, y), "");
    }
};

TEST_F(CSimpleSliderTest, ADragIsOneUndoStepOnTheAudioSide) {
    ASSERT_NO_FATAL_FAILURE(openSliders());
    CSimpleSlider* trim = slider("trim");
    ASSERT_NE(trim, nullptr);
    EXPECT_FALSE(trim->isDisabled()) << "active once the bridge has its information";
    // 0.1 per pixel: twice the settings' factor, whatever the sensitivity.
    ASSERT_NO_FATAL_FAILURE(drag(trim, 3, false));
    EXPECT_NEAR(number("plugin.modMain.trim"), 0.3, 1e-9);
    // The list is compared whole: press, move and release together may send one change only, so a
    // press or release that sent a value of its own would fail here.
    EXPECT_NEAR(trim->getValue(), 0.3, 1e-9) << "the change came back to the slider";
    // One change per move; the engine's undo group submits its record and opens the next.
    EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "submit-undo-data Trim change (MONO)", "create-undo-data"}));
    EXPECT_EQ(history(), (Lines{"Undo history start", "Trim change (MONO)"}));
}

TEST_F(CSimpleSliderTest, AltRepeatsTheDragInTheActiveGroupsUnlessTheParameterHasOnlyOne) {
    ASSERT_NO_FATAL_FAILURE(openSliders());
    struct Case {
        const char* name;
        bool multi;
    };
    for (const Case& c : {Case{"trim", true}, Case{"scale", false}}) {
        SCOPED_TRACE(c.name);
        CSimpleSlider* s = slider(c.name);
        ASSERT_NE(s, nullptr);
        // The steps of drag are written out here because the display and the controller have to be
        // checked between the press and the move.
        const CViewRect& box = s->getArea()->totalRect;
        const double x = s->thumbX() - box.x, y = s->thumbY() - box.y;
        ASSERT_EQ(pointer(s, "mouse-press", x, y, true), "");
        // The display and the controller must agree: for "scale", whose parameter has a single
        // group, Alt neither shows the one nor switches the other.
        EXPECT_EQ(display(c.name)->isShown(), c.multi);
        EXPECT_EQ(s->getController()->isMultiChange(), c.multi);
        ASSERT_EQ(pointer(s, "mouse-move", x + 2, y), "");
        ASSERT_EQ(pointer(s, "mouse-release", x + 2, y), "");
        EXPECT_FALSE(display(c.name)->isShown()) << "hidden at the release";
        EXPECT_FALSE(s->getController()->isMultiChange());
        bool otherGroup = false;
        // rfind with position 0 tests whether the line starts with the text, and the space after
        // the 1 keeps a group such as 10 from matching. The "scale" case relies on wire no longer
        // giving back the lines of the "trim" drag.
        for (const std::string& line : wire()) otherGroup |= line.rfind("change-param 1 ", 0) == 0;
        EXPECT_EQ(otherGroup, c.multi) << "group 1 changes only with several groups";
    }
}

}  // namespace
}  // namespace qor
