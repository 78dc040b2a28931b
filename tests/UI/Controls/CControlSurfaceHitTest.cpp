/*
 * Checks how a control surface turns a position into a point, segment, slider or selection area,
 * and how it derives readout positions, layer indexes and point labels. The tests first clear what
 * the surface has drawn and then place their own points and segments, because hit testing works on
 * these drawn records. The order of drawing matters: it decides ties and gives the indexes that
 * the expected results use. Most tests run a table of cases on one surface, so state changed by a
 * case is set again before the next.
 */
#include "UI/Controls/CControlSurfaceBase.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Core/CError.h"
#include "Core/CObjectTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using CLayerRecord = CControlSurfaceStructs::CLayerRecord;
using test::drawPoint;
using test::drawSegment;
using test::Pairs;
using test::pairsOf;
using test::takeMessage;

// The default pair stands for "nothing hit" in the expected results.
constexpr CPointPair kNone{};

// Editable band layers "a" (10 points) and "b" (3 points) on a surface
// that sits away from the window's corner, so view and window pixels
// differ.
class CControlSurfaceHitTest : public test::CControlSurfaceFixture {
protected:
    // Clearing comes last, since opening the surface may have drawn records of its own. After it,
    // the first point or segment a test draws has index 0.
    void openLayers(const std::string& surfaceAttrs = "") {
        ASSERT_NO_FATAL_FAILURE(
            openSurface("placement=\"overlay\" outer-border=\"L30 T20\" max-dist-to-segment=\"5\" min-dist-to-segment-vertex=\"4\" " +
                            surfaceAttrs,
                        bandLayer("a", "point-count=\"10\" is-editable=\"1\"", "x y") +
                            bandLayer("b", "point-count=\"3\" is-editable=\"1\"", "x y")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(cs->layerCount(), 2);
        test::clearDrawn(*cs);
    }
    // Undoes the layer flags that a case's prepare step may have changed, so cases do not depend
    // on their order.
    void resetLayers() {
        for (std::int32_t i = 0; i < cs->layerCount(); ++i) {
            CLayerRecord& l = *record(i);
            l.isEditable = true;
            l.isInactive = l.isPointsHidden = false;
        }
    }
    // Hit tests return an index into the drawn points, or a negative number for a miss. Turning it
    // into a layer and point pair lets cases name the point they expect.
    CPointPair hitPair(std::int32_t index) {
        if (index < 0) return kNone;
        const auto& drawn = cs->drawnPoints[static_cast<std::size_t>(index)];
        return {drawn.layer, drawn.point};
    }

    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceHitTest, PointHitTestPicksTheNearestAndOfEqualDistancesTheLastDrawn) {
    // At x 53 both overlapping points are 3 pixels away and the later one wins; at 52 the
    // distances are 2 and 4. A box of 10 around x 100 covers 95 up to but not including 105. At
    // 100,65 the nearest points are 15 away, beyond the radius of 12. Along x only, (0,1) and
    // (0,2) are both 1 pixel from 99, so the later one wins again.
    struct Case {
        const char* name;
        bool onlyEditable, xOnly, ignoreRects;
        double x, y, radius;
        CPointPair expected;
        std::function<void(CControlSurface&)> prepare;
    };
    // (0,0) at 50,50 and (1,0) at 56,50 overlap (boxes of 10); (0,1) at
    // 100,50; (0,2) at 100,80 with a box of 2.
    const Case cases[] = {
        {"equal distance: drawn later wins", true, false, false, 53, 50, 1e10, {1, 0}, nullptr},
        {"nearer to the earlier", true, false, false, 52, 50, 1e10, {0, 0}, nullptr},
        {"outside every box", true, false, false, 75, 50, 1e10, kNone, nullptr},
        {"box edge right is outside", true, false, false, 105, 50, 1e10, kNone, nullptr},
        {"box edge left is inside", true, false, false, 95, 50, 1e10, {0, 1}, nullptr},
        {"ignoring boxes", true, false, true, 100, 60, 1e10, {0, 1}, nullptr},
        {"ignoring boxes within the radius only", true, false, true, 100, 65, 12, kNone, nullptr},
        {"x only measures along x", true, true, false, 99, 300, 1e10, {0, 2}, nullptr},
        {"radius is a strict limit", true, false, false, 50, 54, 4, kNone, nullptr},
        {"not editable is skipped", true, false, false, 53, 50, 1e10, {0, 0},
         [](CControlSurface& s) { s.getLayer(1)->isEditable = false; }},
        {"inactive is skipped", true, false, false, 53, 50, 1e10, {0, 0},
         [](CControlSurface& s) { s.getLayer(1)->isInactive = true; }},
        {"hidden points are skipped", true, false, false, 53, 50, 1e10, {0, 0},
         [](CControlSurface& s) { s.getLayer(1)->isPointsHidden = true; }},
        {"any layer without the editable flag", false, false, false, 53, 50, 1e10, {1, 0},
         [](CControlSurface& s) { s.getLayer(1)->isEditable = false; }},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // The drawing order is part of the test: (1,0) has to follow (0,0) to win the tie between
    // them.
    drawPoint(*cs, 0, 0, 50, 50);
    drawPoint(*cs, 1, 0, 56, 50);
    drawPoint(*cs, 0, 1, 100, 50);
    drawPoint(*cs, 0, 2, 100, 80, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Flags are restored before prepare runs, not after the checks, so each case starts with
        // both layers pickable.
        resetLayers();
        if (c.prepare) c.prepare(*cs);
        EXPECT_EQ(hitPair(cs->hitTestPoints(c.onlyEditable, c.xOnly, c.ignoreRects, c.x, c.y, c.radius)),
                  c.expected);
    }
}

TEST_F(CControlSurfaceHitTest, PointHitTestRadiusGrowsWithTheUIScale) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 50, 50);
    // The point is 10 pixels away. A radius of 6 misses it, and at scale 2 the radius becomes 12
    // and reaches it.
    EXPECT_EQ(cs->hitTestPoints(true, false, true, 50, 60, 6), -1);
    cs->getArea()->setWindowScale(2.0, 1.0);
    EXPECT_EQ(cs->hitTestPoints(true, false, true, 50, 60, 6), 0);
    test::clearDrawn(*cs);
    EXPECT_EQ(cs->hitTestPoints(true, false, true, 50, 60, 6), -1) << "no drawn points";
}

// Segments, in view pixels: 0 from (20,50) to (120,50) of layer a,
// 1 from (120,50) to (120,150) of layer b.
TEST_F(CControlSurfaceHitTest, NearestSegmentMeasuresToTheLineOrItsEndsAndAvoidsTheVertices) {
    // The limits are 5 pixels to the line and 4 to a vertex. At 22,52 the start is about 2.8 away,
    // too close to a vertex. At 15.5,50 it is 4.5 away, which lies between the two limits and
    // counts; at 14.5 it is 5.5. At 116,54 both segments are 4 away and the first is kept, unlike
    // the tie between points.
    struct Case {
        const char* name;
        bool pickableOnly;
        double x, y;
        std::int32_t expected;
        std::function<void(CControlSurface&)> prepare;
    };
    const Case cases[] = {
        {"over the middle", true, 70, 53, 0, nullptr},
        {"farther than the maximum", true, 70, 55.5, -1, nullptr},
        {"within the vertex distance of the start", true, 22, 52, -1, nullptr},
        {"within the vertex distance of the end", true, 118, 52, -1, nullptr},
        {"beyond the start measures to the start", true, 15.5, 50, 0, nullptr},
        {"beyond the start and too far", true, 14.5, 50, -1, nullptr},
        {"nearer to the second", true, 123, 80, 1, nullptr},
        {"equally near both: the first wins", true, 116, 54, 0, nullptr},
        {"layer not pickable", true, 123, 80, -1, [](CControlSurface& s) { s.getLayer(1)->isInactive = true; }},
        {"any layer without the flag", false, 123, 80, 1,
         [](CControlSurface& s) { s.getLayer(1)->isInactive = true; }},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // With the surface in the window's corner, view and window pixels would be equal and a mix-up
    // of the two would go unnoticed.
    ASSERT_TRUE(cs->getArea()->totalRect.x > 0.0 || cs->getArea()->totalRect.y > 0.0)
        << "the surface should sit away from the window's corner";
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 120, 50);
    drawSegment(*cs, {1, 0}, {1, 1}, 120, 50, 120, 150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetLayers();
        if (c.prepare) c.prepare(*cs);
        EXPECT_EQ(cs->findNearestSegment(c.pickableOnly, c.x, c.y), c.expected);
    }
}

TEST_F(CControlSurfaceHitTest, NearestSegmentDistancesGrowWithTheUIScale) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 120, 50);
    // The position is 8 pixels from the line, above the limit of 5 but below the 10 that applies
    // at scale 2.
    EXPECT_EQ(cs->findNearestSegment(true, 70, 58), -1);
    // About 7.1 pixels from the start: clear of the vertex limit of 4, but inside it once scaling
    // makes it 8.
    EXPECT_EQ(cs->findNearestSegment(true, 27, 51), 0);
    cs->getArea()->setWindowScale(2.0, 1.0);
    EXPECT_EQ(cs->findNearestSegment(true, 70, 58), 0) << "10 pixels at scale 2";
    EXPECT_EQ(cs->findNearestSegment(true, 27, 51), -1) << "within 8 pixels of the start at scale 2";
}

