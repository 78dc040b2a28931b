// The curve editor's points following their parameters: counts, element
// ranges, the band named by "ui-param-sel", switches of a layer, the
// bridge's cached points of an empty simple-xy layer, the cursor that
// follows a band, and the draw order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using Pair = CControlSurfaceStructs::CPointPair;
using Record = CControlSurfaceStructs::CPointRecord;

// View position of a frequency on the 20-20000 Hz log range, which is also
// the parameter's normalised value.
double freqX(double hz) { return std::log(hz / 20.0) / std::log(1000.0); }

// Keeps the surface and the record of layer 0 at hand. Both pointers are null until open() has
// run, so a test calls it before point() or setParam().
class CControlSurfaceParamsTest : public test::CControlSurfaceFixture {
protected:
    // The shared band layer bound on x, y, bandwidth, filter mode, count and
    // selected band; the layer switches ride on the one-element "csDyn" (hide
    // points) and "csHover" (freehand).
    static std::string bands(const std::string& attrs = "") {
        return bandLayer(
            "bands", "is-editable=\"1\" " + attrs, "x y bw filter-mode count sel",
            "<ui:ui-param name=\"ui-param-hide-points\" bridge=\"csDyn\" group-selector=\"0\"/>"
            "<ui:ui-param name=\"ui-param-freeform-drawing\" bridge=\"csHover\" group-selector=\"0\"/>");
    }
    // A gtest ASSERT leaves only the function it stands in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE to stop the test when opening fails.
    void open(const std::string& layers, const std::string& attrs = "") {
        ASSERT_NO_FATAL_FAILURE(openSurface(attrs, layers));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_GE(cs->layerCount(), 1);
        layer = cs->getLayer(0);
    }
    // Indexes the stored records without a range check. After the count shrinks, the list can be
    // longer than pointCount, which lets a test look at hidden records.
    Record& point(std::int32_t i) { return *layer->points[i]; }
    // Sets element `element` of the layer's parameter `role` (normalised),
    // as the audio side would report it.
    void setParam(const char* role, std::int32_t element, double normalized) {
        // The path contains the layer name "bands", so this works only in tests that open the
        // layer built by bands().
        preset((std::string("win.cs.bands.ui-param-") + role).c_str(), element, normalized);
    }

    CControlSurface* cs = nullptr;
    CControlSurfaceStructs::CLayerRecord* layer = nullptr;
};

TEST_F(CControlSurfaceParamsTest, PointsFollowTheirParametersOnOpening) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    ASSERT_EQ(layer->pointCount, 3);
    // Each frequency doubles the one before. On the log range, 200 Hz lands at ln(10) / ln(1000) =
    // 1/3, with 100 Hz at about 0.233 and 400 Hz at about 0.434.
    const double hz[] = {100, 200, 400};
    for (std::int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i).x, freqX(hz[i]), 1e-9);
        EXPECT_NEAR(point(i).lookupX, freqX(hz[i]), 1e-9);
        EXPECT_NEAR(point(i).y, 0.5, 1e-9);
        EXPECT_NEAR(point(i).bandwidth, 0.5, 1e-9);
        EXPECT_EQ(point(i).filterMode, 1);
    }
}

