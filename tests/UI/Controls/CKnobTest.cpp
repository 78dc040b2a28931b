// The knob on parameters of a real instance: its enabled rule, the values it
// shows, the hover fade on the window's clock, its label popup and linked
// knobs, and which images each drawing style picks for a value.
#include "UI/Controls/CKnob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "Core/CResourceReader.h"
#include "Core/CommaLocaleSupport.h"
#include "Other/ImageSetTestSupport.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/ControllerTestSupport.h"
#include "UI/Resources/CImageSetObject.h"

namespace qor {
namespace {

// ---------------------------------------------------------------- frame arithmetic

TEST(CKnobFrames, FrameOfARangeRoundsAndClamps) {
    struct Case {
        CKnob::Range range;
        double t;
        std::int32_t frame;
    };
    // The expected frame is first + round(t × (last - first)) with t clamped to 0..1. For 0..127
    // at 0.5 that is 63.5, rounded up to 64; for 10..109 at 0.25 it is 10 + round(24.75) = 35. A
    // range whose last lies below its first is empty and gives -1, whatever its first frame is.
    const Case cases[] = {
        {{0, 127}, 0.5, 64},   {{0, 127}, 1.0, 127}, {{0, 127}, 1.2, 127}, {{0, 127}, -1.0, 0},
        {{10, 109}, 0.25, 35}, {{5, 5}, 0.7, 5},     {{0, -1}, 0.5, -1},   {{3, 2}, 0.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.range.first << ".." << c.range.last << " at " << c.t);
        EXPECT_EQ(CKnob::frameOf(c.range, c.t), c.frame);
    }
}

TEST(CKnobFrames, DialBaseRepeatsEveryTenDegrees) {
    struct Case {
        std::int32_t degrees;
        double t;
    };
    // The expected positions fit ((degrees + 5) % 10) / 9: 4 degrees gives 9/9 = 1, the last of
    // ten frames, and 5 degrees starts over at 0. The C++ remainder keeps the sign, so -50 gives
    // -45 % 10 = -5 and a negative position, which frameOf then clamps to the first frame.
    for (const Case& c : {Case{0, 5.0 / 9}, Case{5, 0.0}, Case{4, 1.0}, Case{270, 5.0 / 9}, Case{-50, -5.0 / 9}}) {
        SCOPED_TRACE(c.degrees);
        EXPECT_DOUBLE_EQ(CKnob::baseFramePosition(c.degrees), c.t);
    }
}

TEST(CKnobFrames, TeethCycleWithThePointerAndStayInTheirRange) {
    // Both ranges include their last frame, so the pointer spans 99 steps and the teeth are 8
    // images. The teeth follow the pointer's rounded step, not the value itself, so the two images
    // of one frame stay in step.
    const CKnob::Range pointer{10, 109}, teeth{110, 117};
    EXPECT_EQ(CKnob::teethImage(pointer, teeth, 0.25), 111) << "R(24.75) = 25, 25 mod 8 = 1";
    EXPECT_EQ(CKnob::teethImage(pointer, teeth, 0.0), 110);
    // The cached value is -1 before the first parameter value arrives.
    EXPECT_EQ(CKnob::teethImage(pointer, teeth, -1.0), 110 + ((-99 % 8) + 8) % 8);
    // A range of 110..109 has a count of zero, and a remainder by zero would be undefined
    // behaviour, so the empty range has to be caught before the modulo.
    EXPECT_EQ(CKnob::teethImage(pointer, CKnob::Range{110, 109}, 0.25), -1) << "no teeth, no division";
}

TEST(CKnobFrames, ZeroPositionNeedsADisplaySpan) {
    // The position of display value 0 is -min / (max - min): for -1..3 it is 1/4 and for -24..24
    // it is 1/2. Equal ends would divide by zero and give -1 instead, a value that zeroMarkOffset
    // in the next test answers with no mark.
    EXPECT_DOUBLE_EQ(CKnob::zeroPosition(-1.0, 3.0), 0.25);
    EXPECT_DOUBLE_EQ(CKnob::zeroPosition(-24.0, 24.0), 0.5);
    EXPECT_EQ(CKnob::zeroPosition(2.0, 2.0), -1.0) << "a constant display has no zero";
}

TEST(CKnobFrames, ZeroMarkSitsOnTheSweepAwayFromTheEndsAndTheMiddle) {
    // The angle runs from 225° at z = 0 down through 270°, so z 0.44 lies at 225 - 118.8 = 106.2°.
    // At radius 28 that is 28 × cos = -7.8 and 28 × sin = 26.9, rounded to (-8, -27) because y
    // grows downwards. The table brackets the blank zones: 0.46 is too near the middle while 0.44
    // is not, and 0.04 and 0.96 are too near the ends.
    struct Case {
        double z;
        bool mark;
        std::int32_t dx, dy;
    };
    // Radius 28: at z 0.25 the angle is 157.5°, left and a little up.
    const Case cases[] = {
        {0.25, true, -26, -11}, {0.75, true, 26, -11}, {0.5, false, 0, 0},  {0.46, false, 0, 0},
        {0.44, true, -8, -27}, {0.04, false, 0, 0},   {0.96, false, 0, 0}, {-1.0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        std::int32_t dx = 0, dy = 0;
        EXPECT_EQ(CKnob::zeroMarkOffset(c.z, 28, dx, dy), c.mark);
        // The offsets are compared just where a mark is expected; what the function leaves in them
        // without one is not part of what is tested.
        if (c.mark) {
            EXPECT_EQ(dx, c.dx);
            EXPECT_EQ(dy, c.dy);
        }
    }
}

// ---------------------------------------------------------------- image sets

// Image `id` with `layers` layers of 4 × 4 pixels; each layer names colour slot 0.
test::Bytes knobImage(std::int32_t layers) {
    std::vector<test::Bytes> list;
    // The 16 bytes are one byte for each of the 4 × 4 pixels. The layer count matters more than
    // the pixels here, because the drawing test tells frames apart by how many of their layers are
    // drawn.
    for (std::int32_t i = 0; i < layers; ++i) list.push_back(test::rawLayer(0, 1.0, 4, 4, 1, test::Bytes(16, 255)));
    return test::image(list);
}

// Unlike CKnob::Range, which holds its last frame, this holds a count: {"KnobTeeth", 110, 8} means
// images 110 to 117.
struct RangeSpec {
    const char* name;
    std::uint32_t first;
    std::uint32_t count;
};

// Registers an image-set resource with the ranges and the images (id, layer count).
std::string knobImageSet(const char* name, const std::vector<RangeSpec>& ranges,
                         const std::vector<std::pair<std::uint32_t, std::int32_t>>& images) {
    // The payload is the number of ranges followed by the ranges, then the number of images
    // followed by the images with their ids. The ids are written out one by one, so a set may have
    // gaps, which stripSet and teethSet make use of.
    test::ByteWriter payload;
    payload.u32(static_cast<std::uint32_t>(ranges.size()));
    for (const RangeSpec& r : ranges) payload.str(r.name).u32(r.first).u32(r.count);
    payload.u32(static_cast<std::uint32_t>(images.size()));
    for (const auto& [id, layers] : images) payload.u32(id).raw(knobImage(layers));
    // Static storage is what keeps the registered bytes alive after the function returns; a local
    // vector would leave the reader with dangling pointers.
    static std::vector<test::Bytes> files;  // the reader keeps pointers into them
    files.push_back(test::imageSetFile(payload.bytes));
    CResourceReader::registerResource(CString(name), files.back().data(), static_cast<std::int32_t>(files.back().size()));
    return name;
}

// Style 1: a strip of 128 frames in the range "Strip"; frames have two layers,
// the first three; image 64 is missing and image 127 has a single layer.
std::string stripSet() {
    // The function-local static registers the set on the first call and hands out the same name
    // afterwards, so several tests can ask for it without registering the resource twice. dialSet
    // and teethSet work the same way.
    static const std::string name = [] {
        std::vector<std::pair<std::uint32_t, std::int32_t>> images;
        for (std::uint32_t i = 0; i < 128; ++i) {
            // Each odd image covers one drawing case: the third layer of image 0 is drawn on top
            // of the strip frames, the gap at 64 is the frame that value 0.5 rounds to, and image
            // 127 shows a frame at full value without a second layer.
            if (i != 64) images.push_back({i, i == 0 ? 3 : i == 127 ? 1 : 2});
        }
        return knobImageSet("knob-strip.is", {{"Strip", 0, 128}}, images);
    }();
    return name;
}

// Style 2: hairlines 0, hairline zero 1, background 2, glow 3, base 4..13,
// LED 14..16, colour 17, indicator 18..20.
std::string dialSet() {
    static const std::string name = [] {
        std::vector<std::pair<std::uint32_t, std::int32_t>> images;
        // Every image has a single layer, so in this set one drawn item stands for one image.
        for (std::uint32_t i = 0; i <= 20; ++i) images.push_back({i, 1});
        return knobImageSet("knob-dial.is",
                            {{"Hairlines", 0, 1}, {"HairlineZero", 1, 1}, {"BG", 2, 1}, {"ColorHover", 3, 1},
                             {"Base", 4, 10}, {"LED", 14, 3}, {"Color", 17, 1}, {"Indicator", 18, 3}},
                            images);
    }();
    return name;
}

// Style 4: static 0, pointer 10..109, teeth 110..117, static colour 118, light 119..120.
std::string teethSet() {
    static const std::string name = [] {
        // Ids 1 to 9 are left out, and no range below refers to them. The pointer thus starts at
        // 10, which makes a frame index that forgot to add the range's first image show up as a
        // wrong id.
        std::vector<std::pair<std::uint32_t, std::int32_t>> images{{0, 1}};
        for (std::uint32_t i = 10; i <= 120; ++i) images.push_back({i, 1});
        return knobImageSet("knob-teeth.is",
                            {{"KnobStatic", 0, 1}, {"KnobPointer", 10, 100}, {"KnobTeeth", 110, 8},
                             {"KnobStaticColor", 118, 1}, {"KnobLight", 119, 2}},
                            images);
    }();
    return name;
}

// ---------------------------------------------------------------- fixture

class CKnobTest : public test::CControllerFixture {
protected:
    // The base fixture is set up first. The three creators have to be registered before openKnobs
    // reads markup that uses their type names.
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
        test::registerCreator("test:imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
        test::registerCreator("ui:knob-labels", &CKnobLabels::create, &CKnobLabels::initHandlerTable);
    }

    // A knob "win.<name>.knob-base" in a 40 × 40 container at (x, 10) on
    // element `element` of "bands", with `attrs`.
    static std::string knobIn(const char* name, double x, const std::string& attrs, std::int32_t element = 0,
                              const char* bridge = "bands", const std::string& controllerAttrs = "") {
        // The controller finds its ui-param by full path, so the path has to match the container
        // and knob names written below. With the fractions given, a 40 px knob has its centre at
        // (20, 20), an inner radius of 10 and an outer radius of 20; the pointer positions in the
        // tests rely on these numbers. The zones leave a sweep of three quarters of a turn.
        const std::string path = std::string("win.") + name + ".knob-base";
        return "<test:view name=\"" + std::string(name) + "\" placement=\"overlay\" outer-border=\"L" +
               std::to_string(static_cast<int>(x)) +
               " T10\" width=\"40\" height=\"40\"><ui:knob name=\"knob-base\" width=\"40\" height=\"40\" element=\"" +
               std::to_string(element) + "\" center-x=\"0.5\" center-y=\"0.5\" inner-radius=\"0.25\" "
               "outer-radius=\"0.5\" zone-start=\"0.875\" zone-end=\"0.625\" " + attrs +
               "><ui:ui-param name=\"ui-param\" bridge=\"" + std::string(bridge) + "\" group-selector=\"win.sel\"/>"
               "<ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"" + path +
               ".ui-param\" interface-client=\"client\"" + (controllerAttrs.empty() ? "" : " " + controllerAttrs) +
               "/></ui:knob></test:view>";
    }
    // `body` in the window beside the group selector "win.sel" of the knobs;
    // `outside` and `params` as openWin takes them.
    void openKnobs(const std::string& body, const std::string& outside = "", const std::string& params = "") {
        // Each knob from knobIn names "win.sel" as its group selector, so the selector has to be
        // in the same window. Tests that need other selector attributes call openWin themselves.
        ASSERT_NO_FATAL_FAILURE(openWin(
            "<ui:param-group-selector name=\"sel\" interface-client=\"client\" group-index=\"0\"/>" + body, outside,
            params));
    }
    // The cast gives null both for a missing object and for one of another class, which is why the
    // tests assert on the result before using it.
    CKnob* knobAt(const char* name) {
        return dynamic_cast<CKnob*>(object((std::string("win.") + name + ".knob-base").c_str()));
    }
    CWindowSharedData* shared() { return dynamic_cast<CWindowSharedData*>(object("ui.window-shared-data")); }
    // The clock stands still unless a test sets it, which makes the fade levels exact. Setting it
    // changes no level by itself: the knob takes up the new time when it handles its next event.
    void setTime(double seconds) { shared()->uiTime = seconds; }
    // The pointer moves to (x, y) relative to the knob.
    std::string move(CKnob* k, double x, double y) {
        // This sends a bare move without button or modifier flags, which is enough for hovering;
        // drags go through mouse() instead. The result is the error's text, empty on success.
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", y);
        return test::takeMessage(k->runEvent("mouse-move", args));
    }
    // This reads the value the audio side holds, while getValue() is what the knob shows. Drag
    // tests check this one to prove that the change was really sent.
    double bands(std::int32_t element) { return audio("bands", element); }
    std::vector<std::int32_t> drawn(CKnob* k) {
        // The ids come in drawing order, one entry per drawn layer, so an image drawn with two
        // layers appears twice.
        std::vector<std::int32_t> images;
        for (std::int32_t i = 0; i < k->drawnImageCount(); ++i) images.push_back(k->drawnImage(i));
        return images;
    }
};

TEST_F(CKnobTest, ANegativeElementDisablesAndTheShownValueFollowsTheElement) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(k->getController(), nullptr);
    ASSERT_NE(k->getUIParam(), nullptr);
    EXPECT_FALSE(k->isDisabled());
    // Both elements are set while the knob shows element 0. The value of element 3 therefore
    // reaches the knob later through the element change alone, with no further announcement from
    // the parameter.
    ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 0, 0.3));
    ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 3, 0.9));
    EXPECT_NEAR(k->getValue(), 0.3, 1e-9);

    ASSERT_EQ(test::takeMessage(k->setAttrInt("element", -1, true)), "");
    EXPECT_TRUE(k->isDisabled());
    ASSERT_EQ(test::takeMessage(k->setAttrInt("element", 3, true)), "");
    EXPECT_FALSE(k->isDisabled());
    EXPECT_NEAR(k->getValue(), 0.9, 1e-9) << "the new element's value is read at once";
}

