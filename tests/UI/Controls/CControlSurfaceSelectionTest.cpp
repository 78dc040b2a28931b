/*
 * Drives the selection object of a curve surface directly and checks the pair lists it keeps, the
 * band number it publishes and the surface's current point. Pairs of layer and point enter through
 * add, picks or next and previous steps; publishing writes the point's index plus one to its
 * layer's parameter, with 0 for none. That number comes back as the surface's current band in the
 * prepare pass, so tests that need a current band earlier set it themselves. Hits are tested
 * against points and segments a test draws by hand, which is why drawn data is cleared when the
 * layers are opened.
 */
#include "UI/Controls/CControlSurfaceSelection.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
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

// A default-made pair stands for "no band"; the surface's current and pending points are compared
// with it.
constexpr CPointPair kNoPair{};

// Layer "a" (4 points) and "b" (3 points) are editable band layers; "a"
// keeps its band number in "csSel", "b" in the one-element "count" (0..4,
// 2 at the start), so the two layers publish through different bridges.
class CControlSurfaceSelectionTest : public test::CControlSurfaceFixture {
protected:
    // Fills cs and sel for the test; both point into objects of the opened surface and are not
    // owned here. Call it inside ASSERT_NO_FATAL_FAILURE, or a failed check would leave them null
    // for the rest of the test.
    void openLayers(const std::string& surfaceAttrs = "") {
        ASSERT_NO_FATAL_FAILURE(openSurface(
            surfaceAttrs,
            bandLayer("a", "point-count=\"4\" is-editable=\"1\"", "x y sel") +
                bandLayer("b", "point-count=\"3\" is-editable=\"1\"", "x y",
                          "<ui:ui-param name=\"ui-param-sel\" bridge=\"count\" group-selector=\"0\"/>")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(cs->layerCount(), 2);
        // Valid pairs therefore run from {0, 0} to {0, 3} and from {1, 0} to {1, 2}; the refusal
        // cases sit just outside these limits.
        ASSERT_EQ(record(0)->pointCount, 4);
        ASSERT_EQ(record(1)->pointCount, 3);
        sel = cs->selection;
        ASSERT_NE(sel, nullptr);
        // Leaves only the points and segments that a test draws itself to be hit or stepped
        // through.
        test::clearDrawn(*cs);
    }
    // The band numbers the two layers' parameters hold on the audio side.
    double selA() {
        // A published number reaches the audio side by way of queued work, so the queue is emptied
        // before reading. The value is the point's index plus one, and 0 means no band.
        drain();
        return audio("csSel", 0);
    }
    double selB() {
        drain();
        return audio("count", 0);
    }

    CControlSurface* cs = nullptr;
    CControlSurfaceSelection* sel = nullptr;
};

TEST_F(CControlSurfaceSelectionTest, EmptySelectionContainsEveryElement) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // Elements 7 and 100 are beyond both layers' points and still count as contained: an empty
    // selection does not filter at all, and the x parameter is accepted too.
    for (std::int32_t element : {0, 3, 7, 100}) {
        EXPECT_TRUE(sel->containsParamElement(record(0)->uiParamY, element)) << element;
        EXPECT_TRUE(sel->containsParamElement(record(1)->uiParamX, element)) << element;
    }
}

TEST_F(CControlSurfaceSelectionTest, ContainsParamElementMatchesLayerPositionParameterAndPoint) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // Once one pair is selected the answer becomes narrow. Only element 2 of layer 0's y parameter
    // matches; the x parameter, layer 1 and a null parameter all give false.
    sel->add({0, 2}, false);
    struct Case {
        const char* name;
        CUIParam* param;
        std::int32_t element;
        bool expected;
    };
    const Case cases[] = {
        {"y of the selected pair", record(0)->uiParamY, 2, true},
        {"another element", record(0)->uiParamY, 1, false},
        {"x is not asked about", record(0)->uiParamX, 2, false},
        {"the same element of another layer", record(1)->uiParamY, 2, false},
        {"no parameter", nullptr, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sel->containsParamElement(c.param, c.element), c.expected);
    }
}

