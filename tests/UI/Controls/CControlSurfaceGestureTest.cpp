// Pointer gestures end to end: events through the surface's handler table,
// points found where the drawing pass put them, values on the audio side,
// the undo history, and the next drawing pass.
#include <cmath>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::Lines;

// At precision 0 a wheel step of 1 is 0.2 of the bandwidth's range.
constexpr double kWheelStep = 0.2;

// A band layer "L" with bands at 100, 200 and 400 Hz and 0 dB over the
// 20 Hz..20 kHz log range and ±24 dB.
class CControlSurfaceGestureTest : public test::CControlSurfaceFixture {
protected:
    void openBands() {
        ASSERT_NO_FATAL_FAILURE(openSurface("", bandLayer("L", R"(is-editable="1")")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        // Apart: at their default frequencies the bands share pixels.
        preset("win.cs.L.ui-param-x", 0, std::log(40.0 / 20.0) / std::log(1000.0));
        preset("win.cs.L.ui-param-x", 2, std::log(4000.0 / 20.0) / std::log(1000.0));
        ASSERT_NO_FATAL_FAILURE(frame());
    }
    // The layout's geometry pass and the next frame's preparation. The
    // test has no point images, so each drawn point gets a hit box of 8
    // pixels.
    void frame() {
        const CViewArea* area = cs->getArea();
        ASSERT_NE(area, nullptr);
        ASSERT_EQ(test::takeMessage(cs->handleViewAreaUpdate(area->totalRect, area->clipRect)), "");
        cs->prepare();
        for (CControlSurfaceStructs::CDrawnPointRecord& drawn : cs->drawnPoints) {
            drawn.hitX = drawn.x - 4.0;
            drawn.hitY = drawn.y - 4.0;
            drawn.hitWidth = drawn.hitHeight = 8.0;
        }
    }
    const CControlSurfaceStructs::CDrawnPointRecord* drawn(std::int32_t point) {
        for (const auto& d : cs->drawnPoints) {
            if (d.layer == 0 && d.point == point) return &d;
        }
        ADD_FAILURE() << "band " << point << " not drawn";
        return nullptr;
    }
    void send(const char* event, double x, double y, const std::string& params = "") {
        ASSERT_EQ(pointer(event, x, y, params), "") << event;
    }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceGestureTest, DraggingABandMovesItOnTheAudioSideAsOneUndoStepAndRedrawsIt) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const auto* before = drawn(1);
    ASSERT_NE(before, nullptr);
    const double x = before->x;
    const double y = before->y;
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    const Lines history0 = history();

    ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y));
    ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "button=76 is-button-l"));
    // Thirty pixels right and up, in three steps.
    for (std::int32_t step = 1; step <= 3; ++step) {
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", x + 10.0 * step, y - 10.0 * step, "button=76 is-button-l"));
    }
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", x + 30.0, y - 30.0, "button=76"));
    drain();

    // 30 px of the plot's width on the log range, 30 px of its height on ±24 dB.
    EXPECT_NEAR(audio("csFreq", 1), 200.0 * std::pow(1000.0, 30.0 / w), 1e-6 * 200.0);
    EXPECT_NEAR(audio("csGain", 1), 48.0 * 30.0 / h, 1e-6);
    EXPECT_NEAR(audio("csFreq", 0), 40.0, 1e-6) << "the other bands stay";
    EXPECT_NEAR(audio("csGain", 2), 0.0, 1e-9);
    const Lines history1 = history();
    ASSERT_EQ(history1.size(), history0.size() + 1);
    EXPECT_EQ(history1.back().rfind("Control point position change", 0), 0u) << history1.back();

    ASSERT_NO_FATAL_FAILURE(frame());
    const auto* after = drawn(1);
    ASSERT_NE(after, nullptr);
    // The drawn x spans the plot's width less one pixel.
    EXPECT_NEAR(after->x, x + 30.0 * (w - 1.0) / w, 1e-6);
    EXPECT_NEAR(after->y, y - 30.0, 1e-6);
}

TEST_F(CControlSurfaceGestureTest, WheelOverABandChangesItsBandwidthOnTheAudioSide) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const auto* band = drawn(2);
    ASSERT_NE(band, nullptr);
    const double x = band->x;
    const double y = band->y;
    const Lines history0 = history();

    ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y));
    ASSERT_EQ(cs->hoveredPoint, (CControlSurfaceStructs::CPointPair{0, 2}));
    ASSERT_NO_FATAL_FAILURE(send("mouse-wheel", x, y, "delta=1"));
    drain();
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kWheelStep, 1e-9);
    EXPECT_NEAR(audio("csBw", 1), 0.5, 1e-9) << "only the hovered band";

    ASSERT_NO_FATAL_FAILURE(send("mouse-wheel", x, y, "delta=-2 is-shift"));
    drain();
    EXPECT_NEAR(audio("csBw", 2), 0.5 + kWheelStep - 2.0 * kWheelStep / 1.5, 1e-9) << "shift: finer steps";
    // The second event closed the first one's step.
    EXPECT_EQ(history().size(), history0.size() + 1);
}

}  // namespace
}  // namespace qor