TEST_F(CKnobTest, WithoutAUIParamOnlyANegativeElementDisables) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(
        "<test:view name=\"n\" placement=\"overlay\" width=\"40\" height=\"40\"><ui:knob name=\"knob-base\" "
        "width=\"40\" height=\"40\" element=\"-1\"><ui:ui-param-controller name=\"ui-param-controller\"/>"
        "</ui:knob></test:view>"));
    CKnob* k = knobAt("n");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getUIParam(), nullptr);
    EXPECT_TRUE(k->isDisabled());
    // Element 5 stays enabled because without a ui-param there is no element count to check it
    // against. The last 0 shows that the knob recovers from the -1 before it.
    for (const std::int32_t element : {0, 5, -1, 0}) {
        SCOPED_TRACE(element);
        ASSERT_EQ(test::takeMessage(k->setAttrInt("element", element, true)), "");
        EXPECT_EQ(k->isDisabled(), element < 0);
    }
}

// Element 3 is changed behind the knob's back (its ui-param deaf to the
// bridge meanwhile); then only announcements that cover element 3, or the
// whole parameter, make the knob read it.
TEST_F(CKnobTest, OnlyChangesCoveringTheShownElementReachTheKnob) {
    // Both knobs use the same parameter through ui-params of their own. Knob b is there so that
    // its ui-param can change element 3 while that of knob a is not listening.
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "", 3) + knobIn("b", 60, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    CUIParam* param = k->getUIParam();
    ASSERT_NE(param, nullptr);
    ASSERT_NE(param->getBridge(), nullptr);
    const CString bridge = param->getBridge()->getFullName();
    EXPECT_NEAR(k->getValue(), 0.8, 1e-9);
    double behind = 0.8;
    struct Case {
        std::int32_t first, count;
        bool reaches;
    };
    // The spans are elements 4 to 7, 0 to 2 and 2 to 3, so the first two stop right beside element
    // 3 on either side. A count of 0 stands for the whole parameter.
    const Case cases[] = {{4, 4, false}, {0, 3, false}, {2, 2, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "elements " << c.first << " + " << c.count);
        const double before = k->getValue();
        // The new value jumps to the other side of 0.5 each time: 0.3, 0.7, 0.3, 0.7. It thus
        // differs from what the knob shows in every case, even after cases in which the knob kept
        // its old 0.8, and a reread cannot go unnoticed.
        behind = behind > 0.5 ? 0.3 : 0.7;
        param->unlistenObject(bridge, CString("param-change"));
        ASSERT_NO_FATAL_FAILURE(preset("win.b.knob-base.ui-param", 3, behind));
        // Listening is resumed only after the change has gone by, so the event sent by hand below
        // is the first the ui-param hears of it.
        param->listenObject(bridge, CString("param-change"), CString("param-change"));
        ASSERT_NEAR(param->getNormalizedValues(3, -1)[0], behind, 1e-9);
        ASSERT_NEAR(k->getValue(), before, 1e-12) << "the knob heard nothing";
        // The dirty mark is cleared here so that the check at the end sees just the repaint asked
        // for by this announcement.
        k->clearPending();
        CAttrMap args;
        args.setInt("group", 0);
        args.setInt("element-offset", c.first);
        args.setInt("element-count", c.count);
        ASSERT_EQ(test::takeMessage(param->runEvent("param-change", args)), "");
        EXPECT_NEAR(k->getValue(), c.reaches ? behind : before, 1e-12);
        EXPECT_EQ(k->isWholeViewDirty(), c.reaches);
    }
}

