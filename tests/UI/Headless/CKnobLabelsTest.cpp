// Knob labels in a headless window: captions made from a template for the
// items of the ".scale" list, placed on the arc around the knob's centre
// (read back from the laid-out caption rectangles), and the knob colour
// ramp against its closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CQueuedEventBridge.h"
#include "Core/CStringList.h"
#include "Other/CColor.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;
using Pixel = std::array<std::uint8_t, 3>;

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// Geometry and options of one knob with its labels view. With the defaults the knob's centre falls
// on window point (60, 60): the offset of 10 plus half of 100.
struct LabelsSetup {
    double knobW = 100, knobH = 100;   // the knob view, at (10, 10)
    double centreX = 0.5, centreY = 0.5;
    double viewX = 0, viewY = 0;       // the labels view inside the knob
    double viewW = 100, viewH = 100;
    double radius = 40;
    bool smallCircles = false;
    std::string labelTag = "knob-label";
};

// Captions in the 9-pixel test font (advance 5.5), white, sized to their
// text. The list starts empty: the font exists only once the scene is
// loaded, and labels are made when items arrive.
std::string labelsXml(const char* name, const LabelsSetup& s, double knobX = 10, double knobY = 10) {
    // The centre is written on the outer view and the radius on the labels view inside it, so the
    // labels have to take their centre from the parent. The views are reached as "win.<name>" and
    // "win.<name>.labels", and the list from the labels view as ".scale".
    return std::string("<test:draw-view name=\"") + name + "\" placement=\"overlay\" outer-border=\"L" + num(knobX) +
           " T" + num(knobY) + "\" width=\"" + num(s.knobW) + "\" height=\"" + num(s.knobH) + "\" center-x=\"" +
           num(s.centreX) + "\" center-y=\"" + num(s.centreY) +
           "\"><ui:knob-labels name=\"labels\" placement=\"overlay\" outer-border=\"L" + num(s.viewX) + " T" +
           num(s.viewY) + "\" width=\"" + num(s.viewW) + "\" height=\"" + num(s.viewH) +
           "\" image-set=\"ui.pictures\" pic-alignment-h=\"center\" pic-alignment-v=\"center\" label-radius=\"" +
           num(s.radius) + "\" label-tag=\"" + s.labelTag + "\" use-small-circles=\"" +
           (s.smallCircles ? "true" : "false") +
           "\"><ui:value-list-manual name=\"scale\"/></ui:knob-labels></test:draw-view>";
}

// The name has to equal the default labelTag of LabelsSetup, since labels are created from the
// template that label-tag names.
constexpr const char* kLabelTemplate =
    R"(<qor:template name="knob-label" base="ui:caption" placement="overlay" width="compact" height="compact"
                     font-name="shared::text-font" text-color="/White"/>)";

// Builds a window around the label template and the given body. Creators are registered before the
// scene is constructed because its document uses their tags, and the text resources follow the
// load. Failures are reported with EXPECT, as a fatal assertion cannot be used in a function that
// returns a value.
std::unique_ptr<CViewScene> loadScene(const std::string& body, double width, double height) {
    test::registerControlCreators();
    test::registerSceneCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    auto scene = std::make_unique<CViewScene>(test::controlDocument(kLabelTemplate + body, width, height), width, height);
    EXPECT_EQ(scene->loadError, "");
    EXPECT_EQ(test::loadTextResources(), "");
    return scene;
}

// Gives null when the view at that path is not a CKnobLabels, so callers check the result or rely
// on a scene that is known to hold one.
CKnobLabels* labelsAt(CViewScene& scene, const char* knob) {
    return dynamic_cast<CKnobLabels*>(scene.view((std::string("win.") + knob + ".labels").c_str()));
}

// Replaces the whole list and returns the error as text, empty on success. The labels are made
// during this call, so a label that cannot be created already shows up here and not first at
// rendering.
std::string setItems(CKnobLabels* labels, const std::vector<std::string>& texts) {
    auto* list = dynamic_cast<CValueList*>(labels->findObject(".scale"));
    if (!list) return "no list";
    CStringList items;
    for (const std::string& text : texts) items.appendCString(text.c_str());
    return errorText(list->setItems(items));
}

std::vector<std::string> numbers(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) texts.push_back(std::to_string(i));
    return texts;
}

