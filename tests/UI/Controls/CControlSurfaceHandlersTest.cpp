/*
 * Drives a control surface through its named events and drag helpers, then checks the stored audio
 * values, the point records, the scroll offset and the undo history. A test opens a surface with
 * band layers, changes records or parameters, fires an event through the shared helper and reads
 * the result back. The surface pointer is shared by the helpers, so a surface has to be opened
 * before an event is run or a parameter is set. Several tests write surface fields directly to
 * stand for a gesture in progress instead of simulating mouse input.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::Lines;
using test::takeMessage;

// Stores each write as one entry, so a test can compare logged lines by index. Text is not split
// at line breaks.
class CLineConsole : public CConsole {
public:
    void clear() override { lines.clear(); }
    void write(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

class CControlSurfaceHandlersTest : public test::CControlSurfaceFixture {
protected:
    // An empty layer string selects one editable layer "L" with x, y and count parameters. The
    // assertions inside return from this helper only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on with a null surface.
    void openBands(const std::string& surfaceAttrs = "", const std::string& layers = "") {
        ASSERT_NO_FATAL_FAILURE(openSurface(
            surfaceAttrs, layers.empty() ? bandLayer("L", "is-editable=\"1\"", "x y count") : layers));
        cs = surface();
        ASSERT_NE(cs, nullptr);
    }
    // Without arguments the event gets an empty map. The queue is drained afterwards so that
    // callers can check the effects at once. A failed assertion leaves this helper only: the test
    // is marked as failed but continues with its next line.
    void run(const char* event, CAttrMap* args = nullptr) {
        CAttrMap none;
        CError* error = cs->runEvent(event, args ? *args : none);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        drain();
    }
    // Writes a single value into slot 0 and drains, so the surface has seen the change before the
    // caller goes on.
    void setPlain(const char* path, std::int32_t element, double value) {
        CUIParamValues values;
        values[0] = value;
        param(path)->setValue(element, -1, values);
        drain();
    }

    // Stays null until a test has opened its surface; run() dereferences it unchecked.
    CControlSurface* cs = nullptr;
};

TEST_F(CControlSurfaceHandlersTest, UpdateTickCommitsThePendingPointEdits) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    const double before = audio("csGain", 1);
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 1});
    ASSERT_NE(point, nullptr);
    point->y = 0.75;  // +12 dB on the ±24 dB range
    point->lookupY = 0.75;
    EXPECT_DOUBLE_EQ(audio("csGain", 1), before) << "nothing is written before the tick";

    // Changing the record alone writes nothing. The dirty mark is what makes the next tick pick
    // this point up.
    cs->markPointDirty({0, 1});
    run("update-timer");
    EXPECT_NEAR(audio("csGain", 1), 12.0, 1e-9);
    // Taken after the commit, so the second tick is compared with a history that already holds the
    // edit.
    const std::size_t steps = history().size();

    run("update-timer");
    EXPECT_EQ(history().size(), steps) << "a tick without pending edits writes nothing";
}

TEST_F(CControlSurfaceHandlersTest, AutoScrollEasesTheScrollerUntilThePointIsInsideAndStops) {
    // The surface scrolls itself: 200 pixels of its 400 are visible.
    ASSERT_NO_FATAL_FAILURE(
        openBands("is-scrollable=\"true\" ratio-x=\"0.5\" offset-x=\"0\" scroller-base-view-x=\"^cs\""));
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 0});
    ASSERT_NE(point, nullptr);
    // 10 pixels from the right end of the visible 200: the target keeps it
    // 20 pixels inside, (190 + 20 - 200) / 400.
    point->x = 0.475;
    // The scroll target is worked out for the current point, so it has to be set before
    // updateScrollOffsets() is called.
    cs->currentPoint = {0, 0};
    cs->updateScrollOffsets();
    ASSERT_TRUE(cs->isAutoScrollActive);
    double expected = 0.0;
    for (std::int32_t frame = 0; frame < 3; ++frame) {
        run("auto-scroll-timer");
        // Each frame covers 15% of the way left to the target 0.025. From 0 the offsets are
        // 0.00375, 0.0069375 and 0.009646875.
        expected = 0.85 * expected + 0.15 * 0.025;
        EXPECT_NEAR(cs->getAttrDouble("offset-x"), expected, 1e-12) << "frame " << frame;
    }
    // Counting goes on from the three frames above. The limit of 1000 turns a scroll that never
    // settles into a failure instead of a hang; at 15% a frame, the distance falls below the 1e-12
    // tolerance after about 148 steps.
    std::int32_t frames = 3;
    while (cs->isAutoScrollActive && frames < 1000) {
        run("auto-scroll-timer");
        ++frames;
    }
    EXPECT_FALSE(cs->isAutoScrollActive) << "the steps stop once the scroller no longer moves";
    EXPECT_NEAR(cs->getAttrDouble("offset-x"), 0.025, 1e-12);

    // Stopped: further frames leave the scroller alone.
    set("win.cs", "offset-x", "0.2");
    // The offset was moved by hand to 0.2. If the old target were still being followed, this frame
    // would pull it back towards 0.025.
    run("auto-scroll-timer");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("offset-x"), 0.2);

    // A point already well inside the visible part needs no scrolling.
    point->x = 0.5;  // 200 px of the visible 80..280
    // Offset 0.2 of 400 pixels starts the view at 80. With 20 pixels kept free on both sides the
    // comfortable range is 100 to 260, and the point at 200 lies inside it, so no scroll is
    // started.
    cs->updateScrollOffsets();
    run("auto-scroll-timer");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("offset-x"), 0.2);
    EXPECT_FALSE(cs->isAutoScrollActive);
}

TEST_F(CControlSurfaceHandlersTest, AutoScrollWaitsWhileAGestureThatOwnsThePointerRuns) {
    ASSERT_NO_FATAL_FAILURE(
        openBands("is-scrollable=\"true\" ratio-x=\"0.5\" offset-x=\"0\" scroller-base-view-x=\"^cs\""));
    // 0.475 of 400 pixels is 190, only 10 from the right end of the view, so a scroll is wanted in
    // every round below.
    cs->getPointRecord({0, 0})->x = 0.475;
    cs->currentPoint = {0, 0};
    // Pointers to the flags let one loop raise each gesture by itself, which shows that any one of
    // them is enough to hold the scroll.
    bool* flags[] = {&cs->isSliderMode, &cs->isBandwidthDragActive, &cs->isDynamicsDragActive,
                     &cs->isFreehandActive};
    for (bool* flag : flags) {
        cs->updateScrollOffsets();
        *flag = true;
        run("auto-scroll-timer");
        *flag = false;
        // The scroll is held and not cancelled: the offset has not moved, yet the active flag
        // stays set so that scrolling can resume after the gesture.
        EXPECT_DOUBLE_EQ(cs->getAttrDouble("offset-x"), 0.0);
        EXPECT_TRUE(cs->isAutoScrollActive);
    }
}

TEST_F(CControlSurfaceHandlersTest, AutoScrollFollowsThePointerDuringARectangleDrag) {
    ASSERT_NO_FATAL_FAILURE(
        openBands("is-scrollable=\"true\" ratio-x=\"0.5\" offset-x=\"0\" scroller-base-view-x=\"^cs\""));
    // The press position is the fixed corner of the rectangle. No current point is set here, so
    // the pointer is what gives the scroll its target.
    cs->isRectDragActive = true;
    cs->rectPressPosition[0] = 10.0;
    cs->rectPressPosition[1] = 10.0;
    auto* window = dynamic_cast<CWindowRenderer*>(object("win.window"));
    ASSERT_NE(window, nullptr);
    window->isShown = true;  // the pointer is read from a shown window only
    // 5 pixels from the right end of the visible 200: (195 + 20 - 200) / 400.
    pointAt(195.0, 50.0);
    run("auto-scroll-timer");
    // One frame covers 15% of the way to 0.0375, which is 0.005625.
    EXPECT_NEAR(cs->getAttrDouble("offset-x"), 0.15 * 0.0375, 1e-12);
    EXPECT_DOUBLE_EQ(cs->selectionRect.x, 10.0);
    EXPECT_DOUBLE_EQ(cs->selectionRect.y, 10.0);
    // The same event also updates the rectangle. Its size includes the pointer's own pixel: 195 -
    // 10 + 1 = 186 wide and 50 - 10 + 1 = 41 high.
    EXPECT_DOUBLE_EQ(cs->selectionRect.w, 186.0);
    EXPECT_DOUBLE_EQ(cs->selectionRect.h, 41.0);

    // Without the drag and without scroll targets nothing moves.
    cs->isRectDragActive = false;
    cs->isAutoScrollActive = false;
    const double offset = cs->getAttrDouble("offset-x");
    run("auto-scroll-timer");
    EXPECT_DOUBLE_EQ(cs->getAttrDouble("offset-x"), offset);
}

TEST_F(CControlSurfaceHandlersTest, CopyGroupTakesOnlyAGroupNumberThatExists) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    CAudioInterfaceClient* client = cs->interfaceClient.find();
    ASSERT_NE(client, nullptr);
    // The text counts groups from 1 while audio() counts from 0, so "2" means group 1 here and at
    // least two groups are needed.
    ASSERT_GE(client->getGroupCount(), 2);
    // With numbers starting at 1 the group count itself is still valid, so the first number out of
    // range is one above it.
    const std::string tooBig = std::to_string(client->getGroupCount() + 1);
    struct Case {
        std::string text;
        bool copied;
    } const cases[] = {
        {"2", true}, {" 2 ", true}, {"", false}, {"two", false}, {"2x", false},
        {"0", false}, {"-1", false}, {"1", false} /* the current group */, {tooBig, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        // Each round rebuilds the same start: group 1 holds 5 and group 0 holds 2. A copy turns
        // group 1 into 2 and a refused text leaves 5, so one value tells the two outcomes apart.
        setPlain("win.cs.L.ui-param-count", 0, 5.0);
        // Group 1 starts apart from group 0.
        cs->getLayer(0)->uiParamCount->copyToGroup(1);
        drain();
        setPlain("win.cs.L.ui-param-count", 0, 2.0);
        ASSERT_DOUBLE_EQ(audio("csCount", 0, 1), 5.0);

        CAttrMap args;
        args.setString("text", c.text.c_str());
        run("copy-group", &args);
        EXPECT_DOUBLE_EQ(audio("csCount", 0, 1), c.copied ? 2.0 : 5.0);
        // Group 0 is the source and keeps its value whether or not the copy took place.
        EXPECT_DOUBLE_EQ(audio("csCount", 0, 0), 2.0);
    }
}