// One step of a double is far below the relative tolerance; a millionth of
// a millionth is above it.
TEST_F(CKnobTest, AChangeWithinTheRelativeToleranceNeitherRereadsNorRepaints) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        const char* what;
        double to;
        bool repaints;
    };
    const Case cases[] = {
        {"one step up", std::nextafter(0.3, 1.0), false},
        {"one step down", std::nextafter(0.3, 0.0), false},
        {"1e-12 up", 0.3 + 1e-12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 0, 0.3));
        // The exact comparison holds in every round because the knob either kept 0.3 after a tiny
        // step or, after a larger one, would reread it here.
        ASSERT_EQ(k->getValue(), 0.3);
        k->clearPending();
        ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 0, c.to));
        ASSERT_EQ(k->getUIParam()->getNormalizedValues(0, -1)[0], c.to) << "the parameter holds the new value";
        // Within the tolerance the knob goes on showing the old 0.3 bit for bit although the
        // parameter has moved on, so the shown value may lag by a rounding step.
        EXPECT_EQ(k->getValue(), c.repaints ? c.to : 0.3);
        EXPECT_EQ(k->isWholeViewDirty(), c.repaints);
    }
}

TEST_F(CKnobTest, HoverFadeRunsOnTheWindowClockAndReversesFromTheLevelReached) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // The numbers below follow from a full fade lasting 0.15 s: after 0.05 s the level is 1/3, and
    // 0.025 s of fading out takes off 1/6. The level moves on when a window-render event is
    // handled, so each new time is followed by one.
    setTime(10.0);
    ASSERT_EQ(move(k, 20, 20), "");
    EXPECT_DOUBLE_EQ(k->getHoverLevel(), 0.0);
    EXPECT_TRUE(k->isListeningRender()) << "frames are asked for while the fade runs";
    setTime(10.05);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 1.0 / 3, 1e-9);
    ASSERT_EQ(test::takeMessage(k->runEvent("mouse-exit")), "");
    EXPECT_NEAR(k->getHoverLevel(), 1.0 / 3, 1e-9) << "the fade out starts from the level reached";
    setTime(10.075);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 1.0 / 6, 1e-9);
    setTime(10.1);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 0.0, 1e-9);
    // The level reached 0 at 10.1; one more frame is run before the test expects the knob to have
    // stopped listening for frames.
    setTime(10.2);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_FALSE(k->isListeningRender()) << "no frames are asked for once the fade is over";
    // Outside the outer radius the knob is not hovered.
    ASSERT_EQ(move(k, 39, 39), "");
    EXPECT_FALSE(k->isHoveredNow());
    // Re-entering half-way through a fade out fades in from the level reached.
    setTime(20.0);
    ASSERT_EQ(move(k, 20, 20), "");
    setTime(20.075);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 0.5, 1e-9);
    // Half a fade in gives 0.5, and 0.025 s of fading out leaves 1/3. Entering again must start
    // from that level; starting from 0 would make the glow jump, and after another 0.025 s the
    // level would be 1/6 instead of 0.5.
    ASSERT_EQ(move(k, 39, 39), "");
    setTime(20.1);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 1.0 / 3, 1e-9);
    ASSERT_EQ(move(k, 20, 20), "");
    EXPECT_NEAR(k->getHoverLevel(), 1.0 / 3, 1e-9);
    setTime(20.125);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 0.5, 1e-9);
}

TEST_F(CKnobTest, TheReadoutFadesTheGlowOutWhileHoveredAndKeepsTheLabels) {
    ASSERT_NO_FATAL_FAILURE(openKnobs("<qor:template name=\"labels\" base=\"ui:knob-labels\" placement=\"overlay\" "
                                      "width=\"61\" height=\"30\"><ui:value-list-manual name=\"scale\"/></qor:template>" +
                                      knobIn("a", 10, "is-knob-labels=\"1\" knob-labels-tag=\"labels\"")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    setTime(1.0);
    ASSERT_EQ(move(k, 20, 20), "");
    // A whole second is far longer than the fade, so the level is held at 1 and the fade out that
    // follows starts from a known point.
    setTime(2.0);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_DOUBLE_EQ(k->getHoverLevel(), 1.0);
    CView* labels = k->getLabelsView();
    ASSERT_NE(labels, nullptr);
    // The readout turns the glow off although the pointer is still on the knob. The labels, in
    // contrast, are held by either the hover or the readout and go when both have ended, which the
    // second half checks.
    ASSERT_EQ(test::takeMessage(k->runEvent("readout-enter")), "");
    setTime(2.15);
    ASSERT_EQ(test::takeMessage(k->runEvent("window-render")), "");
    EXPECT_NEAR(k->getHoverLevel(), 0.0, 1e-9);
    EXPECT_EQ(k->getLabelsView(), labels) << "the labels stay while the readout is edited";
    // Leaving the knob keeps them too until the readout is done.
    ASSERT_EQ(test::takeMessage(k->runEvent("mouse-exit")), "");
    EXPECT_EQ(k->getLabelsView(), labels);
    ASSERT_EQ(test::takeMessage(k->runEvent("readout-exit")), "");
    EXPECT_EQ(k->getLabelsView(), nullptr);
}

TEST_F(CKnobTest, LinkedKnobsAreFoundByContainerAndNeverTheKnobItself) {
    // The list is split at runs of spaces, with leading and trailing ones ignored. Entries name
    // the container and not the knob inside it, and may be absolute or relative: "^.a" leads back
    // to this knob's own container and is dropped, while "win.missing" keeps its place as null.
    // Code that walks the links therefore has to check each one.
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "linked-knob=\" win.b  ^.a win.missing ^.c \"") + knobIn("b", 60, "", 1) +
                                    knobIn("c", 110, "", 2)));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(move(k, 20, 20), "");
    ASSERT_EQ(k->linkedKnobCount(), 3) << "b, missing and c; a is the knob itself";
    EXPECT_EQ(k->linkedKnob(0), knobAt("b"));
    EXPECT_EQ(k->linkedKnob(1), nullptr) << "a missing knob is skipped when used";
    EXPECT_EQ(k->linkedKnob(2), knobAt("c"));
}