// A refused pair leaves both lists untouched. The first four cases fail on the numbers alone, for
// example point 4 in a layer of 4 points; the rest name a valid point in a layer whose state
// forbids selecting.
TEST_F(CControlSurfaceSelectionTest, AddRefusesPairsThatCannotBeSelected) {
    struct Case {
        const char* name;
        CPointPair pair;
        std::function<void(CLayerRecord&)> prepare;
    };
    const Case cases[] = {
        {"no layer", {-1, 0}, nullptr},
        {"layer beyond the list", {2, 0}, nullptr},
        {"no point", {0, -1}, nullptr},
        {"point at the count", {0, 4}, nullptr},
        {"inactive layer", {0, 1}, [](CLayerRecord& l) { l.isInactive = true; }},
        {"hidden points", {0, 1}, [](CLayerRecord& l) { l.isPointsHidden = true; }},
        {"freehand drawing", {0, 1}, [](CLayerRecord& l) { l.isFreeformDrawing = true; }},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerRecord& a = *record(0);
        // The record is shared by all cases, so a flag set by the case before must be lowered or
        // it would refuse the next pair for the wrong reason.
        a.isInactive = a.isPointsHidden = a.isFreeformDrawing = false;
        if (c.prepare) c.prepare(a);
        // Added as explicit, because that path would write to both lists if the pair were let
        // through.
        sel->add(c.pair, true);
        EXPECT_EQ(pairsOf(sel->selected), Pairs{});
        EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});
    }
}

TEST_F(CControlSurfaceSelectionTest, AddKeepsOrderOnceEachAndAnImplicitAddTakesBackTheExplicitMark) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    sel->add({0, 2}, true);
    sel->add({1, 0}, false);
    // Adding a pair a second time neither repeats it nor moves it: {0, 2} stays ahead of {1, 0}.
    sel->add({0, 2}, true);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 2}, {1, 0}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), (Pairs{{0, 2}}));

    // The pair keeps its place in the selection; only its mark as an explicit pick is taken away.
    sel->add({0, 2}, false);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 2}, {1, 0}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});

    sel->add({1, 0}, true);
    // The pair was just marked explicit, so this shows that removal clears both lists and leaves
    // no explicit pair that is not selected.
    sel->remove({1, 0});
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 2}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});
}

// With band {1, 0} current, publishing {0, 1} writes 1 + 1 = 2 to "csSel" and clears "count" to 0.
// When the current band is in the same layer the new number replaces the old one, and the other
// layer is not touched.
TEST_F(CControlSurfaceSelectionTest, PublishWritesTheNumberAndClearsAnotherBridgesNumber) {
    struct Case {
        const char* name;
        CPointPair current;
        CPointPair published;
        double a;  // "csSel" afterwards
        double b;  // "count" afterwards
    };
    const Case cases[] = {
        {"no current band", kNoPair, {0, 2}, 3, 2},
        {"current band in the other layer", {1, 0}, {0, 1}, 2, 0},
        {"same layer: only the new number", {0, 1}, {0, 3}, 4, 2},
        {"none clears the current layer's number", {0, 1}, kNoPair, 0, 2},
        {"into the other layer", {0, 1}, {1, 2}, 0, 3},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Presets are fractions of the range: 5/8 gives 5 and 0.5 gives 2. No case expects 5 in
        // "csSel", so each must write there, while a 2 left in "count" means that it was not
        // touched.
        preset("win.cs.a.ui-param-sel", 0, 5.0 / 8.0);
        preset("win.cs.b.ui-param-sel", 0, 0.5);
        ASSERT_EQ(selA(), 5);
        ASSERT_EQ(selB(), 2);
        cs->currentPoint = c.current;
        sel->publishSelected(c.published);
        EXPECT_EQ(selA(), c.a);
        EXPECT_EQ(selB(), c.b);
    }
}