TEST_F(CControlSurfaceHandlersTest, ResetRestoresEditableActiveLayersAsOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openBands(
        "", bandLayer("L", "is-editable=\"1\"", "x y count") + bandLayer("R", "", "bw dyn")));
    CAudioInterfaceClient* client = cs->interfaceClient.find();
    ASSERT_NE(client, nullptr);
    const std::string groupName = client->getGroupName(0).narrowCopy().c_str();
    ASSERT_FALSE(groupName.empty());
    // An empty title gives the fixed wording, and any other title is joined with the group's name.
    // Here "group" counts from 0, and leaving it out gives the same text as "0".
    struct Case {
        const char* title;
        const char* group;
        std::string expected;
    } const cases[] = {
        {"", nullptr, "Control surface reset"},
        {"", "0", "Control surface reset"},
        {"Bands", "0", "Bands (" + groupName + ") reset"},
        {"Bands", nullptr, "Bands (" + groupName + ") reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("title '") + c.title + "'");
        setPlain("win.cs.L.ui-param-x", 1, 1000.0);
        setPlain("win.cs.L.ui-param-y", 2, 6.0);
        setPlain("win.cs.L.ui-param-count", 0, 5.0);
        setPlain("win.cs.R.ui-param-bw", 0, 0.9);
        // Read after the four changes above, because those may add steps of their own.
        const std::size_t before = history().size();

        CAttrMap args;
        args.setString("title", c.title);
        if (c.group) args.setString("group", c.group);
        run("reset", &args);

        const Lines steps = history();
        ASSERT_EQ(steps.size(), before + 1) << "one step for every parameter";
        EXPECT_EQ(steps.back(), c.expected);
        // The values return to 200, 0 and 3 on the editable layer "L", while "R" keeps the 0.9 set
        // above.
        EXPECT_DOUBLE_EQ(audio("csFreq", 1), 200.0);
        EXPECT_DOUBLE_EQ(audio("csGain", 2), 0.0);
        EXPECT_DOUBLE_EQ(audio("csCount", 0), 3.0);
        EXPECT_DOUBLE_EQ(audio("csBw", 0), 0.9) << "a layer that is not editable keeps its values";
    }

    // Inactive layers are left alone as well.
    setPlain("win.cs.L.ui-param-x", 1, 1000.0);
    cs->getLayer(0)->isInactive = true;
    run("reset");
    EXPECT_DOUBLE_EQ(audio("csFreq", 1), 1000.0);
}

