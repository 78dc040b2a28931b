// The knob in a headless window, drawn from the editor's strip ("knob1"),
// dial ("knob3") and pointer-over-teeth ("knob4") images: golden frames of
// its values, a half-faded hover glow, the zero mark, the pointer colour and
// the label popup.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/CApplication.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/WindowSystem.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// The scene's ui-params are bound to attributes and have no display range,
// so this knob takes the normalized position of display value 0 from its
// "zero-at" attribute and places the mark as the knob does.
class CZeroAtKnob : public CKnob {
public:
    static CObject* create() { return new CZeroAtKnob; }
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override {
        if (CError* error = CKnob::handleViewAreaUpdate(total, clip)) return error;
        std::int32_t dx = 0, dy = 0;
        if (zeroMarkOffset(getAttrDouble("zero-at"), mOuterRadiusPx, dx, dy)) {
            mZeroMarkPos[0] = mImagePos[0] + dx;
            mZeroMarkPos[1] = mImagePos[1] + dy;
        }
        return nullptr;
    }
};

struct KnobSpec {
    const char* imageSet;  // "ui.<set>"
    double value;
    std::string attrs = "";
    const char* tag = "ui:knob";
};

// Room around the row of knobs: the margin left and above, one cell per knob.
struct RowLayout {
    double margin = 8;
    double cell = 64;
    double height = 72;
};

// A 56 × 56 knob "k<i>" for each KnobSpec, in a row, on an attribute-bound ui-param;
// `extra` goes beside the root view (templates, swatches).
class KnobScene {
public:
    KnobScene(const std::vector<KnobSpec>& knobs, const std::string& extra = "", const RowLayout& row = {}) {
        test::registerControlCreators();
        test::registerSceneCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
        test::registerSceneCreator("test:zero-at-knob", &CZeroAtKnob::create, &CKnob::initHandlerTable);
        test::registerSceneCreator("ui:ui-param-controller", &CUIParamController::create,
                                   &CUIParamController::initHandlerTable);
        test::registerSceneCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
        test::registerSceneCreator("test:swatch-entry", &CApplication::createPlainObject, &CObject::initHandlerTable);
        test::registerSceneCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
        test::registerSceneCreator("ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable);
        test::editorImageSetNames();
        std::string body;
        std::set<std::string> sets;
        for (std::size_t i = 0; i < knobs.size(); ++i) {
            const KnobSpec& k = knobs[i];
            sets.insert(k.imageSet);
            const std::string name = "k" + std::to_string(i);
            body += std::string("<") + k.tag + " name=\"" + name + "\" placement=\"overlay\" outer-border=\"L" +
                    std::to_string(static_cast<int>(row.margin + row.cell * static_cast<double>(i))) + " T" +
                    std::to_string(static_cast<int>(row.margin)) + "\" width=\"56\" height=\"56\" image-set=\"ui." +
                    k.imageSet + "\" color=\"Knob\" center-x=\"0.5\" center-y=\"0.5\" inner-radius=\"0.25\" "
                    "outer-radius=\"0.5\" zone-start=\"0.875\" zone-end=\"0.625\" " + k.attrs +
                    "><ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" "
                    "simple-max-value=\"1\" shared-attribute-value=\"" + std::to_string(k.value) +
                    "\"/><ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"ui.win." + name +
                    ".ui-param\"/></" + k.tag + ">";
        }
        width = row.margin + row.cell * static_cast<double>(knobs.size());
        std::string xml = test::controlDocument(body, width, row.height);
        std::string beside = "<ui:global-settings name=\"global-settings\"/>" + extra;
        for (const std::string& set : sets) {
            beside += "<imageset name=\"" + set + "\" file=\"" + test::editorImageSetResource(set) + "\"/>";
        }
        const std::string root = "<test:draw-view name=\"win\"";
        xml.insert(xml.find(root), beside);
        const std::string list = "colors=\"";
        xml.insert(xml.find(list, xml.find("test:rgb-palette")) + list.size(),
                   "Knob 90 110 140, KnobIndicator 250 190 40, RulerLabelText 200 200 200, KnobHoverGlow 80 160 255, ");
        scene = std::make_unique<CViewScene>(xml, width, row.height);
        EXPECT_EQ(scene->loadError, "");
        for (std::size_t i = 0; i < knobs.size(); ++i) {
            if (knob(i)) {
                EXPECT_NEAR(knob(i)->getValue(), knobs[i].value, 1e-9) << "knob " << i;
            }
        }
        EXPECT_EQ(scene->render(1.0, 0), "");
    }
    CKnob* knob(std::size_t i) const {
        return dynamic_cast<CKnob*>(scene->view(("win.k" + std::to_string(i)).c_str()));
    }
    // The pointer over the knob's centre, and `seconds` of the fade run.
    std::string hover(std::size_t i, double seconds) {
        CWindowSharedData* shared = knob(i)->getWindowSharedData();
        if (!shared) return "no window data";
        const double start = shared->uiTime;
        CAttrMap args;
        args.setDouble("x", 28);
        args.setDouble("y", 28);
        std::string error = errorText(knob(i)->runEvent("mouse-move", args));
        if (!error.empty()) return error;
        shared->uiTime = start + seconds;
        return errorText(knob(i)->runEvent("window-render"));
    }
    void expectGolden(double scale, const std::string& golden) {
        scene->invalidateAll();
        ASSERT_EQ(scene->render(scale, 0), "");
        test::expectMatchesGolden(scene->surface(), golden + (scale == 1.0 ? "-100" : "-200"), scale == 1.0 ? 0 : 1);
    }

    double width = 0;
    std::unique_ptr<CViewScene> scene;
};

TEST(KnobGolden, EachStyleAtFourValuesAndAHalfFadedGlowAtScalesOneAndTwo) {
    struct Case {
        const char* imageSet;
        const char* golden;
        const char* attrs;
    };
    const Case cases[] = {
        {"knob3", "controls-knob-dial", ""},
        {"knob4", "controls-knob-teeth", ""},
        // A plain strip has no glow: its last knob looks like the third.
        {"knob1", "controls-knob-strip", "image-set-range=\"Knob\""},
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.imageSet << " at " << scale);
            std::vector<KnobSpec> knobs;
            for (const double value : {0.0, 0.25, 0.5, 1.0, 0.5}) knobs.push_back({c.imageSet, value, c.attrs});
            KnobScene s(knobs);
            for (std::size_t i = 0; i < knobs.size(); ++i) ASSERT_NE(s.knob(i), nullptr);
            // The last knob is hovered for half the fade.
            ASSERT_EQ(s.hover(4, 0.075), "");
            EXPECT_NEAR(s.knob(4)->getHoverLevel(), 0.5, 1e-9);
            ASSERT_NO_FATAL_FAILURE(s.expectGolden(scale, c.golden));
        }
    }
}