TEST_F(CControlSurfaceParamsTest, AGrowingCountFillsTheNewPointsAndAShrinkingOneKeepsTheirRecords) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    ASSERT_EQ(layer->pointCount, 3);
    // The parameter accepts elements past the shown count. They are stored now and appear when the
    // count grows, so the new points start from real values rather than defaults.
    ASSERT_NO_FATAL_FAILURE(setParam("y", 3, 0.75));
    ASSERT_NO_FATAL_FAILURE(setParam("y", 4, 0.0));
    ASSERT_NO_FATAL_FAILURE(setParam("bw", 3, 0.25));
    ASSERT_EQ(layer->pointCount, 3) << "elements beyond the count show nothing";
    // The count runs to 8, so 5/8 gives five points and shows elements 3 and 4 for the first time.
    ASSERT_NO_FATAL_FAILURE(setParam("count", 0, 5.0 / 8));
    ASSERT_EQ(layer->pointCount, 5);
    EXPECT_NEAR(point(3).x, freqX(800), 1e-9);
    EXPECT_NEAR(point(3).y, 0.75, 1e-9);
    EXPECT_NEAR(point(3).bandwidth, 0.25, 1e-9);
    EXPECT_NEAR(point(4).x, freqX(1600), 1e-9);
    EXPECT_NEAR(point(4).y, 0.0, 1e-9);
    // Element 4 was given no bandwidth, so it shows the parameter's default of 0.5, unlike element
    // 3 with its 0.25.
    EXPECT_NEAR(point(4).bandwidth, 0.5, 1e-9);
    EXPECT_EQ(std::vector<std::int32_t>(layer->sortOrder.begin(), layer->sortOrder.end()),
              (std::vector<std::int32_t>{0, 1, 2, 3, 4}));

    // A smaller count only hides the records beyond it.
    point(4).x = 0.9;
    // The 0.9 just written to point 4 is a marker: if shrinking deleted or reset the record, it
    // would be gone.
    ASSERT_EQ(test::takeMessage(cs->setPointCount(0, 3)), "");
    EXPECT_EQ(layer->pointCount, 3);
    ASSERT_GE(layer->points.count, 5);
    EXPECT_DOUBLE_EQ(point(4).x, 0.9);
    EXPECT_EQ(layer->sortOrder.count, 3);
    // Lookup by pair goes by the shown count, not by the length of the record list, so a hidden
    // record cannot be reached this way.
    EXPECT_EQ(cs->getPointRecord(Pair{0, 4}), nullptr);

    ASSERT_EQ(test::takeMessage(cs->setPointCount(0, -2)), "");
    EXPECT_EQ(layer->pointCount, 0) << "a negative count shows no points";
    // A layer index out of range is ignored and reported as success, not as an error.
    ASSERT_EQ(test::takeMessage(cs->setPointCount(5, 2)), "") << "no such layer";
}

TEST_F(CControlSurfaceParamsTest, AChangedElementRangeBeyondThePointsUpdatesEveryPoint) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    struct Case {
        const char* what;
        std::int32_t first, count;
        std::vector<bool> updated;
    };
    // A range that fits within the points updates just those. One that leaves them at either end,
    // such as 2 + 3 = 5 against 3 points or a first element of -1, falls back to updating all, and
    // a count of 0 also means all.
    const Case cases[] = {
        {"inside", 1, 1, {false, true, false}},
        {"elements 2..4 of 3 points", 2, 3, {true, true, true}},
        {"negative first", -1, 2, {true, true, true}},
        {"everything", 0, 0, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // -5 lies outside the plot, so no update can produce it, and any point that moved away
        // from it was rewritten.
        for (std::int32_t i = 0; i < 3; ++i) point(i).x = point(i).lookupX = -5.0;
        ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamX, c.first, c.count)), "");
        for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(point(i).x != -5.0, c.updated[i]) << i;
    }
    // Only positions are limited to the plot; the lookup keeps the value.
    ASSERT_NO_FATAL_FAILURE(set("win.cs.bands", "min-max-x", "gain-range"));
    // Element 2 still holds 400 Hz, but it is now measured against the gain range, which it
    // exceeds. The drawn x stops at 1 while the lookup value goes on past it.
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamX, 2, 1)), "");
    EXPECT_DOUBLE_EQ(point(2).x, 1.0);
    EXPECT_GT(point(2).lookupX, 1.0);
}

TEST_F(CControlSurfaceParamsTest, TheSelectedBandParameterNamesTheBandForTheNextPass) {
    ASSERT_NO_FATAL_FAILURE(open(bands() + "<ui:control-surface-layer name=\"other\" point-count=\"2\"/>"));
    ASSERT_NO_FATAL_FAILURE(setParam("sel", 0, 2.0 / 8));
    // The parameter counts bands from 1, with 0 for none: 2/8 is the value 2, which names point
    // index 1.
    EXPECT_EQ(cs->pendingPoint, (Pair{0, 1}));
    cs->pendingPoint = Pair{};

    // 0 clears the current band only when it lies in this layer.
    cs->currentPoint = Pair{1, 0};
    ASSERT_NO_FATAL_FAILURE(setParam("sel", 0, 0.0));
    EXPECT_EQ(cs->currentPoint, (Pair{1, 0}));
    cs->currentPoint = Pair{0, 2};
    cs->pendingPoint = Pair{0, 1};
    // The parameter already holds 0 from the step above, so the change is applied directly to run
    // the same handling again with the current band now in this layer.
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, layer->uiParamSel, 0, 0)), "");
    EXPECT_TRUE(cs->currentPoint.isNone());
    // A band still waiting for the next pass is dropped too; otherwise that pass would bring back
    // the band just cleared.
    EXPECT_TRUE(cs->pendingPoint.isNone());
}

