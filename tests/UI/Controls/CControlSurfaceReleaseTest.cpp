/*
 * Drives a control surface with synthetic pointer events and checks what a press, its moves and
 * its release leave behind in points, selection, audio values, undo history and gesture flags. A
 * fixture builds the surface from markup, then draws points separately from their records, so a
 * test that changes a record through a parameter redraws before it aims at the point. Events go in
 * through one helper, and a drain comes before audio values changed by them are read. Most tests
 * run a table of cases on one surface, so state such as gains, count, selection and slider mode is
 * put back per case. A second fixture does the same for a layer whose points live in a single XY
 * parameter.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::Lines;
using test::pairsOf;
using test::Pairs;
using test::takeMessage;

// A band layer "L" of three bands at 0 dB on a 200 x 100 plot, spread
// over its width and drawn where their records put them; its "ui-param-reset"
// is the otherwise unused "csHover", so a reset shows as that value's 0.
class CControlSurfaceReleaseTest : public test::CControlSurfaceFixture {
protected:
    // Builds the surface with layer "L", lets callers add surface attributes, sibling markup,
    // outside markup and layer attributes, then fills cs. A fatal assertion leaves just this
    // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test before cs is used.
    void openBands(const std::string& surfaceAttrs = "", const std::string& more = "",
                   const std::string& outside = "", const std::string& layerAttrs = "") {
        const std::string reset = R"(<ui:ui-param name="ui-param-reset" bridge="csHover" group-selector="0"/>)";
        ASSERT_NO_FATAL_FAILURE(openSurface(
            surfaceAttrs,
            bandLayer("L", "is-editable=\"1\" " + layerAttrs, "x y bw dyn filter-mode count sel", reset) + more,
            outside));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        ASSERT_EQ(record(0)->pointCount, 3);
        // Tests use fixed pixel offsets of up to a few dozen pixels, which need a plot of some
        // size to land where they are meant to.
        ASSERT_GE(cs->plotRect.w, 100.0);
        ASSERT_GE(cs->plotRect.h, 50.0);
        // Spread out: at their default frequencies they would share pixels.
        for (std::int32_t i = 0; i < 3; ++i) preset("win.cs.L.ui-param-x", i, 0.25 * (i + 1));
        // The presets above changed the records; the drawn points still have to be brought to x =
        // 0.25, 0.5 and 0.75 of the width.
        redraw();
    }
    // The drawn points at their records' places, nothing else.
    void redraw() {
        // Cleared first, so that points drawn at earlier places, or beyond a count that has since
        // shrunk, do not remain as targets.
        test::clearDrawn(*cs);
        for (std::int32_t i = 0; i < record(0)->pointCount; ++i) {
            test::drawPoint(*cs, 0, i, px(i), py(i));
        }
    }
    // The index must be below the layer's pointCount: a null is reported with the index but still
    // returned, and px and py dereference the result directly.
    CControlSurfaceStructs::CPointRecord* point(std::int32_t i) {
        CControlSurfaceStructs::CPointRecord* p = cs->getPointRecord({0, i});
        EXPECT_NE(p, nullptr) << i;
        return p;
    }
    // Reads the record at call time, so the result follows the point during a drag. A test that
    // needs the starting place must store it before it sends moves.
    double px(std::int32_t i) { return cs->plotRect.x + point(i)->x * cs->plotRect.w; }
    // Record y grows upwards and pixels grow downwards, hence 1 - y: on a plot 100 high, y = 0.75
    // lies 25 pixels below the top.
    double py(std::int32_t i) { return cs->plotRect.y + (1.0 - point(i)->y) * cs->plotRect.h; }
    // Replaces the selection and adds the pairs in the given order, which matters because the
    // expected selections are compared as ordered lists.
    void select(const Pairs& pairs) {
        cs->selection->clear(false);
        for (const CPointPair& pair : pairs) cs->selection->add(pair, true);
    }
    // One pointer event; the left button is held for moves.
    void send(const char* event, double x, double y, const std::string& params = "") {
        std::string all = params;
        // The surface's own button flag decides, so the same call is a drag after a press and a
        // hover without one. The right button is not tracked here; tests pass is-button-r
        // themselves.
        if (std::string(event) == "mouse-move" && cs->isLeftButtonDown) all += " is-button-l button=76";
        ASSERT_EQ(pointer(event, x, y, all), "") << event;
    }
    // Press at (x, y), moves by each step, release where the last step ends.
    void gesture(double x, double y, const std::vector<std::pair<double, double>>& steps,
                 const std::string& pressParams = "", const std::string& moveParams = "",
                 const std::string& releaseParams = "") {
        // Modifiers are given separately for press, moves and release, so a case can change them
        // midway. A modifier meant to be held throughout has to be passed three times.
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, pressParams));
        for (const auto& [dx, dy] : steps) {
            // Steps are relative to the last position: {3, -5} then {7, -5} ends 10 pixels right
            // and 10 up from the press.
            x += dx;
            y += dy;
            ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y, moveParams));
        }
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", x, y, releaseParams));
        // Done here so that gain() and freq() can be read straight after a gesture. Tests that use
        // send() alone drain for themselves.
        drain();
    }
    // In dB. The gain axis spans 48 dB over the 100 pixel height with 0 dB in the middle, so a
    // pixel is 0.48 dB and a 10 pixel drag gives 4.8.
    double gain(std::int32_t i) { return audio("csGain", i); }
    double freq(std::int32_t i) { return audio("csFreq", i); }

    // Null until openBands has succeeded, so that call comes first in every test of this fixture.
    CControlSurface* cs = nullptr;
};

// Far from every point and from the bands' line.
constexpr double kEmptyX = 190.0;
constexpr double kEmptyY = 10.0;

// Walks the pointer from a point to empty space to another point, so the hovered pair has to be
// cleared as well as set. The table is built after openBands because px and py need the records.
TEST_F(CControlSurfaceReleaseTest, AMoveWithoutAButtonHoversAndAsksForTheReadouts) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    struct Case {
        const char* what;
        double x, y;
        CPointPair hovered;
    } const cases[] = {
        {"over a point", px(1) + 2.0, py(1) - 2.0, {0, 1}},
        {"over empty space", kEmptyX, kEmptyY, {}},
        {"over another point", px(2), py(2), {0, 2}},
    };
    const double x0 = point(1)->x;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the request left by the previous case; without it the flag would already be set
        // and the check after the move would prove nothing.
        drain();
        ASSERT_FALSE(cs->isExportedReadoutsUpdatePending);
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", c.x, c.y));
        EXPECT_EQ(cs->hoveredPoint, c.hovered);
        EXPECT_TRUE(cs->isExportedReadoutsUpdatePending);
        EXPECT_EQ(point(1)->x, x0) << "a hover moves nothing";
    }
}

// Uses the reset parameter as a probe: it is put at 0.5, which the audio side reads as 4, and
// falls to 0 only if the release reset the layer.
TEST_F(CControlSurfaceReleaseTest, ClickOnEmptySpaceResetsTheLayerOnlyWhenNothingWasSelected) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    struct Case {
        const char* what;
        Pairs before;
        const char* press;
        bool reset;
    } const cases[] = {
        {"a plain click", {}, "", true},
        {"with alt", {}, "is-alt", false},
        {"the press of a double click", {}, "is-double-click", false},
        {"a band selected before the press", {{0, 1}}, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset("win.cs.L.ui-param-reset", 0, 0.5);
        // Confirms the probe starts away from 0, since otherwise a reset could not be told from no
        // reset.
        ASSERT_EQ(audio("csHover", 0), 4.0);
        select(c.before);
        // With no steps, press and release share one position. The modifier goes to both, as if
        // held through the click.
        ASSERT_NO_FATAL_FAILURE(gesture(kEmptyX, kEmptyY, {}, c.press, "", c.press));
        EXPECT_EQ(audio("csHover", 0), c.reset ? 0.0 : 4.0);
        // This also holds for the case that began with band 1 selected: the click drops that
        // selection, and dropping it is what takes the place of the reset.
        EXPECT_EQ(pairsOf(cs->selection->selected), Pairs{}) << "a click on empty space selects nothing";
        EXPECT_FALSE(cs->isLeftButtonDown);
    }
}

// The press carries shift in every case; what varies is the release, so the table shows that the
// decision to add a band falls at the release.
TEST_F(CControlSurfaceReleaseTest, ShiftClickOnEmptySpaceAddsABandWhereAllowed) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-dblclick-add-point=\"1\""));
    struct Case {
        const char* what;
        bool sliderMode;
        // No move event is sent for it: the release simply arrives at another place, so the
        // release itself must compare its position with the press.
        double moved;  // pixels between press and release
        const char* release;
        double count;
    } const cases[] = {
        {"shift held to the release", false, 0.0, "is-shift", 4},
        {"shift let go before the release", false, 0.0, "", 3},
        {"moved two pixels", false, 2.0, "is-shift", 3},
        {"slider mode", true, 0.0, "is-shift", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count parameter spans 0 to 8, so 3/8 is three bands. This takes away the band that
        // the first case added.
        preset("win.cs.L.ui-param-count", 0, 3.0 / 8.0);
        redraw();
        select({});
        cs->isSliderMode = c.sliderMode;
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", kEmptyX, kEmptyY, "is-shift"));
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", kEmptyX - c.moved, kEmptyY, c.release));
        drain();
        EXPECT_EQ(audio("csCount", 0), c.count);
        if (c.count == 4) {
            // The new band is the fourth, index 3, and its x is the pointer's share of the plot
            // width: with the plot starting at 0, 190 of 200 pixels is 0.95.
            EXPECT_NEAR(point(3)->x, (kEmptyX - cs->plotRect.x) / cs->plotRect.w, 1e-6) << "at the pointer";
        }
        // Slider mode is set directly on the surface and would otherwise carry over into the
        // following case's setup.
        cs->isSliderMode = false;
    }
}

// Grabs point 1 in each case, with it alone or a larger group selected, and expects the whole
// selection to move by the same amount in a single undo step.
TEST_F(CControlSurfaceReleaseTest, PressOnAGroupDragsAllOfItAndTitlesTheStepByTheCountBeforeTheSliderClear) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double w = cs->plotRect.w;
    struct Case {
        const char* what;
        Pairs selected;
        bool sliderMode;
        const char* title;
    } const cases[] = {
        {"one point", {{0, 1}}, false, "Control point position change"},
        {"a group of two", {{0, 1}, {0, 2}}, false, "Control points group position change"},
        {"a group of three", {{0, 0}, {0, 1}, {0, 2}}, false, "Control points group position change"},
        {"two in slider mode: counted before the clear", {{0, 1}, {0, 2}}, true,
         "Control points group position change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cs->isSliderMode = c.sliderMode;
        // The previous case raised some gains, so y goes back to 0.5, which is 0 dB. The x
        // positions are not put back; they are recorded afresh below.
        for (std::int32_t i = 0; i < 3; ++i) preset("win.cs.L.ui-param-y", i, 0.5);
        redraw();
        std::vector<double> x0;
        for (std::int32_t i = 0; i < 3; ++i) x0.push_back(point(i)->x);
        select(c.selected);
        const Lines before = history();
        // Diagonal, so that two parameters change and the title is the surface's.
        ASSERT_NO_FATAL_FAILURE(gesture(px(1), py(1), {{3.0, -5.0}, {7.0, -5.0}}));
        for (std::int32_t i = 0; i < 3; ++i) {
            // Membership in the selection made before the press decides who should have moved,
            // also in slider mode, where the surface has cleared that selection by the end.
            const bool moved = std::find(c.selected.begin(), c.selected.end(), CPointPair{0, i}) != c.selected.end();
            // Both steps go up by 5 pixels, together 0.1 of the height, which is 4.8 dB. Sideways
            // they add up to 3 + 7 = 10 pixels.
            EXPECT_NEAR(gain(i), moved ? 4.8 : 0.0, 1e-6) << i;
            EXPECT_NEAR(point(i)->x, x0[static_cast<std::size_t>(i)] + (moved ? 10.0 / w : 0.0), 1e-9) << i;
        }
        const Lines after = history();
        // Two moves and up to three points still make one history entry, not one for each move or
        // point.
        ASSERT_EQ(after.size(), before.size() + 1);
        // rfind with position 0 is a prefix test, so whatever follows the title in the history
        // line does not matter.
        EXPECT_EQ(after.back().rfind(c.title, 0), 0u) << after.back();
        // In slider mode the selection is empty afterwards, yet the title checked above still
        // names a group, so the count must be taken before the clear.
        EXPECT_EQ(cs->selection->selected.count, c.sliderMode ? 0 : static_cast<std::int32_t>(c.selected.size()));
        EXPECT_FALSE(cs->dragInfo.isDragging);
        EXPECT_FALSE(cs->isDragPending);
    }
}

// Guards against writing an axis that did not move: converting an unchanged frequency to a plot
// position and back could alter its last bits and add a second parameter to the undo step.
TEST_F(CControlSurfaceReleaseTest, AVerticalDragLeavesTheFrequenciesBitForBit) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    // 200 Hz does not survive the log view's round trip unchanged.
    CUIParamValues hz;
    hz[0] = 200.0;
    param("win.cs.L.ui-param-x")->setValue(1, -1, hz);
    drain();
    redraw();
    select({{0, 1}, {0, 2}});
    // The stored normalized values are kept and later compared with EXPECT_EQ, not EXPECT_NEAR,
    // because a tolerance would hide the rounding this test looks for.
    double before[3];
    for (std::int32_t i = 0; i < 3; ++i) before[i] = param("win.cs.L.ui-param-x")->getNormalizedValues(i)[0];
    const Lines steps = history();
    ASSERT_NO_FATAL_FAILURE(gesture(px(1), py(1), {{0.0, -5.0}, {0.0, -5.0}}));
    EXPECT_NEAR(gain(1), 4.8, 1e-6);
    EXPECT_NEAR(gain(2), 4.8, 1e-6);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(param("win.cs.L.ui-param-x")->getNormalizedValues(i)[0], before[i]) << i;
    }
    EXPECT_EQ(freq(1), 200.0);
    const Lines after = history();
    ASSERT_EQ(after.size(), steps.size() + 1);
    // With one parameter changed the step bears that parameter's own title, unlike the diagonal
    // drag, where two change and the surface supplies the title.
    EXPECT_EQ(after.back().rfind("Gain change", 0), 0u) << "only the gain changed: " << after.back();
}

// Shift is held from press to release with no movement; the clicked point leaves the group and the
// other two keep their order.
TEST_F(CControlSurfaceReleaseTest, ShiftPressDeselectsAPointOfTheGroup) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    select({{0, 0}, {0, 1}, {0, 2}});
    ASSERT_NO_FATAL_FAILURE(gesture(px(1), py(1), {}, "is-shift", "is-shift", "is-shift"));
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 0}, {0, 2}}));
}

TEST_F(CControlSurfaceReleaseTest, SegmentDragMovesItsEndsVerticallyAndGivesTheSelectionBack) {
    ASSERT_NO_FATAL_FAILURE(openBands("max-dist-to-segment=\"10\""));
    // The segment joins two points of equal height, so its midpoint lies at the same y, far from
    // both ends, and the press there grabs the segment and not a point.
    test::drawSegment(*cs, {0, 0}, {0, 1}, px(0), py(0), px(1), py(1));
    const double x0 = point(0)->x;
    const double x1 = point(1)->x;
    // Point 2 is no end of the segment. Selecting it shows both that a selected bystander is not
    // dragged along and that the selection comes back after the release.
    select({{0, 2}});
    const double midX = (px(0) + px(1)) / 2.0;
    // The steps also go 8 pixels sideways in total, which must have no effect; the 10 pixels
    // upwards give both ends 4.8 dB.
    ASSERT_NO_FATAL_FAILURE(gesture(midX, py(0), {{4.0, -5.0}, {4.0, -5.0}}));
    EXPECT_NEAR(gain(0), 4.8, 1e-6);
    EXPECT_NEAR(gain(1), 4.8, 1e-6);
    EXPECT_NEAR(gain(2), 0.0, 1e-9);
    EXPECT_NEAR(point(0)->x, x0, 1e-9) << "a segment keeps its x";
    EXPECT_NEAR(point(1)->x, x1, 1e-9);
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 2}}));
}

TEST_F(CControlSurfaceReleaseTest, ArmedSnapAddsABandOnlyWhenDraggedBeyondOnePixelAndWhileThereIsRoom) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-snap-add-band=\"1\""));
    const double w = cs->plotRect.w;
    struct Case {
        const char* what;
        double count;
        std::vector<std::pair<double, double>> steps;
        double countAfter;
    } const cases[] = {
        {"a click adds nothing", 3, {}, 3},
        {"one pixel is still a click", 3, {{1.0, 0.0}}, 3},
        {"two pixels add a band and drag it", 3, {{0.0, -2.0}}, 4},
        {"a full layer takes none", 8, {{0.0, -2.0}}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sets the starting count out of 8, so 8/8 is the full layer. It also undoes the band
        // added by the third case before the fourth begins.
        preset("win.cs.L.ui-param-count", 0, c.count / 8.0);
        ASSERT_EQ(record(0)->pointCount, static_cast<std::int32_t>(c.count));
        redraw();
        select({});
        // Halfway between the second and the third band, on the curve.
        const double markerX = (px(1) + px(2)) / 2.0;
        // The marker's x is a share of the area's total width, while a point's x is a share of the
        // plot width; the expected value below is therefore converted again from pixels.
        cs->snapMarker[0] = markerX / cs->getArea()->totalRect.w;
        cs->snapMarker[1] = 0.5;
        const Lines before = history();
        // The press is at the empty spot, away from the marker. The band appears at the marker,
        // but its drag is measured from the press.
        ASSERT_NO_FATAL_FAILURE(gesture(kEmptyX, kEmptyY, c.steps));
        EXPECT_EQ(audio("csCount", 0), c.countAfter);
        if (c.countAfter == c.count) {
            EXPECT_EQ(history(), before) << "no undo step either";
        }
        // The marker and the armed state are used up whether or not a band was added, so a later
        // press does not act on them.
        EXPECT_EQ(cs->snapMarker[0], 0.0);
        EXPECT_FALSE(cs->isAddOnDragArmed);
        if (c.countAfter == 4) {
            const CControlSurfaceStructs::CPointRecord* added = point(3);
            ASSERT_NE(added, nullptr);
            EXPECT_NEAR(added->x, (markerX - cs->plotRect.x) / w, 1e-6) << "at the marker";
            // The curve is at 0 dB where the band is added, so two pixels up give 2 x 0.48 = 0.96
            // dB. The distance from the press to the marker does not count.
            EXPECT_NEAR(gain(3), 2.0 * 0.48, 1e-6) << "dragged from the press position";
            EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 3}}));
        }
    }
}

TEST_F(CControlSurfaceReleaseTest, ReleaseAfterACtrlDoubleClickDoesNothingAtAll) {
    // The view-command writes "released" when a mouse-release is processed, so the attribute's
    // absence shows that the ignored release did not even run the view's own commands.
    ASSERT_NO_FATAL_FAILURE(openBands("", R"(<ui:view-command name="c" on-event="mouse-release" set-attr="released"
                                             set-attr-value="1"/>)"));
    // Lifts the band off 0 dB, so that the reset by the double click can be seen.
    preset("win.cs.L.ui-param-y", 1, 0.75);
    redraw();
    select({{0, 1}});
    ASSERT_NO_FATAL_FAILURE(send("mouse-press", px(1), py(1), "is-ctrl is-double-click"));
    drain();
    EXPECT_NEAR(gain(1), 0.0, 1e-9) << "the double click reset the gain";
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", px(1), py(1), "is-ctrl"));
    EXPECT_FALSE(cs->hasAttr("released"));
    // The flag covers a single release. If it stayed set, the ordinary click further down would be
    // swallowed too.
    EXPECT_FALSE(cs->isNextReleaseIgnored);

    // The next release is an ordinary one.
    ASSERT_NO_FATAL_FAILURE(gesture(px(1), py(1), {}));
    EXPECT_EQ(cs->getAttrInt("released"), 1);
}

// Shift, or in slider mode the right button held too, makes the steps fine
// (the fixture's "shift-key-precision" 0 is two thirds of a pixel each);
// ctrl in slider mode queues the opposite move for the linked layer.
TEST_F(CControlSurfaceReleaseTest, FineStepsAndMirroredMovesFollowTheModifiersAndTheMode) {
    // Layer "M" exists to be the linked layer of "L"; without such a link there would be no other
    // layer to receive a mirrored move.
    ASSERT_NO_FATAL_FAILURE(openBands("", bandLayer("M", "", "x y"), "", "linked-layer=\"M\""));
    const double h = cs->plotRect.h;
    struct Case {
        const char* what;
        bool sliderMode;
        const char* mods;
        double up;  // pixels the point moves for 30 of the pointer
        bool mirrored;
    } const cases[] = {
        {"plain", false, "", 30.0, false},
        {"shift", false, "is-shift", 20.0, false},
        {"slider mode, both buttons", true, "is-button-r", 20.0, false},
        {"slider mode, ctrl", true, "is-ctrl", 30.0, true},
        {"ctrl outside slider mode: vertical only, no mirror", false, "is-ctrl", 30.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        preset("win.cs.L.ui-param-y", 1, 0.5);
        redraw();
        select({});
        cs->isSliderMode = c.sliderMode;
        const double y0 = point(1)->y;
        // The press has no modifiers, so the mode of the drag comes from the move's alone.
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", px(1), py(1)));
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", px(1), py(1) - 30.0, c.mods));
        // Checked before the release, straight from the record. With shift, 30 pointer pixels at
        // two thirds each are 20 pixels.
        EXPECT_NEAR(point(1)->y, y0 + c.up / h, 1e-9);
        EXPECT_EQ(cs->pendingMoves.count, c.mirrored ? 1 : 0);
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", px(1), py(1) - 30.0));
        drain();
        cs->isSliderMode = false;
    }
}

// A ctrl press on empty space auditions a temporary band: the release takes
// it away, leaves no undo step and gives the earlier selection back.
TEST_F(CControlSurfaceReleaseTest, ReleaseOfASweepCancelsItsStepAndRestoresTheSelection) {
    // The element types must be registered before openBands parses markup that contains them.
    test::registerCreator("ui:graph", &CGraph::create, &CGraph::initHandlerTable);
    test::registerCreator("ui:param-group-selector", &CParamGroupSelector::create,
                          &CParamGroupSelector::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(openBands(
        R"(graph="win.cs.graph" label-units-x="ux" label-units-y="uy" is-sweeping-enabled="1" )"
        R"(temp-point-filter-mode="3" temp-point-audio-groups="groups")",
        R"(<ui:graph name="graph" width="10" height="10" group-selector="sel"/>)",
        R"(<content name="ux" title="Frequency"/><content name="uy" title="Gain"/>
           <ui:param-group-selector name="sel" interface-client="client"/>)"));
    setItems("groups", {"Low;1"});
    // This is the selection that the sweep has to put aside and later give back.
    select({{0, 1}});
    const Lines before = history();

    ASSERT_NO_FATAL_FAILURE(send("mouse-press", kEmptyX, kEmptyY, "is-ctrl"));
    drain();
    ASSERT_TRUE(cs->sweep.isSweeping());
    EXPECT_EQ(audio("csCount", 0), 4.0);
    // The temporary band starts at the pointer's height, not at 0 dB, so the later check is
    // relative to this value.
    const double gainBefore = gain(3);
    ASSERT_NO_FATAL_FAILURE(send("mouse-move", kEmptyX - 20.0, kEmptyY + 10.0, "is-ctrl"));
    // What a tick of the update timer commits while the pointer moves.
    ASSERT_EQ(takeMessage(cs->runEvent("update-timer")), "");
    drain();
    // Ten pixels down lower the gain by 10 x 0.48 = 4.8 dB.
    EXPECT_NEAR(gain(3), gainBefore - 10.0 * 0.48, 1e-6) << "the temporary band follows the pointer";
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", kEmptyX - 20.0, kEmptyY + 10.0, "is-ctrl"));
    drain();

    EXPECT_FALSE(cs->sweep.isSweeping());
    EXPECT_EQ(audio("csCount", 0), 3.0);
    // The whole history is compared, so neither adding, moving nor removing the temporary band may
    // leave an entry.
    EXPECT_EQ(history(), before);
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 1}}));
}

// Each move's modifiers switch the locks; a lock holds where the drag had
// got to, not where it began.
TEST_F(CControlSurfaceReleaseTest, AxisLocksHoldThePositionReached) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    select({{0, 1}});
    const double x0 = point(1)->x;
    const double y0 = point(1)->y;
    // The pointer goes 10 right and 10 up at every step, 40 each way in total, while the point
    // ends at 30 each way: movement along a locked axis is lost and not caught up when the lock
    // ends.
    struct Step {
        const char* what;
        const char* mods;
        double dx, dy;  // total pixels moved so far
    } const steps[] = {
        {"free", "", 10.0, -10.0},
        {"ctrl: vertical moves only", "is-ctrl", 10.0, -20.0},
        {"ctrl and alt: horizontal moves only", "is-ctrl is-alt", 20.0, -20.0},
        {"free again", "", 30.0, -30.0},
    };
    double x = px(1);
    double y = py(1);
    ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        x += 10.0;
        y -= 10.0;
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y, s.mods));
        EXPECT_NEAR(point(1)->x, x0 + s.dx / w, 1e-9);
        // dy is in pixels and negative when going up, while record y grows upwards, hence the
        // minus.
        EXPECT_NEAR(point(1)->y, y0 - s.dy / h, 1e-9);
    }
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", x, y));
    drain();
    EXPECT_NEAR(gain(1), 30.0 * 0.48, 1e-6);
}

// Alt or both buttons turn horizontal movement into bandwidth, ctrl with
// both into dynamics; the point itself stays.
TEST_F(CControlSurfaceReleaseTest, BandwidthAndDynamicsFollowHorizontalMovement) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double w = cs->plotRect.w;
    struct Case {
        const char* what;
        const char* mods;
        double bandwidth, dynamics;  // the first move starts the gesture, the second counts
    } const cases[] = {
        {"alt", "is-alt", 0.5 + 10.0 / w, 0.0},
        {"both buttons", "is-button-r", 0.5 + 10.0 / w, 0.0},
        {"both buttons and ctrl", "is-button-r is-ctrl", 0.5, 10.0 / w},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both values are put back, as the gestures add to the current one: 0.5 + 10/200 gives a
        // bandwidth of 0.55.
        preset("win.cs.L.ui-param-bw", 1, 0.5);
        preset("win.cs.L.ui-param-dyn", 1, 0.0);
        select({});
        const double x0 = point(1)->x;
        const double y0 = point(1)->y;
        // The modifiers come with the moves, not the press. Of the 20 pixels travelled only the
        // second move's 10 count, and the vertical part must leave the point where it is.
        ASSERT_NO_FATAL_FAILURE(gesture(px(1), py(1), {{10.0, -10.0}, {10.0, -10.0}}, "", c.mods));
        EXPECT_NEAR(audio("csBw", 1), c.bandwidth, 1e-6);
        EXPECT_NEAR(audio("csDyn", 1), c.dynamics, 1e-6);
        EXPECT_EQ(point(1)->x, x0);
        EXPECT_EQ(point(1)->y, y0);
        EXPECT_FALSE(cs->isBandwidthDragActive) << "the release ends the bandwidth gesture";
        // The dynamics gesture waits for the next move to end.
        EXPECT_EQ(cs->isDynamicsDragActive, c.dynamics > 0.0);
        // A move without the button ends the dynamics gesture, which also keeps it from reaching
        // into the next case.
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", px(1), py(1)));
        EXPECT_FALSE(cs->isDynamicsDragActive);
    }
}

// A point stopped at the plot's edge takes the hidden pointer along: it
// reappears on the point at the offset it was grabbed with, unless the
// tablet mode keeps the pointer alone.
TEST_F(CControlSurfaceReleaseTest, ReleasePutsThePointerBackOnTheDraggedPoint) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet mode" : "pointer hidden while dragging");
        set("ui.global-settings", "tablet-mode", tablet ? "1" : "0");
        // The first pass leaves the point at the top edge, so the second needs it back in the
        // middle.
        preset("win.cs.L.ui-param-y", 1, 0.5);
        redraw();
        select({});
        const double x = px(1) + 3.0;
        const double y = py(1) + 2.0;
        ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y));
        // Taken in the pointer device's own coordinates, so the expected positions below are
        // written as differences from it.
        const CHIDPoint pressed = hid->pointer;
        // The four moves go up 120 pixels, more than the 50 or so between the point and the top,
        // so the point stops while the pointer's travel goes on.
        for (std::int32_t i = 1; i <= 4; ++i) ASSERT_NO_FATAL_FAILURE(send("mouse-move", x, y - 30.0 * i));
        EXPECT_EQ(hid->isCursorHidden, !tablet);
        ASSERT_NO_FATAL_FAILURE(send("mouse-release", x, y - 120.0));
        EXPECT_EQ(point(1)->y, 1.0) << "stopped at the top";
        EXPECT_NEAR(hid->pointer.x, pressed.x, 1e-9);
        // The point ends at plotRect.y and was grabbed 2 pixels below its centre, so the pointer
        // belongs at plotRect.y + 2. Subtracting y gives its shift from the press; in tablet mode
        // the shift is the full 120 pixels.
        EXPECT_NEAR(hid->pointer.y, tablet ? pressed.y - 120.0 : pressed.y + cs->plotRect.y + 2.0 - y, 1e-9);
        EXPECT_FALSE(hid->isCursorHidden);
        // Hides and shows must balance: a count left above zero would show that some hide was
        // never undone.
        EXPECT_EQ(hid->cursorHideCount, 0);
        drain();
    }
}

// Alt with the right button pans: the two scroller views' offsets change by the pointer's travel
// as a share of the plot, while the points keep their values.
TEST_F(CControlSurfaceReleaseTest, PanScrollsWithThePointerWhileHeld) {
    ASSERT_NO_FATAL_FAILURE(openBands(
        "is-zooming-enabled=\"1\" scroller-base-view-x=\".sx\" scroller-base-view-y-alt=\".sy\"",
        "<test:view name=\"sx\"/><test:view name=\"sy\"/>"));
    CObject* sx = object("win.cs.sx");
    CObject* sy = object("win.cs.sy");
    ASSERT_NE(sx, nullptr);
    ASSERT_NE(sy, nullptr);
    ASSERT_EQ(sx->setAttrDouble("ratio-x", 0.5, true), nullptr);
    ASSERT_EQ(sy->setAttrDouble("ratio-y", 0.5, true), nullptr);
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 100.0, 50.0, "is-alt"));
    ASSERT_TRUE(cs->isPanActive);
    ASSERT_NO_FATAL_FAILURE(send("mouse-move", 100.0 + 0.1 * cs->plotRect.w, 50.0 + 0.2 * cs->plotRect.h,
                                 "is-button-r is-alt"));
    // The offsets grow by 0.1 of the width and 0.2 of the height exactly as the pointer moved; the
    // ratio of 0.5 does not scale them.
    EXPECT_NEAR(sx->getAttrDouble("offset-x"), 0.1, 1e-9);
    EXPECT_NEAR(sy->getAttrDouble("offset-y"), 0.2, 1e-9);
    EXPECT_EQ(point(1)->y, 0.5) << "a pan moves no point";
    ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", 100.0 + 0.1 * cs->plotRect.w, 50.0 + 0.2 * cs->plotRect.h,
                                 "is-alt"));
    EXPECT_FALSE(cs->isPanActive);
}

// Drags a rectangle from left of point 0 and compares the ordered selection, then looks at
// "csSel", which receives a band number when exactly one point ends up selected.
TEST_F(CControlSurfaceReleaseTest, RubberBandSelectsThePointsItCoversAtTheRelease) {
    ASSERT_NO_FATAL_FAILURE(openBands("is-selection-area-enabled=\"1\""));
    struct Case {
        const char* what;
        const char* mods;
        Pairs before;
        std::int32_t lastCovered;  // the band covers points 0 to this one
        Pairs after;
    } const cases[] = {
        {"two points", "", {}, 1, {{0, 0}, {0, 1}}},
        {"with shift: added to the selection", "is-shift", {{0, 2}}, 1, {{0, 2}, {0, 0}, {0, 1}}},
        {"the only point is published", "", {}, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.before);
        // The current point and the published band are cleared, so that a value from the previous
        // case cannot pass for a new one.
        cs->currentPoint = {};
        preset("win.cs.L.ui-param-sel", 0, 0.0);
        const double x0 = px(0) - 10.0;
        const double y0 = py(0) + 20.0;
        // The right edge falls halfway to the next point, so the band covers lastCovered and stops
        // short of its neighbour. lastCovered must therefore not be the last point.
        const double x1 = (px(c.lastCovered) + px(c.lastCovered + 1)) / 2.0;
        // The band runs from 20 pixels below the points to 20 above, enclosing them vertically
        // with room to spare.
        ASSERT_NO_FATAL_FAILURE(gesture(x0, y0, {{x1 - x0, -40.0}}, c.mods, c.mods, c.mods));
        EXPECT_EQ(pairsOf(cs->selection->selected), c.after);
        EXPECT_EQ(audio("csSel", 0), c.after.size() == 1 ? 1.0 : 0.0) << "band numbers count from 1";
    }
}

// The rectangle dragged becomes the visible part: its size gives the scroller views' ratios and
// its starting corner their offsets, set at the release and not during the move.
TEST_F(CControlSurfaceReleaseTest, AltDragOnEmptySpaceZoomsAtTheRelease) {
    test::registerCreator("ui:text-view", &CTextView::create, &CTextView::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(openBands("is-zooming-enabled=\"1\" scroller-base-view-x=\".sx\" "
                                      "scroller-base-view-y-alt=\".sy\" zoom-in-label=\"^cs.zoom\"",
                                      "<test:view name=\"sx\"/><test:view name=\"sy\"/>"
                                      "<ui:text-view name=\"zoom\" placement=\"overlay\"/>"));
    CObject* sx = object("win.cs.sx");
    CObject* sy = object("win.cs.sy");
    CObject* label = object("win.cs.zoom");
    ASSERT_NE(sx, nullptr);
    ASSERT_NE(sy, nullptr);
    ASSERT_NE(label, nullptr);
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    const double x = 0.1 * w;
    const double y = 0.1 * h;
    ASSERT_NO_FATAL_FAILURE(send("mouse-press", x, y, "is-alt"));
    ASSERT_TRUE(cs->isZoomDragActive);
    ASSERT_NO_FATAL_FAILURE(send("mouse-move", x + 0.3 * w, y + 0.4 * h, "is-alt"));
    EXPECT_FALSE(sx->hasAttr("ratio-x")) << "nothing before the release";
    // The label shows during the drag and is hidden again by the release.
    EXPECT_EQ(label->getAttrInt("is-hidden"), 0);
    ASSERT_NO_FATAL_FAILURE(send("mouse-release", x + 0.3 * w, y + 0.4 * h, "is-alt"));
    EXPECT_NEAR(sx->getAttrDouble("ratio-x"), 0.3, 1e-9);
    EXPECT_NEAR(sx->getAttrDouble("offset-x"), 0.1, 1e-9);
    EXPECT_NEAR(sy->getAttrDouble("ratio-y"), 0.4, 1e-9);
    EXPECT_NEAR(sy->getAttrDouble("offset-y"), 0.1, 1e-9);
    EXPECT_FALSE(cs->isZoomDragActive);
    EXPECT_FALSE(cs->isRectDragActive);
    EXPECT_EQ(label->getAttrInt("is-hidden"), 1);
}

// A simple-xy layer "xy" of five points on "csXY", drawn where their
// records put them.
class CControlSurfaceReleaseXYTest : public test::CControlSurfaceFixture {
protected:
    using Points = std::vector<std::pair<double, double>>;
    // Besides cs this fetches the layer's XY parameter, which the other helpers write and read, so
    // it has to run before them.
    void open(const std::string& attrs = "") {
        ASSERT_NO_FATAL_FAILURE(
            openSurface("is-simple-xy-param-mode=\"1\" " + attrs, xyLayer("xy", R"(is-editable="1")")));
        cs = surface();
        ASSERT_NE(cs, nullptr);
        xy = record(0)->uiParamXY;
        ASSERT_NE(xy, nullptr);
    }
    // Writes the points to the parameter, checks that the layer has followed with the same count,
    // then redraws, so a drag can aim at the new places at once.
    void setPoints(const Points& points) {
        setXYPoints(xy, points);
        ASSERT_EQ(record(0)->pointCount, static_cast<std::int32_t>(points.size()));
        test::clearDrawn(*cs);
        for (std::int32_t i = 0; i < record(0)->pointCount; ++i) {
            const CControlSurfaceStructs::CPointRecord* p = cs->getPointRecord({0, i});
            test::drawPoint(*cs, 0, i, cs->plotRect.x + p->x * cs->plotRect.w,
                            cs->plotRect.y + (1.0 - p->y) * cs->plotRect.h);
        }
    }
    // Drains first, then reads x and y as two components of each element from the audio side, so
    // callers see committed values and not the surface's records.
    Points points() {
        drain();
        Points out;
        for (std::int32_t i = 0; i < xy->getElementCount(0); ++i) {
            out.emplace_back(audio("csXY", i, 0, 0), audio("csXY", i, 0, 1));
        }
        return out;
    }
    // Compares index by index, so it checks the stored order as well as the values. The sizes are
    // asserted first to keep the indexing in range.
    void expectPoints(const Points& expected) {
        const Points now = points();
        ASSERT_EQ(now.size(), expected.size());
        for (std::size_t i = 0; i < now.size(); ++i) {
            EXPECT_NEAR(now[i].first, expected[i].first, 1e-9) << i;
            EXPECT_NEAR(now[i].second, expected[i].second, 1e-9) << i;
        }
    }
    // One press, one move and one release, with the modifiers on the move alone. It does not
    // drain, since points() does so before reading.
    void drag(const Pairs& selected, double x, double y, double dx, double dy, const std::string& mods = "") {
        cs->selection->clear(false);
        for (const CPointPair& pair : selected) cs->selection->add(pair, true);
        ASSERT_EQ(pointer("mouse-press", x, y), "");
        ASSERT_EQ(pointer("mouse-move", x + dx, y + dy, "is-button-l button=76 " + mods), "");
        ASSERT_EQ(pointer("mouse-release", x + dx, y + dy), "");
    }

    CControlSurface* cs = nullptr;
    CUIParam* xy = nullptr;
};

// Sorted by x with the ends at 0 and 1. The differing heights let a test tell which point went
// where after a reorder.
const std::vector<std::pair<double, double>> kFivePoints = {
    {0.0, 0.5}, {0.25, 0.2}, {0.5, 0.3}, {0.75, 0.4}, {1.0, 0.6}};

TEST_F(CControlSurfaceReleaseXYTest, APointDraggedPastItsNeighbourEndsUpInOrder) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(setPoints(kFivePoints));
    const double w = cs->plotRect.w;
    // Grabs the point (0.5, 0.3), which is drawn at 1 - 0.3 = 0.7 of the height, with nothing
    // selected. It moves to 0.5 + 0.35 = 0.85, past its neighbour at 0.75, and so swaps places
    // with it in the list.
    ASSERT_NO_FATAL_FAILURE(drag({}, cs->plotRect.x + 0.5 * w, cs->plotRect.y + 0.7 * cs->plotRect.h, 0.35 * w, 0.0));
    expectPoints({{0.0, 0.5}, {0.25, 0.2}, {0.75, 0.4}, {0.85, 0.3}, {1.0, 0.6}});
}

// With drawn segments a group moves sideways only; ctrl turns that round.
TEST_F(CControlSurfaceReleaseXYTest, DrawnSegmentsLockAGroupsHeightUnlessCtrl) {
    ASSERT_NO_FATAL_FAILURE(open("is-draw-segments=\"1\""));
    const double w = cs->plotRect.w;
    const double h = cs->plotRect.h;
    struct Case {
        const char* what;
        const char* mods;
        Points after;
    } const cases[] = {
        {"sideways only", "", {{0.0, 0.5}, {0.3, 0.2}, {0.55, 0.3}, {0.75, 0.4}, {1.0, 0.6}}},
        {"ctrl: up and down only", "is-ctrl", {{0.0, 0.5}, {0.25, 0.3}, {0.5, 0.4}, {0.75, 0.4}, {1.0, 0.6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(setPoints(kFivePoints));
        // Grabs point 1 at (0.25, 0.2) and pulls diagonally by 0.05 right and 0.1 up. Without ctrl
        // both points gain 0.05 in x and keep y; with ctrl they gain 0.1 in y and keep x.
        ASSERT_NO_FATAL_FAILURE(drag({{0, 1}, {0, 2}}, cs->plotRect.x + 0.25 * w, cs->plotRect.y + 0.8 * h, 0.05 * w,
                                     -0.1 * h, c.mods));
        expectPoints(c.after);
    }
}

}  // namespace
}  // namespace qor