TEST_F(CKnobTest, LabelPopupIsCentredOnTheKnobAndGoesWithTheHover) {
    ASSERT_NO_FATAL_FAILURE(openKnobs("<qor:template name=\"labels\" base=\"ui:knob-labels\" placement=\"overlay\" "
                                      "width=\"61\" height=\"30\"><ui:value-list-manual name=\"scale\"/></qor:template>" +
                                    knobIn("a", 10, "is-knob-labels=\"1\" knob-labels-tag=\"labels\" bridge=\"bands\"")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // Hovering is what creates the popup; leaving the knob at the end removes it again.
    ASSERT_EQ(move(k, 20, 20), "");
    CView* labels = k->getLabelsView();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(labels->getAttrString("bridge"), CString("bands"));
    // The popup's rectangle is compared only after its area has been updated. At 61 px wide it
    // cannot be centred on a 40 px knob in whole pixels, which the tolerance of half a pixel
    // allows for.
    ASSERT_EQ(test::takeMessage(labels->updateArea()), "");
    const CViewRect& box = k->getArea()->totalRect;
    const CViewRect& popup = labels->getArea()->totalRect;
    EXPECT_NEAR(popup.x + popup.w / 2, box.x + box.w / 2, 0.5);
    EXPECT_NEAR(popup.y + popup.h / 2, box.y + box.h / 2, 0.5);
    ASSERT_EQ(test::takeMessage(k->runEvent("mouse-exit")), "");
    EXPECT_EQ(k->getLabelsView(), nullptr);
}

TEST_F(CKnobTest, LabelsNeedTheirTemplateAndTheGlobalSetting) {
    // Two failures are set up: the tag of knob a names no template at all, and that of knob b
    // names one whose object is not a labels view. Neither may leave a labels view behind.
    ASSERT_NO_FATAL_FAILURE(openKnobs("<qor:template name=\"plain\" base=\"test:view\" placement=\"overlay\"/>" +
                                      knobIn("a", 10, "is-knob-labels=\"1\" knob-labels-tag=\"nothing\"") +
                                      knobIn("b", 60, "is-knob-labels=\"1\" knob-labels-tag=\"plain\"")));
    struct Case {
        const char* knob;
        const char* error;
    };
    for (const Case& c : {Case{"b", "Object of invalid class created"}, Case{"a", "Run-time template"}}) {
        SCOPED_TRACE(c.knob);
        CKnob* k = knobAt(c.knob);
        ASSERT_NE(k, nullptr);
        EXPECT_NE(test::takeMessage(k->runEvent("readout-enter")).find(c.error), std::string::npos);
        EXPECT_EQ(k->getLabelsView(), nullptr);
        // The readout state is closed again after the failed creation, so that knob a can enter it
        // afresh below.
        ASSERT_EQ(test::takeMessage(k->runEvent("readout-exit")), "");
    }
    CKnob* k = knobAt("a");
    // Knob a still has no template, so the missing error proves that the setting is looked at
    // before the template is.
    ASSERT_EQ(test::takeMessage(object("ui.global-settings")->setAttrInt("show-knob-labels", 0, true)), "");
    EXPECT_EQ(test::takeMessage(k->runEvent("readout-enter")), "") << "with the setting off nothing is created";
}

TEST_F(CKnobTest, LabelTextsFollowAListOfExactlyTwo) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(
        knobIn("a", 10, "knob-path-label-min=\"win.lo\" knob-path-label-max=\"win.hi\" knob-path-label-values=\"win.texts\"") +
        "<test:view name=\"lo\" title=\"?\"/><test:view name=\"hi\" title=\"?\"/><ui:value-list-manual name=\"texts\"/>"));
    struct Case {
        test::Lines items;
        const char* lo;
        const char* hi;
    };
    // The order of the rows matters: lists of three and of one leave the texts of the row before
    // in place, which is why they expect the dB texts and not the "?" from the markup.
    const Case cases[] = {
        {{"-24 dB", "+24 dB"}, "-24 dB", "+24 dB"},
        {{"a", "b", "c"}, "-24 dB", "+24 dB"},
        {{"0"}, "-24 dB", "+24 dB"},
        {{"L", "R"}, "L", "R"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items.size());
        ASSERT_NO_FATAL_FAILURE(setItems("win.texts", c.items));
        EXPECT_EQ(object("win.lo")->getAttrString("title"), CString(c.lo));
        EXPECT_EQ(object("win.hi")->getAttrString("title"), CString(c.hi));
    }
}

// ---------------------------------------------------------------- gestures

TEST(CKnobRadial, PointerAngleMapsOntoTheSweep) {
    // A sweep of three quarters of a turn from the lower left to the lower right.
    struct Case {
        const char* where;
        double x, y, value;
    };
    // Turns are counted clockwise from the left, so right is 0.5 and the sweep starts 0.125 turns
    // before zero. Right thus gives (0.5 + 0.125) / 0.75 = 0.833. Below lies in the gap between
    // the ends: its exact middle goes to the upper end, and a hair to the left of it goes to the
    // lower one.
    const Case cases[] = {
        {"above", 0, -1, 0.5},       {"right", 1, 0, 0.5 / 0.6},       {"lower left", -1, 1, 0.0},
        {"lower right", 1, 1, 1.0},  {"below", 0, 1, 1.0},             {"just left of below", -0.01, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(CKnob::radialValue(c.x, c.y, 0, 0, 0.875, 0.625), c.value, 1e-4);
    }
    // The width of the sweep is 1 - start + end. For 1 and 0 that is nothing, and dividing by it
    // has to be avoided; for 0 and 0 it is a whole turn, so the value equals the turn itself.
    EXPECT_EQ(CKnob::radialValue(-1, 0, 0, 0, 1.0, 0.0), 0.0) << "a sweep of no width gives 0";
    EXPECT_NEAR(CKnob::radialValue(1, 0, 0, 0, 0, 0), 0.5, 1e-12) << "without zones the value is the turn";
}

TEST_F(CKnobTest, ThePressPointAndTheSettingsChooseTheDragKind) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // Centre (20, 20), inner radius 10, outer 20.
    struct Case {
        const char* where;
        double x, y;
        bool radialMode, fromLevelMeter;
        std::int32_t kind;
    };
    // Kind 0 means no drag, 1 a drag by offset and 2 a radial one. The ring starts on the inner
    // radius itself, at distance 10. Radial mode affects the ring alone, and input from a level
    // meter is dragged by offset wherever it lies.
    const Case cases[] = {
        {"disc", 20, 20, false, false, 1},    {"disc", 20, 20, true, false, 1},
        {"ring", 35, 20, false, false, 1},    {"ring", 35, 20, true, false, 2},
        {"on the inner radius", 30, 20, true, false, 2},
        {"outside", 39, 39, false, false, 0}, {"outside", 39, 39, true, false, 0},
        {"ring from a meter", 35, 20, true, true, 1}, {"outside from a meter", 39, 39, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.where << " radial " << c.radialMode);
        ASSERT_EQ(test::takeMessage(object("ui.global-settings")->setAttrInt("radial-knob-mode", c.radialMode, true)), "");
        EXPECT_EQ(k->dragKindAt(c.x, c.y, c.fromLevelMeter), c.kind);
    }
}

TEST_F(CKnobTest, OffsetDragsMoveByTheControllersStepAndFineWithShiftOrTheOtherButton) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        const char* label;
        std::initializer_list<const char*> moveFlags;
        std::int32_t button;
        double change;
    };
    // 4 px at 0.05 per pixel; fine is 2/3 of it at precision 0.
    const Case cases[] = {
        {"plain", {}, 76, 0.2},
        {"shift", {"is-shift"}, 76, 0.2 * 2 / 3},
        {"right button pressed too", {"is-button-r"}, 76, 0.2 * 2 / 3},
    };
    // The size is taken once, before the loop. It stays valid because a gesture made after
    // undoTo(0) takes the place of the undone step, so the history does not grow from case to
    // case.
    const std::size_t before = history().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(mouse(k, "mouse-press", 20, 20), "");
        EXPECT_EQ(k->getGestureMode(), 1);
        ASSERT_EQ(mouse(k, "mouse-move", 24, 20, c.moveFlags, c.button), "");
        ASSERT_EQ(mouse(k, "mouse-release", 24, 20), "");
        EXPECT_EQ(k->getGestureMode(), 0);
        EXPECT_NEAR(bands(0), 0.2 + c.change, 1e-9);
        EXPECT_NEAR(k->getValue(), 0.2 + c.change, 1e-9);
        EXPECT_EQ(history().size(), before + 1) << "one undo step per gesture";
        // Undoing puts element 0 back to 0.2, the start that the next case counts on. Other drag
        // tests do the same between their cases.
        undoTo(0);
    }
}

// Rows of knobs are dragged up and down as well as sideways: right and up
// raise the value, whichever axis the knob's controller names.
TEST_F(CKnobTest, ALinearDragFollowsBothAxesRightAndUpRaising) {
    struct Path {
        const char* label;
        double dx, dy;
        double change;
    };
    // 4 px at 0.05 per pixel.
    const Path paths[] = {
        {"up", 0, -4, 0.2},          {"down", 0, 4, -0.2},       {"right", 4, 0, 0.2},
        {"left", -4, 0, -0.2},       {"up and right", 4, -4, 0.4}, {"down and right", 4, 4, 0.0},
        {"up and left", -4, -4, 0.0}, {"down and left", -2, 2, -0.2},
    };
    // "a" names no axis, "b" the vertical one.
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "") + knobIn("b", 60, "", 1, "bands", "is-vertical=\"1\"")));
    for (const char* name : {"a", "b"}) {
        CKnob* k = knobAt(name);
        ASSERT_NE(k, nullptr);
        // The knobs sit on different elements, so they start from 0.2 and 0.4. The largest changes
        // in the table, +0.4 and -0.2, keep both within 0..1, and clamping cannot hide a wrong
        // sum.
        const std::int32_t element = name[0] == 'a' ? 0 : 1;
        for (const Path& p : paths) {
            SCOPED_TRACE(::testing::Message() << p.label << " on " << name);
            const double start = bands(element);
            ASSERT_EQ(mouse(k, "mouse-press", 20, 20), "");
            // The way is covered in two moves, so the test also shows that changes add up from one
            // move to the next and are not counted again from the press.
            ASSERT_EQ(mouse(k, "mouse-move", 20 + p.dx / 2, 20 + p.dy / 2, {}, 76), "");
            ASSERT_EQ(mouse(k, "mouse-move", 20 + p.dx, 20 + p.dy, {}, 76), "");
            ASSERT_EQ(mouse(k, "mouse-release", 20 + p.dx, 20 + p.dy), "");
            EXPECT_NEAR(bands(element), start + p.change, 1e-9);
            undoTo(0);
        }
    }
}

