// The colour picker in a headless window on the virtual clock: the field,
// the hue strip and the colour fill from the generated "colorpicker" image
// set, real palette colours under "ui.palette", and pointer input as the
// window delivers it (the input record first, then the picker's event).
// The readout's own text handling is not exercised: only the "title" the
// picker writes and reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CColor.h"
#include "UI/CDynamicColor.h"
#include "UI/CHIDInfo.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CTextView.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::editorImageSetNames;
using test::errorText;

// The characters are copied into the std::string while the temporary from narrowCopy() is still
// alive, so the result can be kept and compared freely.
std::string str(const CString& text) { return text.narrowCopy().c_str(); }

// A palette colour that counts the writes of its "brightness".
class CCountingColor : public CDynamicColor {
public:
    static CObject* create() { return new CCountingColor(); }
    static void initHandlerTable(CHandlerTable* table) {
        // The base class's handlers go in first, then "brightness" is routed to attrBrightness;
        // the other attributes keep their CDynamicColor handling.
        CDynamicColor::initHandlerTable(table);
        QOR_ATTR_HANDLER(table, "brightness", CCountingColor, attrBrightness);
    }
    // Counts each call, including one that repeats the old value or ends in an error, so a test
    // can tell "written again" from "unchanged". The value itself goes through attrColorInput,
    // whose error is passed back.
    CError* attrBrightness(CAttrValue& value) {
        ++brightnessWrites;
        return attrColorInput(value);
    }
    int brightnessWrites = 0;
};

// "test:slider": what holds the picker's ui-params in a document (a slider).
class CParamHolder : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;
    static CObject* create() { return new CParamHolder(); }
};