TEST_F(CControlSurfaceHitTest, ProjectionClampsToTheEnds) {
    // The position is the fraction of the way along the segment: x 45 on the run from 20 to 120
    // gives 25 / 100 = 0.25. Beyond either end it is held at 0 or 1. A segment without length
    // yields its start, position 0 and length 0.
    struct Case {
        const char* name;
        std::int32_t segment;
        double x, y;
        double px, py, position, length;
    };
    const Case cases[] = {
        {"before the start", 0, 0, 40, 20, 50, 0.0, 100},
        {"after the end", 0, 150, 60, 120, 50, 1.0, 100},
        {"on the way", 0, 45, 10, 45, 50, 0.25, 100},
        {"slanted", 1, 10, 0, 5, 5, 0.5, 14.142135623730951},
        {"degenerate segment", 2, 30, 30, 10, 10, 0.0, 0.0},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // The cases refer to these segments by index, so they have to be drawn in this order.
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 120, 50);
    drawSegment(*cs, {0, 1}, {0, 2}, 0, 0, 10, 10);
    drawSegment(*cs, {0, 2}, {0, 3}, 10, 10, 10, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the cases expects -1, so an output that is not written shows up as a failure.
        double px = -1, py = -1, position = -1, length = -1;
        cs->projectOnSegment(c.segment, c.x, c.y, px, py, position, length);
        EXPECT_NEAR(px, c.px, 1e-9);
        EXPECT_NEAR(py, c.py, 1e-9);
        EXPECT_NEAR(position, c.position, 1e-9);
        EXPECT_NEAR(length, c.length, 1e-9);
    }
}

