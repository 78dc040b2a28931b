// The knob in a headless window, drawn from the editor's dial ("knob3") and
// pointer-over-teeth ("knob4") images: golden frames of its values and of
// a half-faded hover glow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/WindowSystem.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// A 56 × 56 knob "k<i>" per value, in a row, on an attribute-bound ui-param.
class KnobScene {
public:
    KnobScene(const char* imageSet, const std::vector<double>& values) {
        test::registerControlCreators();
        test::registerSceneCreator("ui:knob", &CKnob::create, &CKnob::initHandlerTable);
        test::registerSceneCreator("ui:ui-param-controller", &CUIParamController::create,
                                   &CUIParamController::initHandlerTable);
        test::editorImageSetNames();
        std::string body;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::string name = "k" + std::to_string(i);
            body += "<ui:knob name=\"" + name + "\" placement=\"overlay\" outer-border=\"L" +
                    std::to_string(8 + 64 * i) + " T8\" width=\"56\" height=\"56\" image-set=\"ui.knob\" color=\"Knob\" "
                    "center-x=\"0.5\" center-y=\"0.5\" inner-radius=\"0.25\" outer-radius=\"0.5\" zone-start=\"0.875\" "
                    "zone-end=\"0.625\"><ui:ui-param name=\"ui-param\" is-simple-attr=\"true\" simple-min-value=\"0\" "
                    "simple-max-value=\"1\" shared-attribute-value=\"" + std::to_string(values[i]) +
                    "\"/><ui:ui-param-controller name=\"ui-param-controller\" ui-param=\"ui.win." + name +
                    ".ui-param\"/></ui:knob>";
        }
        width = 8 + 64.0 * static_cast<double>(values.size());
        std::string xml = test::controlDocument(body, width, 72);
        const std::string root = "<test:draw-view name=\"win\"";
        xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\"/><imageset name=\"knob\" file=\"" +
                                       test::editorImageSetResource(imageSet) + "\"/>");
        const std::string list = "colors=\"";
        xml.insert(xml.find(list, xml.find("test:rgb-palette")) + list.size(),
                   "Knob 90 110 140, KnobIndicator 250 190 40, RulerLabelText 200 200 200, KnobHoverGlow 80 160 255, ");
        scene = std::make_unique<CViewScene>(xml, width, 72);
        EXPECT_EQ(scene->loadError, "");
        EXPECT_EQ(scene->render(1.0, 0), "");
    }
    CKnob* knob(std::size_t i) const {
        return dynamic_cast<CKnob*>(scene->view(("win.k" + std::to_string(i)).c_str()));
    }

    double width = 0;
    std::unique_ptr<CViewScene> scene;
};

TEST(KnobGolden, DialAndTeethAtFourValuesAndAHalfFadedGlowAtScalesOneAndTwo) {
    struct Case {
        const char* imageSet;
        const char* golden;
    };
    for (const Case& c : {Case{"knob3", "controls-knob-dial"}, Case{"knob4", "controls-knob-teeth"}}) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.imageSet << " at " << scale);
            const std::vector<double> values{0.0, 0.25, 0.5, 1.0, 0.5};
            KnobScene s(c.imageSet, values);
            for (std::size_t i = 0; i < values.size(); ++i) {
                ASSERT_NE(s.knob(i), nullptr);
                EXPECT_NEAR(s.knob(i)->getValue(), values[i], 1e-9);
            }
            // The last knob is hovered for half the fade.
            CWindowSharedData* shared = s.knob(4)->getWindowSharedData();
            ASSERT_NE(shared, nullptr);
            const double start = shared->uiTime;
            CAttrMap args;
            args.setDouble("x", 28);
            args.setDouble("y", 28);
            ASSERT_EQ(errorText(s.knob(4)->runEvent("mouse-move", args)), "");
            shared->uiTime = start + 0.075;
            ASSERT_EQ(errorText(s.knob(4)->runEvent("window-render")), "");
            EXPECT_NEAR(s.knob(4)->getHoverLevel(), 0.5, 1e-9);
            s.scene->invalidateAll();
            ASSERT_EQ(s.scene->render(scale, 0), "");
            test::expectMatchesGolden(s.scene->surface(), std::string(c.golden) + (scale == 1.0 ? "-100" : "-200"),
                                      scale == 1.0 ? 0 : 1);
        }
    }
}

}  // namespace
}  // namespace qor