TEST_F(CControlSurfaceParamsTest, LayerSwitchesComeFromTheirParameters) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    cs->selection->add(Pair{0, 1}, false);
    // A normalised 1/8, the value 1, is enough to turn this switch on. The hide-points switch
    // below has a higher threshold and is still off at exactly 0.5.
    ASSERT_NO_FATAL_FAILURE(setParam("freeform-drawing", 0, 1.0 / 8));
    EXPECT_TRUE(layer->isFreeformDrawing);
    ASSERT_NO_FATAL_FAILURE(setParam("freeform-drawing", 0, 0.0));
    EXPECT_FALSE(layer->isFreeformDrawing);
    // Freehand drawing leaves the selection alone, which also ensures there is a selected point
    // for the hide-points step to remove.
    EXPECT_EQ(cs->selection->selected.count, 1);

    ASSERT_NO_FATAL_FAILURE(setParam("hide-points", 0, 0.6));
    EXPECT_TRUE(layer->isPointsHidden);
    EXPECT_EQ(cs->selection->selected.count, 0) << "hidden points are not selected";
    ASSERT_NO_FATAL_FAILURE(setParam("hide-points", 0, 0.5));
    EXPECT_FALSE(layer->isPointsHidden);
}

TEST_F(CControlSurfaceParamsTest, TheCurrentEditableLayerKeysTheSelectionByGroupAndBridge) {
    // Layer "g2" reads its position in group 2.
    ASSERT_NO_FATAL_FAILURE(open(bands() +
                                 "<ui:control-surface-layer name=\"g2\" is-editable=\"1\">"
                                 "<ui:ui-param name=\"ui-param-x\" bridge=\"csFreq\" group-selector=\"2\"/>"
                                 "</ui:control-surface-layer><ui:control-surface-layer name=\"plain\"/>"));
    EXPECT_EQ(cs->getLayerGroup(0), 0);
    // The group comes from the layer's x parameter, here the group selector "2"; a layer without
    // that parameter has no group and reports -1.
    EXPECT_EQ(cs->getLayerGroup(1), 2);
    EXPECT_EQ(cs->getLayerGroup(2), -1) << "no position parameter";
    EXPECT_EQ(cs->getLayerGroup(3), -1) << "no such layer";
    const std::string bridgeName = bridge("csFreq")->getFullName().c_str();
    ASSERT_NO_FATAL_FAILURE(setParam("y", 1, 0.6));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "Group=0,Bridge=" + bridgeName);
    // The requested key and the key in force agree, so the switch to the new selection was
    // completed by the same change that asked for it.
    EXPECT_EQ(std::string(cs->selectionKey.c_str()), "Group=0,Bridge=" + bridgeName);

    // A marker that no layer would produce; as long as it stays, no new key was requested.
    cs->requestedSelectionKey = CString("kept");
    layer->isEditable = false;
    // The y value alternates between 0.6 and 0.7 so that each step is a real change that reaches
    // the surface, and the missing new key is due to the layer's state alone.
    ASSERT_NO_FATAL_FAILURE(setParam("y", 1, 0.7));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "kept") << "not editable";
    layer->isEditable = true;
    cs->currentLayer = 1;
    ASSERT_NO_FATAL_FAILURE(setParam("y", 1, 0.6));
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "kept") << "not the current layer";
    // Now the change comes from the layer that is current. Both layers use the same bridge, so the
    // group part is what keeps their selections apart.
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(1, cs->getLayer(1)->uiParamX, 0, 0)), "");
    EXPECT_EQ(std::string(cs->requestedSelectionKey.c_str()), "Group=2,Bridge=" + bridgeName);
    EXPECT_EQ(std::string(cs->selectionKey.c_str()), "Group=2,Bridge=" + bridgeName);
}