void registerPickerCreators() {
    test::registerControlCreators();
    editorImageSetNames();
    // Each tag used in pickerBody() and paletteColors() that the shared control creators do not
    // cover needs an entry here before the document loads. CParamHolder has no attributes of its
    // own, so it borrows CView's handler table.
    const CCreatorTableEntry entries[] = {
        {"test:counting-color", &CCountingColor::create, &CCountingColor::initHandlerTable},
        {"test:slider", &CParamHolder::create, &CView::initHandlerTable},
        {"ui:button-base", &CButton::create, &CButton::initHandlerTable},
        {"ui:color-picker", &CColorPicker::create, &CColorPicker::initHandlerTable},
        {"ui:readout", &CReadOut::create, &CReadOut::initHandlerTable},
        {"ui:textview", &CTextView::create, &CTextView::initHandlerTable},
        {"ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable},
        {"ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable},
    };
    for (const CCreatorTableEntry& e : entries) test::registerSceneCreator(e.tag, e.create, e.initHandlerTable);
}

// The list's entries; "---" is a separator and "Ghost" names no colour.
const char* const kEntries[] = {"Accent;Accent", "---", "Plain;Plain", "Switch;Switch", "Flat;Flat", "Missing;Ghost"};
// Each value is an index into kEntries, and select() stores it directly as the selected paragraph.
// Reordering the strings means reordering these too.
enum Entry { kAccent = 0, kSeparator = 1, kPlain = 2, kSwitch = 3, kFlat = 4, kGhost = 5 };

std::string paletteColors() {
    auto color = [](const char* name, const char* attrs) {
        return std::string("<test:counting-color name=\"") + name + "\" palette=\"ui.palette\" gradient-size=\"1\" " +
               attrs + "/>";
    };
    // The letters in editable-features decide which controls the feature test expects: "t" tone,
    // "b" brightness, "c" contrast, "o" opacity, and "e" the checkbox in place of the brightness
    // slider. Accent and Plain state no brightness range and are expected to use -25 to 25; Switch
    // has -10 to 30, and Flat has an empty range from 10 to 10.
    return color("Accent", R"(tone="ff8080" brightness="5" contrast="0.25" opacity="0.75" editable-features="bcot")") +
           color("Plain", R"(tone="336699" brightness="-5" contrast="0.5" opacity="1" editable-features="bco")") +
           color("Switch", R"(tone="20a040" brightness="0" editable-features="be" editable-brightness-min="-10"
                              editable-brightness-max="30")") +
           color("Flat", R"(tone="808080" brightness="10" editable-features="b" editable-brightness-min="10"
                            editable-brightness-max="10")");
}

// The picker fills the window: the field at (20, 20) inside a box that
// leaves room for half its mark, the hue strip at (290, 20) with its mark
// laid out at the strip's bottom and clipped only by a box around the
// strip; the helpers are hidden.
std::string pickerBody() {
    // The same paragraphs fill both the value list and the text view, so an index picked in the
    // view means the same entry in the list.
    std::string paragraphs;
    for (const char* e : kEntries) paragraphs += std::string("<ui:textview-p content=\"") + e + "\"/>";
    const std::string hidden = R"(placement="overlay" outer-border="T290" width="10" height="8" is-hidden="true")";
    // The ui-param sits inside a holder called "<name>-slider", giving paths such as
    // "brightness-slider.brightness" that the picker's attributes and uiParam() both use. With a
    // range of 0 to 1, its plain and normalized values are equal.
    auto param = [&](const std::string& name) {
        return "<test:slider name=\"" + name + "-slider\" " + hidden + "><ui:ui-param name=\"" + name +
               R"(" is-simple-attr="true" simple-min-value="0" simple-max-value="1"/></test:slider>)";
    };
    // The placeholders "@", "$P", "$H" and "$S" are filled in below. The sizes fit exactly: the
    // field starts 15 units inside field-box, and a 31-unit mark is placed 15 units before its
    // point, so at x = 256 it covers 256 to 287, the box's full width. The hue mark starts at 17 +
    // 256 = 273, which puts its centre row at 276, the strip's lower end (20 + 256).
    std::string xml = R"(<ui:color-picker name="picker" placement="overlay" width="330" height="300"
            color-fill="@fill" color-list="@colors" color-list-object="@list" color-readout="@readout"
            grad="@field-box.grad" grad-selector="@field-box.anchor.grad-selector" spec="@spec"
            spec-selector="@hue-box.anchor.spec-selector" update-timer="@timer"
            brightness-param="@brightness-slider.brightness" contrast-param="@contrast-slider.contrast"
            opacity-param="@opacity-slider.opacity" enabled-checkbox="@group-enabled.checkbox"
            edit-group-brightness="@group-brightness" edit-group-contrast="@group-contrast"
            edit-group-enabled="@group-enabled" edit-group-opacity="@group-opacity" edit-group-tone="@group-tone">
          <ui:update-timer name="timer" fps="50"/>
          <ui:value-list-manual name="colors">$P</ui:value-list-manual>
          <ui:textview name="list" $H is-paragraph-selectable="true" selected-paragraph="0">$P</ui:textview>
          <ui:readout name="readout" $H/>
          $S
          <test:draw-view name="group-brightness" $H/><test:draw-view name="group-contrast" $H/>
          <test:draw-view name="group-opacity" $H/><test:draw-view name="group-tone" $H/>
          <test:draw-view name="group-enabled" $H>
            <ui:button-base name="checkbox" placement="overlay" width="10" height="8" is-checkbox="true"/>
          </test:draw-view>
          <ui:color-fill name="fill" placement="overlay" outer-border="L20 T20" width="256" height="256"/>
          <test:draw-view name="field-box" placement="overlay" outer-border="L5 T5" width="287" height="287">
            <ui:picture name="grad" placement="overlay" outer-border="L15 T15" width="256" height="256"
                image-set="ui.colorpicker" image-set-range="Field" color="White" color-slots=".|/Black"/>
            <test:draw-view name="anchor" placement="overlay" outer-border="L15 T15" width="256" height="256">
              <ui:picture name="grad-selector" placement="overlay" width="31" height="31" unclip-level="1"
                  image-set="ui.colorpicker" image-set-range="FieldMark" color="White" color-slots=".|/Black"/>
            </test:draw-view>
          </test:draw-view>
          <ui:picture name="spec" placement="overlay" outer-border="L290 T20" width="16" height="256"
              image-set="ui.colorpicker" image-set-range="Hue" color="White"/>
          <test:draw-view name="hue-box" placement="overlay" outer-border="L287 T17" width="22" height="263">
            <test:draw-view name="anchor" placement="overlay" outer-border="T256" width="22" height="7">
              <ui:picture name="spec-selector" placement="overlay" width="22" height="7" unclip-level="1"
                  image-set="ui.colorpicker" image-set-range="HueMark" color="White"/>
            </test:draw-view>
          </test:draw-view>
        </ui:color-picker>)";
    // The search resumes after the inserted text, so a replacement that contains its own
    // placeholder cannot loop forever.
    auto replaceAll = [&xml](const std::string& from, const std::string& to) {
        for (std::size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size())) {
            xml.replace(at, from.size(), to);
        }
    };
    // Every "@" in the markup turns into an absolute path prefix, so the character cannot be used
    // for anything else there. "$S" is filled last, which means text from param() must already be
    // complete: a placeholder inside it would stay unexpanded.
    replaceAll("@", "ui.win.picker.");
    replaceAll("$P", paragraphs);
    replaceAll("$H", hidden);
    replaceAll("$S", param("brightness") + param("contrast") + param("opacity"));
    return xml;
}