TEST_F(CControlSurfaceHitTest, HoverTakesThePointElseTheSegmentAndTheSlider) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 20, 50);
    // The small box covers 119 to 121. This leaves 117,52 outside the box but about 3.6 pixels
    // from the segment's end, where neither the point nor the segment is hit.
    drawPoint(*cs, 0, 1, 120, 50, 2);
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 120, 50);
    cs->sliders.clear();
    CControlSurfaceBase::CSliderRecord slider;
    slider.owner = {1, 2};
    slider.trackX = 60;
    slider.trackY = 0;
    slider.trackWidth = 10;
    slider.trackHeight = 100;
    cs->sliders.append(slider);
    cs->sliders.append(slider);
    cs->sliders[1].owner = {1, 1};
    cs->sliders[1].trackX = 150;
    // The list may hold more entries than are valid, and the count decides. The position 152,90
    // lies on the second track, which starts at 150, and must still find no slider.
    cs->sliderCount = 1;  // the second entry is left from an earlier pass

    // Point and segment exclude each other here, but the slider is looked up independently: 65,52
    // reports segment 0 and the slider of {1, 2} together. The track spans 60 up to but not
    // including 70.
    struct Case {
        const char* name;
        double x, y;
        CPointPair point;
        Pairs dragged;
        std::int32_t segment;
        CPointPair slider;
    };
    const Case cases[] = {
        {"on a point", 22, 52, {0, 0}, {{0, 0}}, -1, kNone},
        {"on the segment and a slider", 65, 52, kNone, {}, 0, {1, 2}},
        {"by a segment's end, outside the point's box", 117, 52, kNone, {}, -1, kNone},
        {"slider right edge is outside", 70, 90, kNone, {}, -1, kNone},
        {"an entry beyond the slider count", 152, 90, kNone, {}, -1, kNone},
        {"nothing", 40, 90, kNone, {}, -1, kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stale values that no case expects. A miss therefore has to clear the old hover, and the
        // dirty flag has to be raised even when nothing is hit.
        cs->hoveredSegment = 7;
        cs->hoveredSlider = {0, 9};
        cs->isCurrentGraphPointDirty = false;
        CError* error = cs->updateHover(c.x, c.y);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(cs->hoveredPoint, c.point);
        EXPECT_EQ(pairsOf(cs->draggedPoints), c.dragged);
        EXPECT_EQ(cs->hoveredSegment, c.segment);
        EXPECT_EQ(cs->hoveredSlider, c.slider);
        EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    }
}