TEST_F(CControlSurfaceParamsTest, AFollowingBandTakesTheCursorAndTheSelection) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    const CViewRect& box = cs->getArea()->totalRect;
    struct Case {
        bool glued;
        double y;  // the height the cursor goes to
    };
    // A glued surface sends the cursor to the point's gluedY, and one that is not glued sends it
    // to the point's own y of 0.5.
    for (const Case c : {Case{false, 0.5}, Case{true, 0.25}}) {
        SCOPED_TRACE(c.glued);
        cs->isGlued = c.glued;
        point(1).gluedY = 0.25;
        point(1).followCursor = true;
        // Moves the cursor away first, so that the position found afterwards must come from the
        // jump.
        pointAt(0, 0);
        // The two rounds use different filter modes, 3/8 and then 2/8, so the second is also a
        // change and is not skipped as an equal value.
        ASSERT_NO_FATAL_FAILURE(setParam("filter-mode", 1, c.glued ? 2.0 / 8 : 3.0 / 8));
        // The request is used up by a single jump; later changes leave the cursor where the user
        // puts it.
        EXPECT_FALSE(point(1).followCursor);
        const CViewRect& plot = cs->plotRect;
        // x spans the width minus one, so x = 1 lands on the last column rather than just beyond
        // the plot.
        EXPECT_NEAR(hid->pointer.x, box.x + plot.x + (plot.w - 1) * point(1).x, 1e-6);
        // Values grow upwards and screen rows downwards, hence 1 - y: a gluedY of 0.25 lies three
        // quarters of the way down.
        EXPECT_NEAR(hid->pointer.y, box.y + plot.y + (1 - c.y) * plot.h, 1e-6);
        EXPECT_EQ(std::vector<Pair>(cs->selection->selected.begin(), cs->selection->selected.end()),
                  std::vector<Pair>{(Pair{0, 1})});
    }
    // Without the flag the cursor stays.
    pointAt(3, 4);
    ASSERT_NO_FATAL_FAILURE(setParam("filter-mode", 1, 1.0 / 8));
    EXPECT_DOUBLE_EQ(hid->pointer.x, 3);
}

TEST_F(CControlSurfaceParamsTest, SortedLayersDrawByPositionWithTiesInIndexOrder) {
    ASSERT_NO_FATAL_FAILURE(open(bands()));
    ASSERT_NO_FATAL_FAILURE(setParam("count", 0, 5.0 / 8));
    const double xs[] = {0.9, 0.1, 0.5, 0.1, 0.3};
    const double ys[] = {0.2, 0.2, 0.1, 0.9, 0.2};
    for (std::int32_t i = 0; i < 5; ++i) {
        point(i).x = xs[i];
        point(i).y = ys[i];
    }
    // Copies the order on each call, so every check reads the present state.
    const auto order = [this] { return std::vector<std::int32_t>(layer->sortOrder.begin(), layer->sortOrder.end()); };
    using V = std::vector<std::int32_t>;
    // The positions were written straight into the records, which the surface does not notice, so
    // the order is rebuilt by hand.
    cs->rebuildDrawOrder(0);
    EXPECT_EQ(order(), (V{0, 1, 2, 3, 4})) << "unsorted";
    cs->setLayerSorted(0, true);
    // By x, points 1 and 3 tie at 0.1 and stay in index order, followed by 0.3 (4), 0.5 (2) and
    // 0.9 (0).
    EXPECT_EQ(order(), (V{1, 3, 4, 2, 0}));
    cs->setLayerVertical(0, true);
    // A vertical layer sorts by y: 0.1 (2), then the tie at 0.2 (0, 1, 4), then 0.9 (3). Changing
    // the orientation reorders at once.
    EXPECT_EQ(order(), (V{2, 0, 1, 4, 3}));
    cs->setLayerSorted(0, false);
    EXPECT_EQ(order(), (V{2, 0, 1, 4, 3})) << "switching off keeps the order until the next rebuild";
    cs->rebuildDrawOrder(0);
    EXPECT_EQ(order(), (V{0, 1, 2, 3, 4}));
}