std::string pickerDocument() {
    std::string xml = test::controlDocument(pickerBody(), 330, 300);
    // Real palette colours beside the scene's fixed ones.
    const std::string palette = "<test:rgb-palette name=\"palette\"";
    // The first "/>" after the palette's start is taken as that element's own end. It is replaced
    // by ">", the colours and a closing tag, so the palette has to be a self-closing element in
    // the document that controlDocument() returns.
    const std::size_t at = xml.find("/>", xml.find(palette));
    xml.replace(at, 2, ">" + paletteColors() + "</test:rgb-palette>");
    const std::string list = "colors=\"";
    // The search starts at the palette so that a colors attribute earlier in the document is not
    // hit. Black is put at the head of the fixed list because the pictures' color-slots name it.
    xml.insert(xml.find(list, xml.find(palette)) + list.size(), "Black 0 0 0, ");
    const std::string root = "<test:draw-view name=\"win\"";
    // The image set is placed ahead of the window, so it comes before the pictures that refer to
    // it as "ui.colorpicker".
    xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\"/><imageset name=\"colorpicker\" file=\"" +
                                   test::editorImageSetResource("colorpicker") + "\"/>");
    return xml;
}

// A loaded and laid-out picker with helpers that act as the user would. Coordinates passed in and
// returned are unscaled units; the helpers apply the scale themselves, so one test body can run at
// several scales. Paths given to the scene leave out the "ui." that references inside the document
// carry.
class PickerScene {
public:
    explicit PickerScene(double scale = 1.0) : scale(scale) {
        // The tags must be registered before the document that uses them is loaded.
        registerPickerCreators();
        scene = std::make_unique<CViewScene>(pickerDocument(), 330, 300);
        // EXPECT is used because googletest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_EQ(scene->loadError, "");
        picker = dynamic_cast<CColorPicker*>(scene->view("win.picker"));
        EXPECT_NE(picker, nullptr);
        // The first render lays the views out; pointer() reads their rectangles and depends on it.
        EXPECT_EQ(scene->render(scale, 0), "");
    }

    // Gives null when the name is unknown or the object is not a CCountingColor.
    CCountingColor* color(const char* name) const {
        return dynamic_cast<CCountingColor*>(scene->object((std::string("palette.") + name).c_str()));
    }
    CObject* at(const char* path) const { return scene->object((std::string("win.picker.") + path).c_str()); }
    CView* viewAt(const char* path) const { return dynamic_cast<CView*>(at(path)); }
    std::string readout() const { return at("readout")->getAttrString("title").narrowCopy().c_str(); }
    CUIParam* uiParam(const char* name) const {
        return dynamic_cast<CUIParam*>(at((std::string(name) + "-slider." + name).c_str()));
    }
    double param(const char* name) const { return uiParam(name)->getAttrDouble("shared-attribute-value"); }
    // What the control bound to the ui-param does when the user moves it.
    void setParam(const char* name, double value) {
        // Only entry 0 is filled, as these parameters carry a single value. The change reaches the
        // picker through the ui-param, and the colour is written at a later tick.
        CUIParamValues values;
        values[0] = value;
        uiParam(name)->setNormalizedValue(0, -1, values);
    }