TEST_F(CControlSurfaceSelectionTest, ClearAndSelectOnlyPublish) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    sel->add({0, 1}, true);
    sel->add({0, 2}, false);
    // Replaces both earlier pairs, drops the explicit mark and publishes index 3 as the number 4.
    sel->selectOnly({0, 3});
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 3}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});
    EXPECT_EQ(selA(), 4);

    cs->currentPoint = {0, 3};
    // Lowered by hand, so that finding it raised afterwards can only be the work of clear().
    cs->isCurrentGraphPointDirty = false;
    sel->clear(false);
    EXPECT_EQ(pairsOf(sel->selected), Pairs{});
    EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    EXPECT_EQ(selA(), 4) << "without publishNone the parameter keeps its number";

    sel->add({0, 0}, true);
    // The current point is still {0, 3}, so asking for none to be published clears the number in
    // layer "a".
    sel->clear(true);
    EXPECT_EQ(pairsOf(sel->selected), Pairs{});
    EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});
    EXPECT_EQ(selA(), 0);
}

TEST_F(CControlSurfaceSelectionTest, SetCurrentBandPublishesTheIndexOrMinusOne) {
    struct Case {
        const char* name;
        CPointPair pair;
        CPointPair current;
        std::int32_t published;
        Pairs selected;
    };
    const Case cases[] = {
        {"valid pair", {1, 2}, {1, 2}, 2, {{1, 2}}},
        {"point beyond the count", {0, 4}, kNoPair, -1, {}},
        {"no layer", {-1, 0}, kNoPair, -1, {}},
        {"none", kNoPair, kNoPair, -1, {}},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing without publishing empties the lists between cases and leaves the parameters
        // alone.
        sel->clear(false);
        // A valid band is current before each call, so the refused pairs must reset it to none and
        // not merely leave it.
        cs->currentPoint = {0, 1};
        CError* error = sel->setCurrentBand(c.pair, false);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(cs->currentPoint, c.current);
        // The attribute holds the index itself, with -1 for none, unlike the band parameter, which
        // holds the index plus one and 0 for none.
        EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), c.published);
        EXPECT_EQ(pairsOf(sel->selected), c.selected);
    }
}

TEST_F(CControlSurfaceSelectionTest, SetCurrentBandClearsThePendingBandOnlyWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // This only notes the band as pending. The calls below set another band, and the second
    // argument decides whether the noted one survives.
    sel->setCurrentBandPair({1, 1});
    EXPECT_EQ(cs->pendingPoint, (CPointPair{1, 1}));
    ASSERT_EQ(sel->setCurrentBand({0, 0}, false), nullptr);
    EXPECT_EQ(cs->pendingPoint, (CPointPair{1, 1}));
    ASSERT_EQ(sel->setCurrentBand({0, 0}, true), nullptr);
    EXPECT_EQ(cs->pendingPoint, kNoPair);
}

TEST_F(CControlSurfaceSelectionTest, BandNumberFromTheAudioSideBecomesTheCurrentBandAtThePreparePass) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // 3/8 of the range is the number 3, which stands for point index 2. The change is only noted
    // at this time; prepare() turns it into the current band and selects it.
    preset("win.cs.a.ui-param-sel", 0, 3.0 / 8.0);
    EXPECT_EQ(cs->currentPoint, kNoPair) << "not before the prepare pass";
    cs->prepare();
    EXPECT_EQ(cs->currentPoint, (CPointPair{0, 2}));
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 2);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 2}}));

    // No prepare() follows here: the number 0 takes the current band away as soon as it is
    // delivered.
    preset("win.cs.a.ui-param-sel", 0, 0.0);
    EXPECT_EQ(cs->currentPoint, kNoPair);
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);
}

TEST_F(CControlSurfaceSelectionTest, SimpleXYModeHasNoCurrentBandAndNoNextOrPrevious) {
    // Opens its own surface instead of calling openLayers(), since the mode is a surface attribute
    // and the layer has to be of the x/y kind.
    ASSERT_NO_FATAL_FAILURE(openSurface("is-simple-xy-param-mode=\"1\"", xyLayer("a", "is-editable=\"1\"")));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(record(0)->pointCount, 3);
    sel = cs->selection;
    test::clearDrawn(*cs);
    sel->setCurrentBandPair({0, 1});
    ASSERT_EQ(sel->setCurrentBand({0, 2}, true), nullptr);
    EXPECT_EQ(cs->currentPoint, kNoPair);
    EXPECT_EQ(cs->pendingPoint, kNoPair) << "the pending band is still dropped";
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);

    // Two points are drawn so that there is something to step to; the selection stays empty
    // because of the mode and not for lack of points.
    drawPoint(*cs, 0, 0, 20, 50);
    drawPoint(*cs, 0, 1, 60, 50);
    for (const char* event : {"sel-next", "sel-prev"}) {
        SCOPED_TRACE(event);
        CError* error = cs->runEvent(event);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(pairsOf(sel->selected), Pairs{});
    }
}

