// The scroll bar in a headless window on the virtual clock: its range read
// back from the scrolled view's layout values, its ui-params from their
// stored text, pointer input as the window delivers it (the input record
// first, then the bar's event).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateData.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// The strings are pasted into the document as raw attribute or element text. Tests fill the struct
// by position, so the order of the fields matters.
struct BarSetup {
    std::string barAttrs;
    std::string contentAttrs;  // the scrolled view's range and extent
    // Width in pixels of both the strip and the bar; fractions of the range turn into pixels
    // through it.
    double length = 200;
    std::string children;
};

// A scrolled view at (20, 20) and, below it, a strip naming it with the bar
// at (20, 180), 12 pixels thick; the bar's timer "ui.win.timer" ticks every
// 20 ms.
class BarScene {
public:
    // Builds the document, lays it out with a first render and then has the content report its
    // range, so a test starts with a bar that already shows offset and ratio.
    explicit BarScene(const BarSetup& setup) {
        test::registerControlCreators();
        const std::string length = std::to_string(setup.length);
        const std::string body =
            R"(<ui:update-timer name="timer" fps="50"/>
               <test:draw-view name="content" placement="overlay" outer-border="L20 T20" height="100" is-scrollable="true" )" +
            (setup.contentAttrs.find("width=") == std::string::npos ? std::string("width=\"200\" ") : std::string()) +
            setup.contentAttrs + R"(/>
               <test:draw-view name="strip" placement="overlay" outer-border="L20 T180" width=")" + length +
            R"(" height="12" scrolled-view="ui.win.content">
                 <ui:scroller-bar name="bar" placement="overlay" width=")" + length +
            R"(" height="12" image-set="ui.scroller" color="Teal" scroll-timer="ui.win.timer" )" + setup.barAttrs + ">" +
            setup.children + "</ui:scroller-bar></test:draw-view>";
        std::string xml = test::controlDocument(body, 460, 220);
        const std::string root = "<test:draw-view name=\"win\"";
        xml.insert(xml.find(root), "<ui:global-settings name=\"global-settings\"/>");
        scene = std::make_unique<CViewScene>(xml, 460, 220);
        EXPECT_EQ(scene->loadError, "");
        // `bar` and `content` point into the scene's tree and are valid only as long as the scene.
        bar = dynamic_cast<CScrollerBar*>(scene->view("win.strip.bar"));
        content = scene->view("win.content");
        EXPECT_NE(bar, nullptr);
        EXPECT_EQ(scene->render(1.0, 0), "");
        // What a scrollable view does whenever its content changes.
        EXPECT_EQ(errorText(content->updateScroller()), "");
    }

    // These read the scrolled view and not the bar, so a test can tell whether a change really
    // reached the view.
    double viewOffset() const { return content->getArea()->get(CViewArea::kScrollPosX); }
    double viewRatio() const { return content->getArea()->get(CViewArea::kVisibleRatioX); }

    // The desktop's pointer at `x` pixels along the bar (the window's input
    // record, which drags read), then the event with the bar's coordinates.
    std::string pointer(const char* event, double x, std::int32_t button = 76, const char* flag = nullptr) {
        CHIDInfo* hid = scene->root()->getSharedMouseState();
        if (!hid) return "no input record";
        // The record is written before the event because drags read it. The constant 1000 cancels
        // out: a press at 52 and a move to 62 are 1052 and 1062, still 10 pixels apart.
        hid->pointer = {1000 + x, 500};
        hid->currentPointer = hid->pointer;
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", 6);
        args.setInt("button", button);
        if (flag) args.setBool(flag, true);
        return errorText(bar->runEvent(event, args));
    }
    // For events that carry at most one number; the pointer's input record stays as it was.
    std::string event(const char* name, const char* arg = nullptr, double value = 0) {
        CAttrMap args;
        if (arg) args.setDouble(arg, value);
        return errorText(bar->runEvent(name, args));
    }
    std::string event0(const char* name) { return errorText(bar->runEvent(name)); }

    std::unique_ptr<CViewScene> scene;
    CScrollerBar* bar = nullptr;
    CView* content = nullptr;
};