TEST_F(CControlSurfaceParamsTest, ReplacedRecordsKeepTheStateOfExistingPointsOnFreeAxes) {
    ASSERT_NO_FATAL_FAILURE(open("<ui:control-surface-layer name=\"plain\" point-count=\"3\"/>"));
    for (std::int32_t i = 0; i < 3; ++i) {
        // Gives every point its own position, filter mode and drag item, so a value carried over
        // to the wrong index would be noticed.
        point(i).x = point(i).lookupX = 0.1 * (i + 1);
        point(i).y = point(i).lookupY = 0.5 + 0.1 * i;
        point(i).filterMode = i + 2;
        point(i).dragItem = i + 5;
    }
    cs->currentPoint = Pair{0, 1};
    cs->hoveredPoint = Pair{0, 2};
    // The hovered and dragged point keeps a valid index after the replacement, but both references
    // are still expected to be dropped.
    cs->draggedPoints.append(Pair{0, 2});
    CPoolList<Record*> fresh;
    // One record more than the layer has, so that index 3 shows what a point without a predecessor
    // receives.
    for (std::int32_t i = 0; i < 4; ++i) {
        auto* r = new Record(layer->pointTemplate);
        r->x = r->lookupX = 0.9;
        r->y = r->lookupY = 0.05;
        r->isFixedX = i == 1;
        r->isFixedY = i == 2;
        fresh.append(r);
    }
    // Ownership passes to the surface and the list comes back empty, so the test must not delete
    // the records.
    cs->replacePointRecords(0, fresh);
    EXPECT_EQ(fresh.count, 0) << "the surface took the records";
    ASSERT_EQ(layer->points.count, 4);
    struct Expect {
        double x, y;
        std::int32_t filterMode, dragItem;
    };
    // Point 0 is free on both axes and keeps its old place. Point 1 has a fixed x and takes the
    // new 0.9 but keeps y = 0.6; point 2 is the mirror case, with x = 0.3 kept and 0.05 taken.
    // Filter mode and drag item carry over whatever the axes, while point 3 keeps the values it
    // was created with.
    const Expect expect[] = {{0.1, 0.5, 2, 5}, {0.9, 0.6, 3, 6}, {0.3, 0.05, 4, 7}, {0.9, 0.05, -1, 0}};
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(point(i).x, expect[i].x);
        EXPECT_DOUBLE_EQ(point(i).lookupX, expect[i].x);
        EXPECT_DOUBLE_EQ(point(i).y, expect[i].y);
        EXPECT_DOUBLE_EQ(point(i).lookupY, expect[i].y);
        EXPECT_EQ(point(i).filterMode, expect[i].filterMode);
        EXPECT_EQ(point(i).dragItem, expect[i].dragItem);
    }
    EXPECT_TRUE(cs->hoveredPoint.isNone());
    EXPECT_EQ(cs->draggedPoints.count, 0);
    EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    EXPECT_GE(cs->selection->selected.indexOf(Pair{0, 1}), 0) << "the current band is selected again";
}

TEST_F(CControlSurfaceParamsTest, AnEmptySimpleXYLayerShowsTheFirstCachedGroupOfItsBridge) {
    ASSERT_NO_FATAL_FAILURE(open(xyLayer("xy", "is-editable=\"1\""),
                                 "is-simple-xy-param-mode=\"1\" is-simple-xy-ignore-minmax=\"1\""));
    CUIParam* xy = layer->uiParamXY;
    ASSERT_NE(xy, nullptr);
    // Group 2 holds two points, the current group 0 none.
    CUIParamValues values[2];
    // In each element, slot 0 is the x value and slot 1 the y value.
    values[0][0] = 0.2;
    values[0][1] = 0.3;
    values[1][0] = 0.8;
    values[1][1] = 0.9;
    xy->setNormalizedValues(0, 2, values, true, 2);
    xy->setNormalizedValues(0, 0, nullptr, true, 0);
    tick();
    wire();
    // Both counts are confirmed first, because the fallback applies only while the layer's own
    // group is empty and another group has points.
    ASSERT_EQ(xy->getElementCount(0), 0);
    ASSERT_EQ(xy->getElementCount(2), 2);
    // Lowered by hand so that the flag seen afterwards must have been set by the call that
    // follows.
    cs->isBridgeCacheShown = false;
    ASSERT_EQ(test::takeMessage(cs->applyParamChange(0, xy, 0, 0)), "");
    EXPECT_TRUE(cs->isBridgeCacheShown);
    // Two points are shown although the layer's own group has none; they are those of group 2.
    ASSERT_EQ(layer->pointCount, 2);
    const double expect[2][2] = {{0.2, 0.3}, {0.8, 0.9}};
    for (std::int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(point(i).x, expect[i][0], 1e-9);
        EXPECT_NEAR(point(i).lookupX, expect[i][0], 1e-9);
        EXPECT_NEAR(point(i).y, expect[i][1], 1e-9);
        EXPECT_NEAR(point(i).lookupY, expect[i][1], 1e-9);
    }
    EXPECT_EQ(layer->sortOrder.count, 2);

    // Values of its own replace the cached ones.
    xy->setNormalizedValues(0, 1, values, true, 0);
    tick();
    wire();
    EXPECT_FALSE(cs->isBridgeCacheShown);
    // One value in group 0 ends the fallback, and the count drops from the two borrowed points to
    // the layer's single one.
    EXPECT_EQ(layer->pointCount, 1);
}

}  // namespace
}  // namespace qor