    // What the list view does when the user picks an entry.
    std::string select(Entry entry) {
        auto* list = dynamic_cast<CTextView*>(at("list"));
        // Setting the field alone tells the picker nothing; it reacts to the event emitted next.
        list->getWrapper()->selectedParagraph = entry;
        return errorText(list->emitEvent("selected-paragraph-changed", false));
    }
    // The pointer at (x, y) units inside `view`'s box, then the event.
    std::string pointer(const char* event, const char* view, double x, double y) {
        CWindowRenderer* window = scene->window();
        CHIDInfo* hid = picker->getSharedMouseState();
        // A non-empty text makes the caller's comparison with "" fail, so a lost window shows up
        // as a test failure and not as a crash.
        if (!window || !hid) return "no window";
        const double* origin = window->getActualPos();
        const double pixels = window->getPixelScale();
        // The rectangle is in scaled pixels, which is why x and y are multiplied by the scale
        // before they are added.
        const CViewRect r = viewAt(view)->getArea()->totalRect;
        // The same point is needed in two coordinate systems: the input record holds it relative
        // to the window's origin and divided by the pixel scale, the event in the window's pixels.
        // At scale 2 the field starts at pixel 40, so x = 128 gives 40 + 256 = 296 in the event
        // and origin + 296 / pixels in the record.
        hid->pointer = {origin[0] + (r.x + x * scale) / pixels, origin[1] + (r.y + y * scale) / pixels};
        hid->currentPointer = hid->pointer;
        CAttrMap args;
        args.setDouble("x", r.x + x * scale);
        args.setDouble("y", r.y + y * scale);
        args.setInt("button", 76);
        // The event is run on the picker whichever view was named; the view only supplies the
        // origin of the coordinates.
        return errorText(picker->runEvent(event, args));
    }
    std::string click(const char* view, double x, double y) {
        // Two separate statements fix the order. Inside one "+" expression C++ could evaluate the
        // release before the press. The joined text is empty only if both steps succeed.
        const std::string press = pointer("mouse-press", view, x, y);
        const std::string release = pointer("mouse-release", view, x, y);
        return press + release;
    }
    // One period of the picker's update timer.
    void tick() { scene->system().advance(20); }
    // Where a mark's reference point lies in units of the field or strip.
    double markX(const char* mark, const char* under, double centre) {
        // Rendering first brings the rectangles up to date with the mark's latest move. `centre`
        // is the distance from the mark's box to its reference point: a field mark for x = 128
        // starts at 20 + 128 - 15 = 133, and 133 - 20 + 15 gives 128 again.
        EXPECT_EQ(scene->render(scale, 0), "");
        return (viewAt(mark)->getArea()->totalRect.x - viewAt(under)->getArea()->totalRect.x) / scale + centre;
    }
    double markY(const char* mark, const char* under, double centre) {
        EXPECT_EQ(scene->render(scale, 0), "");
        return (viewAt(mark)->getArea()->totalRect.y - viewAt(under)->getArea()->totalRect.y) / scale + centre;
    }

    // Used for rendering, for pointer input and for reading marks back; the three have to agree or
    // positions come out wrong.
    double scale;
    std::unique_ptr<CViewScene> scene;
    // Looked up in the scene and not owned here.
    CColorPicker* picker = nullptr;
};

// ---- tone from the field and the strip ----