// Past an end the drag holds where it is on both axes: turning back, along
// either axis, moves the value at once.
TEST_F(CKnobTest, ALinearDragPastAnEndTurnsBackAtOnceOnEitherAxis) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "", 0, "bands", "is-vertical=\"1\"")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Path {
        const char* label;
        std::vector<std::pair<int, int>> waypoints;  // from the press, walked a pixel at a time
        double value;
    };
    // From 0.2 at 0.05 per pixel the top is 16 px away, the bottom 4 px: two
    // pixels back from either end move the value by 0.1.
    const Path paths[] = {
        {"right past the top, further up, back left", {{20, 0}, {20, -10}, {18, -10}}, 0.9},
        {"up past the top, further right, back down", {{0, -20}, {10, -20}, {10, -18}}, 0.9},
        {"down past the bottom, further left, back right", {{0, 10}, {-10, 10}, {-8, 10}}, 0.1},
        {"left past the bottom, further down, back up", {{-10, 0}, {-10, 10}, {-10, 8}}, 0.1},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.label);
        ASSERT_EQ(mouse(k, "mouse-press", 20, 20), "");
        int x = 0, y = 0;
        for (const auto& [toX, toY] : p.waypoints) {
            while (x != toX || y != toY) {
                // Each difference of comparisons is -1, 0 or 1, so x and y go one pixel towards
                // the waypoint. Small steps let the drag meet the end of the range on the way, as
                // a real pointer would. If the overshoot were kept, the first path would end 28 px
                // up from the press and still read 1.0 instead of 0.9.
                x += (toX > x) - (toX < x);
                y += (toY > y) - (toY < y);
                ASSERT_EQ(mouse(k, "mouse-move", 20 + x, 20 + y, {}, 76), "");
            }
        }
        ASSERT_EQ(mouse(k, "mouse-release", 20 + x, 20 + y), "");
        EXPECT_NEAR(bands(0), p.value, 1e-9);
        undoTo(0);
    }
}

TEST_F(CKnobTest, ARadialDragSetsTheValueFromThePointersAngle) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    ASSERT_EQ(test::takeMessage(object("ui.global-settings")->setAttrInt("radial-knob-mode", 1, true)), "");
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // The point is 15 px from the centre, between the radii, so radial mode applies. The press
    // alone already sets the value, before any move: straight above is the middle of the sweep.
    ASSERT_EQ(mouse(k, "mouse-press", 20, 5), "") << "on the ring straight above the centre";
    EXPECT_EQ(k->getGestureMode(), 2);
    EXPECT_NEAR(bands(0), 0.5, 1e-9);
    ASSERT_EQ(mouse(k, "mouse-move", 30, 30, {}, 76), "") << "lower right: the end of the sweep";
    EXPECT_NEAR(bands(0), 1.0, 1e-9);
    ASSERT_EQ(mouse(k, "mouse-release", 30, 30), "");
    EXPECT_EQ(history().size(), 2u) << "one step for the gesture";
}

TEST_F(CKnobTest, ADoubleClickSetsTheDefault) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "", 1)));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // The value is moved away from the default of 0.4 first; otherwise a double click that did
    // nothing would pass too.
    ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 1, 0.9));
    ASSERT_EQ(mouse(k, "mouse-press", 35, 20, {"is-double-click"}), "") << "on the ring";
    ASSERT_EQ(mouse(k, "mouse-release", 35, 20), "");
    // The tick lets the reset run its course before the audio side's value is read.
    tick();
    EXPECT_NEAR(bands(1), 0.4, 1e-9);
}

TEST_F(CKnobTest, CtrlCarriesTheLinkedKnobsAsOneUndoStepUntilItIsLetGo) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "linked-knob=\"win.b win.c\"") + knobIn("b", 60, "", 1) +
                                    knobIn("c", 110, "", 2)));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    const std::size_t before = history().size();
    // The bands start at 0.2, 0.4 and 0.6. With ctrl held, 4 px add 0.2 to all three; the next 2
    // px without ctrl add 0.1 to the first alone.
    ASSERT_EQ(mouse(k, "mouse-press", 20, 20, {"is-ctrl"}), "");
    EXPECT_TRUE(k->areLinksEngaged());
    ASSERT_EQ(mouse(k, "mouse-move", 24, 20, {"is-ctrl"}, 76), "");
    EXPECT_NEAR(bands(0), 0.4, 1e-9);
    EXPECT_NEAR(bands(1), 0.6, 1e-9);
    EXPECT_NEAR(bands(2), 0.8, 1e-9);
    ASSERT_EQ(mouse(k, "mouse-move", 26, 20, {}, 76), "");
    EXPECT_FALSE(k->areLinksEngaged());
    EXPECT_NEAR(bands(0), 0.5, 1e-9);
    EXPECT_NEAR(bands(1), 0.6, 1e-9) << "the linked knobs stay where ctrl left them";
    // The links take up just the movement made from here on. The 2 px add 0.1 to each knob, so b
    // goes from 0.6 to 0.7; catching up on the part made without ctrl would give 0.8.
    ASSERT_EQ(mouse(k, "mouse-move", 28, 20, {"is-ctrl"}, 76), "");
    EXPECT_TRUE(k->areLinksEngaged());
    EXPECT_NEAR(bands(0), 0.6, 1e-9);
    EXPECT_NEAR(bands(1), 0.7, 1e-9) << "ctrl again carries them on from where they stood";
    EXPECT_NEAR(bands(2), 0.9, 1e-9);
    ASSERT_EQ(mouse(k, "mouse-release", 28, 20), "");
    EXPECT_EQ(history().size(), before + 1) << "the driven knobs share the gesture's step";
    // A single undo has to bring back all three elements, which shows that the linked knobs'
    // changes are inside the one step and not merely missing from the count.
    undoTo(0);
    for (std::int32_t e = 0; e < 3; ++e) EXPECT_NEAR(bands(e), 0.2 * (e + 1), 1e-9) << e;
}

TEST_F(CKnobTest, RightButtonLinkDirectionFollowsCtrlAndInversion) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "linked-knob=\"win.b\"") + knobIn("b", 60, "", 1) +
                                    knobIn("c", 110, "linked-knob=\"win.d\" is-link-inversed=\"1\"", 2) +
                                    knobIn("d", 160, "", 3)));
    struct Case {
        const char* driver;
        std::int32_t linked;
        bool ctrl;
        double change;
    };
    // Ctrl and the inverted link each turn the direction round, so both together cancel out: 2 px
    // at 0.05 give the linked knob +0.1 with neither or both, and -0.1 with one of them.
    const Case cases[] = {
        {"a", 1, false, 0.1}, {"a", 1, true, -0.1}, {"c", 3, false, -0.1}, {"c", 3, true, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.driver << " ctrl " << c.ctrl);
        CKnob* k = knobAt(c.driver);
        ASSERT_NE(k, nullptr);
        const double start = bands(c.linked);
        // Ctrl is passed with the press and not with the move, so the direction is settled when
        // the gesture begins and lasts for the whole of it.
        ASSERT_EQ(c.ctrl ? mouse(k, "mouse-press-r", 20, 20, {"is-ctrl"}) : mouse(k, "mouse-press-r", 20, 20), "");
        ASSERT_EQ(mouse(k, "mouse-move", 22, 20, {}, 82), "");
        ASSERT_EQ(mouse(k, "mouse-release-r", 22, 20), "");
        EXPECT_NEAR(bands(c.linked), start + c.change, 1e-9);
        undoTo(0);
    }
}

// A level meter hands its pointer to the knob with its orientation; the
// drag follows the pointer along the meter's axis, reversed as the meter
// says.
TEST_F(CKnobTest, InputFromALevelMeterDragsAlongTheMetersAxisInItsDirection) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "", 1)));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        bool vertical, inverse;
        double dx, dy;
        double change;
    };
    // 4 px at 0.05 per pixel.
    const Case cases[] = {
        {false, false, 4, 0, -0.2}, {false, true, 4, 0, 0.2}, {false, true, 0, -4, 0.0},
        {true, false, 0, -4, 0.2},  {true, true, 0, -4, -0.2}, {true, false, 4, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vertical " << c.vertical << " inverse " << c.inverse << " by " << c.dx
                                        << ", " << c.dy);
        // The meter's flags go with each event of the gesture, not just with the press, because
        // send passes the same list every time.
        std::vector<const char*> flags{"is-from-level-meter"};
        if (c.vertical) flags.push_back("is-level-meter-vertical");
        if (c.inverse) flags.push_back("is-level-meter-inverse");
        const auto send = [&](const char* event, double x, double y, std::int32_t button) {
            return mouse(k, event, x, y, flags, button);
        };
        // Far outside the knob: the meter's input always drags.
        ASSERT_EQ(send("mouse-press", 60, 60, 0), "");
        EXPECT_EQ(k->getGestureMode(), 1);
        ASSERT_EQ(send("mouse-move", 60 + c.dx, 60 + c.dy, 76), "");
        EXPECT_TRUE(k->isHoveredNow()) << "the meter's pointer hovers the knob";
        ASSERT_EQ(send("mouse-release", 60 + c.dx, 60 + c.dy, 0), "");
        EXPECT_NEAR(bands(1), 0.4 + c.change, 1e-9);
        undoTo(0);
    }
}