// std::to_string writes six decimals, so a range with more digits would be rounded before the bar
// sees it. The finest value used, 0.052485, just fits.
std::string range(double offset, double ratio) {
    return "offset-x=\"" + std::to_string(offset) + "\" ratio-x=\"" + std::to_string(ratio) + "\"";
}

// ---- range and thumb ----

TEST(CScrollerBar, TheThumbKeepsFortyUnitsAndItsPartsSnapToWholePixels) {
    struct Case {
        const char* what;
        double length, offset, ratio;
        double thumb;                    // pixels
        int startCap, endCap, body, bodyLength;  // pixels along the bar
    };
    // In the first case the thumb is 0.5 · 300 = 150 pixels from 75 to 225. The 6 pixel caps start
    // at 75 and 219, and the body fills 81 to 219, which is 138. The snapping cases start at
    // 0.052485 · 200 = 10.497 and 0.05245 · 200 = 10.49 pixels, which land on 11 and 10.
    const Case cases[] = {
        {"half the content from a quarter", 300, 0.25, 0.5, 150, 75, 219, 81, 138},
        {"a tiny ratio gets 40 pixels", 400, 0, 0.001, 40, 0, 34, 6, 28},
        {"a bar shorter than 40 is all thumb", 30, 0, 0.001, 30, 0, 24, 6, 18},
        // 10.497 is 10.5 to the nearest 1/128 pixel, 10.49 is not.
        {"start at 10.497", 200, 0.052485, 0.5, 100, 11, 105, 17, 88},
        {"start at 10.49", 200, 0.05245, 0.5, 100, 10, 104, 16, 88},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BarScene s({"", range(c.offset, c.ratio), c.length, ""});
        CScrollerBar* bar = s.bar;
        // The thumb size is a fraction of the bar, so it is multiplied by the length to compare
        // pixels.
        EXPECT_NEAR(bar->getThumbSize() * c.length, c.thumb, 1e-9);
        EXPECT_NEAR(bar->getOffset(), c.offset, 1e-12) << "the range stays the view's";
        EXPECT_NEAR(bar->getRatio(), c.ratio, 1e-12);
        // Image 0 is the body, 1 the end cap and 2 the start cap. Their areas are in window
        // pixels, so the strip's left edge at 20 is taken off below.
        auto area = [&](int image) { return bar->getSubArea(bar->getPartArea(image))->raw; };
        EXPECT_EQ(area(2).x - 20, c.startCap);
        EXPECT_EQ(area(2).w, 6);
        EXPECT_EQ(area(1).x - 20, c.endCap);
        EXPECT_EQ(area(1).w, 6);
        EXPECT_EQ(area(0).x - 20, c.body);
        EXPECT_EQ(area(0).w, c.bodyLength);
        EXPECT_EQ(area(0).h, 12) << "every part spans the bar's thickness";
    }
}

