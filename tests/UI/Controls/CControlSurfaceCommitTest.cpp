/*
 * Puts edits into a control surface's queues, commits them, and compares the requests sent and the
 * values that arrive with what the edit should give. An edit is either a queued move, which is
 * relative to the parameter's value, or a changed point record marked dirty. The fixture's helpers
 * open a window, empty the recorded traffic and run the commit; a tick then follows before the
 * audio values are read. A request line reads "change-param", then the group, the first element
 * and the number of elements.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControllerTestSupport.h"

namespace qor {
namespace {

using test::Lines;
using CPointPair = CControlSurfaceStructs::CPointPair;

// Eight bands (x, y, bandwidth) and a simple-xy list of four points, all
// plain 0..1 so that normalised and plain values agree.
const char* const kCommitParams = R"(
  <audio:param name="cx" visual-name="Freq" element-size="1" converter="cvt.real" min-values="0" max-values="1"
               def-values="0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8" is-storable="1"/>
  <audio:param-alloc name="a10" param-name="cx" index="10" use-all-groups="true"/>
  <audio:param name="cy" visual-name="Gain" element-size="1" converter="cvt.real" min-values="0" max-values="1"
               def-values="0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5" is-storable="1"/>
  <audio:param-alloc name="a11" param-name="cy" index="11" use-all-groups="true"/>
  <audio:param name="cbw" visual-name="Width" element-size="1" converter="cvt.real" min-values="0" max-values="1"
               def-values="0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25" is-storable="1"/>
  <audio:param-alloc name="a12" param-name="cbw" index="12" use-all-groups="true"/>
  <audio:param name="cxy" visual-name="Curve" element-size="2" converter="cvt.real" converter2="cvt.real"
               min-values="0 0" max-values="1 1" def-values="0 0.5,0.3 0.2,0.6 0.8,1 0.5" is-storable="1"/>
  <audio:param-alloc name="a13" param-name="cxy" index="13" use-all-groups="true"/>)";

// A bridge bears the name of its parameter, so the "cx" that a layer binds to is also the "cx"
// whose audio value the tests read.
const char* const kCommitBridges = R"(
  <ui:color-swatch name="swatch"><content name="c0" is-color="true" index="0" color="Off"/></ui:color-swatch>
  <ui:param-bridge name="cx" interface-client="client" param="plugin.modMain.cx"/>
  <ui:param-bridge name="cy" interface-client="client" param="plugin.modMain.cy"/>
  <ui:param-bridge name="cbw" interface-client="client" param="plugin.modMain.cbw"/>
  <ui:param-bridge name="cxy" interface-client="client" param="plugin.modMain.cxy"/>)";

// The size check comes first because it leaves this helper on a mismatch; the loop below may then
// index both lists by the length of `want`.
void expectNear(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << what << " " << i;
}

class CControlSurfaceCommitTest : public test::CControllerFixture {
protected:
    // The window's XML names these three tags, so their creators have to be registered before a
    // test opens a window.
    void SetUp() override {
        CControllerFixture::SetUp();
        test::registerCreator("ui:control-surface", &CControlSurface::create, &CControlSurface::initHandlerTable);
        test::registerCreator("ui:color-swatch", &CColorSwatch::create, &CObject::initHandlerTable);
        test::registerCreator("ui:control-surface-layer", &CControlSurfaceLayer::create,
                              &CControlSurfaceLayer::initHandlerTable);
    }

    // A band surface whose layer binds x and y (and bandwidth with `withBW`).
    void openBands(bool withBW = false) {
        // The layer's points start at the defaults: x runs from 0.1 to 0.8 in steps of 0.1, y is
        // 0.5 and bandwidth 0.25 throughout. The expected values in the tests are worked out from
        // these.
        ASSERT_NO_FATAL_FAILURE(openWin(
            R"(<ui:control-surface name="cs" width="200" height="100" interface-client="client" color-swatch="swatch">
                 <ui:control-surface-layer name="bands" point-count="8">
                   <ui:ui-param name="ui-param-x" bridge="cx"/><ui:ui-param name="ui-param-y" bridge="cy"/>)" +
                std::string(withBW ? R"(<ui:ui-param name="ui-param-bw" bridge="cbw"/>)" : "") +
                "</ui:control-surface-layer></ui:control-surface>",
            kCommitBridges, kCommitParams));
        // Takes away the traffic of opening the window, so that the next commit's list holds its
        // own requests alone.
        wire();
    }
    // A simple-xy surface over the four points of "cxy", with the records
    // placed where the parameter holds them.
    void openSimpleXY() {
        ASSERT_NO_FATAL_FAILURE(openWin(
            R"(<ui:control-surface name="cs" width="200" height="100" interface-client="client" color-swatch="swatch"
                                   is-simple-xy-param-mode="1">
                 <ui:control-surface-layer name="curve" point-count="4">
                   <ui:ui-param name="ui-param-xy" bridge="cxy"/>
                 </ui:control-surface-layer></ui:control-surface>)",
            kCommitBridges, kCommitParams));
        // The same four pairs as the defaults of "cxy", split into x and y. If one list changes,
        // the other has to follow, or a rewrite would find differences that no test made.
        const double xs[] = {0.0, 0.3, 0.6, 1.0};
        const double ys[] = {0.5, 0.2, 0.8, 0.5};
        for (std::int32_t i = 0; i < 4; ++i) place({0, i}, xs[i], ys[i]);
        wire();
    }

    // Looked up on each call rather than kept, because some tests open a new window per case and
    // an old pointer would then refer to the previous surface.
    CControlSurface* surface() { return dynamic_cast<CControlSurface*>(object("win.cs")); }
    // Changes the record alone and queues nothing; a test must still mark the point dirty before a
    // commit writes it. The lookup position is set along with the drawn one so that the two agree.
    void place(CPointPair pair, double x, double y) {
        CControlSurfaceStructs::CPointRecord* point =
            surface()->ensurePointRecord(*surface()->getLayer(pair.layer), pair.point);
        point->x = point->lookupX = x;
        point->y = point->lookupY = y;
    }
    // Queues a shift of a point in layer 0 without touching its record. The two flags choose the
    // axes, so a shift given for an axis whose flag is false has no effect.
    void move(std::int32_t point, double dx, double dy, bool moveX, bool moveY) {
        surface()->pendingMoves.append({dx, dy, moveX, moveY, 0, point});
    }
    // The commit's requests, with what reached the audio side.
    Lines commit() {
        // The commit hands back an error object or null; an empty message means that it succeeded.
        EXPECT_EQ(test::takeMessage(surface()->commitPendingEdits()), "");
        return changeRequests();
    }
    // Picks the parameter changes out of the recorded traffic, in the order they were sent.
    // Reading the traffic also empties it, which is why a second commit with nothing queued gives
    // an empty list.
    Lines changeRequests() {
        Lines requests;
        for (const std::string& line : wire()) {
            if (line.rfind("change-param", 0) == 0) requests.push_back(line);
        }
        // The tick lets the changes take effect, so a test can read the audio values as soon as
        // this returns.
        tick();
        return requests;
    }
    // Reads one component of the curve, 0 for x and 1 for y. The length comes from the parameter
    // at that moment, so a point added by a sort is included.
    std::vector<double> xy(std::int32_t component) {
        std::vector<double> out;
        CUIParam* p = param("win.cs.curve.ui-param-xy");
        for (std::int32_t i = 0; i < p->getElementCount(); ++i) out.push_back(audio("cxy", i, 0, component));
        return out;
    }
};

// Points are queued as 7, 2, 3, yet the requests come as elements 2 to 3 and then 7: the commit
// orders the points and joins neighbours. A rewrite covers two parameters, x and y, so the same
// two runs appear twice.
TEST_F(CControlSurfaceCommitTest, OneRequestPerRunOfNeighbouringElements) {
    struct Case {
        const char* what;
        bool dirty;  // marked for rewrite, else moved by 0.05 in x
        Lines requests;
    };
    const Case cases[] = {
        {"moves of x", false, {"change-param 0 2 2", "change-param 0 7 1"}},
        {"rewrites of x and y", true,
         {"change-param 0 2 2", "change-param 0 7 1", "change-param 0 2 2", "change-param 0 7 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(openBands());
        for (const std::int32_t point : {7, 2, 3}) {
            if (c.dirty) {
                // These places differ from the defaults, for example 0.35 instead of 0.8 for point
                // 7. That matters because a rewrite that finds equal values sends nothing.
                place({0, point}, 0.05 * point, 0.9);
                surface()->markPointDirty({0, point});
            } else {
                // The y shift of 0.3 is there to be ignored: the flag for y is false, so y must
                // still be 0.5 afterwards.
                move(point, 0.05, 0.3, true, false);
            }
        }
        EXPECT_EQ(commit(), c.requests);
        for (const std::int32_t point : {2, 3, 7}) {
            // A move adds to the default, so point 2 goes from 0.3 to 0.35; a rewrite stores the
            // record's own x, which is 0.1 for point 2.
            const double x = c.dirty ? 0.05 * point : 0.1 * (point + 1) + 0.05;
            EXPECT_NEAR(audio("cx", point), x, 1e-9) << "point " << point;
            EXPECT_NEAR(audio("cy", point), c.dirty ? 0.9 : 0.5, 1e-9) << "y moves only when asked";
        }
        EXPECT_NEAR(audio("cx", 4), 0.5, 1e-9) << "points between the runs stay";
        EXPECT_EQ(commit(), Lines{}) << "the queues are empty after a commit";
    }
}

// Point 0 would land at 0.1 - 0.5 = -0.4 and stops at 0; point 1 would reach 0.5 + 0.9 = 1.4 in y
// and stops at 1. Point 5 ends at 0.6 + 0.2 = 0.8, not 0.9, since the two moves do not add up.
TEST_F(CControlSurfaceCommitTest, MovesClampToTheUnitRangeAndALaterMoveReplacesAnEarlier) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    move(0, -0.5, 0.0, true, false);
    move(1, 0.0, 0.9, false, true);
    move(5, 0.1, 0.0, true, false);
    move(5, 0.2, 0.0, true, false);
    // The layer has points 0 to 7. The commit passes over this move without returning an error,
    // which the helper checks.
    move(9, 0.1, 0.1, true, true);  // beyond the layer's points
    commit();
    EXPECT_NEAR(audio("cx", 0), 0.0, 1e-9);
    EXPECT_NEAR(audio("cy", 1), 1.0, 1e-9);
    EXPECT_NEAR(audio("cx", 5), 0.8, 1e-9) << "both moves start from the parameter's value";
}

// Marks on single points before and after the layer's mark add no requests of their own: x, y and
// bandwidth are sent once each, with all eight elements.
TEST_F(CControlSurfaceCommitTest, AWholeLayerIsOneRequestPerParameter) {
    ASSERT_NO_FATAL_FAILURE(openBands(true));
    for (std::int32_t i = 0; i < 8; ++i) {
        place({0, i}, 0.1 * i, 0.25);
        // The helper above sets the position alone, so the bandwidth is written into the record
        // directly.
        surface()->getLayer(0)->points[i]->bandwidth = 0.75;
    }
    surface()->markPointDirty({0, 3});
    surface()->markLayerForRewrite(0);
    surface()->markPointDirty({0, 4});  // already covered by the layer
    EXPECT_EQ(commit(), (Lines{"change-param 0 0 8", "change-param 0 0 8", "change-param 0 0 8"}));
    EXPECT_NEAR(audio("cx", 6), 0.6, 1e-9);
    EXPECT_NEAR(audio("cy", 6), 0.25, 1e-9);
    EXPECT_NEAR(audio("cbw", 6), 0.75, 1e-9);
}

TEST_F(CControlSurfaceCommitTest, TheCommittedParametersShareTheCallersUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // The number of steps before the edit is also one more than the index of the last of them,
    // which is where the undo below returns to.
    const std::size_t before = history().size();
    move(1, 0.05, 0.1, true, true);
    move(2, 0.05, 0.1, true, true);
    commit();
    // The commit adds its changes to the surface's open undo group; submitting the group turns
    // them into one named step.
    surface()->undoGroup.submit(CString("Control points group position change"));
    const Lines steps = history();
    ASSERT_EQ(steps.size(), before + 1);
    EXPECT_EQ(steps.back().rfind("Control points group position change", 0), 0u) << steps.back();
    undoTo(static_cast<std::int32_t>(before) - 1);
    EXPECT_NEAR(audio("cx", 1), 0.2, 1e-9) << "one undo takes back x and y";
    EXPECT_NEAR(audio("cy", 2), 0.5, 1e-9);
}

// No direct commit here: the timer event alone has to empty the queue, taking point 4 from 0.5 to
// 0.6.
TEST_F(CControlSurfaceCommitTest, TheUpdateTickCommits) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    move(4, 0.1, 0.0, true, false);
    CAttrMap none;
    ASSERT_EQ(test::takeMessage(surface()->runEvent("update-timer", none)), "");
    tick();
    EXPECT_NEAR(audio("cx", 4), 0.6, 1e-9);
}

TEST_F(CControlSurfaceCommitTest, EditingTheSweptPointWritesTheOtherGroupsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    CControlSurface* cs = surface();
    // The keys are groups and the values are points: point 5 stands for group 0 and point 6 for
    // group 2. An edit of point 5 must therefore also reach element 6 of group 2.
    cs->sweep.tempPoints.findOrInsert(0)->value = {0, 5};
    cs->sweep.tempPoints.findOrInsert(2)->value = {0, 6};
    cs->sweep.currentTempPoint = {0, 5};
    place({0, 5}, 0.45, 0.7);
    cs->markPointDirty({0, 5});
    const Lines requests = commit();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].rfind("change-param 2 ", 0), 0u) << "group 2 on its own, before the commit's runs";
    EXPECT_EQ(requests[1].rfind("change-param 2 ", 0), 0u);
    EXPECT_EQ(requests[2], "change-param 0 5 1");
    EXPECT_EQ(requests[3], "change-param 0 5 1");
    EXPECT_NEAR(audio("cx", 6, 2), 0.45, 1e-9);
    EXPECT_NEAR(audio("cy", 6, 2), 0.7, 1e-9);
    EXPECT_NEAR(audio("cx", 5, 0), 0.45, 1e-9);
    EXPECT_NEAR(audio("cx", 5, 2), 0.6, 1e-9) << "the group's own point 5 stays";
    // The sweep was filled in by hand, so it is cleared by hand before the window goes away.
    cs->sweep.tempPoints.destroy();
    cs->sweep.currentTempPoint = {};
}

// Point 1 moves from x 0.3 to 0.7 and passes point 2 at 0.6, so the sorted list exchanges the two.
// Whatever refers to either point by index, from the grabbed point to the selection, has to be
// renumbered with it.
TEST_F(CControlSurfaceCommitTest, ASimpleXYPointDraggedPastItsNeighbourSwapsIndexesAndThePairsFollow) {
    ASSERT_NO_FATAL_FAILURE(openSimpleXY());
    CControlSurface* cs = surface();
    cs->isDragMoved = true;
    cs->dragInfo.isDragging = true;
    cs->grabbedPoint = cs->hoveredPoint = {0, 1};
    // Both points of the exchange are listed, and the selection holds them in the opposite order.
    // Renumbering in two passes, 1 to 2 and then 2 to 1, would turn both entries into the same
    // point.
    cs->draggedPoints.append({0, 1});
    cs->draggedPoints.append({0, 2});
    cs->selection->selected.append({0, 2});
    cs->selection->selected.append({0, 1});
    CControlSurfaceStructs::CSegmentRecord segment;
    segment.start = {0, 0};
    segment.end = {0, 1};
    cs->segments.push_back(segment);
    cs->grabbedSegment = 0;
    cs->selection->segmentEnds.append({0, 0});
    cs->selection->segmentEnds.append({0, 1});
    // The y of 0.3 marks the moved point: it must travel with x 0.7 to index 2, while 0.8 goes
    // with 0.6 to index 1.
    place({0, 1}, 0.7, 0.3);
    cs->markPointDirty({0, 1});
    EXPECT_EQ(commit(), (Lines{"change-param 0 1 1", "change-param 0 0 4"})) << "the move, then the sorted list";
    expectNear(xy(0), {0.0, 0.6, 0.7, 1.0}, "x");
    expectNear(xy(1), {0.5, 0.8, 0.3, 0.5}, "y");
    EXPECT_EQ(cs->grabbedPoint, (CPointPair{0, 2}));
    EXPECT_EQ(cs->hoveredPoint, (CPointPair{0, 2}));
    ASSERT_EQ(cs->draggedPoints.count, 2);
    EXPECT_EQ(cs->draggedPoints[0], (CPointPair{0, 2}));
    EXPECT_EQ(cs->draggedPoints[1], (CPointPair{0, 1})) << "the two swap, neither takes the other's entry";
    EXPECT_EQ(cs->selection->selected[0], (CPointPair{0, 1}));
    EXPECT_EQ(cs->selection->selected[1], (CPointPair{0, 2}));
    EXPECT_EQ(cs->selection->segmentEnds[1], (CPointPair{0, 2}));
    EXPECT_TRUE(cs->isPointOrderChanged) << "the grabbed segment no longer ends at its points";
    EXPECT_NEAR(cs->getLayer(0)->points[2]->lookupX, 0.7, 1e-9) << "records follow the new order";
    cs->dragInfo.isDragging = false;
}

// One point is marked, but the request covers elements 0 to 3. x and y are two components of one
// parameter, so a single request carries both.
TEST_F(CControlSurfaceCommitTest, WhileTheBridgeCacheIsShownOnePointRewritesTheWholeLayer) {
    ASSERT_NO_FATAL_FAILURE(openSimpleXY());
    surface()->isBridgeCacheShown = true;
    place({0, 2}, 0.6, 0.7);
    surface()->markPointDirty({0, 2});
    EXPECT_EQ(commit(), Lines{"change-param 0 0 4"});
    EXPECT_NEAR(audio("cxy", 2, 0, 1), 0.7, 1e-9);
}

TEST_F(CControlSurfaceCommitTest, ARewriteLeavesParametersThatHoldTheirValuesUnwritten) {
    ASSERT_NO_FATAL_FAILURE(openBands(true));
    // Only the bandwidth of point 3 changed: x and y are not sent, so the
    // undo step counts the bandwidth alone.
    place({0, 3}, 0.4, 0.5);
    // The place above equals the defaults of point 3, which leaves the bandwidth, 0.25 before, as
    // the one difference.
    surface()->getLayer(0)->points[3]->bandwidth = 0.75;
    surface()->markPointDirty({0, 3});
    surface()->markPointDirty({0, 4});
    // The run is compared as a whole: point 4 is unchanged but is sent along with point 3, hence
    // two elements from 3 on.
    EXPECT_EQ(commit(), Lines{"change-param 0 3 2"});
    EXPECT_NEAR(audio("cbw", 3), 0.75, 1e-9);
    // Nothing changed: nothing sent.
    surface()->markLayerForRewrite(0);
    EXPECT_EQ(commit(), Lines{});
}

// Calls the sort directly, without a queued edit. With the new point at 0.3, its y of 0.9 comes
// after the old 0.2, which shows that equal x values keep the old point in front.
TEST_F(CControlSurfaceCommitTest, SortedRewritesKeepTheOrderOfEqualXAndWriteOnlyOnAChange) {
    struct Case {
        const char* what;
        bool withNew;
        double newX;
        std::vector<double> xs;  // after the rewrite
        std::vector<double> ys;
    };
    const Case cases[] = {
        {"already sorted", false, 0.0, {0.0, 0.3, 0.6, 1.0}, {0.5, 0.2, 0.8, 0.5}},
        {"a new point between", true, 0.45, {0.0, 0.3, 0.45, 0.6, 1.0}, {0.5, 0.2, 0.9, 0.8, 0.5}},
        {"a new point on an old one's x goes after it", true, 0.3, {0.0, 0.3, 0.3, 0.6, 1.0},
         {0.5, 0.2, 0.9, 0.8, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(openSimpleXY());
        ASSERT_EQ(test::takeMessage(surface()->sortSimpleXYPoints(0, -1, c.withNew, c.newX, 0.9)), "");
        // An inserted point sends the whole list at its new length, "change-param 0 0 5"; a list
        // already in order sends nothing.
        EXPECT_EQ(changeRequests(), c.withNew ? Lines{"change-param 0 0 " + std::to_string(c.xs.size())} : Lines{});
        expectNear(xy(0), c.xs, "x");
        expectNear(xy(1), c.ys, "y");
    }
}

}  // namespace
}  // namespace qor