TEST_F(CControlSurfaceHandlersTest, MinMaxUpdateReappliesOnlyTheAxisOfTheChangedRange) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    CControlSurfaceStructs::CPointRecord* point = cs->getPointRecord({0, 1});
    ASSERT_NE(point, nullptr);
    const double x = point->x, y = point->y;
    // Puts both axes at values the parameters do not produce. An axis that is read again returns
    // to its saved position, and one that is left alone keeps 0.01 or 0.02.
    const auto scramble = [&]() {
        point->x = 0.01;
        point->y = 0.02;
    };
    // The event finds the changed range by the full object name passed as "sender".
    const auto update = [&](const char* sender) {
        CAttrMap args;
        args.setString("sender", sender);
        run("min-max-update", &args);
    };

    scramble();
    update(object("freq-range")->getFullName().narrowCopy().c_str());
    EXPECT_DOUBLE_EQ(point->x, x);
    EXPECT_DOUBLE_EQ(point->y, 0.02) << "the gain range did not change";

    scramble();
    update(object("gain-range")->getFullName().narrowCopy().c_str());
    EXPECT_DOUBLE_EQ(point->x, 0.01);
    EXPECT_DOUBLE_EQ(point->y, y);

    // Something that is no range: logged, nothing re-read, no failure.
    scramble();
    CLineConsole console;
    CConsole::install(&console);
    update("nowhere.at-all");
    update(object("swatch")->getFullName().narrowCopy().c_str());
    // Taken out before the assertions, since a fatal one returns at once and would leave a pointer
    // to a destroyed local console installed.
    CConsole::install(nullptr);
    const std::string name = cs->getFullName().narrowCopy().c_str();
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "Unable to find min/max object: nowhere.at-all // " + name);
    EXPECT_DOUBLE_EQ(point->x, 0.01);
    EXPECT_DOUBLE_EQ(point->y, 0.02);

    // A real range change reaches the surface through the layer's link.
    set("freq-range", "max", "2000");
    // The record still holds the scrambled 0.01 at this point, so any other value proves that x
    // was read again without a hand-fired event.
    EXPECT_NE(point->x, 0.01);
    EXPECT_GT(point->x, x) << "200 Hz sits further right on a shorter range";
}