TEST(CColorPicker, FieldAndHueStripGiveTheToneAtTheNextTick) {
    struct Case {
        const char* what;
        double hueY;            // units down the strip; hue = 1 - y / 256
        double fieldX, fieldY;  // units in the field
        const char* tone;
    };
    // Across the field saturation is x / 256, and down it value is 1 - y / 256. In the last row y
    // = 170.67 on the strip gives hue 1/3, green, and y = 128 in the field gives value 0.5; 0.5 *
    // 255 = 127.5 rounds to 128, hex 80, hence "008000".
    const Case cases[] = {
        {"top-left corner is white", 256, 0, 0, "ffffff"},
        {"bottom-right corner is black", 0, 256, 256, "000000"},
        {"value 1, saturation 0.5, hue 0", 256, 128, 0, "ff8080"},
        // The half bytes 127.5 round up.
        {"value 0.5, saturation 1, hue 1/3", 256.0 * 2 / 3, 256, 128, "008000"},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            // A new scene for each case starts again from Accent's tone "ff8080", which the check
            // before the tick relies on.
            PickerScene s(scale);
            ASSERT_EQ(s.click("spec", 8, c.hueY), "");
            ASSERT_EQ(s.click("field-box.grad", c.fieldX, c.fieldY), "");
            EXPECT_EQ(s.readout(), "ff8080") << "nothing written before the tick";
            EXPECT_TRUE(s.picker->isToneDirty());
            s.tick();
            EXPECT_EQ(s.readout(), c.tone);
            EXPECT_EQ(str(s.color("Accent")->getAttrString("tone")), c.tone) << "the colour follows the readout";
            // Half a pixel of tolerance, expressed in units: 0.5 at scale 1 and 0.25 at scale 2.
            EXPECT_NEAR(s.markX("field-box.anchor.grad-selector", "field-box.grad", 15), c.fieldX, 0.5 / scale);
            EXPECT_NEAR(s.markY("field-box.anchor.grad-selector", "field-box.grad", 15), c.fieldY, 0.5 / scale);
            // The centre is passed as 0, so this compares the top of the mark's box. For y = 256
            // that is 253, the same place the document puts it at first: 273 - 20.
            EXPECT_NEAR(s.markY("hue-box.anchor.spec-selector", "spec", 0), c.hueY - 3, 0.5 / scale)
                << "the hue mark's box starts 3 units above its centre";
        }
    }
}

TEST(CColorPicker, DragsPinTheMarksToTheEdgesAndTheFillShowsThePureHue) {
    PickerScene s;
    ASSERT_EQ(s.pointer("mouse-press", "field-box.grad", 100, 100), "");
    // x = 400 is limited to 256 and y = -50 to 0, giving saturation 1 and value 1.
    ASSERT_EQ(s.pointer("mouse-move", "field-box.grad", 400, -50), "");
    EXPECT_EQ(s.picker->getSaturation(), 1.0);
    EXPECT_EQ(s.picker->getHsvValue(), 1.0) << "dragged outside, the mark stays on the edge";
    ASSERT_EQ(s.pointer("mouse-release", "field-box.grad", 400, -50), "");

    // Green at a third of the way up; a move after the release drags nothing.
    ASSERT_EQ(s.pointer("mouse-press", "spec", 8, 256.0 * 2 / 3), "");
    // Both coordinates are outside the 16-unit strip, yet the drag goes on: y is limited to 256,
    // which is hue 0, and x does not matter.
    ASSERT_EQ(s.pointer("mouse-move", "spec", 30, 1000), "");
    EXPECT_EQ(s.picker->getHueColor()[0], 1.0) << "below the strip is hue 0, red";
    ASSERT_EQ(s.pointer("mouse-move", "spec", 30, 256.0 * 2 / 3), "");
    ASSERT_EQ(s.pointer("mouse-release", "spec", 30, 256.0 * 2 / 3), "");
    // If this move still dragged, y = 0 would make the hue red again and the two checks below
    // would fail.
    ASSERT_EQ(s.pointer("mouse-move", "spec", 8, 0), "");
    EXPECT_NEAR(s.picker->getHueColor()[1], 1.0, 1e-9);
    EXPECT_NEAR(s.picker->getHueColor()[0], 0.0, 1e-9);
    CColor& fill = dynamic_cast<CColorFill*>(s.viewAt("fill"))->fillColor();
    // The ramp is read before any tick, so the fill has to follow the drag at once, while the
    // readout waits for the timer. Entries are 4 bytes each, and 255 is the last one.
    ASSERT_NE(fill.ramp, nullptr);
    EXPECT_EQ(fill.ramp[4 * 255 + 0], 0);
    EXPECT_EQ(fill.ramp[4 * 255 + 1], 255) << "the ramp's top entry is the hue at full saturation";
    s.tick();
    EXPECT_EQ(s.readout(), "00ff00");
}

