/*
 * Checks what a mouse press does to a control surface: which points it selects, which kind of drag
 * it starts, and what a double click switches, resets, adds or removes. Events go in through
 * pointer(), and the tests then read the surface's own flags, its selection, the audio values and
 * the undo history. Hits depend on positions the fixtures draw by hand, not on the bands' values,
 * so those positions are placed again after parameter writes. Most tests are tables run on one
 * surface, and each case must undo the gesture it started, or the next one begins in the middle of
 * a drag. The second fixture does the same for a layer of freely placed points.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateData.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::Lines;
using test::Pairs;
using test::pairsOf;
using test::takeMessage;

// "test:press-surface": counts the update timer's ticks that reach it.
class CPressSurface : public test::CRecordingSurface {
public:
    static CObject* create() { return new CPressSurface(); }
    // Counts before forwarding, so a tick is seen even if the base then reports an error.
    CError* onUpdateTimer() override {
        ++updateTicks;
        return CRecordingSurface::onUpdateTimer();
    }
    std::int32_t updateTicks = 0;
};

// Band layer "L" of three bands drawn at (40, 50), (100, 50) and (160, 50)
// view pixels with segments between them; a press 3 pixels off a segment
// picks it, (100, 90) is empty space.
class CControlSurfacePressTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        // The base's handler table is enough, because this subclass overrides a virtual method and
        // adds no handler of its own.
        test::registerCreator("test:press-surface", &CPressSurface::create, &CControlSurface::initHandlerTable);
    }
    // `children`: more children of the surface beside the layer.
    void openBands(const std::string& surfaceAttrs = "", const std::string& children = "") {
        // With the segment distance at 10, a press at y 53 hits the line drawn at y 50, while
        // (100, 90) is 40 pixels from it and from the nearest point and so hits nothing.
        ASSERT_NO_FATAL_FAILURE(openSurface(
            "max-dist-to-segment=\"10\" timer-tag=\"ctl-timer\" label-units-x=\"ux\" label-units-y=\"uy\" " +
                surfaceAttrs,
            bandLayer("L", "is-editable=\"1\"", "x y bw dyn filter-mode prev-filter-mode count sel hover") + children,
            R"(<content name="ux" title="Frequency"/><content name="uy" title="Gain"/>)", "test:press-surface"));
        cs = dynamic_cast<CPressSurface*>(surface());
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        set("win.cs", "update-fps", "30");
        // The timer has to exist once "update-fps" is set; ticksHeard and endGesture look it up
        // through the same handle.
        ASSERT_NE(cs->updateTimer.find(), nullptr);
        drain();
        placeDrawn();
    }
    // Puts the hit positions back to fixed pixels whatever the parameters say. Call it after
    // setPlain and before a press, or the coordinates in the tables may no longer hit what they
    // name.
    void placeDrawn() {
        test::clearDrawn(*cs);
        test::drawPoint(*cs, 0, 0, 40, 50);
        test::drawPoint(*cs, 0, 1, 100, 50);
        test::drawPoint(*cs, 0, 2, 160, 50);
        test::drawSegment(*cs, {0, 0}, {0, 1}, 40, 50, 100, 50);
        test::drawSegment(*cs, {0, 1}, {0, 2}, 100, 50, 160, 50);
    }
    void select(const Pairs& pairs) {
        // The selection keeps the order in which pairs are added, and the expectations compare
        // that order too.
        cs->selection->clear(false);
        for (const CPointPair& pair : pairs) cs->selection->add(pair, true);
    }
    // What a release would end, so that the next case starts idle.
    void endGesture() {
        // Ends the drag first, then clears by hand the flags that say which kind of gesture was
        // running.
        cs->endPointDrag();
        cs->isLeftButtonDown = cs->isShiftAtPress = cs->isRectDragActive = cs->isZoomDragActive = false;
        cs->isAddOnDragArmed = cs->isFreehandActive = false;
        cs->isNextReleaseIgnored = false;
        cs->selection->restoreFromSnapshot();
        // A press that starts a drag subscribes to the tick. Left in place, the subscription would
        // make ticksHeard report 1 for a later case that starts no drag.
        if (CObject* timer = cs->updateTimer.find()) cs->unlistenObject(timer->getFullName(), "tick");
        // Lifts the hold that the press put on the parameters' notifications; otherwise the next
        // case's set-up writes would not reach the points.
        ASSERT_EQ(takeMessage(cs->startUnholdTimer()), "");
        drain();
        placeDrawn();
    }
    // Ticks of the update timer the surface hears.
    std::int32_t ticksHeard() {
        // Sends one tick by hand and returns how far the counter moved: 1 while the surface is
        // subscribed, 0 when it is not. No real time passes.
        auto* timer = dynamic_cast<CUpdateTimer*>(cs->updateTimer.find());
        // EXPECT and not ASSERT, because the function returns a value; the check below keeps a
        // missing timer from being used.
        EXPECT_NE(timer, nullptr);
        const std::int32_t before = cs->updateTicks;
        if (timer) {
            EXPECT_EQ(takeMessage(timer->emitTick()), "");
        }
        return cs->updateTicks - before;
    }
    // Writes through the layer's own parameter, so the points follow unless a hold is in force.
    void setPlain(const char* role, std::int32_t band, double value) {
        CUIParamValues values;
        values[0] = value;
        param((std::string("win.cs.L.ui-param-") + role).c_str())->setValue(band, -1, values);
        drain();
    }

    CPressSurface* cs = nullptr;
};

TEST_F(CControlSurfacePressTest, EnterAndExitKeepTheSurfacesOwnHoverAndRunNoCommands) {
    ASSERT_NO_FATAL_FAILURE(openBands(
        "", R"(<ui:view-command name="in" on-event="mouse-enter" set-attr="entered" set-attr-value="1"/>
               <ui:view-command name="out" on-event="mouse-exit" set-attr="exited" set-attr-value="1"/>)"));
    // Everything the exit must reset is first given some other value, so a check cannot pass on a
    // default.
    cs->hoveredPoint = {0, 1};
    cs->draggedPoints.append({0, 1});
    cs->hoveredSegment = 0;
    cs->snapMarker[0] = 0.3;
    cs->snapMarker[1] = 0.4;
    cs->isCurrentGraphPointDirty = false;
    cs->isMouseOutside = false;
    const std::int32_t readouts = cs->readoutUpdates;

    ASSERT_EQ(pointer("mouse-exit", 0, 0), "");
    EXPECT_TRUE(cs->isMouseOutside);
    EXPECT_TRUE(cs->hoveredPoint.isNone());
    EXPECT_EQ(cs->draggedPoints.count, 0);
    EXPECT_EQ(cs->hoveredSegment, -1);
    EXPECT_EQ(cs->snapMarker[0], 0.0);
    EXPECT_EQ(cs->snapMarker[1], 0.0);
    EXPECT_TRUE(cs->isCurrentGraphPointDirty);
    // The readouts are refreshed by drain and not within the event itself, so the count is
    // compared after it.
    drain();
    EXPECT_EQ(cs->readoutUpdates, readouts + 1);

    ASSERT_EQ(pointer("mouse-enter", 100, 50), "");
    EXPECT_FALSE(cs->isMouseOutside);
    drain();
    EXPECT_EQ(cs->readoutUpdates, readouts + 2);

    // The two commands in the markup would have set these attributes to 1, so zeros show that the
    // general enter and exit handling was bypassed.
    EXPECT_EQ(cs->getAttrInt("entered"), 0) << "no command list runs";
    EXPECT_EQ(cs->getAttrInt("exited"), 0);
    // Missing state data passes as well, since a view without any cannot have "hover" active.
    const CViewStateData* states = cs->getStateData();
    EXPECT_FALSE(states && states->isActive("hover")) << "no view state is set";
}

TEST_F(CControlSurfacePressTest, PressPicksWhatTheGestureTableSays) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-selection-area-enabled=\"1\""));
    struct Case {
        const char* what;
        Pairs before;
        const char* params;
        double x, y;
        // Listed in selection order. A press on segment 1, whose ends are bands 1 and 2, finds 2
        // already selected and appends just 1, giving 0, 2, 1.
        Pairs after;
        bool dragPending;  // a point or segment drag, else the rubber band
        // Index of the segment that was picked, or -1 when the press hit a point or nothing.
        std::int32_t segment;
    } const cases[] = {
        {"one point of a selected group of three keeps the group", {{0, 0}, {0, 1}, {0, 2}}, "", 100, 50,
         {{0, 0}, {0, 1}, {0, 2}}, true, -1},
        {"the same press with shift deselects that point", {{0, 0}, {0, 1}, {0, 2}}, "is-shift", 100, 50,
         {{0, 0}, {0, 2}}, true, -1},
        {"a lone selected point stays selected", {{0, 1}}, "", 101, 52, {{0, 1}}, true, -1},
        {"an unselected point is selected alone", {{0, 0}, {0, 2}}, "", 100, 50, {{0, 1}}, true, -1},
        {"shift adds an unselected point", {{0, 0}}, "is-shift", 100, 50, {{0, 0}, {0, 1}}, true, -1},
        {"a segment takes its ends, a single selected point dropped first", {{0, 2}}, "", 70, 53,
         {{0, 0}, {0, 1}}, true, 0},
        {"a segment adds its ends to a group", {{0, 0}, {0, 2}}, "", 130, 53, {{0, 0}, {0, 2}, {0, 1}}, true, 1},
        {"shift on a segment adds its ends", {{0, 2}}, "is-shift", 70, 53, {{0, 2}, {0, 0}, {0, 1}}, true, 0},
        {"empty space drops the selection", {{0, 1}}, "", 100, 90, {}, false, -1},
        {"shift on empty space keeps it for a rubber band", {{0, 1}}, "is-shift", 100, 90, {{0, 1}}, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.before);
        ASSERT_EQ(pointer("mouse-press", c.x, c.y, c.params), "");
        EXPECT_EQ(pairsOf(cs->selection->selected), c.after);
        EXPECT_TRUE(cs->isLeftButtonDown);
        EXPECT_EQ(cs->isShiftAtPress, std::string(c.params) == "is-shift");
        // Records the state before the press took effect: every row starts with something
        // selected, and the flag is true even where the press then empties the selection.
        EXPECT_TRUE(cs->hadSelectionAtPress);
        EXPECT_EQ(cs->pressPosition[0], c.x);
        EXPECT_EQ(cs->pressPosition[1], c.y);
        EXPECT_EQ(cs->isDragPending, c.dragPending);
        // The two kinds of drag exclude each other: a hit waits to become a point drag, and a miss
        // starts the rubber band.
        EXPECT_EQ(cs->isRectDragActive, !c.dragPending);
        EXPECT_TRUE(cs->dragInfo.isDragging);
        EXPECT_EQ(pairsOf(cs->draggedPoints), c.after) << "the drag moves what is selected";
        EXPECT_EQ(cs->selection->pickedSegment, c.segment);
        // Limited to presses without shift. There the old selection is kept aside even when it was
        // a lone point that the press dropped, as in the row that starts with band 2.
        if (c.segment >= 0 && std::string(c.params).empty()) {
            EXPECT_EQ(pairsOf(cs->selection->selectionBeforeSegmentPick), c.before)
                << "the release hands this selection back";
        }
        // Set by every press in the table, also by those that start no rubber band.
        EXPECT_EQ(cs->rectPressPosition[0], c.x);
        EXPECT_EQ(ticksHeard(), 1) << "the update timer commits while the button is down";
        ASSERT_NO_FATAL_FAILURE(endGesture());
    }
}

// Dragging a group after a press on one of its points moves all of them.
TEST_F(CControlSurfacePressTest, APressOnAGroupDragsTheWholeGroup) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    select({{0, 0}, {0, 1}, {0, 2}});
    // The heights are noted before the press, so each point is compared with its own start and not
    // with the pointer.
    double ys[3];
    for (std::int32_t i = 0; i < 3; ++i) ys[i] = cs->getPointRecord({0, i})->y;
    ASSERT_EQ(pointer("mouse-press", 100, 50), "");
    // Pixels grow downward and the record's y grows upward from 0 to 1, so moving up a quarter of
    // the plot adds 0.25 to every point, including the two that were not pressed.
    moveBy(0.0, -cs->plotRect.h / 4.0);
    ASSERT_EQ(takeMessage(cs->dragPoints(false, false)), "");
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_NEAR(cs->getPointRecord({0, i})->y, ys[i] + 0.25, 1e-9) << i;
}

// The parameters' notifications wait from the press until the unhold.
TEST_F(CControlSurfacePressTest, APressHoldsTheLayersUpdates) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    select({});
    ASSERT_EQ(pointer("mouse-press", 100, 50), "");
    const double before = cs->getPointRecord({0, 0})->y;
    // The gain runs from -24 to 24 dB over the height, so 12 dB lies at (12 + 24) / 48 = 0.75. The
    // record shows that only after the unhold, although the parameter already has it.
    setPlain("y", 0, 12);
    EXPECT_EQ(cs->getPointRecord({0, 0})->y, before);
    ASSERT_EQ(takeMessage(cs->startUnholdTimer()), "");
    drain();
    EXPECT_NEAR(cs->getPointRecord({0, 0})->y, 0.75, 1e-9);
}

TEST_F(CControlSurfacePressTest, APressOnEmptySpaceStartsWhatTheSettingsAsk) {
    ASSERT_NO_FATAL_FAILURE(openBands(R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")"));
    struct Case {
        const char* what;
        // The surface's settings for the case; all of them are written again on every pass, so
        // none carries over from the row before.
        bool selectionArea, snapAdd, zooming, sweeping, sliderMode;
        bool marker;
        const char* params;
        // What the press must have started. All five are checked in each row, so a gesture that
        // should not start is noticed as well.
        bool rect, zoom, armed, swept, dragging;
    } const cases[] = {
        {"rubber band", true, false, false, false, false, false, "", true, false, false, false, true},
        {"no selection area: nothing starts", false, false, false, false, false, false, "", false, false, false,
         false, false},
        {"a snap marker arms adding on drag", true, true, false, false, false, true, "", false, false, true, false,
         true},
        {"no marker shown: a rubber band", true, true, false, false, false, false, "", true, false, false, false,
         true},
        {"zoom rectangle with alt", false, false, true, false, false, false, "is-alt", true, true, false, false,
         true},
        {"alt without zooming", false, false, false, false, false, false, "is-alt", false, false, false, false,
         false},
        {"sweep with ctrl: a drag of the swept point", true, false, false, true, false, false, "is-ctrl", false, false,
         false, true, true},
        {"no sweep in slider mode", true, false, false, true, true, false, "is-ctrl", true, false, false, false,
         true},
        {"no sweep without ctrl", true, false, false, true, false, false, "", true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cs->isSelectionAreaEnabled = c.selectionArea;
        cs->isSnapAddBand = c.snapAdd;
        cs->isZoomingEnabled = c.zooming;
        cs->isSweepingEnabled = c.sweeping;
        cs->isSliderMode = c.sliderMode;
        // Both coordinates at zero stand for no marker shown, the same state that the exit test
        // expects after the pointer has left.
        cs->snapMarker[0] = c.marker ? 0.5 : 0.0;
        cs->snapMarker[1] = c.marker ? 0.5 : 0.0;
        // Nothing is selected beforehand, which is why hadSelectionAtPress has to be false in
        // every row here.
        select({});
        ASSERT_EQ(pointer("mouse-press", 100, 90, c.params), "");
        EXPECT_EQ(cs->isRectDragActive, c.rect);
        EXPECT_EQ(cs->isZoomDragActive, c.zoom);
        EXPECT_EQ(cs->isAddOnDragArmed, c.armed);
        EXPECT_EQ(cs->sweep.isSweeping(), c.swept);
        EXPECT_EQ(cs->dragInfo.isDragging, c.dragging);
        // Pending covers drags that move a point, the armed add and the sweep. A rubber band or
        // zoom rectangle is active at once and is not pending.
        EXPECT_EQ(cs->isDragPending, c.dragging && !c.rect);
        EXPECT_FALSE(cs->hadSelectionAtPress);
        EXPECT_TRUE(cs->isLeftButtonDown);
        // The surface subscribes to the tick only when a drag begins, so the rows in which nothing
        // starts must hear none.
        EXPECT_EQ(ticksHeard(), c.dragging ? 1 : 0);
        if (c.zoom) {
            // The anchor is a fraction of the plot's size, counted from the top: 90 / h, without
            // turning the axis round.
            EXPECT_NEAR(cs->zoomAnchor[0], 100.0 / cs->plotRect.w, 1e-12);
            EXPECT_NEAR(cs->zoomAnchor[1], 90.0 / cs->plotRect.h, 1e-12);
        }
        if (c.swept) {
            // The swept point is grabbed like an ordinary one, so the usual drag code moves it.
            EXPECT_FALSE(cs->sweep.currentTempPoint.isNone());
            EXPECT_EQ(cs->grabbedPoint, cs->sweep.currentTempPoint);
            // endGesture does not end a sweep, so this has to come first, or the temporary point
            // would still be there in the next row.
            ASSERT_EQ(takeMessage(cs->sweep.endSweep()), "");
        }
        cs->isSliderMode = false;
        ASSERT_NO_FATAL_FAILURE(endGesture());
    }
}

TEST_F(CControlSurfacePressTest, DoubleClicksSwitchResetOrAdd) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const Pairs all{{0, 0}, {0, 1}, {0, 2}};
    struct Case {
        const char* what;
        bool sliderMode, addOnDoubleClick, hidden;
        const char* params;
        double x, y;
        Pairs selected;
        // Set before each press. Starting from 3, a band may be added and the count becomes 4;
        // starting from 8, it stays 8.
        double countBefore;
        double modes[3];          // filter modes of the three bands, before
        // The band under the pointer decides the direction for the whole selection. With modes 0,
        // 2, 0 and a click on band 0, the bands that are off take their remembered 4 and band 1
        // keeps 2, giving 4, 2, 4.
        double expectedModes[3];  // and after
        double gains[3];          // dB after; every band has 6 before
        double count;             // bands in use after
        // False means the double click did nothing of its own and the press went on as a normal
        // one, leaving the button marked as down.
        bool handled;
    } const cases[] = {
        {"a band that is on switches the selected ones that are on off", false, false, false, "", 100, 50, all, 3,
         {1, 2, 0}, {0, 0, 0}, {6, 6, 6}, 3, true},
        {"a band that is off switches the selected ones that are off on", false, false, false, "", 40, 50, all, 3,
         {0, 2, 0}, {4, 2, 4}, {6, 6, 6}, 3, true},
        {"slider mode resets the band under the pointer", true, false, false, "", 100, 50, {{0, 2}}, 3, {1, 2, 3},
         {1, 1, 3}, {6, 0, 6}, 3, true},
        {"ctrl resets the gain of the selected bands", false, false, false, "is-ctrl", 100, 90, {{0, 0}, {0, 2}}, 3,
         {1, 2, 3}, {1, 2, 3}, {0, 6, 0}, 3, true},
        {"empty space adds a band", false, true, false, "", 130, 90, {}, 3, {1, 1, 1}, {1, 1, 1}, {6, 6, 6}, 4,
         true},
        {"no room for another band", false, true, false, "", 130, 90, {}, 8, {1, 1, 1}, {1, 1, 1}, {6, 6, 6}, 8,
         true},
        {"hidden points take no band", false, true, true, "", 130, 90, {}, 3, {1, 1, 1}, {1, 1, 1}, {6, 6, 6}, 3,
         true},
        {"without adding the press goes on", false, false, false, "", 130, 90, {}, 3, {1, 1, 1}, {1, 1, 1},
         {6, 6, 6}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setPlain("count", 0, c.countBefore);
        for (std::int32_t i = 0; i < 3; ++i) {
            setPlain("filter-mode", i, c.modes[i]);
            // Type 4 is remembered for every band and no row starts with it as its mode, so a 4
            // afterwards can only come from the remembered value.
            setPlain("prev-filter-mode", i, 4);
            setPlain("y", i, 6);
        }
        // The writes above may have drawn the bands elsewhere, so the fixed pixels are set again
        // before the press relies on them.
        placeDrawn();
        // Counted after the set-up writes, so the difference belongs to the double click alone.
        const std::size_t steps = history().size();
        cs->isSliderMode = c.sliderMode;
        cs->isDblclickAddPoint = c.addOnDoubleClick;
        record(0)->isPointsHidden = c.hidden;
        select(c.selected);
        ASSERT_EQ(pointer("mouse-press", c.x, c.y, std::string("is-double-click ") + c.params), "");
        EXPECT_TRUE(cs->isDoubleClickAtPress);
        EXPECT_EQ(cs->isLeftButtonDown, !c.handled);
        // Among these rows only the ctrl one asks for the coming release to be skipped; endGesture
        // clears the flag again.
        EXPECT_EQ(cs->isNextReleaseIgnored, std::string(c.params) == "is-ctrl");
        drain();
        for (std::int32_t i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(audio("csMode", i), c.expectedModes[i]) << i;
            EXPECT_NEAR(audio("csGain", i), c.gains[i], 1e-9) << i;
        }
        EXPECT_DOUBLE_EQ(audio("csCount", 0), c.count);
        // True only for the row that really adds a band. At the limit of 8 the count is unchanged
        // and no step is looked for.
        if (c.count > c.countBefore) {
            const Lines after = history();
            ASSERT_EQ(after.size(), steps + 1);
            EXPECT_EQ(after.back(), "Control point add (MONO)");
        }
        cs->isSliderMode = false;
        record(0)->isPointsHidden = false;
        ASSERT_NO_FATAL_FAILURE(endGesture());
    }
}

// A glued band sits on the curve: it is added half way up the view, not at
// the pointer.
TEST_F(CControlSurfacePressTest, AGluedDoubleClickAddsTheBandHalfWayUp) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    cs->isDblclickAddPoint = true;
    for (const bool glued : {false, true}) {
        SCOPED_TRACE(glued);
        // The first pass leaves four bands, so the count goes back to 3 and the new band has index
        // 3 in both passes.
        setPlain("count", 0, 3);
        placeDrawn();
        cs->isGlued = glued;
        ASSERT_EQ(pointer("mouse-press", 130, 90, "is-double-click"), "");
        // Cleared straight after the press, so the flag affects where the band is added and
        // nothing that drain does later.
        cs->isGlued = false;
        drain();
        ASSERT_DOUBLE_EQ(audio("csCount", 0), 4.0);
        const double py = glued ? cs->getArea()->totalRect.h / 2.0 : 90.0;
        const double up = 1.0 - (py - cs->plotRect.y) / cs->plotRect.h;
        // Turns the fraction of the height into dB over -24 to 24: half way up gives 0 dB, three
        // quarters up gives 12 dB.
        EXPECT_NEAR(audio("csGain", 3), -24.0 + 48.0 * up, 1e-6);
        ASSERT_NO_FATAL_FAILURE(endGesture());
    }
}

TEST_F(CControlSurfacePressTest, InGluedModeTheDoubleClickedBandTakesThePointerAndTheSelection) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    setPlain("prev-filter-mode", 1, 4);
    setPlain("prev-filter-mode", 2, 4);
    setPlain("filter-mode", 1, 0);
    setPlain("filter-mode", 2, 0);
    placeDrawn();
    cs->isGluedMode = true;
    // The clicked band is deliberately second in the selection, so code that picked the first
    // selected one would make band 2 follow and fail the check below.
    select({{0, 2}, {0, 1}});
    ASSERT_EQ(pointer("mouse-press", 100, 50, "is-double-click"), "");
    EXPECT_TRUE(cs->getPointRecord({0, 1})->followCursor);
    EXPECT_FALSE(cs->getPointRecord({0, 2})->followCursor) << "only the clicked band";
    // The release commits the band marked dirty; its update moves the pointer.
    ASSERT_EQ(takeMessage(cs->commitPendingEdits()), "");
    drain();
    EXPECT_DOUBLE_EQ(audio("csMode", 1), 4.0);
    EXPECT_DOUBLE_EQ(audio("csMode", 2), 4.0);
    EXPECT_FALSE(cs->getPointRecord({0, 1})->followCursor) << "the update from the parameters took it";
    // The selection shrinks to the clicked band, although the double click switched both on.
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 1}}));
}

TEST_F(CControlSurfacePressTest, AnAltDoubleClickOnlyResetsTheZoomWhereZoomingIsOnAfterThePressCommands) {
    ASSERT_NO_FATAL_FAILURE(
        openBands(R"(scroller-base-view-x=".sx" scroller-base-view-y-alt=".sy")",
                  R"(<test:view name="sx"/><test:view name="sy"/>
                     <ui:view-command name="c" on-event="mouse-press" set-attr="pressed" set-attr-value="1"/>)"));
    CObject* sx = object("win.cs.sx");
    ASSERT_NE(sx, nullptr);
    for (const bool zooming : {true, false}) {
        SCOPED_TRACE(zooming);
        // A zoomed and scrolled start: a reset has to bring the ratio to 1 and the offset to 0,
        // while values left at 0.5 and 0.4 show that none took place.
        ASSERT_EQ(sx->setAttrDouble("ratio-x", 0.5, true), nullptr);
        ASSERT_EQ(sx->setAttrDouble("offset-x", 0.4, true), nullptr);
        setPlain("filter-mode", 1, 2);
        placeDrawn();
        cs->isZoomingEnabled = zooming;
        // Set beforehand to see who clears it: the zoom reset does, while the path without zooming
        // leaves it as it was.
        cs->isZoomDragActive = true;
        select({{0, 1}});
        set("win.cs", "pressed", "0");
        ASSERT_EQ(pointer("mouse-press", 100, 50, "is-alt is-double-click"), "");
        EXPECT_EQ(cs->getAttrInt("pressed"), 1) << "the press runs its commands first";
        drain();
        EXPECT_NEAR(sx->getAttrDouble("ratio-x"), zooming ? 1.0 : 0.5, 1e-12);
        EXPECT_NEAR(sx->getAttrDouble("offset-x"), zooming ? 0.0 : 0.4, 1e-12);
        EXPECT_EQ(cs->isZoomDragActive, !zooming);
        // Without zooming the double click goes on: the band goes off.
        EXPECT_DOUBLE_EQ(audio("csMode", 1), zooming ? 2.0 : 0.0);
        // Both passes treat the double click as finished business, so neither leaves the button
        // marked as down.
        EXPECT_FALSE(cs->isLeftButtonDown);
        ASSERT_NO_FATAL_FAILURE(endGesture());
    }
}

// A simple-xy layer "xy" of five points on "csXY"; its freehand flag rides
// on "csHover".
class CControlSurfacePressXYTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        test::registerCreator("test:press-surface", &CPressSurface::create, &CControlSurface::initHandlerTable);
    }
    void open() {
        // No update of the points is awaited here; setPoints writes them and checks the count
        // before a test goes on.
        ASSERT_NO_FATAL_FAILURE(openSurface(
            R"(is-simple-xy-param-mode="1" timer-tag="ctl-timer")",
            xyLayer("xy", R"(is-editable="1")",
                    R"(<ui:ui-param name="ui-param-freeform-drawing" bridge="csHover" group-selector="0"/>)"),
            "", "test:press-surface"));
        cs = dynamic_cast<CPressSurface*>(surface());
        ASSERT_NE(cs, nullptr);
        set("win.cs", "update-fps", "30");
        // Borrowed from the layer's record, so it is valid only while the surface is open.
        xy = record(0)->uiParamXY;
        ASSERT_NE(xy, nullptr);
    }
    // Five points, drawn at 40 x their x and 100 - 100 y view pixels.
    void setPoints() {
        const std::vector<std::pair<double, double>> points = {
            {0.0, 0.5}, {0.25, 0.2}, {0.5, 0.3}, {0.75, 0.4}, {1.0, 0.6}};
        setXYPoints(xy, points);
        ASSERT_EQ(record(0)->pointCount, 5);
        test::clearDrawn(*cs);
        // Point i is drawn at 40 x i across. Point 1, with height 0.2, lands at (40, 80), which is
        // where the double click test presses.
        for (std::int32_t i = 0; i < 5; ++i) test::drawPoint(*cs, 0, i, 40 * i, 100 - 100 * points[i].second);
    }
    // Drains first and then reads from the audio side, component 0 as x and component 1 as height,
    // so edits still waiting are included.
    std::vector<std::pair<double, double>> points() {
        drain();
        std::vector<std::pair<double, double>> out;
        for (std::int32_t i = 0; i < xy->getElementCount(0); ++i)
            out.emplace_back(audio("csXY", i, 0, 0), audio("csXY", i, 0, 1));
        return out;
    }

    CPressSurface* cs = nullptr;
    CUIParam* xy = nullptr;
};

TEST_F(CControlSurfacePressXYTest, ADoubleClickRemovesTheSelectedPointsOrCtrlResetsThem) {
    ASSERT_NO_FATAL_FAILURE(open());
    using Points = std::vector<std::pair<double, double>>;
    struct Case {
        const char* what;
        const char* params;
        Pairs selected;
        // Removing indexes 1 and 3 of five leaves 0, 2 and 4, so both ends survive. The ctrl row
        // changes heights alone: point 0 goes from 0.5 to 0.2 and point 2 from 0.3 to 0.8, each to
        // its own default.
        Points after;
        bool oneStep;
    } const cases[] = {
        // Removing the lower index first would shift the higher one onto the
        // end anchor.
        {"the selected points go, highest first", "", {{0, 1}, {0, 3}}, {{0.0, 0.5}, {0.5, 0.3}, {1.0, 0.6}},
         true},
        {"ctrl puts the heights back to their defaults", "is-ctrl", {{0, 0}, {0, 2}},
         {{0.0, 0.2}, {0.25, 0.2}, {0.5, 0.8}, {0.75, 0.4}, {1.0, 0.6}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Brings back all five points, since the first case leaves three.
        ASSERT_NO_FATAL_FAILURE(setPoints());
        const std::size_t steps = history().size();
        cs->selection->clear(false);
        for (const CPointPair& pair : c.selected) cs->selection->add(pair, true);
        ASSERT_EQ(pointer("mouse-press", 40, 80, std::string("is-double-click ") + c.params), "");
        EXPECT_FALSE(cs->isLeftButtonDown);
        const Points after = points();
        ASSERT_EQ(after.size(), c.after.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].first, c.after[i].first, 1e-9) << i;
            EXPECT_NEAR(after[i].second, c.after[i].second, 1e-9) << i;
        }
        if (c.oneStep) {
            const Lines now = history();
            ASSERT_EQ(now.size(), steps + 1) << "one undo step for every removal";
            EXPECT_EQ(now.back(), "Points change (MONO)") << "one parameter changed: the step names it";
        }
        // The ctrl double click asks for the next release to be skipped, and no release follows in
        // this test.
        cs->isNextReleaseIgnored = false;
    }
}

TEST_F(CControlSurfacePressXYTest, APlainPressOnAFreehandLayerStartsABrushStroke) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(setPoints());
    record(0)->isFreeformDrawing = true;
    // Ctrl or shift turns the press into an ordinary one, even though the layer is in freehand
    // mode.
    for (const char* params : {"", "is-ctrl", "is-shift"}) {
        SCOPED_TRACE(params);
        const bool brush = std::string(params).empty();
        // Hover, drag list and path length are filled with leftovers first, so the checks show
        // that starting a stroke clears them.
        cs->hoveredPoint = {0, 1};
        cs->hoveredSlider = {0, 1};
        cs->draggedPoints.clear();
        cs->draggedPoints.append({0, 1});
        cs->brushPathLength = 50.0;
        cs->isFreehandActive = cs->isLeftButtonDown = false;
        ASSERT_EQ(pointer("mouse-press", 70, 60, params), "");
        EXPECT_EQ(cs->isFreehandActive, brush);
        EXPECT_EQ(cs->isLeftButtonDown, !brush) << "a brush stroke is no point press";
        if (brush) {
            EXPECT_EQ(cs->brushPathLength, 0.0);
            // The stroke's first segment starts from the press position, so this point has to be
            // set before any movement arrives.
            EXPECT_EQ(cs->brushPrevious[0], 70.0);
            EXPECT_EQ(cs->brushPrevious[1], 60.0);
            EXPECT_TRUE(cs->hoveredPoint.isNone());
            EXPECT_TRUE(cs->hoveredSlider.isNone());
            EXPECT_EQ(cs->draggedPoints.count, 0);
            auto* timer = dynamic_cast<CUpdateTimer*>(cs->updateTimer.find());
            ASSERT_NE(timer, nullptr);
            const std::int32_t before = cs->updateTicks;
            ASSERT_EQ(takeMessage(timer->emitTick()), "");
            EXPECT_EQ(cs->updateTicks, before + 1) << "the stroke's values are committed on the ticks";
            // Takes back the subscription the stroke made, so that it does not reach into the next
            // pass.
            cs->unlistenObject(timer->getFullName(), "tick");
        }
        // Needed for the ctrl and shift passes, which go down the normal press path and may have
        // begun a drag.
        cs->endPointDrag();
    }
}

}  // namespace
}  // namespace qor