// Display 0 at a quarter and three quarters of the sweep gets its dot on the
// ring at 157.5° and 22.5°; in the middle it gets none.
TEST(KnobGolden, TheZeroMarkSitsOnTheRingWhereDisplayZeroIs) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        KnobScene s({{"knob3", 0.6, "zero-at=\"0.25\"", "test:zero-at-knob"},
                     {"knob3", 0.3, "zero-at=\"0.75\"", "test:zero-at-knob"},
                     {"knob3", 0.5, "zero-at=\"0.5\"", "test:zero-at-knob"}});
        for (std::size_t i = 0; i < 3; ++i) ASSERT_NE(s.knob(i), nullptr);
        ASSERT_NO_FATAL_FAILURE(s.expectGolden(scale, "controls-knob-zero-mark"));
        const std::int32_t* image = s.knob(0)->getImagePos();
        const std::int32_t* mark = s.knob(0)->getZeroMarkPos();
        EXPECT_EQ(mark[0] - image[0], scale == 1.0 ? -26 : -52);
        EXPECT_EQ(mark[1] - image[1], scale == 1.0 ? -11 : -21);
        EXPECT_EQ(s.knob(2)->getZeroMarkPos()[0], 0);
        EXPECT_EQ(s.knob(2)->getZeroMarkPos()[1], 0);
    }
}