TEST_F(CKnobTest, CtrlTurnsTheLinkedKnobsWithTheWheelEachItsOwnStep) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "linked-knob=\"win.b\"") + knobIn("b", 60, "", 0, "count")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        bool ctrl;
        double linkedChange;
        std::size_t steps;
    };
    // "count" is 0..4: a tenth of its range is 0.4.
    for (const Case& c : {Case{false, 0.0, 1}, Case{true, 0.4, 2}}) {
        SCOPED_TRACE(c.ctrl);
        CAttrMap args;
        args.setDouble("delta", 0.5);
        if (c.ctrl) args.setBool("is-ctrl", true);
        ASSERT_EQ(test::takeMessage(k->runEvent("mouse-wheel", args)), "");
        tick();
        EXPECT_NEAR(bands(0), 0.3, 1e-9);
        EXPECT_NEAR(audio("count", 0), 2.0 + c.linkedChange, 1e-9);
        EXPECT_EQ(history().size(), 1 + c.steps) << "one step per knob turned after the start of the history";
        undoTo(0);
    }
}

// The linked knob b sits 50 px to the right: the press straight above a's
// centre lies 50 px left of and 15 px above b's centre, a = 0.0464 of a turn.
TEST_F(CKnobTest, ALinkedKnobInRadialModeStartsFromThePointersAngleAboutItsOwnCentre) {
    // Placed, so that each knob has its window position.
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "placement=\"overlay\" linked-knob=\"win.b\"") +
                                      knobIn("b", 60, "placement=\"overlay\"", 1)));
    ASSERT_EQ(test::takeMessage(object("ui.global-settings")->setAttrInt("radial-knob-mode", 1, true)), "");
    CKnob* a = knobAt("a");
    CKnob* b = knobAt("b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The angle about b's centre depends on where the two knobs stand in the window, so the
    // distance that the expected value is worked out from is checked first.
    ASSERT_EQ(b->getArea()->totalRect.x - a->getArea()->totalRect.x, 50);
    ASSERT_EQ(mouse(a, "mouse-press", 20, 5, {"is-ctrl"}), "");
    EXPECT_EQ(a->getGestureMode(), 2);
    EXPECT_EQ(b->getGestureMode(), 2);
    EXPECT_NEAR(bands(0), 0.5, 1e-9);
    // Adding the 0.125 turns by which the sweep starts before the left gives 0.1714 / 0.75 =
    // 0.2285. The tolerance is wider than elsewhere because 0.0464 is itself rounded.
    EXPECT_NEAR(bands(1), (0.0464 + 0.125) / 0.75, 2e-4);
    ASSERT_EQ(mouse(a, "mouse-release", 20, 5), "");
    EXPECT_EQ(b->getGestureMode(), 0);
}

TEST_F(CKnobTest, ADoubleClickOnTheKnobResetsAndWithCtrlTheLinkedKnobsToo) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "linked-knob=\"win.b\"") + knobIn("b", 60, "", 1)));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        const char* where;
        double x, y;
        bool ctrl;
        double a, b;
    };
    // Both elements are set to 0.9 before each case, and their defaults are 0.2 and 0.4. A value
    // of 0.9 in the last two columns therefore means that the knob was left alone, as both are
    // when the click falls outside the circle.
    const Case cases[] = {
        {"disc", 20, 20, false, 0.2, 0.9},
        {"ring with ctrl", 35, 20, true, 0.2, 0.4},
        {"outside with ctrl", 39, 39, true, 0.9, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 0, 0.9));
        ASSERT_NO_FATAL_FAILURE(preset("win.b.knob-base.ui-param", 1, 0.9));
        ASSERT_EQ(c.ctrl ? mouse(k, "mouse-press", c.x, c.y, {"is-double-click", "is-ctrl"})
                         : mouse(k, "mouse-press", c.x, c.y, {"is-double-click"}),
                  "");
        EXPECT_EQ(k->getGestureMode(), 0) << "a reset starts no gesture";
        ASSERT_EQ(mouse(k, "mouse-release", c.x, c.y), "");
        tick();
        EXPECT_NEAR(bands(0), c.a, 1e-9);
        EXPECT_NEAR(bands(1), c.b, 1e-9);
    }
}

TEST_F(CKnobTest, TheWheelMovesAStepOrByThePrecisionOneUndoStepEach) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "") + knobIn("s", 60, "", 0, "steps")));
    struct Case {
        const char* knob;
        const char* param;
        double delta;
        double value;
    };
    // Bands 0.2 + 0.5 × 0.2 at precision 0; "steps" 1 → 2 of 0..4 whatever the delta.
    const Case cases[] = {{"a", "bands", 0.5, 0.3}, {"s", "steps", 0.5, 2.0}, {"s", "steps", 3.0, 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.knob << " " << c.delta);
        CKnob* k = knobAt(c.knob);
        ASSERT_NE(k, nullptr);
        // The stepped parameter goes up by one step for a delta of 0.5 and of 3.0 alike, so just
        // the direction of the wheel counts there, while "bands" moves in proportion to the delta.
        CAttrMap args;
        args.setDouble("delta", c.delta);
        ASSERT_EQ(test::takeMessage(k->runEvent("mouse-wheel", args)), "");
        tick();
        EXPECT_NEAR(audio(c.param, 0), c.value, 1e-9);
        EXPECT_EQ(history().size(), 2u) << "one step after the start of the history";
        undoTo(0);
    }
}

TEST_F(CKnobTest, AdjustValueLowersByTypedDisplayUnits) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "", 0, "count")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    struct Case {
        const char* delta;
        double value;
    };
    // The text is subtracted from the value of 2.0: "1,5" leaves 0.5 and "-1" raises it to 3.0.
    // Comma and point both work as the decimal sign, and a leading blank is accepted. Text that is
    // not a number as a whole, such as "1x", is ignored entirely, not read as 1.
    const auto typeAll = [&] {
        for (const Case& c : {Case{"1,5", 0.5}, Case{"0.5", 1.5}, Case{"-1", 3.0}, Case{" 0.25", 1.75},
                              Case{"abc", 2.0}, Case{"0", 2.0}, Case{"1x", 2.0}, Case{"", 2.0}}) {
            SCOPED_TRACE(::testing::Message() << '"' << c.delta << '"');
            const test::Lines before = history();
            CAttrMap args;
            args.setString("delta", CString(c.delta));
            ASSERT_EQ(test::takeMessage(k->runEvent("adjust-value", args)), "");
            tick();
            EXPECT_NEAR(audio("count", 0), c.value, 1e-9);
            // The comparison can be exact because the table holds the literal 2.0 for the entries
            // without effect. For those the whole history must be unchanged, so that no undo step
            // is recorded for nothing.
            if (c.value != 2.0) {
                EXPECT_EQ(history().size(), 2u) << "one step after the start of the history";
            } else {
                EXPECT_EQ(history(), before);
            }
            undoTo(0);
        }
    };
    typeAll();
    // A host's decimal-comma locale changes nothing of what the user types.
    test::CCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why;
    SCOPED_TRACE("under a decimal-comma locale");
    typeAll();
}

TEST_F(CKnobTest, ReleaseAndCancelEndAGestureEvenWhenTheKnobWasDisabledMidDrag) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    for (const char* end : {"mouse-release", "mouse-cancel"}) {
        SCOPED_TRACE(end);
        ASSERT_EQ(mouse(k, "mouse-press", 20, 20), "");
        ASSERT_EQ(mouse(k, "mouse-move", 24, 20, {}, 76), "");
        // The container is disabled, and the knob with it. The gesture must still be ended by its
        // release or cancel, or the controller would stay in the drag and the undo step would
        // remain open.
        ASSERT_EQ(test::takeMessage(object("win.a")->setAttrInt("is-disabled", 1, true)), "");
        if (std::string(end) == "mouse-cancel") {
            ASSERT_EQ(test::takeMessage(k->runEvent(end)), "");
        } else {
            ASSERT_EQ(mouse(k, end, 24, 20), "");
        }
        EXPECT_EQ(k->getGestureMode(), 0);
        EXPECT_FALSE(k->getController()->isDragging()) << "the cursor is shown again";
        // A cancel ends the gesture in the same way as a release: the change made so far is kept
        // as a step and not taken back.
        EXPECT_EQ(history().size(), 2u) << "the gesture's step after the start of the history";
        // The container is enabled again because the second round uses the same knob.
        ASSERT_EQ(test::takeMessage(object("win.a")->setAttrInt("is-disabled", 0, true)), "");
        undoTo(0);
    }
}