TEST_F(CControlSurfaceHandlersTest, RubberBandCoversBothCornersAndShowsTheZoomLabelOnlyWhenLargeEnough) {
    // The text view type has to be registered before the surface is opened, because the layer
    // markup below creates one by that name.
    test::registerCreator("ui:text-view", &CTextView::create, &CTextView::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(openSurface("is-zooming-enabled=\"1\" zoom-in-label=\"^cs.zoom\"",
                                        bandLayer("L", "is-editable=\"1\"", "x y count") +
                                            "<ui:text-view name=\"zoom\" placement=\"overlay\"/>"));
    cs = surface();
    ASSERT_NE(cs, nullptr);
    CObject* label = object("win.cs.zoom");
    ASSERT_NE(label, nullptr);
    cs->isZoomDragActive = true;
    ASSERT_EQ(cs->zoomLabel.find(), label);
    cs->rectPressPosition[0] = 10.0;
    cs->rectPressPosition[1] = 10.0;
    // Towards the right and below, one pixel is added: 14 - 10 + 1 = 5. Towards the left and above
    // it is not: 10 - 4 = 6. A pointer level with the press gives 0. The label stays hidden at 5
    // by 5 and 6 by 4, but one long side is enough to show it, as 20 by 2 and 0 by 21 do.
    struct Case {
        double x, y;
        double rx, ry, rw, rh;
        std::int32_t hidden;
    } const cases[] = {
        // Right of and below the press the pointer's own pixel counts.
        {14.0, 14.0, 10.0, 10.0, 5.0, 5.0, 1},
        {29.0, 11.0, 10.0, 10.0, 20.0, 2.0, 0},
        {4.0, 6.0, 4.0, 6.0, 6.0, 4.0, 1},
        {10.0, 30.0, 10.0, 10.0, 0.0, 21.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        CError* error = cs->updateSelectionRect(c.x, c.y);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        EXPECT_DOUBLE_EQ(cs->selectionRect.x, c.rx);
        EXPECT_DOUBLE_EQ(cs->selectionRect.y, c.ry);
        EXPECT_DOUBLE_EQ(cs->selectionRect.w, c.rw);
        EXPECT_DOUBLE_EQ(cs->selectionRect.h, c.rh);
        EXPECT_EQ(label->getAttrInt("is-hidden"), c.hidden);
    }

    // A selection rectangle leaves the label alone.
    cs->isZoomDragActive = false;
    // This rectangle is 3 by 3, small enough to hide the label during a zoom drag. It stays
    // visible as the last case left it.
    ASSERT_EQ(cs->updateSelectionRect(12.0, 12.0), nullptr);
    EXPECT_EQ(label->getAttrInt("is-hidden"), 0);
}

TEST_F(CControlSurfaceHandlersTest, DragPreparationsKeepOneEntryPerSelectedPair) {
    ASSERT_NO_FATAL_FAILURE(openBands("", bandLayer("L", "is-editable=\"1\"", "x y bw dyn count")));
    ASSERT_NE(cs->selection, nullptr);
    // Gives band 2 a bandwidth of its own, so that mixing up the entries of bands 2 and 0 would be
    // noticed.
    setPlain("win.cs.L.ui-param-bw", 2, 0.25);
    // Band 6 lies beyond the three in use: it has no point record (as when
    // the count drops under a held selection).
    const auto selectWithAGap = [&]() {
        cs->selection->selectOnly({0, 2});
        // Appended straight to the list to place the pair without a record in the middle. The
        // order is band 2, 6, 0, and the start arrays below are checked by that index.
        cs->selection->selected.append({0, 6});
        cs->selection->add({0, 0}, true);
    };
    selectWithAGap();
    ASSERT_EQ(cs->selection->selected.count, 3);
    ASSERT_EQ(cs->getPointRecord({0, 6}), nullptr);

    ASSERT_EQ(cs->startBandwidthDrag(), nullptr);
    EXPECT_TRUE(cs->isBandwidthDragActive);
    ASSERT_EQ(cs->bandwidthStarts.count, 3);
    EXPECT_DOUBLE_EQ(cs->bandwidthStarts[0], cs->getPointRecord({0, 2})->bandwidth);
    // A pair without a record still takes a slot, filled with 0, which keeps the starts aligned
    // with the selection.
    EXPECT_DOUBLE_EQ(cs->bandwidthStarts[1], 0.0);
    EXPECT_DOUBLE_EQ(cs->bandwidthStarts[2], cs->getPointRecord({0, 0})->bandwidth);
    EXPECT_NE(cs->bandwidthStarts[0], cs->bandwidthStarts[2]);

    // A second start while active keeps the first one's values.
    cs->selection->selectOnly({0, 1});
    ASSERT_EQ(cs->startBandwidthDrag(), nullptr);
    EXPECT_EQ(cs->bandwidthStarts.count, 3);

    ASSERT_EQ(cs->startDynamicsDrag(), nullptr);
    EXPECT_TRUE(cs->isDynamicsDragActive);
    // The dynamics drag has its own flag and list, so it collects from the present selection of
    // one pair although the bandwidth drag is still active.
    EXPECT_EQ(cs->dynamicsStarts.count, 1);

    selectWithAGap();
    cs->getPointRecord({0, 2})->x = 1.3;  // glued points may leave the plot
    ASSERT_EQ(cs->prepareGroupDrag(false), nullptr);
    ASSERT_EQ(cs->groupDragStarts.count, 3);
    EXPECT_DOUBLE_EQ(cs->groupDragStarts[0].x, 1.0) << "starts are clamped to the plot";
    EXPECT_DOUBLE_EQ(cs->groupDragStarts[1].x, 0.0);
    EXPECT_DOUBLE_EQ(cs->groupDragStarts[1].y, 0.0);
    EXPECT_DOUBLE_EQ(cs->groupDragStarts[2].x, cs->getPointRecord({0, 0})->x);
    EXPECT_NE(cs->getPointRecord({0, 2})->dragItem, cs->getPointRecord({0, 0})->dragItem);
    EXPECT_EQ(cs->getPointRecord({0, 1})->dragItem, 0) << "unselected points drop their item";
    EXPECT_DOUBLE_EQ(cs->grabOffset[0], 0.0);
    EXPECT_DOUBLE_EQ(cs->grabOffset[1], 0.0);

    // The box of the two points with records may move until it touches the
    // plot's edges; the pair without one adds no corner at 0, 0.
    const CViewRect& plot = cs->plotRect;
    const double x0 = cs->groupDragStarts[2].x;
    const double top = std::min(1.0 - cs->groupDragStarts[0].y, 1.0 - cs->groupDragStarts[2].y);
    const double bottom = std::max(1.0 - cs->groupDragStarts[0].y, 1.0 - cs->groupDragStarts[2].y);
    // If band 0 sat at x 0, a stray corner from the pair without a record could not be told from
    // the real one.
    ASSERT_GT(x0, 0.0);
    // Each limit is measured from the far side of the box. Its right side is at 1.0 and may travel
    // left by the whole plot width; its left side may travel right to the plot's end. With x0 at
    // 0.25 and a plot 400 wide, that is -400 to +300. Vertical values are flipped first because y
    // grows upwards in the records and downwards on screen.
    EXPECT_NEAR(cs->dragInfo.minX, -plot.w, 1e-9);
    EXPECT_NEAR(cs->dragInfo.maxX, (1.0 - x0) * plot.w, 1e-9);
    EXPECT_NEAR(cs->dragInfo.minY, -bottom * plot.h, 1e-9);
    EXPECT_NEAR(cs->dragInfo.maxY, (1.0 - top) * plot.h, 1e-9);
}

TEST_F(CControlSurfaceHandlersTest, FreqNotifyTimerReleasesTheNotificationOnce) {
    ASSERT_NO_FATAL_FAILURE(openBands());
    CObject* parent = object("win");
    ASSERT_NE(parent, nullptr);
    CObject* note = nullptr;
    CError* error = parent->createChild(note, "content", "freq-note", false, nullptr, nullptr);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_NE(object("win.freq-note"), nullptr);
    cs->setFreqNotifyObject(note);

    run("freq-notify-timer");
    // The release has two parts: the surface forgets the object, and the object itself is gone
    // from the window.
    EXPECT_EQ(cs->freqNotifyObject.find(), nullptr);
    EXPECT_EQ(object("win.freq-note"), nullptr);
    run("freq-notify-timer");  // nothing left to release
}

}  // namespace
}  // namespace qor