// ---- tone from the readout ----

TEST(CColorPicker, TheReadoutPlacesTheMarksOnLoadAndTypedTonesReachTheColourOnlyAsSixDigits) {
    PickerScene s;
    // A grey tone, reloaded as the palette does after a parameter change.
    ASSERT_EQ(errorText(s.color("Accent")->setAttribute("tone", "808080", true)), "");
    // Changing the attribute alone does not refresh the picker here; the palette's event makes it
    // load the tone again.
    ASSERT_EQ(errorText(s.scene->object("palette")->emitEvent("palette-updated-from-param", false)), "");
    EXPECT_EQ(s.readout(), "808080");
    EXPECT_EQ(s.picker->getSaturation(), 0.0);
    EXPECT_NEAR(s.picker->getHsvValue(), 128.0 / 255.0, 1e-12);
    EXPECT_EQ(s.picker->getHueColor()[0], 1.0) << "grey has hue 0, red";
    EXPECT_EQ(s.picker->getHueColor()[1], 0.0);

    struct Case {
        const char* typed;
        const char* tone;     // the colour's tone afterwards
        const char* markTone;  // what the marks stand for once placed from the text
    };
    // "zz" holds no number, so the marks stay at the "808080" they were reset to. Of "1234567"
    // only the low six hex digits remain for the marks, "234567", while the colour is left alone
    // because the text is not six digits long.
    const Case cases[] = {
        {"123456", "123456", "123456"},
        // A shorter number is read unpadded for the marks but never written.
        {"abc", "808080", "000abc"},
        {"zz", "808080", "808080"},
        {"1234567", "808080", "234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous case may have changed the colour, the text and the marks, so all three go
        // back to "808080" before the next text is typed.
        ASSERT_EQ(errorText(s.color("Accent")->setAttribute("tone", "808080", true)), "");
        ASSERT_EQ(errorText(s.at("readout")->setAttribute("title", "808080", true)), "");
        s.picker->placeSelectorsFromReadout();
        ASSERT_EQ(errorText(s.at("readout")->setAttribute("title", c.typed, true)), "");
        // The colour is checked right after this event with no tick between: typed tones do not
        // wait for the timer.
        ASSERT_EQ(errorText(s.at("readout")->emitEvent("text-changed", false)), "");
        EXPECT_EQ(str(s.color("Accent")->getAttrString("tone")), c.tone);
        // toneText() is derived from the marks, not from the readout, which is how this check
        // shows that they stayed put.
        EXPECT_EQ(str(s.picker->toneText()), "808080") << "typing moves no mark";
        s.picker->placeSelectorsFromReadout();
        EXPECT_EQ(str(s.picker->toneText()), c.markTone);
    }
}

// ---- features, groups and the controls' values ----

TEST(CColorPicker, EachColourShowsOnlyTheControlsOfItsEditableFeatures) {
    struct Case {
        Entry entry;
        int tone, brightness, contrast, enabled, opacity;  // the groups' "opacity"
        int brightnessHidden, enabledHidden;
        double brightnessValue, contrastValue, opacityValue;
        int checked;
    };
    // Brightness is shown as its place in the range: Accent (5 + 25) / 50 = 0.6, Plain (-5 + 25) /
    // 50 = 0.4, Switch (0 + 10) / 40 = 0.25. Contrast is shown inverted, so 0.25 becomes 0.75 and
    // a colour without one shows 1. Opacity is shown as it is. The checkbox is expected on for
    // brightness 5 and 10, and off for -5 and 0.
    const Case cases[] = {
        {kAccent, 1, 1, 1, 1, 1, 0, 1, 0.6, 0.75, 0.75, 1},
        {kPlain, 0, 1, 1, 1, 1, 0, 1, 0.4, 0.5, 1.0, 0},
        {kSwitch, 0, 1, 0, 1, 0, 1, 0, 0.25, 1.0, 0.0, 0},
        // An empty brightness range shows 0 instead of dividing by zero.
        {kFlat, 0, 1, 0, 1, 0, 0, 1, 0.0, 1.0, 0.0, 1},
    };
    // One scene runs through all rows, so each selection also has to undo what the previous colour
    // showed.
    PickerScene s;
    for (const Case& c : cases) {
        SCOPED_TRACE(kEntries[c.entry]);
        ASSERT_EQ(s.select(c.entry), "");
        EXPECT_EQ(s.at("group-tone")->getAttrInt("opacity"), c.tone);
        EXPECT_EQ(s.at("field-box.grad")->getAttrInt("opacity"), c.tone);
        EXPECT_EQ(s.at("spec")->getAttrInt("opacity"), c.tone);
        EXPECT_EQ(s.at("field-box.anchor.grad-selector")->getAttrInt("is-hidden"), 1 - c.tone);
        EXPECT_EQ(s.at("hue-box.anchor.spec-selector")->getAttrInt("is-hidden"), 1 - c.tone);
        EXPECT_EQ(s.at("group-brightness")->getAttrInt("opacity"), c.brightness);
        EXPECT_EQ(s.at("group-contrast")->getAttrInt("opacity"), c.contrast);
        EXPECT_EQ(s.at("group-enabled")->getAttrInt("opacity"), c.enabled);
        EXPECT_EQ(s.at("group-opacity")->getAttrInt("opacity"), c.opacity);
        EXPECT_EQ(s.at("group-brightness")->getAttrInt("is-hidden"), c.brightnessHidden);
        EXPECT_EQ(s.at("group-enabled")->getAttrInt("is-hidden"), c.enabledHidden);
        EXPECT_NEAR(s.param("brightness"), c.brightnessValue, 1e-4);
        EXPECT_TRUE(std::isfinite(s.param("brightness")));
        EXPECT_NEAR(s.param("contrast"), c.contrastValue, 1e-4);
        EXPECT_NEAR(s.param("opacity"), c.opacityValue, 1e-4);
        EXPECT_EQ(s.at("group-enabled.checkbox")->getAttrInt("is-active"), c.checked);
        EXPECT_EQ(s.at("group-enabled")->getAttrInt("checked"), c.checked);
    }
}

TEST(CColorPicker, WithoutAnEditableToneThePicturesSwallowPresses) {
    PickerScene s;
    ASSERT_EQ(s.select(kPlain), "");
    // Lets the writes pending from the selection happen first, so that what follows is down to the
    // clicks alone.
    s.tick();
    const std::string before = str(s.picker->toneText());
    // A press on a disabled picture is not an error: it succeeds and changes nothing.
    ASSERT_EQ(s.click("field-box.grad", 200, 200), "");
    ASSERT_EQ(s.click("spec", 8, 100), "");
    EXPECT_EQ(str(s.picker->toneText()), before);
    EXPECT_FALSE(s.picker->isToneDirty());
    s.tick();
    EXPECT_EQ(str(s.color("Plain")->getAttrString("tone")), "336699");
}

TEST(CColorPicker, ASeparatorEntryKeepsThePreviousColourLinked) {
    PickerScene s;
    ASSERT_EQ(s.select(kSeparator), "");
    EXPECT_EQ(s.readout(), "ff8080");
    // The field's top-left corner gives white, a tone Accent did not have, so the check below
    // proves where the write went.
    ASSERT_EQ(s.click("field-box.grad", 0, 0), "");
    s.tick();
    EXPECT_EQ(str(s.color("Accent")->getAttrString("tone")), "ffffff") << "still editing Accent";
}

// ---- writes ----

TEST(CColorPicker, ControlChangesBetweenTwoTicksWriteTheColourOnce) {
    PickerScene s;
    s.tick();  // the writes every colour gets once after loading
    CCountingColor* accent = s.color("Accent");
    const int writes = accent->brightnessWrites;
    // Only the last value counts: 0.613 * 50 - 25 = 5.65, written as 6.
    for (const double v : {0.2, 0.9, 0.613}) {
        s.setParam("brightness", v);
    }
    ASSERT_TRUE(s.picker->isBrightnessDirty());
    EXPECT_EQ(accent->brightnessWrites, writes) << "nothing before the tick";
    s.tick();
    EXPECT_EQ(accent->brightnessWrites, writes + 1);
    EXPECT_EQ(str(accent->getAttrString("brightness")), "6") << "0.613 of -25..25, rounded to a whole number";
    // With nothing changed since the last write, a tick must leave the counter alone.
    s.tick();
    EXPECT_EQ(accent->brightnessWrites, writes + 1);

    // Contrast is inverted on the way back as well: 0.4 is written as 1 - 0.4 = 0.6. Opacity
    // passes through unchanged.
    s.setParam("contrast", 0.4);
    s.setParam("opacity", 0.3);
    s.tick();
    EXPECT_NEAR(accent->getAttrDouble("contrast"), 0.6, 1e-4);
    EXPECT_NEAR(accent->getAttrDouble("opacity"), 0.3, 1e-4);
}

TEST(CColorPicker, TheCheckboxSwitchesAnOnOffColourBetweenItsBrightnessEnds) {
    PickerScene s;
    ASSERT_EQ(s.select(kSwitch), "");
    // The document gives Switch brightness 0, which lies between its two ends and leaves the
    // checkbox off, so the first tick moves it to -10.
    s.tick();
    CCountingColor* on = s.color("Switch");
    EXPECT_EQ(on->getAttrDouble("brightness"), -10) << "loaded unlit: the range's lower end at the first tick";
    CObject* checkbox = s.at("group-enabled.checkbox");
    ASSERT_EQ(errorText(checkbox->setAttrInt("is-active", 1, true)), "");
    s.tick();
    EXPECT_EQ(on->getAttrDouble("brightness"), 30);
    ASSERT_EQ(errorText(checkbox->setAttrInt("is-active", 0, true)), "");
    s.tick();
    EXPECT_EQ(on->getAttrDouble("brightness"), -10);
}

// ---- no colour ----

TEST(CColorPicker, WithoutALinkedColourEveryStepIsSkippedAndLogged) {
    PickerScene s;
    // Must exist before the selection, whose failed lookup is the first message expected.
    test::CLogCapture log;
    ASSERT_EQ(s.select(kGhost), "");
    EXPECT_GE(log.countContaining("target null // ui.win.picker"), 1);
    EXPECT_EQ(s.readout(), "ff8080") << "nothing loaded";
    ASSERT_EQ(s.click("field-box.grad", 0, 0), "");
    EXPECT_FALSE(s.picker->isToneDirty()) << "the press is skipped";
    ASSERT_EQ(errorText(s.at("readout")->setAttribute("title", "123456", true)), "");
    ASSERT_EQ(errorText(s.at("readout")->emitEvent("text-changed", false)), "");
    s.setParam("brightness", 1.0);
    // Drops the messages of the steps above, so the count below covers the tick alone.
    log.lines.clear();
    s.tick();
    EXPECT_GE(log.countContaining("target null"), 1);
    // All four colours are checked because an edit without a target must not land on the colour
    // linked before or on another one. Accent's brightness would be 25 if the slider's 1.0 had
    // reached it.
    for (const char* name : {"Accent", "Plain", "Switch", "Flat"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(str(s.color(name)->getAttrString("tone")), "123456");
    }
    EXPECT_EQ(str(s.color("Accent")->getAttrString("brightness")), "5");
}

// ---- drawing ----

TEST(CColorPicker, ThePickerMatchesItsGoldenAtScalesOneAndTwo) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        PickerScene s(scale);
        // 1 - 5/6 gives hue 1/6, yellow; the field point then gives a saturation of about 0.70 and
        // a value of about 0.73, which keeps both marks away from the edges.
        ASSERT_EQ(s.click("spec", 8, 256.0 * 5 / 6), "");
        ASSERT_EQ(s.click("field-box.grad", 180, 70), "");
        s.tick();
        // Marks the whole scene for redrawing, so the compared picture does not depend on which
        // parts the clicks and the tick had changed.
        s.scene->invalidateAll();
        ASSERT_EQ(s.scene->render(scale, 0), "");
        const char* golden = scale == 1.0 ? "controls-colorpicker-100" : "controls-colorpicker-200";
        test::expectMatchesGolden(s.scene->surface(), golden, scale == 1.0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qor