// The layout may move a knob under a running drag (a panel scrolled or
// resized): the cursor goes back to the same spot of the knob.
TEST_F(CKnobTest, TheEndOfADragAllowsForTheKnobsOwnMovement) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    // The drag data and the rectangle are references to the live objects, so the test sees and
    // makes changes in place. The layout and the start point are copied, as both are altered
    // before they are needed again.
    CDragInfo& drag = k->getController()->getDragInfo();
    CViewRect& box = k->getArea()->totalRect;
    const CViewRect laidOut = box;
    struct Case {
        double movedX, movedY;
    };
    const Case cases[] = {{0, 0}, {30, 0}, {-5, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.movedX) + " " + std::to_string(c.movedY));
        ASSERT_EQ(mouse(k, "mouse-press", 20, 20), "");
        ASSERT_TRUE(drag.isDragging);
        const CHIDPoint start = drag.start;
        ASSERT_EQ(mouse(k, "mouse-move", 24, 20, {}, 76), "");
        box.x += c.movedX;  // as the layout would place it
        box.y += c.movedY;
        ASSERT_EQ(mouse(k, "mouse-release", 24, 20), "");
        EXPECT_FALSE(drag.isDragging);
        // The start point is shifted by the knob's own movement: with (-5, 25) the cursor goes
        // back 5 px further left and 25 px lower than where it was pressed. The drag's 4 px play
        // no part in it.
        EXPECT_DOUBLE_EQ(drag.start.x, start.x + c.movedX);
        EXPECT_DOUBLE_EQ(drag.start.y, start.y + c.movedY);
        box = laidOut;
        undoTo(0);
    }
}

// The hover change of a move builds the labels; their failure ends the move.
TEST_F(CKnobTest, ALabelErrorDuringAMoveIsReturned) {
    ASSERT_NO_FATAL_FAILURE(openKnobs("<qor:template name=\"plain\" base=\"test:view\" placement=\"overlay\"/>" +
                                      knobIn("b", 60, "is-knob-labels=\"1\" knob-labels-tag=\"plain\"")));
    CKnob* k = knobAt("b");
    ASSERT_NE(k, nullptr);
    EXPECT_NE(move(k, 20, 20).find("Object of invalid class created"), std::string::npos);
    // The failed move has still marked the knob as hovered, so the error is reported once and not
    // again with each further move.
    EXPECT_EQ(move(k, 21, 20), "") << "no hover change, no labels to build";
    EXPECT_EQ(test::takeMessage(k->runEvent("mouse-exit")), "") << "leaving removes the labels, builds none";
}

class CKnobGroupsTest : public CKnobTest {
protected:
    void SetUp() override {
        CKnobTest::SetUp();
        // The group count is set after the base fixture's setup and before a test opens its
        // window, so that the instance is built with three groups.
        project = {{"plugin-group-count", "3"}};
    }
};

TEST_F(CKnobGroupsTest, AltMovesEveryActiveGroupByTheSameDisplayChange) {
    const std::string path = "win.a.knob-base";
    std::string body = knobIn("a", 10, "show-all-channels-bridge=\"count\" multichange-display=\"win.mcd\"", 2);
    // A length of 0 makes this an insertion: the attribute goes in front of the controller's
    // interface-client. If the markup from knobIn no longer held the searched text, find would
    // return npos and replace would throw std::out_of_range.
    body.replace(body.find("interface-client=\"client\"/></ui:knob>"), 0, "active-audio-groups=\"groups\" ");
    body += "<ui:multichange-display name=\"mcd\" placement=\"overlay\" width=\"50\" height=\"20\" owner-path=\"" +
            path + "\" ui-param-controller-path=\"" + path +
            ".ui-param-controller\" active-audio-groups=\"groups\" multichange-item-tag=\"item-tag\">"
            "<test:view name=\"items\"/></ui:multichange-display>";
    // The window is opened directly because the selector here also needs the list of active
    // groups, which the one from openKnobs lacks.
    ASSERT_NO_FATAL_FAILURE(
        openWin("<ui:param-group-selector name=\"sel\" interface-client=\"client\" group-index=\"0\" "
                "active-groups-list=\"groups\"/>" + body));
    ASSERT_NO_FATAL_FAILURE(setItems("groups", {"A;1", "B;2", "C;3"}));
    // The groups start from different values, so the test can tell moving by the same amount from
    // setting them all to the same value.
    const double start[] = {0.3, 0.5, 0.1};
    for (std::int32_t g = 0; g < 3; ++g) ASSERT_NO_FATAL_FAILURE(preset("win.a.knob-base.ui-param", 2, start[g], g));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    const std::size_t before = history().size();
    ASSERT_EQ(mouse(k, "mouse-press", 20, 20, {"is-alt"}), "");
    EXPECT_EQ(object("win.mcd")->getAttrInt("offset-y"), -62) << "above the knob labels";
    EXPECT_TRUE(k->getController()->isMultiChange());
    // Alt is given with the press alone, and the move without it still reaches all groups. The 2
    // px at 0.05 add 0.1 to each group's own start.
    ASSERT_EQ(mouse(k, "mouse-move", 22, 20, {}, 76), "");
    ASSERT_EQ(mouse(k, "mouse-release", 22, 20), "");
    EXPECT_FALSE(k->getController()->isMultiChange());
    for (std::int32_t g = 0; g < 3; ++g) EXPECT_NEAR(audio("bands", 2, g), start[g] + 0.1, 1e-9) << "group " << g;
    EXPECT_EQ(history().size(), before + 1) << "one step for all groups";
}

// Pressing the knob shows the multi-change display while alt takes every
// group; a press anywhere without alt, even off the knob, hides it.
TEST_F(CKnobGroupsTest, APressWithoutAltHidesTheMultiChangeDisplayEvenOffTheKnob) {
    const std::string path = "win.a.knob-base";
    std::string body = knobIn("a", 10, "show-all-channels-bridge=\"count\" multichange-display=\"win.mcd\"", 2);
    body += "<ui:multichange-display name=\"mcd\" placement=\"overlay\" width=\"50\" height=\"20\" owner-path=\"" +
            path + "\" ui-param-controller-path=\"" + path +
            ".ui-param-controller\" active-audio-groups=\"groups\" multichange-item-tag=\"item-tag\">"
            "<test:view name=\"items\"/></ui:multichange-display>";
    ASSERT_NO_FATAL_FAILURE(openWin(
        "<ui:param-group-selector name=\"sel\" interface-client=\"client\" group-index=\"0\" "
        "active-groups-list=\"groups\"/>" + body));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    auto* display = dynamic_cast<CMultiChangeDisplay*>(object("win.mcd"));
    ASSERT_NE(display, nullptr);
    struct Case {
        const char* what;
        double x, y;
        bool alt;
        bool shown;
    };
    const Case cases[] = {
        {"outside without alt", 39, 39, false, false},
        {"outside with alt", 39, 39, true, true},
        {"the ring without alt", 35, 20, false, false},
        {"the disc without alt", 20, 20, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case first opens the display with an alt press on the disc, then presses a second
        // time with no release between. The final release hides the display in every case,
        // including the one that kept it shown.
        ASSERT_EQ(mouse(k, "mouse-press", 20, 20, {"is-alt"}), "");
        ASSERT_TRUE(display->isShown());
        ASSERT_EQ(c.alt ? mouse(k, "mouse-press", c.x, c.y, {"is-alt"}) : mouse(k, "mouse-press", c.x, c.y), "");
        EXPECT_EQ(display->isShown(), c.shown);
        EXPECT_EQ(k->getController()->isMultiChange(), c.shown);
        ASSERT_EQ(mouse(k, "mouse-release", c.x, c.y), "");
        EXPECT_FALSE(display->isShown());
    }
}

// ---------------------------------------------------------------- drawing

// The pointer takes the knob's own ramp of its palette colour, rebuilt once
// per change of that colour. The scene's palette answers every name with
// its fallback colour.
TEST_F(CKnobTest, ThePointerIsTintedWithTheKnobsRampOfItsColourOncePerChange) {
    ASSERT_NO_FATAL_FAILURE(openKnobs(knobIn("a", 10, "is-use-knob-pointer-color=\"1\"") + knobIn("b", 60, "")));
    CKnob* k = knobAt("a");
    ASSERT_NE(k, nullptr);
    auto* palette = dynamic_cast<CDynamicPalette*>(object("ui.palette"));
    ASSERT_NE(palette, nullptr);
    // This is a reference to the palette's own colour, so the changes made to it below are what
    // the knob finds at its next prepare().
    CColor& source = palette->fallbackColor;
    auto expectedFrom = [](const CColor& color) {
        // The last of the ramp's entries, four bytes each, supplies the colour. Its first three
        // bytes are scaled to 0..1 and built into a knob ramp, which the knob is expected to have
        // done as well.
        const std::uint8_t* top = color.ramp + (CColor::kEntries - 1) * 4;
        CColor ramp;
        buildKnobColorRamp(ramp, top[0] / 255.0, top[1] / 255.0, top[2] / 255.0);
        return std::vector<std::uint8_t>(ramp.ramp, ramp.ramp + CColor::kRampBytes);
    };
    auto pointerRamp = [k] {
        const CColor& c = k->getPointerColor();
        // A colour without a ramp gives an empty vector, so a missing ramp fails the comparison
        // and is not read through a null pointer.
        return c.ramp ? std::vector<std::uint8_t>(c.ramp, c.ramp + CColor::kRampBytes) : std::vector<std::uint8_t>{};
    };

    EXPECT_TRUE(k->prepare());
    EXPECT_EQ(k->getColorSet()->getColor(2), &k->getPointerColor()) << "slot 2 is the raw pointer colour";
    EXPECT_EQ(pointerRamp(), expectedFrom(source));

    source.buildRamp(200, 40, 40, 0.5, 1.0, 0.0);
    // The expected ramp is worked out before the byte below is altered; computed afterwards it
    // would include that change and the last comparison would be wrong.
    const std::vector<std::uint8_t> retinted = expectedFrom(source);
    EXPECT_TRUE(k->prepare());
    EXPECT_EQ(pointerRamp(), retinted) << "a changed colour re-tints at the next frame";

    source.ramp[(CColor::kEntries - 1) * 4] = 7;  // a change nobody counted
    EXPECT_TRUE(k->prepare());
    EXPECT_EQ(pointerRamp(), retinted) << "only a counted change re-tints";

    CKnob* plain = knobAt("b");
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->prepare());
    // Without the attribute the slot holds some other colour, and the knob's own ramp is not built
    // at all.
    EXPECT_NE(plain->getColorSet()->getColor(2), &plain->getPointerColor());
    EXPECT_EQ(plain->getPointerColor().ramp, nullptr);
}