TEST_F(CControlSurfaceSelectionTest, PickSelectsExplicitlyAndToggleTakesTheCurrentBandOut) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 20, 50);
    drawPoint(*cs, 0, 1, 60, 50);
    drawPoint(*cs, 1, 2, 100, 50);

    // The three flags are toggle, skip layers that cannot be picked, and allow segments. The
    // position is 1 and 2 pixels off the point's centre, which is inside its hit box.
    sel->pickAt(false, true, false, 61, 52);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), (Pairs{{0, 1}}));
    EXPECT_EQ(selA(), 2);

    sel->pickAt(false, true, false, 59, 48);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}})) << "picked again without toggle";
    EXPECT_EQ(pairsOf(sel->explicitlySelected), (Pairs{{0, 1}}));

    sel->pickAt(true, true, false, 100, 50);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}, {1, 2}})) << "toggle adds an unselected point";
    EXPECT_EQ(selB(), 3);

    // Picking published the number but did not make the band current, so the test does. Only then
    // does toggling the point out clear the number in its layer.
    cs->currentPoint = {1, 2};
    sel->pickAt(true, true, false, 100, 50);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), (Pairs{{0, 1}}));
    EXPECT_EQ(selB(), 0) << "the current band's number is cleared";

    // The first toggle selects {0, 0} and publishes 1. The second removes it, but {1, 2} is still
    // the current point, so the 1 remains in the parameter.
    sel->pickAt(true, true, false, 20, 50);
    sel->pickAt(true, true, false, 20, 50);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}})) << "toggled in and out again";
    EXPECT_EQ(selA(), 1) << "not the current band: its number stays";
}

TEST_F(CControlSurfaceSelectionTest, PickSkipsLayersThatAreNotPickableOnlyWhenAsked) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // The point is drawn and would be hit; only the layer's state stands in the way, and the
    // second argument decides whether that state matters.
    record(1)->isEditable = false;
    drawPoint(*cs, 1, 0, 40, 40);
    sel->pickAt(false, true, false, 40, 40);
    EXPECT_EQ(pairsOf(sel->selected), Pairs{});
    sel->pickAt(false, false, false, 40, 40);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{1, 0}}));
}

// The segment runs along y 80 and the limit is 6 pixels. A press at y 84 is 4 away and picks it,
// one at y 90 is 10 away and does not; x 70 is far from both end points, so no point is hit
// instead.
TEST_F(CControlSurfaceSelectionTest, SegmentPickSelectsBothEndsLocksXAndTheSnapshotRestores) {
    ASSERT_NO_FATAL_FAILURE(openLayers("max-dist-to-segment=\"6\""));
    drawPoint(*cs, 0, 0, 20, 80);
    drawPoint(*cs, 0, 1, 120, 80);
    drawSegment(*cs, {0, 0}, {0, 1}, 20, 80, 120, 80);
    sel->add({1, 1}, false);
    // The snapshot is filled by hand with the selection as it stood before the pick, since
    // restoreFromSnapshot() reads this list.
    sel->selectionBeforeSegmentPick.append({1, 1});
    // Uses the first drag item if there is one, otherwise adds it. Its offset and free position
    // get different values, so the copies made by the x lock can be told apart.
    CDragItem* item = cs->dragInfo.items.count ? cs->dragInfo.items[0] : cs->dragInfo.addItem();
    item->offset.x = 12.0;
    item->free.x = 15.0;
    cs->dragInfo.isLockX = false;

    sel->pickAt(false, true, false, 70, 84);
    EXPECT_EQ(sel->pickedSegment, -1) << "no segment pick without the flag";

    sel->pickAt(false, true, true, 70, 84);
    EXPECT_EQ(sel->pickedSegment, 0);
    // Both ends are added behind the pair that was already selected; a segment pick without toggle
    // does not replace the selection here.
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{1, 1}, {0, 0}, {0, 1}}));
    EXPECT_EQ(pairsOf(sel->segmentEnds), (Pairs{{0, 0}, {0, 1}}));
    EXPECT_TRUE(cs->dragInfo.isLockX);
    EXPECT_EQ(item->lockOffset.x, 12.0);
    EXPECT_EQ(item->lockFree.x, 15.0);

    // Forgets the picked segment and its ends and brings the noted selection back. With no segment
    // picked, the second call further down changes nothing, so {0, 3} stays.
    sel->restoreFromSnapshot();
    EXPECT_EQ(sel->pickedSegment, -1);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{1, 1}}));
    EXPECT_EQ(pairsOf(sel->segmentEnds), Pairs{});

    sel->add({0, 3}, false);
    sel->restoreFromSnapshot();
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{1, 1}, {0, 3}})) << "nothing to restore without a picked segment";

    sel->pickAt(false, true, true, 70, 90);
    EXPECT_EQ(sel->pickedSegment, -1) << "10 pixels away";
}

