// The wheel and the extra buttons on the curve editor: point values in
// slider and simple-xy modes, bandwidth and dynamics of bands, filter modes
// cycled by the extra buttons; each event its own undo step.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::Lines;
using test::takeMessage;

// At precision 0 a wheel step of 1 is 0.2, and shift makes it 1.5 times finer.
constexpr double kStep = 0.2;
constexpr double kFineStep = 0.2 / 1.5;

class CControlSurfaceWheelTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    }
    // Band layer "L": bands at 100, 200 and 400 Hz with bandwidth 0.5 and
    // dynamics 0; its filter-mode list has three types after its two fixed
    // items.
    void openBands(const std::string& surfaceAttrs = "") {
        ASSERT_NO_FATAL_FAILURE(openSurface(
            surfaceAttrs, bandLayer("L", R"(is-editable="1" filter-mode-value-list="^^^types")"),
            R"(<ui:value-list-manual name="types" add-empty-value="1" is-add-manual-items="1">
                 <content name="r" value="Remove"/></ui:value-list-manual>)",
            "test:recording-surface"));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        setItems("types", {"---", "Remove", "Off", "Bell", "Shelf"});
        auto* list = dynamic_cast<CValueList*>(object("types"));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->items.count() - list->fixedCount, 3);
    }
    void wheel(double x, double y, const std::string& params) {
        ASSERT_EQ(pointer("mouse-wheel", x, y, params), "");
        drain();
    }
    void xbutton(std::int32_t button) {
        ASSERT_EQ(pointer("mouse-xbutton-release", 60.0, 40.0, "xbutton=" + std::to_string(button)), "");
        drain();
    }
    void setPlain(const char* role, std::int32_t band, double value) {
        CUIParamValues values;
        values[0] = value;
        param((std::string("win.cs.L.ui-param-") + role).c_str())->setValue(band, -1, values);
        drain();
    }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceWheelTest, SimpleXYWheelMovesThePointNearestInXEvenFarAboveIt) {
    ASSERT_NO_FATAL_FAILURE(openSurface(R"(is-simple-xy-param-mode="1")", xyLayer("C", R"(is-editable="1")")));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    // The default points (0.1, 0.2), (0.5, 0.5), (0.9, 0.8), drawn on the plot.
    const CViewRect plot = cs->plotRect;
    test::clearDrawn(*cs);
    const double xs[] = {0.1, 0.5, 0.9};
    const double ys[] = {0.2, 0.5, 0.8};
    for (std::int32_t i = 0; i < 3; ++i) {
        test::drawPoint(*cs, 0, i, plot.x + xs[i] * plot.w, plot.y + (1.0 - ys[i]) * plot.h);
    }
    struct Case {
        const char* what;
        double pointerX;  // over the plot
        const char* params;
        std::int32_t moved;
        double y;
    } const cases[] = {
        {"up, pointer at the top edge", 0.55, "delta=1", 1, 0.5 + kStep},
        {"down", 0.45, "delta=-1", 1, 0.5 - kStep},
        {"fine", 0.6, "delta=1 is-shift", 1, 0.5 + kFineStep},
        {"nearest in x is the end point", 0.8, "delta=1", 2, 0.8 + kStep},
        {"clamped at the top", 0.9, "delta=3", 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset("win.cs.C.ui-param-xy", 1, 0.5, -1, 1);
        preset("win.cs.C.ui-param-xy", 2, 0.8, -1, 1);
        for (std::int32_t i = 0; i < 3; ++i) cs->getPointRecord({0, i})->y = ys[i];
        ASSERT_NO_FATAL_FAILURE(wheel(plot.x + c.pointerX * plot.w, 0.0, c.params));
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(audio("csXY", i, 0, 1), i == c.moved ? c.y : ys[i], 1e-9) << "point " << i;
            EXPECT_NEAR(audio("csXY", i, 0, 0), xs[i], 1e-9) << "x stays, point " << i;
        }
    }

    // While the left button drags, the wheel leaves the points alone.
    cs->isLeftButtonDown = true;
    ASSERT_NO_FATAL_FAILURE(wheel(plot.x + 0.5 * plot.w, 0.0, "delta=1"));
    EXPECT_NEAR(audio("csXY", 1, 0, 1), 0.5, 1e-9);
}