// Runs the calls posted to the scene's UI thread (label releases).
void pump(CObject* any) {
    // The bridge stays null if none is found, and the cast then gives null too, so the call does
    // nothing.
    CObjectEventBridge* bridge = nullptr;
    any->getEventThreadOwner(nullptr, &bridge);
    if (auto* queued = dynamic_cast<CQueuedEventBridge*>(bridge)) queued->pumpAll();
}

// Counts the captions that are really children of the view. This can differ from getLabelCount,
// which counts positions: a position may have no caption, and a dropped caption stays a child
// until its posted release has run.
std::int32_t captionChildren(CObject* labels) {
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < labels->getChildCount(); ++i) n += dynamic_cast<CCaption*>(labels->getChild(i)) != nullptr;
    return n;
}

// A position without a caption reads as "-", which lets a row of labels be compared as one string.
std::string title(CCaption* label) { return label ? label->getAttrString("title").narrowCopy().c_str() : "-"; }

// One knob-labels scene.
class LabelScene {
public:
    // The window of 140 by 140 holds the default knob, which spans 10 to 110, with room for labels
    // at its edge.
    explicit LabelScene(const LabelsSetup& setup = {}) {
        scene = loadScene(labelsXml("knob", setup), 140, 140);
        labels = labelsAt(*scene, "knob");
        EXPECT_NE(labels, nullptr);
    }
    // Sets the items and renders, because the caption rectangles read by corner and offset come
    // from the layout. The first error is returned and stops the sequence.
    std::string show(const std::vector<std::string>& texts, double scale = 1.0) {
        const std::string error = setItems(labels, texts);
        if (!error.empty()) return error;
        return scene->render(scale, 0);
    }
    // The caption's top-left corner relative to the labels view (pixels).
    std::array<std::int32_t, 2> corner(std::int32_t position) const {
        const CRect own = labels->getSubArea(1)->raw;
        const CRect box = labels->getLabel(position)->getSubArea(1)->raw;
        return {box.x - own.x, box.y - own.y};
    }
    // The caption's centre relative to the knob's centre (pixels).
    std::array<double, 2> offset(std::int32_t position, const LabelsSetup& s = {}, double scale = 1.0) const {
        // The 10 is the default knob position of labelsXml, and s and scale must be those the
        // scene was shown with. At scale 2 the default centre is (10 + 50) * 2 = 120 on both axes.
        const CRect box = labels->getLabel(position)->getSubArea(1)->raw;
        return {box.x + box.w / 2.0 - (10 + s.knobW * s.centreX) * scale,
                box.y + box.h / 2.0 - (10 + s.knobH * s.centreY) * scale};
    }

    std::unique_ptr<CViewScene> scene;
    CKnobLabels* labels = nullptr;
};