// Drawn left to right by pixel x: (0,0) at 20, (0,2) at 80, (1,0) at 80
// (drawn after it), (0,1) at 150; (0,3) is not drawn.
TEST_F(CControlSurfaceSelectionTest, NextAndPreviousGoByPixelXAndWrap) {
    struct Case {
        const char* name;
        CPointPair current;
        const char* event;
        CPointPair expected;
    };
    // The order along x is (0,0), (0,2), (1,0), (0,1). From the last one next wraps to (0,0), and
    // a current band that is not drawn starts from the end the step comes from.
    const Case cases[] = {
        {"right-most wraps to the left-most", {0, 1}, "sel-next", {0, 0}},
        {"left-most wraps to the right-most", {0, 0}, "sel-prev", {0, 1}},
        {"equal x keeps drawing order (next)", {0, 2}, "sel-next", {1, 0}},
        {"equal x keeps drawing order (previous)", {1, 0}, "sel-prev", {0, 2}},
        {"next across layers", {1, 0}, "sel-next", {0, 1}},
        {"no current band: point 0 of the current layer", kNoPair, "sel-prev", {1, 0}},
        {"current band not drawn: next is the first", {0, 3}, "sel-next", {0, 0}},
        {"current band not drawn: previous is the last", {0, 3}, "sel-prev", {0, 1}},
    };
    ASSERT_NO_FATAL_FAILURE(openLayers());
    // Matters for the case without a current band, which falls back to point 0 of this layer and
    // so expects {1, 0}.
    cs->currentLayer = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::clearDrawn(*cs);
        // Drawn out of order on purpose, so stepping has to sort. 79.6 and 80.4 both count as
        // pixel 80, where the order of drawing decides.
        drawPoint(*cs, 0, 1, 150.2, 40);
        drawPoint(*cs, 0, 2, 79.6, 40);
        drawPoint(*cs, 0, 0, 20, 40);
        drawPoint(*cs, 1, 0, 80.4, 60);
        cs->currentPoint = c.current;
        // An explicit pair that no step leads to: finding both lists without it shows that
        // stepping replaces the whole selection.
        sel->add({0, 3}, true);
        CError* error = cs->runEvent(c.event);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_EQ(pairsOf(sel->selected), Pairs{c.expected});
        EXPECT_EQ(pairsOf(sel->explicitlySelected), Pairs{});
    }
}

// A drawn point left over from before a count change names no point; its
// layer is kept with point 0, or going left the current layer's last point.
TEST_F(CControlSurfaceSelectionTest, NextOntoAStaleDrawnPointFallsBackToAnEnd) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    cs->currentLayer = 1;
    drawPoint(*cs, 0, 0, 20, 40);
    drawPoint(*cs, 0, 1, 60, 40);
    drawPoint(*cs, 0, 9, 150, 40);
    // Next from x 60 leads to the drawn point 9, but layer 0 has only 4 points, so the step ends
    // on point 0 of that layer.
    cs->currentPoint = {0, 1};
    ASSERT_EQ(cs->runEvent("sel-next"), nullptr);
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 0}}));
    cs->currentPoint = {0, 0};
    ASSERT_EQ(cs->runEvent("sel-prev"), nullptr);
    // Going left wraps to the same stale point. The index 2 is the last of the current layer 1, 3
    // - 1, combined with layer 0, whose own last point would be 3.
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 2}}));
}