TEST_F(CControlSurfaceHitTest, HoverOverAPointSegmentOrSliderClearsTheSnapMarker) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 20, 50);
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 50, 120, 50);
    // At x 20 the position is on the point, and at 70 it is on the segment, away from both of its
    // ends.
    for (double x : {20.0, 70.0}) {
        SCOPED_TRACE(x);
        // Set to values other than zero in each round, because 0, 0 is the cleared state being
        // checked.
        cs->snapMarker[0] = 0.4;
        cs->snapMarker[1] = 0.6;
        ASSERT_EQ(cs->updateHover(x, 50), nullptr);
        EXPECT_EQ(cs->snapMarker[0], 0.0);
        EXPECT_EQ(cs->snapMarker[1], 0.0);
    }
}

TEST_F(CControlSurfaceHitTest, HoverAllocatesNothing) {
    // Without a working counter the final check would prove nothing, so the test is skipped rather
    // than passed.
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    ASSERT_NO_FATAL_FAILURE(openLayers("is-draw-segments=\"1\""));
    // The points stand 15 pixels apart from x 10 to 145, and nine segments join them. The sweep
    // below thus meets points and segments first and empty space after them.
    for (std::int32_t i = 0; i < 10; ++i) drawPoint(*cs, 0, i, 10.0 + 15.0 * i, 50);
    for (std::int32_t i = 0; i + 1 < 10; ++i) drawSegment(*cs, {0, i}, {0, i + 1}, 10.0 + 15.0 * i, 50, 25.0 + 15.0 * i, 50);
    ASSERT_EQ(cs->updateHover(40, 50), nullptr);  // the first pass may size what it keeps
    test::CAllocationCounter counter;
    // Steps of 3 pixels with y between 48 and 52 vary the kind of hit, so the passes over a point,
    // over a segment and over nothing are counted together.
    for (double x = 0.0; x < 200.0; x += 3.0) {
        CError* error = cs->updateHover(x, 48 + (static_cast<std::int32_t>(x) % 5));
        if (error) ADD_FAILURE() << takeMessage(error);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST_F(CControlSurfaceHitTest, ReadoutPointFollowsTheGrabbedPointOrTheGrabbedSegment) {
    // The height is flipped: y 0.4 gives 20 + 0.6 * 50 = 50, and the glued 0.8 gives 30. A point
    // outside the plot is held at its edge, so (1.3, -0.5) becomes 110,70. A quarter of the way
    // along segment 0 is (0.3, 0.525), which is 40,43.75. That position belongs to the drawn
    // segment, so the order of the selected ends does not change it.
    struct Case {
        const char* name;
        CPointPair grabbed;
        std::int32_t segment;
        Pairs ends;
        double t;
        bool glued;
        bool found;
        double x, y;
    };
    // plot: x 10, y 20, 100 x 50. Point (0,0) at (0.2, 0.4), glued 0.8;
    // (0,1) at (1.3, -0.5); (0,2) at (0.6, 0.9). Segment 0 runs (0,0) to
    // (0,2).
    const Case cases[] = {
        {"grabbed point", {0, 0}, -1, {}, 0.0, false, true, 30, 50},
        {"grabbed point while glued", {0, 0}, -1, {}, 0.0, true, true, 30, 30},
        {"grabbed point outside the plot", {0, 1}, -1, {}, 0.0, false, true, 110, 70},
        {"no grabbed point", kNone, -1, {}, 0.0, false, false, 0, 0},
        {"grabbed point beyond the count", {1, 3}, -1, {}, 0.0, false, false, 0, 0},
        {"segment ends in order", {0, 0}, 0, {{0, 0}, {0, 2}}, 0.25, false, true, 40, 43.75},
        // The same place on the segment, now 0.75 from the first pair.
        {"segment ends reversed", {0, 0}, 0, {{0, 2}, {0, 0}}, 0.25, false, true, 40, 43.75},
        {"one end only: the grabbed point", {0, 1}, 0, {{0, 0}}, 0.25, false, true, 110, 70},
        {"segment with an invalid end", {0, 0}, 0, {{0, 0}, {1, 5}}, 0.25, false, false, 0, 0},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    cs->plotRect = CViewRect{10, 20, 100, 50};
    // Each point gets the same glued height, and it differs from the y values, so the result tells
    // which of the two was read.
    auto set = [&](std::int32_t point, double x, double y) {
        CControlSurfaceStructs::CPointRecord* p = cs->getPointRecord({0, point});
        ASSERT_NE(p, nullptr);
        p->x = x;
        p->y = y;
        p->gluedY = 0.8;
    };
    set(0, 0.2, 0.4);
    set(1, 1.3, -0.5);
    set(2, 0.6, 0.9);
    // The drawn coordinates play no part in the expected results, which follow from the point
    // records. The segment supplies the direction from (0,0) to (0,2).
    drawSegment(*cs, {0, 0}, {0, 2}, 0, 0, 1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs->grabbedPoint = c.grabbed;
        cs->grabbedSegment = c.segment;
        cs->grabbedSegmentPosition = c.t;
        // The ends are replaced for each case, since one left over would change how many the
        // readout finds. With a single end it falls back to the grabbed point.
        cs->selection->segmentEnds.clear();
        for (const CPointPair& p : c.ends) cs->selection->segmentEnds.append(p);
        cs->isGlued = c.glued;
        double x = -1, y = -1;
        EXPECT_EQ(cs->getReadoutPointPosition(x, y), c.found);
        // A readout that is not found has no position to compare.
        if (!c.found) continue;
        EXPECT_NEAR(x, c.x, 1e-9);
        EXPECT_NEAR(y, c.y, 1e-9);
    }
}

TEST_F(CControlSurfaceHitTest, RubberBandHasASevenPixelGripUnlessItHasNoExtent) {
    // The rectangle 10 to 30 grows by 7 on each side to 3 to 37, with the low edge inside and the
    // high edge outside. When width or height is 0 the grip is dropped, and the empty span then
    // holds nothing, not even its own x of 10.
    struct Case {
        const char* name;
        CViewRect rect;
        double x, y;
        bool expected;
    };
    const Case cases[] = {
        {"inside", {10, 10, 20, 20}, 20, 20, true},
        {"in the margin above and left", {10, 10, 20, 20}, 3, 3, true},
        {"just outside the margin", {10, 10, 20, 20}, 2.9, 20, false},
        {"right margin edge is outside", {10, 10, 20, 20}, 37, 20, false},
        {"just inside the right margin", {10, 10, 20, 20}, 36.9, 36.9, true},
        {"zero width: no margin", {10, 10, 0, 20}, 8, 20, false},
        {"zero width holds nothing", {10, 10, 0, 20}, 10, 20, false},
        {"zero height: no margin", {10, 10, 20, 0}, 20, 9, false},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cs->selectionRect = c.rect;
        EXPECT_EQ(cs->isInSelectionArea(c.x, c.y), c.expected);
    }
}

TEST_F(CControlSurfaceHitTest, LayerByNameComparesWholeNames) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // "ab" begins with the name of layer 0 but must not match it, the comparison respects case,
    // and an empty name finds no layer.
    const std::pair<const char*, std::int32_t> cases[] = {{"a", 0}, {"b", 1}, {"", -1}, {"ab", -1}, {"A", -1}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(cs->findLayerByName(name), expected);
    }
}

TEST_F(CControlSurfaceHitTest, PointNumberLabels) {
    // Labels start at 1 for index 0. With a maximum of 9, index 8 is the last to get one and index
    // 9 gets an empty text. The label is a character counted up from the base: 65 + 2 = 67, which
    // is "C" in ASCII. Missing points and layers give an empty text, not an error.
    struct Case {
        const char* name;
        CPointPair pair;
        const char* expected;
        std::function<void(CControlSurface&)> prepare;
    };
    const Case cases[] = {
        {"point 0 is 1", {0, 0}, "1", nullptr},
        {"point 8 is 9", {0, 8}, "9", nullptr},
        {"index at the maximum shown", {0, 9}, "", nullptr},
        {"point beyond the count", {1, 3}, "", nullptr},
        {"no layer", {2, 0}, "", nullptr},
        {"another label base", {1, 2}, "C",
         [](CControlSurface& s) { s.getPointRecord({1, 2})->labelBase = 65; }},
        {"a temporary point of the sweep", {1, 1}, "",
         [](CControlSurface& s) { s.sweep.tempPoints.findOrInsert(3)->value = {1, 1}; }},
        {"group not below the groups shown", {0, 0}, "",
         [](CControlSurface& s) { s.maxPointNumberShownGroups = 0; }},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers("max-point-number-shown=\"9\" max-point-number-shown-groups=\"1\""));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the group limit and drops the sweep's temporary points, which earlier cases may
        // have changed. The label base set on {1, 2} stays, but no later case reads that point.
        cs->maxPointNumberShownGroups = 1;
        cs->sweep.tempPoints.destroy();
        if (c.prepare) c.prepare(*cs);
        EXPECT_EQ(std::string(cs->getPointNumberLabel(c.pair).c_str()), c.expected);
    }
}

}  // namespace
}  // namespace qor