// Display 0 at a quarter of "offset" (-1..3) puts the mark at 157.5° on the
// 20 px outer radius; "centred" (-2..2) and "bands" (0..1) get none.
TEST_F(CKnobTest, TheZeroMarkFollowsTheParametersDisplayRange) {
    // The two parameters are added to the scene's own, with allocation indices of their own and a
    // bridge each below, since knobIn refers to a parameter by its bridge.
    const std::string params = R"(
  <audio:param name="offset" visual-name="Offset" element-size="1" converter="cvt.real" min-values="-1" max-values="3"
               def-values="0" is-storable="1"/>
  <audio:param-alloc name="a7" param-name="offset" index="7" use-all-groups="true"/>
  <audio:param name="centred" visual-name="Centred" element-size="1" converter="cvt.real" min-values="-2"
               max-values="2" def-values="0" is-storable="1"/>
  <audio:param-alloc name="a8" param-name="centred" index="8" use-all-groups="true"/>)";
    const std::string bridges =
        "<ui:param-bridge name=\"offset\" interface-client=\"client\" param=\"plugin.modMain.offset\"/>"
        "<ui:param-bridge name=\"centred\" interface-client=\"client\" param=\"plugin.modMain.centred\"/>";
    ASSERT_NO_FATAL_FAILURE(openKnobs("<test:imageset name=\"dial\" file=\"" + dialSet() + "\"/>" +
                                          knobIn("o", 10, "image-set=\"win.dial\"", 0, "offset") +
                                          knobIn("c", 60, "image-set=\"win.dial\"", 0, "centred") +
                                          knobIn("b", 110, "image-set=\"win.dial\""),
                                      bridges, params));
    struct Case {
        const char* knob;
        bool mark;
        std::int32_t dx, dy;
    };
    // At 157.5° the 20 px radius gives 20 × cos = -18.5 and 20 × sin = 7.7, expected as (-18, -8).
    // For "centred" the zero is at the middle and for "bands" at the start of the sweep, where no
    // mark is drawn and the stored position stays (0, 0).
    for (const Case& c : {Case{"o", true, -18, -8}, Case{"c", false, 0, 0}, Case{"b", false, 0, 0}}) {
        SCOPED_TRACE(c.knob);
        CKnob* k = knobAt(c.knob);
        ASSERT_NE(k, nullptr);
        const std::int32_t* image = k->getImagePos();
        const std::int32_t* mark = k->getZeroMarkPos();
        if (!c.mark) {
            EXPECT_EQ(mark[0], 0);
            EXPECT_EQ(mark[1], 0);
            continue;
        }
        // The mark's position is stored in the same coordinates as the image's, so the difference
        // is the offset from the image's own point.
        EXPECT_EQ(mark[0] - image[0], c.dx);
        EXPECT_EQ(mark[1] - image[1], c.dy);
        ASSERT_NO_FATAL_FAILURE(preset((std::string("win.") + c.knob + ".knob-base.ui-param").c_str(), 0, 0.5));
        EXPECT_TRUE(k->prepare());
        // The mark is the second thing drawn, and its layer has to sit at the mark's position and
        // not at that of the image. Using at() makes a list that is too short throw instead of
        // being read past its end.
        EXPECT_EQ(drawn(k).at(1), 1) << "the zero hairline after the hairlines";
        EXPECT_EQ(k->layerItem(1).x, mark[0]);
        EXPECT_EQ(k->layerItem(1).y, mark[1]);
    }
}

TEST_F(CKnobTest, EachStylePicksItsFramesAndSkipsWhatIsMissing) {
    ASSERT_NO_FATAL_FAILURE(openKnobs("<test:imageset name=\"strip\" file=\"" + stripSet() +
                                    "\"/><test:imageset name=\"dial\" file=\"" + dialSet() +
                                    "\"/><test:imageset name=\"teeth\" file=\"" + teethSet() + "\"/>" +
                                    knobIn("s1", 10, "image-set=\"win.strip\" image-set-range=\"Strip\"") +
                                    knobIn("s2", 60, "image-set=\"win.dial\"") +
                                    knobIn("s4", 110, "image-set=\"win.teeth\"")));
    struct Case {
        const char* knob;
        std::int32_t style;
        double value;
        std::vector<std::int32_t> images;
    };
    // Frames follow the rounding of frameOf: on the strip 0.25 × 127 = 31.75 gives 32. On the dial
    // 5/270 is 5 degrees, where the base starts over at image 4, while 0 and 270 degrees both give
    // 4 + 5 = 9. For the teeth at full value the pointer step is 99, and 99 mod 8 = 3 picks image
    // 113.
    const Case cases[] = {
        // Two layers of the frame, then layer 2 of the range's first image.
        {"s1", 1, 0.25, {32, 32, 0}},
        {"s1", 1, 1.0, {127, 0}},   // image 127 has one layer only
        {"s1", 1, 0.5, {0}},        // frame 64 is missing
        // Hairlines, the image at the range start (0), base, LED, colour, indicator.
        {"s2", 2, 0.0, {0, 0, 9, 14, 17, 18}},
        {"s2", 2, 5.0 / 270, {0, 0, 4, 14, 17, 18}},
        {"s2", 2, 1.0, {0, 0, 9, 16, 17, 20}},
        // Static, teeth, pointer, static colour, light.
        {"s4", 4, 0.25, {0, 111, 35, 118, 119}},
        {"s4", 4, 1.0, {0, 110 + 99 % 8, 109, 118, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.knob << " at " << c.value);
        CKnob* k = knobAt(c.knob);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->getStyle(), c.style);
        ASSERT_NO_FATAL_FAILURE(preset((std::string("win.") + c.knob + ".knob-base.ui-param").c_str(), 0, c.value));
        ASSERT_NEAR(k->getValue(), c.value, 1e-9);
        EXPECT_TRUE(k->prepare());
        EXPECT_EQ(drawn(k), c.images);
        // What is missing leaves no gap: the number of layer items equals the number of images
        // drawn, so the absent frame 64 is passed over and not kept as an empty item.
        EXPECT_EQ(k->layerItemCount(), static_cast<std::int32_t>(c.images.size()));
    }
}

}  // namespace
}  // namespace qor
