// The pointer's steady work on a crowded curve allocates nothing once it
// has run: hovering over 256 points and their segments, and a group drag.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::takeMessage;

constexpr std::int32_t kPoints = 256;

class CControlSurfaceAllocationTest : public test::CControlSurfaceFixture {
protected:
    // A simple-xy layer of 256 points along a wave, with or without the
    // segments between them.
    void openCrowded(bool segments) {
        ASSERT_NO_FATAL_FAILURE(openSurface(R"(is-simple-xy-param-mode="1" is-draw-segments="1" max-dist-to-segment="5")",
                                            xyLayer("xy", std::string(R"(is-editable="1" is-drag-segments=")") +
                                                              (segments ? "1" : "0") + "\"")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        CUIParam* xy = record(0)->uiParamXY;
        ASSERT_NE(xy, nullptr);
        std::vector<std::pair<double, double>> points;
        for (std::int32_t i = 0; i < kPoints; ++i) {
            points.emplace_back(static_cast<double>(i) / (kPoints - 1), 0.5 + 0.3 * std::sin(i * 0.1));
        }
        setXYPoints(xy, points);
        ASSERT_EQ(record(0)->pointCount, kPoints);
        CError* error = cs->updateVisuals();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        ASSERT_EQ(cs->drawnPoints.size(), static_cast<std::size_t>(kPoints));
        // The test has no point images: give each point a hit box of 6 pixels.
        for (CControlSurfaceStructs::CDrawnPointRecord& drawn : cs->drawnPoints) {
            drawn.hitX = drawn.x - 3.0;
            drawn.hitY = drawn.y - 3.0;
            drawn.hitWidth = drawn.hitHeight = 6.0;
        }
        ASSERT_EQ(cs->segments.size(), static_cast<std::size_t>(segments ? kPoints - 1 : 0));
    }
    // Button-less "mouse-move" events across the plot, through the handler
    // table, with one argument map; the steps that found a point or a
    // segment.
    std::int32_t hoverAcross() {
        std::int32_t found = 0;
        for (double x = 0.0; x < 200.0; x += 1.5) {
            moveArgs.setDouble("x", x);
            moveArgs.setDouble("y", 20.0 + std::fmod(x * 7.0, 60.0));
            CError* error = cs->runEvent("mouse-move", moveArgs);
            if (error) ADD_FAILURE() << takeMessage(error);
            if (!cs->hoveredPoint.isNone() || cs->hoveredSegment >= 0) ++found;
        }
        return found;
    }

    CAttrMap moveArgs;

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceAllocationTest, HoverOverPointsAndSegmentsAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    ASSERT_NO_FATAL_FAILURE(openCrowded(true));
    hoverAcross();  // the first pass may size what it keeps
    test::CAllocationCounter counter;
    const std::int32_t found = hoverAcross();
    EXPECT_EQ(counter.count(), 0);
    EXPECT_GT(found, 0) << "the sweep never met the curve";
}

TEST_F(CControlSurfaceAllocationTest, DragStepOfAGroupAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    // Without segments the drag only moves the records; the update timer
    // commits them.
    ASSERT_NO_FATAL_FAILURE(openCrowded(false));
    cs->selection->selected.clear();
    for (std::int32_t i = 64; i < 192; ++i) cs->selection->selected.append({0, i});
    const CControlSurfaceStructs::CDrawnPointRecord grabbed = cs->drawnPoints[128];
    CError* error = cs->startPointDrag({0, 128}, grabbed.x, grabbed.y, grabbed.x, grabbed.y);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const double before = cs->getPointRecord({0, 128})->y;
    // The first steps start the move and size what it keeps.
    for (std::int32_t i = 0; i < 3; ++i) {
        moveBy(0.0, -2.0);
        error = cs->dragPoints(false, false);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    std::int64_t allocations = 0;
    for (std::int32_t i = 0; i < 5; ++i) {
        moveBy(0.0, -1.0);
        test::CAllocationCounter counter;
        error = cs->dragPoints(false, false);
        allocations += counter.count();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(cs->getPointRecord({0, 128})->y, before) << "the drag did not move the grabbed point";
    cs->endPointDrag();
}

}  // namespace
}  // namespace qor