TEST_F(CControlSurfaceWheelTest, SliderModeWheelMovesTheHoveredSliderAlongItsFreeAxis) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(is-slider-mode="1")"));
    ASSERT_TRUE(cs->isSliderMode);
    CControlSurfaceStructs::CPointRecord* band = cs->getPointRecord({0, 1});
    ASSERT_NE(band, nullptr);

    // Horizontal: the band's x moves a fifth of the plot.
    const double x0 = band->x;
    CUIParam* freq = param("win.cs.L.ui-param-x");
    const double f1 = freq->normalizedToDisplay(0, cs->viewToParam(CControlSurfaceBase::kAxisX, 0, x0 + kStep));
    ASSERT_GT(f1, audio("csFreq", 1) + 1.0);
    cs->hoveredSlider = {0, 1};
    ASSERT_NO_FATAL_FAILURE(wheel(10.0, 10.0, "delta=1"));
    EXPECT_NEAR(band->x, x0 + kStep, 1e-9);
    EXPECT_NEAR(audio("csFreq", 1), f1, 1e-6);
    EXPECT_DOUBLE_EQ(audio("csGain", 1), 0.0);

    // A slider with a fixed x moves vertically: 0 dB up by a fifth of ±24.
    band->isFixedX = true;
    ASSERT_NO_FATAL_FAILURE(wheel(10.0, 10.0, "delta=1"));
    EXPECT_NEAR(audio("csGain", 1), 48.0 * kStep, 1e-6);

    // No hovered slider, or the left button down: nothing.
    const double gain = audio("csGain", 1);
    cs->hoveredSlider = {};
    ASSERT_NO_FATAL_FAILURE(wheel(10.0, 10.0, "delta=1"));
    cs->hoveredSlider = {0, 1};
    cs->isLeftButtonDown = true;
    ASSERT_NO_FATAL_FAILURE(wheel(10.0, 10.0, "delta=1"));
    EXPECT_DOUBLE_EQ(audio("csGain", 1), gain);
    EXPECT_NEAR(audio("csFreq", 1), f1, 1e-6);
}

TEST_F(CControlSurfaceWheelTest, BandWheelChangesBandwidthOrWithCtrlDynamicsOfTheHoveredBand) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    struct Case {
        const char* what;
        const char* params;
        double bandwidth;
        double dynamics;
    } const cases[] = {
        {"up", "delta=1", 0.5 + kStep, 0.0},
        {"down, fine", "delta=-1 is-shift", 0.5 - kFineStep, 0.0},
        {"clamped", "delta=-4", 0.0, 0.0},
        {"ctrl: dynamics", "delta=1 is-ctrl", 0.5, kStep},
        {"ctrl, clamped", "delta=9 is-ctrl", 0.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPlain("bw", 1, 0.5);
        setPlain("dyn", 1, 0.0);
        setPlain("sel", 0, 0.0);
        cs->hoveredPoint = {0, 1};
        ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, c.params));
        EXPECT_NEAR(audio("csBw", 1), c.bandwidth, 1e-9);
        EXPECT_NEAR(audio("csDyn", 1), c.dynamics, 1e-9);
        EXPECT_DOUBLE_EQ(audio("csBw", 0), 0.5) << "only the hovered band";
        EXPECT_DOUBLE_EQ(audio("csSel", 0), 2.0) << "the hovered band becomes the selected one";
    }

    // The readouts follow a hovered band's change; without one nothing moves.
    auto* recording = dynamic_cast<test::CRecordingSurface*>(cs);
    ASSERT_NE(recording, nullptr);
    const std::int32_t updates = recording->readoutUpdates;
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1"));
    EXPECT_EQ(recording->readoutUpdates, updates + 1);
    const double bandwidth = audio("csBw", 1);
    cs->hoveredPoint = {};
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1"));
    EXPECT_EQ(recording->readoutUpdates, updates + 1);
    EXPECT_DOUBLE_EQ(audio("csBw", 1), bandwidth);

    // Without a dynamics parameter, ctrl falls back to the bandwidth.
    cs->hoveredPoint = {0, 1};
    setPlain("bw", 1, 0.5);
    record(0)->uiParamDyn = nullptr;
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1 is-ctrl"));
    EXPECT_NEAR(audio("csBw", 1), 0.5 + kStep, 1e-9);
}