TEST_F(CControlSurfaceSelectionTest, NextPublishesTheNewBand) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 20, 40);
    drawPoint(*cs, 0, 1, 60, 40);
    cs->currentPoint = {0, 0};
    // Called directly with 1, the direction of "sel-next". Point index 1 becomes the selection and
    // is published as 2.
    sel->selectNextByFrequency(1);
    EXPECT_EQ(selA(), 2);
}

TEST_F(CControlSurfaceSelectionTest, NextWithoutLayersDoesNothing) {
    // A surface without layers still has its selection object, so the step must cope with having
    // no layer and no drawn point to go to.
    ASSERT_NO_FATAL_FAILURE(openSurface("", ""));
    CControlSurfaceSelection* s = surface()->selection;
    ASSERT_NE(s, nullptr);
    s->selectNextByFrequency(1);
    EXPECT_EQ(pairsOf(s->selected), Pairs{});
}

TEST_F(CControlSurfaceSelectionTest, SaveAndRestoreBringBackTheSelectionAndItsBand) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    sel->add({0, 1}, false);
    sel->add({0, 2}, false);
    cs->currentPoint = {0, 2};
    // Keeps the list of pairs and the current point apart from each other; the current point is
    // what decides the number published on restoring.
    sel->saveSelection();
    EXPECT_EQ(cs->previousPoint, (CPointPair{0, 2}));
    EXPECT_EQ(pairsOf(sel->savedSelection), (Pairs{{0, 1}, {0, 2}}));

    sel->selectOnly({0, 0});
    cs->currentPoint = {0, 0};
    // Puts both pairs back in order, empties the saved list and publishes the remembered point {0,
    // 2} as 2 + 1 = 3.
    sel->restoreSelection();
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}, {0, 2}}));
    EXPECT_EQ(pairsOf(sel->savedSelection), Pairs{});
    EXPECT_EQ(selA(), 3);
}

// Only selected points are tested, so a spot inside the first box alone, such as (16, 20), gives
// false although a point is drawn there.
TEST_F(CControlSurfaceSelectionTest, IsSelectedAtTestsHitBoxesOfSelectedPoints) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    drawPoint(*cs, 0, 0, 20, 20);  // box 15..25
    drawPoint(*cs, 0, 1, 24, 20);  // box 19..29, over the first
    sel->add({0, 1}, false);
    struct Case {
        double x, y;
        bool expected;
    };
    // The left and top edges belong to the box, the right and bottom ones do not. For the selected
    // point's box of 19..29 by 15..25, x 19 is inside while x 29 and y 25 are outside.
    const Case cases[] = {
        {19, 20, true},  {28.9, 24.9, true}, {29, 20, false},  {24, 25, false},
        {16, 20, false}, {19, 14.9, false},    {18.9, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(sel->isSelectedAt(c.x, c.y), c.expected);
    }
}

TEST_F(CControlSurfaceSelectionTest, DropInvalidKeepsTheValidPairsInOrder) {
    ASSERT_NO_FATAL_FAILURE(openLayers());
    for (CPointPair pair : {CPointPair{0, 1}, CPointPair{1, 2}, CPointPair{0, 3}, CPointPair{1, 0}}) {
        sel->add(pair, false);
    }
    // The marks are set in another order than the pairs were added, so both lists have to be
    // filtered separately.
    sel->add({1, 2}, true);
    sel->add({0, 1}, true);
    sel->add({0, 3}, true);
    // The counts shrink behind the selection's back, after the pairs were accepted. Layer 1 has no
    // points left and {0, 3} is now at the count of 3, so only {0, 1} is still valid.
    record(1)->pointCount = 0;
    record(0)->pointCount = 3;
    sel->dropInvalid();
    EXPECT_EQ(pairsOf(sel->selected), (Pairs{{0, 1}}));
    EXPECT_EQ(pairsOf(sel->explicitlySelected), (Pairs{{0, 1}}));
}

}  // namespace
}  // namespace qor