TEST(CScrollerBar, RatioChangesClampAndGrowAboutTheCentre) {
    struct Case {
        const char* what;
        std::int32_t mode;
        double offset, ratio, requested;
        double expectedOffset, expectedRatio;
    };
    // Mode 0 keeps the centre: 0.5 + 0.2 / 2 = 0.6, so a ratio of 0.4 starts at 0.4. From 0.7 the
    // centre is 0.8 and the range ends exactly at 1. Mode 1 keeps the end, here 0.7, so a ratio of
    // 0.3 starts at 0.4; mode -1 keeps the offset and can grow only to 1 - offset.
    const Case cases[] = {
        {"centred growth", 0, 0.5, 0.2, 0.4, 0.4, 0.4},
        {"centred growth near the end keeps the end", 0, 0.7, 0.2, 0.4, 0.6, 0.4},
        {"above 1 is 1", 0, 0.3, 0.5, 1.7, 0.0, 1.0},
        {"below the view's min ratio", 0, 0.4, 0.2, 0.01, 0.475, 0.05},
        {"start edge: the end stays", 1, 0.5, 0.2, 0.3, 0.4, 0.3},
        {"start edge cannot pass the content's start", 1, 0.1, 0.2, 0.5, 0.0, 0.3},
        {"end edge: the offset stays", -1, 0.5, 0.2, 0.3, 0.5, 0.3},
        {"end edge stops at the content's end", -1, 0.5, 0.2, 0.9, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The smallest ratio belongs to the scrolled view, so it goes with the content's
        // attributes and not the bar's.
        BarScene s({"", range(c.offset, c.ratio) + " min-ratio-x=\"0.05\"", 200, ""});
        ASSERT_EQ(errorText(s.bar->setRatio(c.mode, true, c.requested)), "");
        EXPECT_NEAR(s.bar->getOffset(), c.expectedOffset, 1e-12);
        EXPECT_NEAR(s.bar->getRatio(), c.expectedRatio, 1e-12);
        EXPECT_NEAR(s.viewOffset(), c.expectedOffset, 1e-12) << "the view follows";
        EXPECT_NEAR(s.viewRatio(), c.expectedRatio, 1e-12);
    }
}

// The calls build on one another, because the thumb's place depends on where it was before and not
// on the offset alone.
TEST(CScrollerBar, AThumbAtItsMinimumFollowsAtHalfSpeedUntilTheVisibleEndCatchesUp) {
    // 0.05 of 400 pixels is drawn as 0.1.
    BarScene s({"", range(0.0, 0.05), 400, ""});
    ASSERT_NEAR(s.bar->getThumbSize(), 0.1, 1e-12);
    ASSERT_EQ(errorText(s.bar->setOffset(true, true, 0.1)), "");
    EXPECT_NEAR(s.bar->getThumbPos(), 0.05, 1e-12) << "half the way";
    // Half speed alone would put the thumb at 0.05 + 0.8 / 2 = 0.45 with its end at 0.55. The
    // visible range ends at 0.95, so the thumb is pulled along to 0.85.
    ASSERT_EQ(errorText(s.bar->setOffset(true, true, 0.9)), "");
    EXPECT_NEAR(s.bar->getThumbPos() + s.bar->getThumbSize(), 0.95, 1e-12) << "its end at the visible end";
    ASSERT_EQ(errorText(s.bar->setOffset(true, true, 2.0)), "");
    EXPECT_NEAR(s.bar->getOffset(), 0.95, 1e-12) << "offset at most 1 - ratio";
    EXPECT_NEAR(s.bar->getThumbPos(), 0.9, 1e-12);
    // Half of the way back from 0.9 would leave the thumb at 0.425, past the visible start at 0,
    // so it is pulled to 0.
    ASSERT_EQ(errorText(s.bar->setOffset(true, true, -1.0)), "");
    EXPECT_EQ(s.bar->getOffset(), 0.0);
    EXPECT_EQ(s.bar->getThumbPos(), 0.0) << "scrolling back, its start never lies after the visible start";
}

TEST(CScrollerBar, EdgeZonesAreSixTenthsOfTheMarkersOnlyOnResizeableBars) {
    struct Case {
        const char* attrs;
        CViewRect start, body, end;  // x and width along the bar
    };
    // The range 0.25 to 0.75 of 200 pixels is 50 to 150. A resizeable bar gives 6 pixels at either
    // end to the edges and leaves 88 for the body; otherwise the edges stay in place with no width
    // and the body gets all 100.
    const Case cases[] = {
        {"is-resizeable=\"true\"", {50, 0, 6, 12}, {56, 0, 88, 12}, {144, 0, 6, 12}},
        {"", {50, 0, 0, 12}, {50, 0, 100, 12}, {150, 0, 0, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        BarScene s({c.attrs, range(0.25, 0.5), 200, ""});
        // Reordered to match the part numbers: 0 is the body, 1 the end edge and 2 the start edge.
        const CViewRect expected[3] = {c.body, c.end, c.start};
        for (int part = 0; part < 3; ++part) {
            const CViewRect& zone = s.bar->getHitZone(part);
            EXPECT_EQ(zone.x, expected[part].x) << "part " << part;
            EXPECT_EQ(zone.w, expected[part].w) << "part " << part;
            EXPECT_EQ(zone.h, 12) << "part " << part;
        }
    }
}

TEST(CScrollerBar, APlainBarIsShownOnlyWhileThereIsSomethingToScroll) {
    const std::string states =
        R"(<ui:view-state name="s-shown" state-name="shown" state-attrs="opacity" opacity="0.5" duration="0.3"/>)";
    // A bar without state data counts as not shown.
    auto shown = [](CScrollerBar* bar) { return bar->getStateData() && bar->getStateData()->isActive("shown"); };
    {
        BarScene plain({"has-view-states=\"true\"", range(0, 1), 200, states});
        EXPECT_FALSE(shown(plain.bar));
        ASSERT_EQ(errorText(plain.bar->setRatio(0, true, 0.5)), "");
        EXPECT_TRUE(shown(plain.bar));
        EXPECT_NEAR(plain.bar->getOpacity(), 0.5, 1e-9) << "jumps while the window opens";
        ASSERT_EQ(errorText(plain.bar->setRatio(0, true, 1.0)), "");
        EXPECT_FALSE(shown(plain.bar));
        // Long enough for the window's opening to be over and for the 0.3 s fade out to finish.
        // The opacity is then read with no time passed since the ratio changed, so a fade has
        // barely begun, where a jump would give 0.5 at once.
        plain.scene->system().advance(1500);
        ASSERT_EQ(errorText(plain.bar->setRatio(0, true, 0.5)), "");
        EXPECT_LT(plain.bar->getOpacity(), 0.25) << "fades in once the window is open";
        // The event is ignored without an error, so only the unchanged ratio shows it.
        EXPECT_EQ(plain.event("change-ratio-by", "delta", -0.5), "");
        EXPECT_EQ(plain.bar->getRatio(), 0.5) << "only resizeable bars change their ratio by event";
    }
    BarScene resizeable({"has-view-states=\"true\" is-resizeable=\"true\"", range(0, 1), 200, states});
    EXPECT_TRUE(shown(resizeable.bar)) << "a zoom bar is always there";
    EXPECT_EQ(resizeable.event("change-ratio-by", "delta", -0.5), "");
    EXPECT_NEAR(resizeable.viewRatio(), 0.5, 1e-12);
}

// ---- gestures ----

TEST(CScrollerBar, DragsMoveTheirPartAndHideThePointerForTheEdges) {
    struct Case {
        const char* what;
        const char* attrs;
        double press, move;
        double offset, ratio;
        bool hides;
    };
    // The thumb covers 50 to 150 pixels with 6 pixel edges, so 52 presses the start edge, 147 the
    // end edge and 100 the body. Ten pixels are 0.05 of the bar: the start edge moves the offset
    // up to 0.30 and takes 0.05 from the ratio. The 80 pixel drags would move by 0.4 and are
    // stopped at 0.5 and 0.
    const Case cases[] = {
        {"start edge +10 of 200", "is-resizeable=\"true\"", 52, 10, 0.30, 0.45, true},
        {"end edge +10", "is-resizeable=\"true\"", 147, 10, 0.25, 0.55, true},
        {"thumb body", "is-resizeable=\"true\"", 100, 10, 0.30, 0.50, false},
        {"plain thumb stops at the content's end", "", 100, 80, 0.50, 0.50, false},
        {"plain thumb stops at the content's start", "", 100, -80, 0.0, 0.50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BarScene s({c.attrs, range(0.25, 0.5), 200, ""});
        ASSERT_EQ(s.pointer("mouse-press", c.press), "");
        EXPECT_GE(s.bar->getDragPart(), 0);
        // Checked between press and move, because a press without a move must leave the pointer
        // visible.
        EXPECT_EQ(s.scene->system().isCursorHidden(), false) << "hidden at the first move";
        ASSERT_EQ(s.pointer("mouse-move", c.press + c.move), "");
        EXPECT_NEAR(s.viewOffset(), c.offset, 1e-12);
        EXPECT_NEAR(s.viewRatio(), c.ratio, 1e-12);
        EXPECT_EQ(s.scene->system().isCursorHidden(), c.hides);
        ASSERT_EQ(s.pointer("mouse-release", c.press + c.move), "");
        EXPECT_EQ(s.bar->getDragPart(), -1);
        EXPECT_FALSE(s.scene->system().isCursorHidden()) << "shown again";
    }
}

TEST(CScrollerBar, ARightDragOnAZoomBarGrowsTheRangeAboutItsCentre) {
    BarScene s({"is-resizeable=\"true\"", range(0.25, 0.5), 200, ""});
    ASSERT_EQ(s.pointer("mouse-press-r", 100, 82), "");
    ASSERT_EQ(s.pointer("mouse-move", 120, 82), "");
    // 20 of 200 pixels add 0.1 to the ratio. The centre stays at 0.5, so the offset goes down by
    // half of that, to 0.2.
    EXPECT_NEAR(s.viewRatio(), 0.6, 1e-12);
    EXPECT_NEAR(s.viewOffset(), 0.2, 1e-12);
    EXPECT_EQ(s.pointer("mouse-release-r", 120, 82), "");
    EXPECT_EQ(s.bar->getDragPart(), -1);
}

// The view shows 0.1 of its content, so one screen is 0.1 of the range. 0.9 / 0.25 is 3.6 steps,
// which become four.
TEST(CScrollerBar, TrackPagingRepeatsAfterTheHoldTimeAndStopsAtThePointer) {
    // A page of 0.9 screens in steps of 0.25 is four steps: one screen.
    BarScene s({R"(scroll-frame-size="0.9" scroll-step-size="0.25" scroll-hold-time="0.5" scroll-fast-fps="10")",
                range(0.8, 0.1), 200, ""});
    ASSERT_EQ(s.pointer("mouse-press", 30), "") << "on the track at 0.15, before the thumb";
    EXPECT_EQ(s.bar->getDragPart(), -1);
    EXPECT_NEAR(s.viewOffset(), 0.7, 1e-12) << "one page at the press";
    // 400 ms is still inside the hold time of 0.5 s; the next 200 ms pass its end and leave room
    // for one repeat.
    s.scene->system().advance(400);
    EXPECT_NEAR(s.viewOffset(), 0.7, 1e-12) << "holding";
    s.scene->system().advance(200);
    EXPECT_NEAR(s.viewOffset(), 0.6, 1e-12) << "the first repeat";
    // At 10 repeats a second this is time for far more than the five pages still needed. Paging
    // stops at 0.1 because the range 0.1 to 0.2 then covers the pointer at 0.15.
    s.scene->system().advance(2000);
    EXPECT_NEAR(s.viewOffset(), 0.1, 1e-9) << "until the range covers the pointer";
    // Reaching the pointer only pauses the movement. Scrolling stays on until the release, so a
    // later move can start it again, even in the other direction.
    EXPECT_TRUE(s.bar->isAutoScrolling());
    ASSERT_EQ(s.pointer("mouse-move", 190), "") << "the pointer moves past the thumb";
    EXPECT_GT(s.bar->getAutoStep(), 0.0) << "paging follows it";
    ASSERT_EQ(s.pointer("mouse-release", 190), "");
    EXPECT_FALSE(s.bar->isAutoScrolling());
}

TEST(CScrollerBar, ContinuousScrollingStepsWholeStepSizesPerTick) {
    struct Case {
        const char* step;
        double delta;
        double first, perTick;  // offset changes of the view showing half
    };
    // The view shows half, so a step of 0.01 screens moves the offset by 0.005, and four of them
    // by 0.02. The first step comes with the event itself, before any tick. A delta of 0 scrolls
    // backwards.
    const Case cases[] = {
        // 20 ms at 2 screens a second is 0.04 screens, four steps of 0.01.
        {"0.01", 1, 0.005, 0.02},
        // 0.04 screens round to no step of 0.1; only the first one moves.
        {"0.1", 1, 0.05, 0.0},
        {"0.01", 0, -0.005, -0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " delta " + std::to_string(c.delta));
        BarScene s({std::string("scroll-screens-per-second=\"2\" scroll-step-size=\"") + c.step + "\"", range(0.25, 0.5),
                    200, ""});
        ASSERT_EQ(s.event("scroll-start", "delta", c.delta), "");
        EXPECT_NEAR(s.viewOffset(), 0.25 + c.first, 1e-12);
        // Exactly one tick of the 50 fps timer.
        s.scene->system().advance(20);
        EXPECT_NEAR(s.viewOffset(), 0.25 + c.first + c.perTick, 1e-12);
        ASSERT_EQ(s.event0("scroll-stop"), "");
        // Five more ticks would have moved the view if the stop had not taken hold.
        s.scene->system().advance(100);
        EXPECT_NEAR(s.viewOffset(), 0.25 + c.first + c.perTick, 1e-12) << "stopped";
    }
}

TEST(CScrollerBar, TheWheelScrollsHalfAScreenOrZoomsATenth) {
    struct Case {
        const char* attrs;
        double offset, ratio;
    };
    // Half of a 0.25 screen is 0.125, so the plain bar goes from 0.5 to 0.375. The zoom bar adds
    // 0.1 to the ratio about the centre 0.625, and 0.625 - 0.35 / 2 is 0.45.
    const Case cases[] = {
        {"", 0.375, 0.25},
        {"is-resizeable=\"true\"", 0.45, 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs);
        BarScene s({c.attrs, range(0.5, 0.25), 200, ""});
        ASSERT_EQ(s.event("mouse-wheel", "delta", 1), "");
        EXPECT_NEAR(s.viewOffset(), c.offset, 1e-12);
        EXPECT_NEAR(s.viewRatio(), c.ratio, 1e-12);
    }
}

TEST(CScrollerBar, AButtonHeldDownElsewhereDragsTheThumbOfAPopupUntilThePointerLeaves) {
    BarScene s({"", range(0.25, 0.5), 200, ""});
    // The window's own behaviour as a popup plays no part here.
    ASSERT_EQ(errorText(s.scene->root()->setAttribute("is-popup-window", "1", false)), "");
    // No press is sent to the bar. The first move with the button held starts the drag and only
    // sets its starting point; the second then moves by 20 of 200 pixels, which is 0.1.
    ASSERT_EQ(s.pointer("mouse-move", 100), "") << "the left button went down on the popup's opener";
    EXPECT_EQ(s.bar->getDragPart(), CScrollerBar::kBody);
    ASSERT_EQ(s.pointer("mouse-move", 120), "");
    EXPECT_NEAR(s.viewOffset(), 0.35, 1e-12);
    EXPECT_FALSE(s.scene->system().isCursorHidden()) << "a popup drag never hides the pointer";
    ASSERT_EQ(s.event0("mouse-exit"), "");
    EXPECT_EQ(s.bar->getDragPart(), -1);
    ASSERT_EQ(s.pointer("mouse-move", 140), "");
    EXPECT_EQ(s.bar->getDragPart(), CScrollerBar::kBody) << "still held: the drag starts over";
}

TEST(CScrollerBar, APanDragsTheBodyAndBringsThePointerBackEveryTenthMove) {
    BarScene s({"", range(0.0, 0.5), 200, ""});
    // The thumb covers 0 to 100, so 190 would be a track press if the event were not marked as a
    // pan.
    ASSERT_EQ(s.pointer("mouse-press", 190, 76, "is-pan"), "") << "anywhere on the bar";
    EXPECT_EQ(s.bar->getDragPart(), CScrollerBar::kBody);
    EXPECT_EQ(s.bar->getHoverPart(), CScrollerBar::kBody);
    // Counted from here, so pointer moves made by the program during setup or at the press do not
    // matter.
    const std::size_t warps = s.scene->system().warps().size();
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(s.pointer("mouse-move", 190 + i, 76, "is-pan"), "");
        EXPECT_EQ(s.scene->system().warps().size(), warps + (i == 10 ? 1 : 0)) << "move " << i;
    }
    // Ten moves of one pixel are 10 / 200 = 0.05; bringing the pointer back adds nothing to the
    // offset.
    EXPECT_NEAR(s.viewOffset(), 0.05, 1e-12);
    ASSERT_EQ(s.pointer("mouse-release", 200, 76, "is-pan"), "");
    EXPECT_EQ(s.bar->getHoverPart(), -1);
}

// A switch exchanges the present range with the stored one, so the second switch, here made by a
// double click, brings 0.3 and 0.4 back.
TEST(CScrollerBar, TwoSnapshotSwitchesReturnToTheRangeShownBefore) {
    {
        BarScene s({"is-snapshots-enabled=\"true\"", range(0.3, 0.4), 200, ""});
        ASSERT_EQ(s.event0("switch-snapshot"), "");
        EXPECT_EQ(s.viewOffset(), 0.0);
        EXPECT_EQ(s.viewRatio(), 1.0) << "the first switch shows everything";
        EXPECT_EQ(s.bar->getRatio(), 1.0) << "the bar followed the view";
        ASSERT_EQ(s.pointer("mouse-press", 100, 76, "is-double-click"), "");
        EXPECT_NEAR(s.viewOffset(), 0.3, 1e-12);
        EXPECT_NEAR(s.viewRatio(), 0.4, 1e-12);
        EXPECT_EQ(s.bar->getDragPart(), -1) << "a double click switches instead of dragging";
    }
    BarScene off({"", range(0.3, 0.4), 200, ""});
    // With snapshots off the event succeeds and changes nothing.
    ASSERT_EQ(off.event0("switch-snapshot"), "");
    EXPECT_NEAR(off.viewRatio(), 0.4, 1e-12);
    ASSERT_EQ(off.pointer("mouse-press", 100, 76, "is-double-click"), "");
    EXPECT_EQ(off.bar->getDragPart(), 0) << "without snapshots a double click is a press";
}

TEST(CScrollerBar, AStoredRangeComesBackThroughTheTwoUIParams) {
    const std::string params =
        R"(<ui:ui-param name="ui-param-offset" is-simple-attr="true" simple-min-value="0" simple-max-value="1" shared-attribute-value="0.5"/>
           <ui:ui-param name="ui-param-ratio" is-simple-attr="true" simple-min-value="0" simple-max-value="1" shared-attribute-value="0.25"/>)";
    // The document gives the view the full range, so 0.5 and 0.25 can only have come from the
    // parameters.
    BarScene s({"", range(0, 1), 200, params});
    EXPECT_NEAR(s.viewOffset(), 0.5, 1e-12) << "the stored range reached the view";
    EXPECT_NEAR(s.viewRatio(), 0.25, 1e-12);
    EXPECT_NEAR(s.bar->getRatio(), 0.25, 1e-12);

    // Minus one scrolls forward by half a screen: 0.5 + 0.25 / 2 = 0.625.
    ASSERT_EQ(s.event("mouse-wheel", "delta", -1), "");
    EXPECT_NEAR(s.viewOffset(), 0.625, 1e-12);
    CObject* offset = s.scene->object("win.strip.bar.ui-param-offset");
    EXPECT_NEAR(offset->getAttrDouble("shared-attribute-value"), 0.625, 1e-4) << "written back";

    ASSERT_EQ(errorText(offset->setAttribute("shared-attribute-value", "0.1", true)), "");
    EXPECT_NEAR(s.viewOffset(), 0.1, 1e-12) << "a value from elsewhere moves the view";

    // One element of several changed: not a stored range.
    ASSERT_EQ(errorText(s.content->setAttrDouble("offset-x", 0.3, true)), "");
    CUIParamUpdateInfo some;
    some.elementCount = 1;
    ASSERT_EQ(errorText(s.bar->onRegisteredUIParamChanged(some)), "");
    EXPECT_NEAR(s.viewOffset(), 0.3, 1e-12) << "the parameter's 0.1 was not applied";
}

// ---- drawing ----

// A scrolled view filled blue at (x, y) and its bar in a strip beside it.
std::string pair(int index, int x, int y, int w, int h, const std::string& range, int bx, int by, int bw, int bh,
                 const std::string& barAttrs) {
    // The number makes the names unique: pair 3 is view "c3" and strip "s3", and the strip's
    // scrolled-view path must use the same number.
    const std::string n = std::to_string(index);
    // The bar is placed at 0, 0 because its position counts from the strip, which already stands
    // at (bx, by).
    auto box = [](int x, int y, int w, int h) {
        return "placement=\"overlay\" outer-border=\"L" + std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" +
               std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"";
    };
    return "<test:draw-view name=\"c" + n + "\" " + box(x, y, w, h) + " is-scrollable=\"true\" color=\"Blue\" fill=\"255\" " +
           range + "/><test:draw-view name=\"s" + n + "\" " + box(bx, by, bw, bh) + " scrolled-view=\"ui.win.c" + n +
           "\"><ui:scroller-bar name=\"bar\" " + box(0, 0, bw, bh) +
           " image-set=\"ui.scroller\" color=\"Teal\" " + barAttrs + "/></test:draw-view>";
}

TEST(CScrollerBar, BarsMatchTheirGolden) {
    test::registerControlCreators();
    // Pairs 4 and 5 are alike except for their position, so that they can differ in what is
    // hovered.
    const std::string body =
        pair(1, 10, 10, 200, 30, range(0.25, 0.5), 10, 45, 200, 12, "") +
        pair(2, 230, 10, 40, 120, R"(offset-y="0.3" ratio-y="0.4")", 275, 10, 12, 120, R"(is-vertical="true")") +
        // A thumb held at its minimum, with the true range inverted across its middle fifth.
        pair(3, 10, 65, 200, 20, range(0.5, 0.02), 10, 90, 200, 12, R"(is-show-real-range="true")") +
        pair(4, 10, 110, 200, 20, range(0.25, 0.5), 10, 135, 200, 12, R"(is-resizeable="true")") +
        pair(5, 10, 155, 200, 20, range(0.25, 0.5), 10, 180, 200, 12, R"(is-resizeable="true")");
    CViewScene scene(test::controlDocument(body, 300, 200), 300, 200);
    ASSERT_EQ(scene.loadError, "");
    ASSERT_EQ(scene.render(1.0, 0), "");
    // The bars take their range from views that have been laid out, so this follows the first
    // render.
    for (const char* view : {"win.c1", "win.c2", "win.c3", "win.c4", "win.c5"}) {
        ASSERT_EQ(errorText(scene.view(view)->updateScroller()), "");
    }
    // Hovered: the end edge of one zoom bar, the thumb body of the other.
    for (const auto& [path, x] : {std::pair{"win.s4.bar", 147.0}, std::pair{"win.s5.bar", 100.0}}) {
        CAttrMap args;
        args.setDouble("x", x);
        args.setDouble("y", 6);
        ASSERT_EQ(errorText(scene.view(path)->runEvent("mouse-move", args)), "");
    }
    EXPECT_EQ(dynamic_cast<CScrollerBar*>(scene.view("win.s4.bar"))->getHoverPart(), CScrollerBar::kEndEdge);
    // The whole window is marked for drawing, so the image does not depend on which parts the
    // hover alone would redraw.
    scene.invalidateAll();
    ASSERT_EQ(scene.render(1.0, 0), "");
    test::expectMatchesGolden(scene.surface(), "controls-scroller-100");
}

// ---- what the document may leave out ----

TEST(CScrollerBar, NoStepSizeNoRateOrNoExtentGiveNoMovementInsteadOfADivisionByZero) {
    {
        // The press at 10 of 200 pixels is on the track before the thumb, where a bar with a step
        // size would page. The offset is compared exactly, since no arithmetic may have touched
        // it.
        BarScene step({R"(scroll-frame-size="1" scroll-fast-fps="10")", range(0.5, 0.25), 200, ""});
        ASSERT_EQ(step.pointer("mouse-press", 10), "");
        EXPECT_EQ(step.viewOffset(), 0.5) << "no paging without a step";
        EXPECT_FALSE(step.bar->isAutoScrolling());
        ASSERT_EQ(step.event("scroll-start", "delta", 1), "");
        EXPECT_EQ(step.viewOffset(), 0.5);
    }
    {
        // One screen in steps of 0.5 is two steps, so the press moves by the whole ratio, from 0.5
        // to 0.25. The repeats need scroll-fast-fps, which is left out here.
        BarScene rate({R"(scroll-frame-size="1" scroll-step-size="0.5")", range(0.5, 0.25), 200, ""});
        ASSERT_EQ(rate.pointer("mouse-press", 10), "");
        EXPECT_NEAR(rate.viewOffset(), 0.25, 1e-12);
        rate.scene->system().advance(2000);
        EXPECT_NEAR(rate.viewOffset(), 0.25, 1e-12) << "without a rate only the first page";
    }
    // With a content width of 0 the wheel event still returns no error and the offset stays
    // exactly as it was.
    BarScene extent({"", range(0.5, 0.25) + " width=\"0\"", 200, ""});
    ASSERT_EQ(extent.event("mouse-wheel", "delta", 1), "");
    EXPECT_EQ(extent.bar->getOffset(), 0.5);
}

}  // namespace
}  // namespace qor