TEST_F(CControlSurfaceWheelTest, WhileTheLeftButtonIsDownTheWheelActsOnTheSelection) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    cs->selection->selectOnly({0, 0});
    cs->selection->add({0, 2}, true);
    cs->hoveredPoint = {0, 1};
    cs->isLeftButtonDown = true;
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1"));
    EXPECT_NEAR(audio("csBw", 0), 0.5 + kStep, 1e-9);
    EXPECT_DOUBLE_EQ(audio("csBw", 1), 0.5) << "hovered, not selected";
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kStep, 1e-9);
    EXPECT_EQ(test::pairsOf(cs->selection->selected), (test::Pairs{{0, 0}, {0, 2}})) << "the selection stays";
}

TEST_F(CControlSurfaceWheelTest, WheelStepsStayInTheOpenStepUntilTheNextGestureClosesIt) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    cs->hoveredPoint = {0, 1};
    cs->currentPoint = {0, 1};
    const std::size_t before = history().size();
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1"));
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1"));
    ASSERT_NO_FATAL_FAILURE(wheel(60.0, 40.0, "delta=1 is-ctrl"));
    // Each event closed the one before; steps of the same parameter in a row
    // merge in the history, titled after that parameter alone.
    Lines steps = history();
    ASSERT_EQ(steps.size(), before + 1);
    EXPECT_EQ(steps.back(), "Bandwidth change (MONO)");
    ASSERT_NO_FATAL_FAILURE(xbutton(1));
    steps = history();
    ASSERT_EQ(steps.size(), before + 3);
    EXPECT_EQ(steps[before + 1], "Dynamics change (MONO)");
    EXPECT_EQ(steps.back(), "Filter change (MONO)");

    undoTo(static_cast<std::int32_t>(before) + 1);
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 1.0);
    EXPECT_NEAR(audio("csBw", 1), 0.5 + 2 * kStep, 1e-9);
    EXPECT_NEAR(audio("csDyn", 1), kStep, 1e-9);
    undoTo(static_cast<std::int32_t>(before));
    EXPECT_NEAR(audio("csBw", 1), 0.5 + 2 * kStep, 1e-9);
    EXPECT_DOUBLE_EQ(audio("csDyn", 1), 0.0);
    undoTo(static_cast<std::int32_t>(before) - 1);
    EXPECT_DOUBLE_EQ(audio("csBw", 1), 0.5);
    EXPECT_DOUBLE_EQ(audio("csDyn", 1), 0.0);
}

TEST_F(CControlSurfaceWheelTest, ExtraButtonsCycleTheHoveredBandsFilterModeAroundTheList) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    struct Case {
        std::int32_t mode;
        std::int32_t button;
        double expected;
    } const cases[] = {
        {0, 1, 1.0}, {1, 1, 2.0}, {2, 1, 0.0},  // the last wraps to the first
        {2, 2, 1.0}, {0, 2, 2.0},               // the first wraps to the last
    };
    const std::size_t before = history().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " button " << c.button);
        setPlain("filter-mode", 1, c.mode);
        cs->hoveredPoint = {0, 1};
        ASSERT_NO_FATAL_FAILURE(xbutton(c.button));
        EXPECT_DOUBLE_EQ(audio("csMode", 1), c.expected);
        EXPECT_DOUBLE_EQ(audio("csMode", 0), 1.0) << "only the hovered band";
        const Lines steps = history();
        ASSERT_EQ(steps.size(), before + 1) << "presses in a row merge into one step";
        EXPECT_EQ(steps.back(), "Filter change (MONO)");
    }

    // Nothing without a hovered band, a list, or for another button.
    setPlain("filter-mode", 1, 1.0);
    const Lines steps = history();
    ASSERT_NO_FATAL_FAILURE(xbutton(3));
    cs->hoveredPoint = {};
    ASSERT_NO_FATAL_FAILURE(xbutton(1));
    cs->hoveredPoint = {0, 1};
    record(0)->filterModeListPath = CString();
    ASSERT_NO_FATAL_FAILURE(xbutton(1));
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 1.0);
    EXPECT_EQ(history(), steps);
}

}  // namespace
}  // namespace qor
