/*
 * Runs the pointer gestures of a control surface (point drags, bandwidth and dynamics drags, the
 * brush, pan and zoom) through its own calls, with no real pointer. A test opens a surface, puts
 * point records at known places, fills the selection, starts a gesture and compares the records
 * with worked positions. Where a value must also leave the UI, pending edits are committed and the
 * queue drained before the audio side is read. Cases in a loop share one surface, so each sets up
 * again whatever the one before it changed.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::takeMessage;

// A band layer "L" of three bands (100, 200 and 400 Hz at 0 dB) on a
// 200 x 100 plot: view y is the gain over ±24 dB, so one plot pixel up is
// 0.48 dB.
class CControlSurfaceDragTest : public test::CControlSurfaceFixture {
protected:
    // Fatal assertions only return from the function they stand in, so callers wrap this helper
    // and the others in ASSERT_NO_FATAL_FAILURE to stop the test itself. The extra attributes go
    // to the surface and to layer L, while the last argument adds further layers after L, which
    // therefore keeps index 0.
    void openBands(const std::string& surfaceAttrs = "", const std::string& layerAttrs = "",
                   const std::string& more = "") {
        ASSERT_NO_FATAL_FAILURE(
            openSurface(surfaceAttrs, bandLayer("L", "is-editable=\"1\" " + layerAttrs) + more));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        // Drags are given as plot fractions but must cover a whole pixel before they count. On the
        // smallest plot accepted here, a drag of 0.05 is still 5 pixels wide or 2.5 pixels high.
        ASSERT_GE(cs->plotRect.w, 100.0);
        ASSERT_GE(cs->plotRect.h, 50.0);
    }
    CControlSurfaceStructs::CPointRecord* point(CPointPair pair) {
        CControlSurfaceStructs::CPointRecord* p = cs->getPointRecord(pair);
        EXPECT_NE(p, nullptr) << pair.layer << ":" << pair.point;
        return p;
    }
    // Positions are plot fractions with y upward, so 0.5 is 0 dB on a band layer. Both copies of
    // each coordinate are set so that they agree when a drag starts. Only the record changes: the
    // bound parameter keeps its old value until an edit is committed.
    void place(CPointPair pair, double x, double y) {
        CControlSurfaceStructs::CPointRecord* p = point(pair);
        p->x = p->lookupX = x;
        p->y = p->lookupY = y;
    }
    // Replaces the selection directly, in the order given and without checking that a point
    // exists. The relative gesture test depends on both.
    void select(const std::vector<CPointPair>& pairs) {
        cs->selection->selected.clear();
        for (const CPointPair& pair : pairs) cs->selection->selected.append(pair);
    }
    // The press and the start are the same spot, so the drag begins with no offset. GoogleTest
    // evaluates the streamed message only on failure, so takeMessage() is reached only with a real
    // error.
    void start(CPointPair pair = {}) {
        CError* error = cs->startPointDrag(pair, 50.0, 50.0, 50.0, 50.0);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    // The distances are in pixels with y downward, so a negative dy raises the point. Successive
    // calls within one drag add up.
    void drag(double dx, double dy, bool mirror = false) {
        moveBy(dx, dy);
        CError* error = cs->dragPoints(mirror, false);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    // Draining after the commit is what lets a following audio() read see the new value.
    void commit() {
        CError* error = cs->commitPendingEdits();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        drain();
    }

    // Set by openBands(), or by the test itself when it opens a surface with another kind of
    // layer.
    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceDragTest, OnePointFollowsThePointerWithinThePlotAndReachesTheAudioSide) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double h = cs->plotRect.h;
    const double w = cs->plotRect.w;
    // Gains follow from the 48 dB span: a quarter of the plot up takes y from 0.5 to 0.75, and
    // 0.25 * 48 = 12 dB. The drag of three plot heights down ends at y = 0, which is -24 dB.
    struct Case {
        const char* what;
        double dx, dy;  // plot fractions
        bool moved;
        double dxView, gain;
    } const cases[] = {
        {"below one pixel", 0.6 / w, 0.6 / h, false, 0.0, 0.0},
        {"a quarter up", 0.0, -0.25, true, 0.0, 12.0},
        {"far below: the box stops at the plot's edge", 0.0, 3.0, true, 0.0, -24.0},
        {"right by a tenth", 0.1, 0.0, true, 0.1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place({0, 1}, 0.4, 0.5);
        // The parameter still holds the gain committed by the previous case, and place() does not
        // touch it. Without this reset, the cases that expect 0 dB would read the old gain.
        CUIParamValues zero;
        param("win.cs.L.ui-param-y")->setValue(1, -1, zero);
        drain();
        select({{0, 1}});
        ASSERT_NO_FATAL_FAILURE(start({0, 1}));
        EXPECT_EQ(cs->grabbedPoint, (CPointPair{0, 1}));
        EXPECT_EQ(cs->grabbedSegment, -1);
        // A drag is pending from the press on, while isDragMoved is set only once the pointer has
        // gone far enough. The 0.6 pixel case leaves it false.
        EXPECT_TRUE(cs->isDragPending);
        ASSERT_NO_FATAL_FAILURE(drag(c.dx * w, c.dy * h));
        EXPECT_EQ(cs->isDragMoved, c.moved);
        EXPECT_NEAR(point({0, 1})->x, 0.4 + c.dxView, 1e-9);
        EXPECT_NEAR(point({0, 1})->y, 0.5 + c.gain / 48.0, 1e-9);
        ASSERT_NO_FATAL_FAILURE(commit());
        EXPECT_NEAR(audio("csGain", 1), c.gain, 1e-6);
        cs->endPointDrag();
        EXPECT_FALSE(cs->isDragPending);
        EXPECT_TRUE(cs->grabbedPoint.isNone());
        EXPECT_EQ(cs->touchedParams.count, 0);
    }
}

TEST_F(CControlSurfaceDragTest, StartFindsTheGrabbedObjectAndCountsFromTheShiftedStart) {
    ASSERT_NO_FATAL_FAILURE(openBands("max-dist-to-segment=\"10\""));
    const double w = cs->plotRect.w;
    // The press is at y = 52, two pixels below the drawn objects. At x = 98 it is also two pixels
    // left of band 1. At x = 40 it is 20 pixels from the nearer point but within the 10 allowed
    // for a segment, and (40 - 20) / (100 - 20) gives the position 0.25.
    struct Case {
        const char* what;
        bool drawPoints;
        bool drawSegment;
        bool sweeping;  // band 0 is the swept point
        double pressX;
        CPointPair given;
        CPointPair grabbed;
        std::int32_t segment;
        double position;
    } const cases[] = {
        {"the given pair", true, true, false, 98.0, {0, 2}, {0, 2}, -1, 0.0},
        {"the drawn point under the pointer", true, true, false, 98.0, {}, {0, 1}, -1, 0.0},
        {"no point under the pointer: its segment", true, true, false, 40.0, {}, {}, 0, 0.25},
        {"nothing at all", false, false, false, 40.0, {}, {}, -1, 0.0},
        {"a sweep drags its own point", true, true, true, 98.0, {0, 2}, {0, 0}, -1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drawn objects stay until cleared, and the last ones would otherwise be found in the case
        // that expects nothing.
        test::clearDrawn(*cs);
        if (c.drawPoints) {
            test::drawPoint(*cs, 0, 0, 20, 50);
            test::drawPoint(*cs, 0, 1, 100, 50);
        }
        if (c.drawSegment) test::drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 100, 50);
        select({{0, 1}});
        cs->sweep.tempPoints.destroy();
        cs->sweep.currentTempPoint = {};
        if (c.sweeping) {
            // The swept point takes precedence over the pair passed in: the case gives band 2 and
            // still expects band 0 to be grabbed.
            cs->sweep.tempPoints.findOrInsert(0)->value = {0, 0};
            cs->sweep.currentTempPoint = {0, 0};
        }
        CError* error = cs->startPointDrag(c.given, c.pressX, 52.0, c.pressX, 52.0);
        // Removed ahead of the assertions, since a failing ASSERT leaves the test at once.
        cs->sweep.tempPoints.destroy();
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(cs->grabbedPoint, c.grabbed);
        EXPECT_EQ(cs->grabbedSegment, c.segment);
        EXPECT_NEAR(cs->grabbedSegmentPosition, c.position, 1e-9);
        // The selection holds one point in each case, and one point is dragged even where the
        // grabbed object is another point, a segment or nothing.
        EXPECT_EQ(cs->draggedPoints.count, 1);
        cs->endPointDrag();
    }

    // The drag counts from (startX, startY): a press 10 pixels right of the
    // start moves the point there before the pointer moves.
    place({0, 1}, 0.4, 0.5);
    select({{0, 1}});
    // The first pair of coordinates is the press and the second the start. Their difference of 10
    // pixels counts as movement, which is why isDragMoved becomes true after a drag of zero.
    CError* error = cs->startPointDrag({0, 1}, 60.0, 50.0, 50.0, 50.0);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_NO_FATAL_FAILURE(drag(0.0, 0.0));
    EXPECT_TRUE(cs->isDragMoved);
    EXPECT_NEAR(point({0, 1})->x, 0.4 + 10.0 / w, 1e-9);
    // The first move gathers the layer's bound parameters for one undo step.
    EXPECT_EQ(cs->touchedParams.count, 4);
    cs->endPointDrag();
}

TEST_F(CControlSurfaceDragTest, GroupScalingMovesEveryPointAwayFromTheCentreByThePivotsRatio) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-scale-multiple-points=\"1\""));
    const double h = cs->plotRect.h;
    // The pivot is the selected point farthest from the centre at 0.5. Moving it from 0.75 to 0.85
    // gives the factor 0.35 / 0.25 = 1.4, so 0.6 becomes 0.5 + 0.1 * 1.4 = 0.64 and 0.25 becomes
    // 0.15. With the current band below the centre the pivot drops to 0.65, the factor is 0.6, and
    // the current band itself rises by 0.1 with the pointer, from 0.25 to 0.35. With all points at
    // the centre there is no distance to divide by, so none moves.
    struct Case {
        const char* what;
        double ys[3];
        CPointPair current;
        std::vector<CPointPair> selected;
        double expected[3];
    } const cases[] = {
        // pivot 0.75 (first of the two farthest), up by 0.1: factor 1.4
        {"pivot above", {0.75, 0.6, 0.25}, {0, 0}, {{0, 0}, {0, 1}, {0, 2}}, {0.85, 0.64, 0.15}},
        // the current band below the centre: the pivot moves the other way
        {"reference on the other side", {0.75, 0.6, 0.25}, {0, 2}, {{0, 0}, {0, 1}, {0, 2}}, {0.65, 0.56, 0.35}},
        {"every start at the centre: no pivot", {0.5, 0.5, 0.5}, {0, 0}, {{0, 0}, {0, 1}, {0, 2}}, {0.5, 0.5, 0.5}},
        // one selected point moves as a plain drag
        {"one point", {0.75, 0.6, 0.25}, {0, 0}, {{0, 1}}, {0.75, 0.7, 0.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::int32_t i = 0; i < 3; ++i) place({0, i}, 0.2 + 0.3 * i, c.ys[i]);
        // The current band decides which way the pivot goes, independently of the band that is
        // grabbed: the second case grabs band 0 while band 2 is current.
        cs->currentPoint = c.current;
        cs->pendingPoint = {};
        select(c.selected);
        ASSERT_NO_FATAL_FAILURE(start(c.selected[0]));
        ASSERT_NO_FATAL_FAILURE(drag(0.0, -0.1 * h));
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_NEAR(point({0, i})->y, c.expected[i], 1e-9) << i;
        cs->endPointDrag();
    }
}

TEST_F(CControlSurfaceDragTest, GluedPointsMoveSidewaysByTheCurrentBandsFactor) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double w = cs->plotRect.w;
    place({0, 0}, 0.2, 0.5);
    place({0, 1}, 0.4, 0.5);
    cs->isGlued = true;
    cs->currentPoint = {0, 1};
    // Only the current band gets a factor, yet both points move by 0.1 * 2 = 0.2. Band 0 ends
    // where band 1 began, which is possible because band 1 moves away as well.
    point({0, 1})->glueFactor = 2.0;
    select({{0, 0}, {0, 1}});
    ASSERT_NO_FATAL_FAILURE(start({0, 1}));
    ASSERT_NO_FATAL_FAILURE(drag(0.1 * w, 0.0));
    // Each point runs on its own tracker item, scaled by the current band's
    // factor.
    EXPECT_NEAR(point({0, 0})->x, 0.4, 1e-9);
    EXPECT_NEAR(point({0, 1})->x, 0.6, 1e-9);
    cs->endPointDrag();
    cs->isGlued = false;
}

TEST_F(CControlSurfaceDragTest, HorizontalLimitsKeepNeighboursApartAndFixedAxesStill) {
    ASSERT_NO_FATAL_FAILURE(openBands("", "min-distance=\"0.1\""));
    const double w = cs->plotRect.w;
    // With neighbours at 0.2 and 0.8 and a distance of 0.1, the middle band may lie between 0.3
    // and 0.7. The long drags would put it at 0.9 and 0.1, so they end on those limits.
    struct Case {
        const char* what;
        double dx;  // plot fractions
        bool fixedX;
        double x;
    } const cases[] = {
        {"stops min-distance before the right neighbour", 0.4, false, 0.7},
        {"stops min-distance after the left neighbour", -0.4, false, 0.3},
        {"free in between", 0.05, false, 0.55},
        {"fixed x", 0.05, true, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        place({0, 0}, 0.2, 0.5);
        place({0, 1}, 0.5, 0.5);
        place({0, 2}, 0.8, 0.5);
        point({0, 1})->isFixedX = c.fixedX;
        select({{0, 1}});
        ASSERT_NO_FATAL_FAILURE(start({0, 1}));
        ASSERT_NO_FATAL_FAILURE(drag(c.dx * w, 0.0));
        EXPECT_NEAR(point({0, 1})->x, c.x, 1e-9);
        cs->endPointDrag();
    }
}

TEST_F(CControlSurfaceDragTest, SimpleXYEndPointsNeverMoveSidewaysAndInnerPointsStayInside) {
    ASSERT_NO_FATAL_FAILURE(openSurface("is-simple-xy-param-mode=\"1\"", xyLayer("C", "is-editable=\"1\"")));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(record(0)->pointCount, 3);
    const double w = cs->plotRect.w;
    // The inner point stops 0.001 short of its neighbours at 0.1 and 0.9, although no min-distance
    // is set on this layer. The end points keep their x even when dragged inward, where there is
    // room.
    struct Case {
        std::int32_t point;
        double dx;
        double x;
    } const cases[] = {
        {1, 0.8, 0.899},
        {1, -0.8, 0.101},
        {0, 0.3, 0.1},
        {2, -0.3, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        place({0, 0}, 0.1, 0.2);
        place({0, 1}, 0.5, 0.5);
        place({0, 2}, 0.9, 0.8);
        select({{0, c.point}});
        ASSERT_NO_FATAL_FAILURE(start({0, c.point}));
        ASSERT_NO_FATAL_FAILURE(drag(c.dx * w, 0.0));
        EXPECT_NEAR(point({0, c.point})->x, c.x, 1e-9);
        cs->endPointDrag();
    }
}

TEST_F(CControlSurfaceDragTest, MirroredDragQueuesTheOppositeMoveForTheLinkedLayer) {
    ASSERT_NO_FATAL_FAILURE(openBands("", "linked-layer=\"M\"", bandLayer("M", "", "x y")));
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    select({{0, 1}});
    ASSERT_NO_FATAL_FAILURE(start({0, 1}));
    ASSERT_NO_FATAL_FAILURE(drag(0.1 * w, 0.0, true));
    ASSERT_NO_FATAL_FAILURE(drag(0.0, 0.05 * h, true));
    // Both drags end up in a single entry that holds their sum, rather than in one entry for each
    // call. Layer 1 is M, opened after L, and the point index is that of the dragged band.
    ASSERT_EQ(cs->pendingMoves.count, 1);
    const CControlSurfaceStructs::CPendingMove& move = cs->pendingMoves[0];
    EXPECT_EQ(move.layer, 1);
    EXPECT_EQ(move.point, 1);
    EXPECT_TRUE(move.moveX);
    EXPECT_TRUE(move.moveY);
    // The entries are the pointer's steps in plot fractions with the sign turned: 0.1 to the right
    // becomes -0.1 and 0.05 down becomes -0.05.
    EXPECT_NEAR(move.dx, -0.1, 1e-9);
    EXPECT_NEAR(move.dy, -0.05, 1e-9);
    cs->endPointDrag();
}

TEST_F(CControlSurfaceDragTest, RelativeGesturesKeepSelectionIndicesAndFreezeAtTheirEnds) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double w = cs->plotRect.w;
    using Value = double CControlSurfaceStructs::CPointRecord::*;
    struct Gesture {
        const char* what;
        Value value;
        bool bandwidth;
        const char* audioName;
    } const gestures[] = {
        {"bandwidth", &CControlSurfaceStructs::CPointRecord::bandwidth, true, "csBw"},
        {"dynamics", &CControlSurfaceStructs::CPointRecord::dynamics, false, "csDyn"},
    };
    // One offset is shared by the selected bands and each result is clamped by itself. After the
    // third step the offset is 0.1 + 0.6 = 0.7: band 1 would reach 1.2 and is held at 1.0, band 2
    // reaches 0.9. The next 0.4 is dropped, so turning back by 0.3 leaves 0.4, hence 0.5 + 0.4 =
    // 0.9 and 0.2 + 0.4 = 0.6.
    struct Step {
        double dx;  // plot fractions
        double v1, v2;
    } const steps[] = {
        {0.0, 0.5, 0.2},   // the gesture starts here
        {0.1, 0.6, 0.3},
        {0.6, 1.0, 0.9},   // band 1 overshoots: frozen at this offset
        {0.4, 1.0, 0.9},   // further on changes nothing
        {-0.3, 0.9, 0.6},  // and turning back acts at once
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(g.what);
        point({0, 1})->*g.value = 0.5;
        point({0, 2})->*g.value = 0.2;
        // Band 5 has no record: it takes a place in the starts all the same.
        select({{0, 5}, {0, 1}, {0, 2}});
        ASSERT_NO_FATAL_FAILURE(start({0, 1}));
        for (const Step& s : steps) {
            SCOPED_TRACE(s.dx);
            moveBy(s.dx * w, 0.0);
            CError* error = g.bandwidth ? cs->dragBandwidth(false) : cs->dragDynamics(false);
            ASSERT_EQ(error, nullptr) << takeMessage(error);
            EXPECT_NEAR(point({0, 1})->*g.value, s.v1, 1e-9);
            EXPECT_NEAR(point({0, 2})->*g.value, s.v2, 1e-9);
        }
        // Starts are matched to the selection by index. If the missing band 5 were skipped, bands
        // 1 and 2 would take each other's places in the array.
        EXPECT_EQ((g.bandwidth ? cs->bandwidthStarts : cs->dynamicsStarts).count, 3);
        EXPECT_TRUE(g.bandwidth ? cs->isBandwidthDragActive : cs->isDynamicsDragActive);
        if (g.bandwidth) {
            cs->endBandwidthGesture();
        } else {
            cs->endDynamicsGesture();
        }
        EXPECT_FALSE(cs->isBandwidthDragActive || cs->isDynamicsDragActive);
        // The gesture is ended before the commit, and its last values must still reach the audio
        // side.
        ASSERT_NO_FATAL_FAILURE(commit());
        EXPECT_NEAR(audio(g.audioName, 1), 0.9, 1e-6);
        EXPECT_NEAR(audio(g.audioName, 2), 0.6, 1e-6);
        cs->endPointDrag();
    }
}

TEST_F(CControlSurfaceDragTest, SimpleXYLayerDraggingSegmentsWritesEachMoveAtOnce) {
    ASSERT_NO_FATAL_FAILURE(
        openSurface("is-simple-xy-param-mode=\"1\"", xyLayer("C", "is-editable=\"1\" is-drag-segments=\"1\"")));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(record(0)->pointCount, 3);
    place({0, 0}, 0.1, 0.2);
    place({0, 1}, 0.5, 0.5);
    place({0, 2}, 0.9, 0.8);
    select({{0, 1}});
    ASSERT_NO_FATAL_FAILURE(start({0, 1}));
    // There is no commit() in this test: draining alone must bring both coordinates across, 0.5 +
    // 0.1 = 0.6 for x and 0.5 + 0.2 = 0.7 for y.
    ASSERT_NO_FATAL_FAILURE(drag(0.1 * cs->plotRect.w, -0.2 * cs->plotRect.h));
    drain();
    EXPECT_NEAR(audio("csXY", 1, 0, 0), 0.6, 1e-6);
    EXPECT_NEAR(audio("csXY", 1, 0, 1), 0.7, 1e-6);
    cs->endPointDrag();
}

TEST_F(CControlSurfaceDragTest, BrushSetsThePointsAlongThePointersSegment) {
    // Points drawn at a fifth, two fifths and three fifths of the plot's
    // width; the brush sets their heights.
    ASSERT_NO_FATAL_FAILURE(openBands("freehand-right-button-delta=\"20\"", "is-vertical=\"1\""));
    const CViewRect plot = cs->plotRect;
    const auto px = [&](double f) { return plot.x + f * plot.w; };
    // Flips y, because the cases count upward while view pixels count downward.
    const auto py = [&](double f) { return plot.y + (1.0 - f) * plot.h; };
    // The fast stroke follows y = x + 0.1, which gives 0.3 and 0.5 at the first two points. The
    // third takes the pointer's own height, 0.8, instead of the 0.7 on the line. A short stroke is
    // about 6 pixels on a 200 x 100 plot, below the delta of 20, so it sets nothing unless slider
    // mode is on or enough path was brushed before. The default is 0.5, or 0 dB.
    struct Case {
        const char* what;
        bool sliderMode;
        bool toDefault;
        double pathBefore;  // pixels already brushed
        double from[2], to[2];  // plot fractions, y upward
        double ys[3];
    } const cases[] = {
        // (0.1, 0.2) -> (0.7, 0.8): the two first are crossed, the last is
        // the nearest to the pointer's end
        {"fast stroke", false, false, 100.0, {0.1, 0.2}, {0.7, 0.8}, {0.3, 0.5, 0.8}},
        {"short stroke", false, false, 0.0, {0.39, 0.85}, {0.41, 0.9}, {0.6, 0.6, 0.6}},
        {"short stroke in slider mode", true, false, 0.0, {0.39, 0.85}, {0.41, 0.9}, {0.6, 0.9, 0.6}},
        {"to the default", false, true, 100.0, {0.39, 0.5}, {0.41, 0.9}, {0.6, 0.5, 0.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::clearDrawn(*cs);
        for (std::int32_t i = 0; i < 3; ++i) {
            place({0, i}, 0.2 * (i + 1), 0.6);
            test::drawPoint(*cs, 0, i, px(0.2 * (i + 1)), py(0.6));
        }
        cs->isSliderMode = c.sliderMode;
        cs->brushPathLength = c.pathBefore;
        cs->brushPrevious[0] = px(c.from[0]);
        cs->brushPrevious[1] = py(c.from[1]);
        CError* error = cs->brushPoints(c.toDefault, px(c.to[0]), py(c.to[1]));
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_NEAR(point({0, i})->y, c.ys[i], 1e-9) << i;
        ASSERT_NO_FATAL_FAILURE(commit());
        // Only the brushed points are written.
        for (std::int32_t i = 0; i < 3; ++i) {
            // Points left at 0.6 are skipped because place() never wrote that height to the
            // parameter, which may still hold the gain of an earlier case. The exact comparison
            // works since both sides come from the same literal.
            if (c.ys[i] != 0.6) {
                EXPECT_NEAR(audio("csGain", i), (c.ys[i] - 0.5) * 48.0, 1e-6) << i;
            }
        }
        // No drag was started here, so there is no endPointDrag() to empty the list between cases.
        cs->touchedParams.clear();
    }
}

TEST_F(CControlSurfaceDragTest, PanAndZoomKeepTheScrollersWindowInsideTheRange) {
    // Stand-ins of the scroller views as children of the surface.
    ASSERT_NO_FATAL_FAILURE(openSurface("scroller-base-view-x=\".sx\" scroller-base-view-y-alt=\".sy\"",
                                        bandLayer("L", "is-editable=\"1\"") +
                                            "<test:view name=\"sx\"/><test:view name=\"sy\"/>"));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    CObject* sx = object("win.cs.sx");
    CObject* sy = object("win.cs.sy");
    ASSERT_NE(sx, nullptr);
    ASSERT_NE(sy, nullptr);
    ASSERT_EQ(cs->scrollerViewX.find(), sx);
    ASSERT_EQ(cs->scrollerViewYAlt.find(), sy);
    const double w = cs->plotRect.w;
    // The offset can be at most 1 - ratio. Panning by 0.3 from 0.4 therefore stops at 0.5, and
    // panning by -0.6 stops at 0. A zoom rectangle may be drawn from either corner: 0.6 to 0.2
    // gives ratio 0.4 at offset 0.2. Widening keeps the middle: 0.5 to 0.6 becomes 0.3 wide around
    // 0.55 and starts at 0.4. Parts outside the range are cut off, so -0.5 to 0.4 becomes 0 to
    // 0.4. The 9.9 pixel rectangle leaves the window unchanged.
    struct Case {
        const char* what;
        const char* op;  // "pan", "zoom" or "reset"
        double minRatioX;
        double a[2];  // pan: the step; zoom: the anchor
        double e[2];  // zoom: the end corner
        double ratio[2], offset[2];
    } const cases[] = {
        // from ratio 0.5 / offset 0.4 on both axes
        {"pan stops at the end", "pan", 0.0, {0.3, -0.6}, {0, 0}, {0.5, 0.5}, {0.5, 0.0}},
        {"zoom to the rectangle", "zoom", 0.0, {0.6, 0.7}, {0.2, 0.2}, {0.4, 0.5}, {0.2, 0.2}},
        {"zoom widened to the least ratio", "zoom", 0.3, {0.5, 0.2}, {0.6, 0.7}, {0.3, 0.5}, {0.4, 0.2}},
        {"zoom clamped to the range", "zoom", 0.0, {-0.5, 0.5}, {0.4, 1.5}, {0.4, 0.5}, {0.0, 0.5}},
        {"a diagonal of 9.9 pixels", "zoom", 0.0, {0.5, 0.5}, {0.5 + 9.9 / w, 0.5}, {0.5, 0.5}, {0.4, 0.4}},
        {"reset", "reset", 0.0, {0, 0}, {0, 0}, {1.0, 1.0}, {0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (CObject* view : {sx, sy}) {
            for (const char* name : {"ratio-x", "ratio-y"}) ASSERT_EQ(view->setAttrDouble(name, 0.5, true), nullptr);
            for (const char* name : {"offset-x", "offset-y"}) ASSERT_EQ(view->setAttrDouble(name, 0.4, true), nullptr);
        }
        // Written for each case so that the least ratio of 0.3 does not carry over into the later
        // zooms.
        ASSERT_EQ(sx->setAttrDouble("min-ratio-x", c.minRatioX, true), nullptr);
        CError* error = nullptr;
        if (std::string(c.op) == "pan") {
            error = cs->scrollViewBy(c.a[0], c.a[1]);
        } else if (std::string(c.op) == "zoom") {
            cs->zoomAnchor[0] = c.a[0];
            cs->zoomAnchor[1] = c.a[1];
            error = cs->applyZoomRect(c.e[0], c.e[1]);
        } else {
            // Switched on first so that the check after resetZoom() shows that the reset also
            // stops auto scrolling.
            cs->isAutoScrollActive = true;
            error = cs->resetZoom();
            EXPECT_FALSE(cs->isAutoScrollActive);
        }
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        // The horizontal window is read from sx and the vertical one from sy, matching the two
        // scroller attributes, although both views were given values for both axes.
        EXPECT_NEAR(sx->getAttrDouble("ratio-x"), c.ratio[0], 1e-9);
        EXPECT_NEAR(sy->getAttrDouble("ratio-y"), c.ratio[1], 1e-9);
        EXPECT_NEAR(sx->getAttrDouble("offset-x"), c.offset[0], 1e-9);
        EXPECT_NEAR(sy->getAttrDouble("offset-y"), c.offset[1], 1e-9);
    }
}

}  // namespace
}  // namespace qor
