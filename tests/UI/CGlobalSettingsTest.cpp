#include "UI/CGlobalSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

class CGlobalSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerWindowServiceCreators();
        tree = std::make_unique<test::CViewTree>("<document><ui:global-settings name=\"global-settings\"/></document>");
        ASSERT_EQ(tree->loadText(), "");
        settings = dynamic_cast<CGlobalSettings*>(tree->root->findObject("global-settings"));
        ASSERT_NE(settings, nullptr);
    }

    void set(const char* name, const char* text) {
        CError* error = settings->setAttribute(name, text, true);
        EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
        CError::destroy(error);
    }

    std::unique_ptr<test::CViewTree> tree;
    CGlobalSettings* settings = nullptr;
};

TEST_F(CGlobalSettingsTest, StartsWithTheDefaultsControlsRelyOn) {
    EXPECT_EQ(settings->isCurveDragAddsPoints, 1);
    EXPECT_EQ(settings->showKnobLabels, 1);
    EXPECT_EQ(settings->showVirtualKeyboard, 1);
    EXPECT_EQ(settings->isMouseWheelOnLists, 0);
    EXPECT_EQ(settings->tabletMode, 0);
    EXPECT_EQ(settings->dragPrecision, 0.0);
    EXPECT_EQ(settings->mouseWheelPrecision, 0.0);
    EXPECT_EQ(settings->shiftKeyPrecision, 0.0);
}

TEST_F(CGlobalSettingsTest, PrecisionSettingsFollowTheirCurvesUnclamped) {
    struct Case {
        const char* attr;
        const char* text;
        double CGlobalSettings::*field;
        double expected;
    };
    const Case cases[] = {
        {"drag-precision", "0", &CGlobalSettings::dragPrecision, 0.05},
        {"drag-precision", "1", &CGlobalSettings::dragPrecision, 0.001},
        {"drag-precision", "0.5", &CGlobalSettings::dragPrecision, 0.05 / std::sqrt(50.0)},
        {"drag-precision", "2", &CGlobalSettings::dragPrecision, 0.00002},  // outside 0..1: the same curve
        {"mouse-wheel-precision", "0", &CGlobalSettings::mouseWheelPrecision, 0.2},
        {"mouse-wheel-precision", "1", &CGlobalSettings::mouseWheelPrecision, 0.005},
        {"mouse-wheel-precision", "0.5", &CGlobalSettings::mouseWheelPrecision, 0.2 / std::sqrt(40.0)},
        {"shift-key-precision", "0", &CGlobalSettings::shiftKeyPrecision, 2.0 / 3.0},
        {"shift-key-precision", "1", &CGlobalSettings::shiftKeyPrecision, 0.1},
        {"shift-key-precision", "0.5", &CGlobalSettings::shiftKeyPrecision, 0.2581989},
        {"shift-key-precision", "fast", &CGlobalSettings::shiftKeyPrecision, 2.0 / 3.0},  // no number: 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " = " + c.text);
        set(c.attr, c.text);
        EXPECT_NEAR(settings->*c.field, c.expected, 1e-7 * c.expected);
    }
}

TEST_F(CGlobalSettingsTest, FlagsAndTheRateTakeTheirTextAsTyped) {
    struct Case {
        const char* attr;
        const char* text;
        std::function<int(const CGlobalSettings&)> field;
        int expected;
    };
    const Case cases[] = {
        {"tablet-mode", "true", [](const CGlobalSettings& s) { return s.tabletMode; }, 1},
        {"tablet-mode", "sometimes", [](const CGlobalSettings& s) { return s.tabletMode; }, 0},
        {"show-knob-labels", "false", [](const CGlobalSettings& s) { return s.showKnobLabels; }, 0},
        {"show-virtual-keyboard", "0", [](const CGlobalSettings& s) { return s.showVirtualKeyboard; }, 0},
        {"is-curve-drag-adds-points", "false", [](const CGlobalSettings& s) { return s.isCurveDragAddsPoints; }, 0},
        {"is-mouse-wheel-on-lists", "1", [](const CGlobalSettings& s) { return s.isMouseWheelOnLists; }, 1},
        {"radial-knob-mode", "true", [](const CGlobalSettings& s) { return s.radialKnobMode; }, 1},
        {"is-eq-auto-click", "true", [](const CGlobalSettings& s) { return s.isEqAutoClick; }, 1},
        {"show-preset-selector", "true", [](const CGlobalSettings& s) { return s.showPresetSelector; }, 1},
        {"frames-per-second", "30", [](const CGlobalSettings& s) { return s.framesPerSecond; }, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " = " + c.text);
        set(c.attr, c.text);
        EXPECT_EQ(c.field(*settings), c.expected);
    }
}

}  // namespace
}  // namespace qor