// Each style beside itself: first the swatch's palette colour as it is, then
// the knob's own ramp of it ("is-use-knob-pointer-color").
TEST(KnobGolden, ThePointerTakesTheKnobsRampOfItsSwatchColour) {
    const std::string swatch =
        "<ui:color-swatch name=\"swatch\"><test:swatch-entry name=\"c0\" is-color=\"true\" index=\"0\" color=\"Gold\"/>"
        "<test:swatch-entry name=\"c1\" is-color=\"true\" index=\"1\" color=\"Teal\"/></ui:color-swatch>";
    const std::string plain = "color-swatch=\"ui.swatch\" color-index=\"1\"";
    const std::string own = plain + " is-use-knob-pointer-color=\"1\"";
    const std::string strip = " image-set-range=\"Knob\"";
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        KnobScene s({{"knob3", 0.6, plain}, {"knob3", 0.6, own}, {"knob4", 0.6, plain}, {"knob4", 0.6, own},
                     {"knob1", 0.6, plain + strip}, {"knob1", 0.6, own + strip}},
                    swatch);
        for (std::size_t i = 0; i < 6; ++i) {
            ASSERT_NE(s.knob(i), nullptr);
            CViewColorSet* colors = s.knob(i)->getColorSet();
            ASSERT_NE(colors, nullptr);
            if (i % 2) {
                EXPECT_EQ(colors->getColor(2), &s.knob(i)->getPointerColor()) << "knob " << i;
            } else {
                ASSERT_NE(colors->getColor(2), nullptr);
                EXPECT_EQ(colors->getColor(2)->entry(255), 0xffb4c828u) << "knob " << i << ": Teal as it is";
            }
        }
        ASSERT_NO_FATAL_FAILURE(s.expectGolden(scale, "controls-knob-pointer-color"));
    }
}

// The hovered knob pops its labels up, centred on itself, over the glow.
// The popup is made at scale 1; clipped by the window only (-2) or by no
// scrolling ancestor (-1), it shows whole after the scale changes either way.
TEST(KnobGolden, AHoveredKnobShowsItsLabelPopup) {
    const auto templates = [](const char* unclipLevel) {
        return std::string(
                   "<qor:template name=\"knob-label\" base=\"ui:caption\" placement=\"overlay\" width=\"compact\" "
                   "height=\"compact\" font-name=\"shared::text-font\" text-color=\"/White\"/>"
                   "<qor:template name=\"scale-labels\" base=\"ui:knob-labels\" placement=\"overlay\" "
                   "unclip-level=\"") +
               unclipLevel +
               "\" width=\"100\" height=\"100\" image-set=\"ui.knoblabels\" image-set-range=\"Big\" "
               "pic-alignment-h=\"center\" pic-alignment-v=\"center\" label-radius=\"44\" label-tag=\"knob-label\">"
               "<ui:value-list-manual name=\"scale\"><ui:textview-p content=\"-12\"/><ui:textview-p content=\"-6\"/>"
               "<ui:textview-p content=\"0\"/><ui:textview-p content=\"+6\"/><ui:textview-p content=\"+12\"/>"
               "</ui:value-list-manual></qor:template><imageset name=\"knoblabels\" file=\"" +
               test::editorImageSetResource("knoblabels") + "\"/>";
    };
    const RowLayout row{30, 86, 116};
    for (const char* unclipLevel : {"-1", "-2"}) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "unclip-level " << unclipLevel << " at " << scale);
            KnobScene s({{"knob3", 0.5, "is-knob-labels=\"1\" knob-labels-tag=\"scale-labels\""}},
                        templates(unclipLevel), row);
            ASSERT_NE(s.knob(0), nullptr);
            ASSERT_EQ(test::loadTextResources(), "");
            ASSERT_EQ(s.hover(0, 0.2), "");
            EXPECT_DOUBLE_EQ(s.knob(0)->getHoverLevel(), 1.0);
            auto* labels = dynamic_cast<CKnobLabels*>(s.knob(0)->getLabelsView());
            ASSERT_NE(labels, nullptr);
            EXPECT_EQ(labels->getLabelCount(), 5);
            // At 2 the scale changes both ways after the popup exists.
            for (const double frame : scale == 1.0 ? std::vector<double>{1.0} : std::vector<double>{2.0, 1.0}) {
                SCOPED_TRACE(frame);
                ASSERT_NO_FATAL_FAILURE(s.expectGolden(frame, "controls-knob-labels"));
                const CViewRect& box = s.knob(0)->getArea()->totalRect;
                const CViewRect& popup = labels->getArea()->totalRect;
                EXPECT_NEAR(popup.x + popup.w / 2, box.x + box.w / 2, 0.5);
                EXPECT_NEAR(popup.y + popup.h / 2, box.y + box.h / 2, 0.5);
                EXPECT_EQ(std::string(CViewArea::rectToText(labels->getArea()->clipRect).c_str()),
                          CViewArea::rectToText(popup).c_str())
                    << "the popup lies inside the window";
            }
        }
    }
}

}  // namespace
}  // namespace qor