TEST(CKnobLabels, LabelsSitOnTheArcClockwiseWithTheGapBelow) {
    // The arc runs from 36 degrees below the horizontal on the left, over the top, to the same
    // height on the right: 252 degrees, with a gap of 108 below. At radius 40 the end labels are
    // about 32.4 pixels to the side and 23.5 down.
    const double c36 = 40 * std::cos(36 * std::numbers::pi / 180), s36 = 40 * std::sin(36 * std::numbers::pi / 180);
    const struct {
        int items;
        double radius;
        std::vector<std::array<double, 2>> centres;  // from the knob's centre, y down
    } cases[] = {
        {1, 40, {{0, -40}}},
        {2, 40, {{-c36, s36}, {c36, s36}}},
        {3, 40, {{-c36, s36}, {0, -40}, {c36, s36}}},
        {3, 0, {{0, 0}, {0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, radius " + num(c.radius));
        LabelsSetup setup;
        setup.radius = c.radius;
        LabelScene s(setup);
        ASSERT_EQ(s.show(numbers(c.items)), "");
        ASSERT_EQ(s.labels->getLabelCount(), c.items);
        for (int i = 0; i < c.items; ++i) {
            const auto at = s.offset(i);
            // Whole-pixel placement of a 5.5-wide text.
            EXPECT_NEAR(at[0], c.centres[i][0], 1.0) << "label " << i;
            EXPECT_NEAR(at[1], c.centres[i][1], 1.0) << "label " << i;
        }
    }
}

TEST(CKnobLabels, ArcRadiusFollowsTheWindowScale) {
    LabelScene s;
    ASSERT_EQ(s.show({"-6", "0", "+6"}, 2.0), "");
    // The same scale has to be passed here as to show, or the expected centre would be that of the
    // unscaled window. The radius of 40 becomes 80 pixels.
    const auto top = s.offset(1, {}, 2.0);
    EXPECT_NEAR(top[0], 0.0, 1.0);
    EXPECT_NEAR(top[1], -80.0, 1.0);
}

// One "0" (5.5 × 9 at scale 1) on radius 0: its corner is the snapped centre
// less (3, 5), half its size rounded away from zero.
TEST(CKnobLabels, TheCentreSnapsToAHundredTwentyEighthThenAWholePixelHalfAwayFromZero) {
    // The first case has its centre at 101 * 0.5 = 50.5, which goes to 51. The second subtracts
    // the view's 60 and gets -9.5, which goes to -10. In the third, 10.498 * 128 is 1343.744,
    // snapped to 1344 or 10.5, and so 11; without the first snap it would be 10.
    const struct {
        const char* what;
        double knobW, knobH, centreX, centreY, viewX, viewY;
        std::int32_t left, top;
    } cases[] = {
        {"half pixel rounds up", 101, 100, 0.5, 0.5, 0, 0, 51 - 3, 50 - 5},
        {"negative half pixel rounds down", 101, 101, 0.5, 0.5, 60, 60, -10 - 3, -10 - 5},
        {"just under a half snaps to it first", 100, 100, 0.10498, 0.60498, 0, 0, 11 - 3, 61 - 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LabelsSetup setup;
        setup.knobW = c.knobW;
        setup.knobH = c.knobH;
        setup.centreX = c.centreX;
        setup.centreY = c.centreY;
        setup.viewX = c.viewX;
        setup.viewY = c.viewY;
        // The knob's centre lies outside this small view in all three cases, and the label is
        // still placed from it.
        setup.viewW = setup.viewH = 40;
        // On radius 0 the label's centre is the knob's centre, so no angle adds its own rounding.
        setup.radius = 0;
        LabelScene s(setup);
        ASSERT_EQ(s.show({"0"}), "");
        EXPECT_EQ(s.corner(0), (std::array<std::int32_t, 2>{c.left, c.top}));
    }
}

TEST(CKnobLabels, SmallCirclesLabelEveryThirdPositionAndHideThePicture) {
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "small circles" : "plain");
        LabelsSetup setup;
        setup.smallCircles = small;
        LabelScene s(setup);
        ASSERT_EQ(s.show(numbers(7)), "");
        // Skipped positions still count, so both settings report seven labels although one creates
        // only three captions.
        ASSERT_EQ(s.labels->getLabelCount(), 7);
        std::string titles;
        for (std::int32_t i = 0; i < 7; ++i) titles += title(s.labels->getLabel(i));
        EXPECT_EQ(titles, small ? "0--3--6" : "0123456");
        EXPECT_EQ(captionChildren(s.labels), small ? 3 : 7);
        // The 40 × 20 picture is centred on the knob at (60, 60).
        const Pixel centre = s.scene->pixelAt(55, 60);
        EXPECT_EQ(centre != (Pixel{250, 120, 0}), small) << "the picture is drawn only without small circles";
    }
}

TEST(CKnobLabels, ValueChangesRebuildAndAreaChangesOnlyMoveTheLabels) {
    LabelScene s;
    ASSERT_EQ(s.show({"a", "b", "c", "d", "e"}), "");
    // These pointers are kept through the whole test; comparing them later tells a reused caption
    // from a newly made one.
    std::vector<CCaption*> first;
    for (std::int32_t i = 0; i < 3; ++i) first.push_back(s.labels->getLabel(i));

    ASSERT_EQ(s.show({"x", "y", "z"}), "");
    ASSERT_EQ(s.labels->getLabelCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(s.labels->getLabel(i), first[i]) << "kept, " << i;
    EXPECT_EQ(title(first[0]) + title(first[1]) + title(first[2]), "xyz");
    // With five labels, position 1 was 63 degrees along the arc and only about 18 pixels above the
    // centre, so a kept caption has to be moved as well as renamed.
    EXPECT_NEAR(s.offset(1)[1], -40.0, 1.0) << "the middle of three is on top now";
    // Dropped captions are released by a call posted to the UI thread, so the children are counted
    // only after that queue has run.
    pump(s.labels);
    EXPECT_EQ(captionChildren(s.labels), 3) << "the labels of positions 3 and 4 are released";

    // A wider knob and labels view move the centre 10 pixels right.
    std::vector<std::array<std::int32_t, 2>> before;
    for (std::int32_t i = 0; i < 3; ++i) before.push_back(s.corner(i));
    // Both widths go from 100 to 120. The centre at half the knob's width moves from 50 to 60,
    // while the view's left edge stays where it was.
    for (const char* path : {"win.knob", "win.knob.labels"}) {
        CError* error = s.scene->view(path)->setAttribute("width", "120", true);
        ASSERT_EQ(error, nullptr) << errorText(error);
    }
    ASSERT_EQ(s.scene->render(1.0, 0), "");
    // Same pointers, a shift of exactly 10 pixels and an unchanged height show that the existing
    // labels were moved.
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(s.labels->getLabel(i), first[i]) << "not recreated, " << i;
        EXPECT_EQ(s.corner(i), (std::array<std::int32_t, 2>{before[i][0] + 10, before[i][1]})) << i;
    }
    EXPECT_EQ(title(first[0]) + title(first[1]) + title(first[2]), "xyz");

    // Growing the list keeps the captions already there and adds one for position 3.
    ASSERT_EQ(s.show({"x", "y", "z", "w"}), "");
    EXPECT_EQ(s.labels->getLabel(2), first[2]);
    EXPECT_EQ(title(s.labels->getLabel(3)), "w");
    EXPECT_EQ(captionChildren(s.labels), 4);
}

TEST(CKnobLabels, AMissingLabelTemplateFailsTheLayoutAndMakesNoLabel) {
    LabelsSetup setup;
    setup.labelTag = "no-such-label";
    LabelScene s(setup);
    // No render is needed: setting the items already tries to make the first label and brings the
    // error back. Its text holds both the missing template's name and the class that asked for it.
    const std::string error = setItems(s.labels, {"0", "1"});
    EXPECT_NE(error.find("Run-time template 'no-such-label' does not exist."), std::string::npos) << error;
    EXPECT_NE(error.find("CKnobLabels"), std::string::npos) << error;
    // The failed attempt leaves neither a counted position nor a stray child behind.
    EXPECT_EQ(s.labels->getLabelCount(), 0);
    EXPECT_EQ(captionChildren(s.labels), 0);
}

// The knob's way: a labels view made at run time from a template whose list
// already holds its items labels them as its children are initialised.
TEST(CKnobLabels, AViewMadeFromATemplateLabelsItsListAtOnce) {
    // The list items in the template below are plain objects that carry their text in a content
    // attribute. Their tag has to be registered before the scene is loaded.
    test::registerSceneCreator("ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable);
    const std::string xml =
        R"(<qor:template name="scale-labels" base="ui:knob-labels" placement="overlay" width="100" height="100"
                         label-radius="40" label-tag="knob-label"><ui:value-list-manual name="scale"><ui:textview-p
           content="lo"/><ui:textview-p content="mid"/><ui:textview-p content="hi"/></ui:value-list-manual></qor:template>)";
    // The scene also holds an ordinary labels view named "labels" with an empty list, so the view
    // made below gets another name.
    auto scene = loadScene(labelsXml("knob", {}) + xml, 140, 140);
    CKnobLabels* made = nullptr;
    CError* error = scene->view("win.knob")->createChild(made, "scale-labels", "knob-labels", true);
    ASSERT_EQ(error, nullptr) << errorText(error);
    ASSERT_NE(made, nullptr);
    // Checked before the first render, which shows that creating the view was enough to label the
    // list.
    ASSERT_EQ(made->getLabelCount(), 3);
    EXPECT_EQ(title(made->getLabel(0)) + title(made->getLabel(1)) + title(made->getLabel(2)), "lomidhi");
    ASSERT_EQ(scene->render(1.0, 0), "");
    // These are window pixels at scale 1: the centre is at 10 + 50 = 60, and the top label is 40
    // above it, at 20.
    const CRect top = made->getLabel(1)->getSubArea(1)->raw;
    EXPECT_NEAR(top.x + top.w / 2.0, 60, 1.0);
    EXPECT_NEAR(top.y + top.h / 2.0, 20, 1.0);
}

// ---- knob colour ramp ------------------------------------------------------

// Scaling saturation by k at fixed hue and value moves each channel x to
// v − k (v − x), and scaling value scales every channel: entry i is
// (1 + 0.35 f)(v − (1 + 0.65 (1 − f))(v − x)) for x = base × i / 255.
double rampChannel(const std::array<double, 3>& base, std::int32_t i, int channel) {
    // For base (1, 0.5, 0.25) and i = 128, v is 0.502 and the second channel's x is 0.251. With f
    // = 0 that gives 0.502 - 1.65 * 0.251 = 0.088, or about 22 of 255.
    const double x = base[channel] * i / 255.0;
    const double v = std::max({base[0], base[1], base[2]}) * i / 255.0;
    // Zero up to entry 193 and one from entry 242 on. Over that stretch the saturation factor
    // falls from 1.65 to 1 while the brightness factor rises from 1 to 1.35.
    const double f = std::clamp((i - 193) / 49.0, 0.0, 1.0);
    // Both limits are reached: the third channel of that example falls below zero, and a full
    // channel at entry 255 would be 1.35.
    return std::clamp((1 + 0.35 * f) * (v - (1 + 0.65 * (1 - f)) * (v - x)), 0.0, 1.0) * 255.0;
}

TEST(KnobColorRamp, EntriesFollowTheSaturationAndBrightnessCurve) {
    // Red, blue and green each lead once. Grey has v equal to x, so the saturation factor has no
    // effect on it, and black must stay black throughout.
    const std::array<double, 3> bases[] = {{1.0, 0.5, 0.25}, {0.2, 0.4, 0.9}, {0.5, 0.5, 0.5}, {0.3, 0.9, 0.3}, {0, 0, 0}};
    for (const auto& base : bases) {
        SCOPED_TRACE(num(base[0]) + " " + num(base[1]) + " " + num(base[2]));
        CColor color;
        // An opacity other than 1 beforehand shows that building the ramp resets it.
        color.opacity = 0.25;
        const std::int32_t count = color.changeCount;
        buildKnobColorRamp(color, base[0], base[1], base[2]);
        ASSERT_NE(color.ramp, nullptr);
        EXPECT_EQ(color.changeCount, count + 1);
        EXPECT_EQ(color.opacity, 1.0);
        EXPECT_EQ(color.entry(0), 0xff000000u) << "entry 0 is opaque black";
        for (std::int32_t i = 0; i < CColor::kEntries; ++i) {
            const std::uint8_t* e = color.ramp + i * 4;
            for (int c = 0; c < 3; ++c) {
                // Half a unit is the error of rounding to a whole byte; the small extra absorbs
                // floating-point noise at exact halves.
                EXPECT_NEAR(e[c], rampChannel(base, i, c), 0.5 + 1e-6) << "entry " << i << " channel " << c;
            }
            ASSERT_EQ(e[3], 255);
        }
    }
}

TEST(KnobColorRamp, ARebuildKeepsTheTableAndCountsTheChange) {
    CColor color;
    buildKnobColorRamp(color, 1.0, 0.0, 0.0);
    // The second build has to write into this same table, so a pointer taken earlier stays valid
    // and sees the new colour.
    const std::uint8_t* table = color.ramp;
    buildKnobColorRamp(color, 0.0, 0.0, 1.0);
    EXPECT_EQ(color.ramp, table);
    EXPECT_EQ(color.changeCount, 2);
    // The bytes are stored red, green, blue, alpha, and entry packs them with alpha on top and red
    // lowest, so blue lands in the second-highest byte.
    EXPECT_EQ(color.entry(255), 0xffff0000u) << "full blue, brightened past 1 and limited";
}

// ---- golden ----------------------------------------------------------------

// A five-label set over its picture and a small-circle set of seven.
TEST(CKnobLabelsGolden, LabelSetsMatchTheirGoldensAtScalesOneAndTwo) {
    LabelsSetup plain;
    LabelsSetup small;
    small.smallCircles = true;
    small.radius = 34;
    // The second knob starts at x = 120, ten pixels after the first ends at 110, and the window
    // width of 230 leaves the same margin on its right.
    const std::string body = labelsXml("plain", plain) + labelsXml("small", small, 120, 10);
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // A new scene for each scale, so nothing laid out at scale 1 carries over to the frame at
        // scale 2.
        auto scene = loadScene(body, 230, 120);
        ASSERT_EQ(setItems(labelsAt(*scene, "plain"), {"-12", "-6", "0", "+6", "+12"}), "");
        // With small circles only every third position gets a caption, so this set shows "1", "4"
        // and "7".
        ASSERT_EQ(setItems(labelsAt(*scene, "small"), {"1", "2", "3", "4", "5", "6", "7"}), "");
        ASSERT_EQ(scene->render(scale, 0), "");
        test::expectMatchesGolden(scene->surface(), scale == 1.0 ? "knob-labels-100" : "knob-labels-200",
                                  scale == 1.0 ? 0 : 1);
    }
}

}  // namespace
}  // namespace qor
