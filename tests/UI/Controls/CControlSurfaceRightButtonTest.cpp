// The right button on the curve editor: the frequency under the pointer to
// the clipboard with its notification, the pan, the brush, and the band
// popup with held updates; the release's selection of the whole layer.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Platform/MonotonicClock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewCommand.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ControlSurfaceHitSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using CPointPair = CControlSurfaceStructs::CPointPair;
using test::Lines;
using test::pairsOf;
using test::Pairs;
using test::takeMessage;

// The narrow copy is a temporary that lives to the end of the return statement, long enough for
// the std::string to take its own copy of the characters.
std::string clipboardText() {
    CString text;
    CClipboard::getText(text);
    return text.narrowCopy().c_str();
}

// "test:menu-surface": counts the popups it is asked to open and the
// update timer's ticks that reach it.
class CMenuSurface : public CControlSurface {
public:
    // Handed to registerCreator in SetUp, so markup that names "test:menu-surface" makes this
    // class instead of a plain CControlSurface.
    static CObject* create() { return new CMenuSurface(); }
    // The base method is not called: the request is counted and nothing opens. Returning nullptr
    // reports success to the caller.
    CError* onPopupToggle(CAttrMap& /*args*/) override {
        ++popups;
        return nullptr;
    }
    // Counts first and then hands the tick to the base class, so the surface's own work on a tick
    // still takes place while a test listens.
    CError* onUpdateTimer() override {
        ++updateTicks;
        return CControlSurface::onUpdateTimer();
    }
    std::int32_t popups = 0;
    std::int32_t updateTicks = 0;
};

// A global, because the clock source is installed as a plain function pointer that carries no
// object. Time stands still until a test adds nanoseconds to it.
std::uint64_t gRightButtonClockNanos = 0;
std::uint64_t rightButtonClockNanos() noexcept { return gRightButtonClockNanos; }

// A band layer "L" (three bands at 100, 200 and 400 Hz) on a surface that
// may copy frequencies; notifications are made from "notify-tpl", whose
// "timer" child is what the surface listens to.
class CControlSurfaceRightButtonTest : public test::CControlSurfaceFixture {
protected:
    void SetUp() override {
        CControlSurfaceFixture::SetUp();
        // The subclass is registered with CControlSurface's own handler table; its two methods are
        // overrides, so they need no table entries of their own.
        test::registerCreator("test:menu-surface", &CMenuSurface::create, &CControlSurface::initHandlerTable);
        test::registerCreator("ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initHandlerTable);
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
        test::registerCreator("ui:view-command", &CViewCommand::create, &CObject::initHandlerTable);
        // Every test starts at one second on the test clock, whatever an earlier test added to it.
        gRightButtonClockNanos = 1'000'000'000;
        platform::setMonotonicSource(&rightButtonClockNanos);
    }
    // The base fixture is torn down while the test clock is still installed, so anything that
    // reads the time on its way out sees steady values. Removing the source last also keeps it
    // from reaching later tests.
    void TearDown() override {
        CControlSurfaceFixture::TearDown();
        platform::setMonotonicSource(nullptr);
    }

    // Whatever is passed as more follows layer "L" in the markup, so a layer given there becomes
    // layer 1. Call this inside ASSERT_NO_FATAL_FAILURE: an ASSERT that fails here only leaves
    // this function, and the test would go on with cs unset.
    void open(const std::string& surfaceAttrs, const std::string& more = "") {
        // These objects live outside the surface. The templates are the ones the tests name in
        // their surface attributes, and "other.freq" is a second parameter on the csFreq bridge,
        // with which a test can change a frequency without using the layer's own parameter.
        const std::string outside =
            R"(<qor:template name="notify-tpl" base="content"><content name="timer"/></qor:template>
               <qor:template name="unhold-tpl" base="ui:interval-timer"/>
               <ui:value-list-manual name="types" add-empty-value="1" is-add-manual-items="1">
                 <content name="r" value="Remove"/></ui:value-list-manual>
               <test:ui-param-owner name="other">
                 <ui:ui-param name="freq" bridge="csFreq" group-selector="0"/></test:ui-param-owner>)";
        ASSERT_NO_FATAL_FAILURE(openSurface(
            surfaceAttrs,
            bandLayer("L", R"(is-editable="1" filter-mode-value-list="^^^types")",
                      "x y bw dyn filter-mode prev-filter-mode count sel") +
                more,
            outside, "test:menu-surface"));
        cs = dynamic_cast<CMenuSurface*>(surface());
        ASSERT_NE(cs, nullptr);
        // The pair lists expected by the tests, such as {0, 0}, {0, 1}, {0, 2} for the whole
        // layer, rest on this count of three.
        ASSERT_EQ(record(0)->pointCount, 3);
        auto* window = dynamic_cast<CWindowRenderer*>(object("win.window"));
        ASSERT_NE(window, nullptr);
        window->isShown = true;  // the pointer is read from a shown window only
    }
    // The helper returns the text of the error an event gave, so an empty string means that the
    // event succeeded. Coordinates are relative to the surface.
    void send(const char* event, double x, double y, const std::string& params = "") {
        ASSERT_EQ(pointer(event, x, y, params), "");
    }
    // Press and release come at the same point, so the brush path has no length. A failed press
    // ends the helper before a release is sent.
    void click(double x, double y, const std::string& params = "") {
        ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", x, y, params));
        ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", x, y, params));
    }
    // Three drawn bands of layer 0 and, when there, two of layer 1.
    void drawBands() {
        // Tests call this once per case, so the points of the case before must go first or they
        // would pile up and be hit as well.
        test::clearDrawn(*cs);
        // Tests aim by these numbers: (60, 40) hits band {0, 1}, (100, 60) hits {0, 2}, and (150,
        // 90) is clear of every band, also of layer 1's at (140, 30) and (170, 70).
        test::drawPoint(*cs, 0, 0, 20.0, 50.0);
        test::drawPoint(*cs, 0, 1, 60.0, 40.0);
        test::drawPoint(*cs, 0, 2, 100.0, 60.0);
        if (cs->getLayer(1)) {
            test::drawPoint(*cs, 1, 0, 140.0, 30.0);
            test::drawPoint(*cs, 1, 1, 170.0, 70.0);
        }
    }

    CMenuSurface* cs = nullptr;
};

// The "^" resolves to "win" in this fixture, as the notification test checks, and the tag names
// the template that open() declares.
constexpr const char* kCopyAttrs =
    R"(copy-freq-to-clipboard="1" freq-notify-parent="^" freq-notify-tag="notify-tpl")";

// Each case rewrites the live range object and presses at a fraction t of the plot. On a log scale
// the result is min * (max / min)^t, so 20 * 1000^(1/3) gives 200.00; with power 2 it is the
// square root of t that counts, so 0.25 of 0..100 gives 50.00.
TEST_F(CControlSurfaceRightButtonTest, ClipboardTakesTheFrequencyUnderThePointerWithTwoDecimals) {
    ASSERT_NO_FATAL_FAILURE(open(kCopyAttrs));
    auto* range = dynamic_cast<CMinMax*>(object("freq-range"));
    ASSERT_NE(range, nullptr);
    const CViewRect plot = cs->plotRect;
    // Positions are scaled by the width less one, so the plot must be wider than that for the
    // cases to fall on different pixels.
    ASSERT_GT(plot.w, 2.0);
    struct Case {
        const char* what;
        bool isLog;
        double min, max, power;
        double t;  // along the plot
        const char* text;
    } const cases[] = {
        {"log, left end", true, 20.0, 20000.0, 1.0, 0.0, "20.00"},
        {"log, a third", true, 20.0, 20000.0, 1.0, 1.0 / 3.0, "200.00"},
        {"log, right end", true, 20.0, 20000.0, 1.0, 1.0, "20000.00"},
        {"linear", false, 0.0, 1000.0, 1.0, 0.25, "250.00"},
        {"power 2: the square root of the position", false, 0.0, 100.0, 2.0, 0.25, "50.00"},
        {"halfway up goes up", false, 0.0, 1.0, 1.0, 0.125, "0.13"},
        {"halfway below zero goes down", false, -1.0, 0.0, 1.0, 0.875, "-0.13"},
        {"whole numbers keep two zeros", false, 0.0, 8.0, 1.0, 0.25, "2.00"},
        {"log with an end at 0 gives the minimum", true, -5.0, 100.0, 1.0, 0.5, "-5.00"},
        {"left of the plot the scale goes on", true, 20.0, 20000.0, 1.0, -0.1, "10.02"},
        {"left of a curved plot: its left end", false, 10.0, 100.0, 2.0, -0.1, "10.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        range->isLog = c.isLog;
        range->min = c.min;
        range->max = c.max;
        range->scalePower = c.power;
        // A known text goes in first, so a press that copies nothing fails the comparison instead
        // of passing on the text of the case before.
        CClipboard::setText(CString("before"));
        // Scaling by plot.w - 1 puts t = 1 on the last pixel column rather than one past it. A t
        // of -0.1 lands left of the plot, where the log scale simply continues: 20 * 1000^-0.1 is
        // 10.02.
        ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", plot.x + c.t * (plot.w - 1.0), 30.0));
        EXPECT_EQ(clipboardText(), c.text);
        ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", plot.x + c.t * (plot.w - 1.0), 30.0));
        EXPECT_EQ(cs->popups, 0) << "copying opens no popup";
    }

    // Without a range on the current layer there is no frequency to map to.
    record(0)->minMaxX.unbind();
    // The clipboard still holds "10.00" from the last case, so reading "1.00" afterwards shows
    // that this press wrote the fallback value.
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", plot.x + 10.0, 30.0));
    EXPECT_EQ(clipboardText(), "1.00");
}

// Follows a notification through its life: made by a press, replaced by the next press, and
// released when the tick of its "timer" child reaches the surface. drain() separates what happens
// at once from what waits for delivery.
TEST_F(CControlSurfaceRightButtonTest, NotificationIsReplacedByTheNextPressAndReleasedByItsTimer) {
    ASSERT_NO_FATAL_FAILURE(open(kCopyAttrs));
    CObject* parent = object("win");
    ASSERT_NE(parent, nullptr);
    // Counting by the start of the name finds both notifications while the old one still waits for
    // its release, whether or not the second got a different name.
    auto notifications = [&] {
        std::int32_t n = 0;
        for (std::int32_t i = 0; i < parent->getChildCount(); ++i) {
            if (parent->getChild(i)->getFullName().startsWith(CString("win.freq-notify"))) ++n;
        }
        return n;
    };
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 50.0, 30.0));
    CObject* first = cs->freqNotifyObject.find();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getParent(), parent) << "a child of the named parent";
    drain();
    EXPECT_EQ(notifications(), 1) << "it lives until its timer ticks";

    // No button release is sent between the two presses, so the replacement can only come from the
    // second press itself.
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 60.0, 30.0));
    CObject* second = cs->freqNotifyObject.find();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(notifications(), 2) << "the earlier one goes once its release is delivered";
    drain();
    ASSERT_EQ(notifications(), 1);

    // The path is built from the object's real full name, since the second notification was made
    // while the first still existed and its name should not be assumed.
    const std::string timerPath = std::string(second->getFullName().narrowCopy().c_str()) + ".timer";
    CObject* timer = object(timerPath.c_str());
    ASSERT_NE(timer, nullptr);
    // The tick is emitted by hand, so the test needs no waiting. The drain that follows delivers
    // it to the surface and then carries out the release it causes.
    CError* error = timer->emitEvent("tick", false);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    drain();
    EXPECT_EQ(cs->freqNotifyObject.find(), nullptr);
    EXPECT_EQ(notifications(), 0);
}

// The surface must not hold on to a notification that somebody else has released. Both moments are
// tried: before the next press would replace it, and before its timer would release it.
TEST_F(CControlSurfaceRightButtonTest, ANotificationDestroyedByOthersIsForgotten) {
    ASSERT_NO_FATAL_FAILURE(open(kCopyAttrs));
    CObject* parent = object("win");
    ASSERT_NE(parent, nullptr);
    // Gone before the next press, as when its parent is rebuilt.
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 50.0, 30.0));
    CObject* first = cs->freqNotifyObject.find();
    ASSERT_NE(first, nullptr);
    first->release();
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 60.0, 30.0));
    drain();
    CObject* second = object("win.freq-notify");
    ASSERT_NE(second, nullptr) << "the press makes a new one";
    EXPECT_EQ(cs->freqNotifyObject.find(), second);

    // Gone before its timer ticks, and a namesake made since is not ours.
    second->release();
    CObject* namesake = nullptr;
    // The new object has the same parent and name as the lost notification. A lookup by path would
    // find it and release it, so its survival below shows that the surface goes by identity.
    CError* error = parent->createChild(namesake, "content", "freq-notify", false, nullptr, nullptr);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    CAttrMap none;
    // The handler is run directly because the notification whose timer would have called it no
    // longer exists.
    ASSERT_EQ(takeMessage(cs->runEvent("freq-notify-timer", none)), "");
    drain();
    EXPECT_EQ(object("win.freq-notify"), namesake);
    EXPECT_EQ(cs->freqNotifyObject.find(), nullptr);
}

// With no freq-notify-parent the press has nowhere to put its notification and returns an error.
// The clipboard is written before that point, so the copied text stays although the event failed.
TEST_F(CControlSurfaceRightButtonTest, CopyWithoutANotificationParentFailsAfterCopying) {
    ASSERT_NO_FATAL_FAILURE(open(R"(copy-freq-to-clipboard="1" freq-notify-tag="notify-tpl")"));
    record(0)->minMaxX.unbind();
    CClipboard::setText(CString("before"));
    // send() asserts success, so the event is put together by hand. The pointer needs window
    // coordinates, hence the area's origin is added, while the event arguments stay relative to
    // the surface.
    pointAt(cs->getArea()->totalRect.x + 50.0, cs->getArea()->totalRect.y + 30.0);
    CAttrMap args;
    args.setDouble("x", 50.0);
    args.setDouble("y", 30.0);
    CError* error = cs->runEvent("mouse-press-r", args);
    ASSERT_NE(error, nullptr);
    const std::string text = CError::getText(error).narrowCopy().c_str();
    // The error belongs to the caller and is destroyed here; its text was copied on the line
    // before, because it is still needed for the check.
    CError::destroy(error);
    EXPECT_NE(text.find("UI/Controls/CControlSurfaceEvents"), std::string::npos) << text;
    EXPECT_EQ(clipboardText(), "1.00");
    EXPECT_EQ(cs->freqNotifyObject.find(), nullptr);
}

// The same press, move and release run three times and only the two flags differ. A pan hides the
// pointer once it moves, and the release shows it again at the press position, except in tablet
// mode, where it is never hidden or moved.
TEST_F(CControlSurfaceRightButtonTest, AltPanHidesThePointerAndPutsItBackWhereThePanBegan) {
    ASSERT_NO_FATAL_FAILURE(open(""));
    struct Case {
        const char* what;
        bool zooming;
        bool tablet;
    } const cases[] = {
        {"zooming enabled", true, false},
        {"tablet mode: no hiding, no warp", true, true},
        {"zooming disabled: the band popup path instead", false, false},
    };
    const CViewArea* area = cs->getArea();
    ASSERT_NE(area, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cs->isZoomingEnabled = c.zooming;
        set("ui.global-settings", "tablet-mode", c.tablet ? "1" : "0");
        // Starts each case with nothing selected, so the zero count at the end of a pan says
        // something about that pan alone.
        cs->selection->clear(false);
        ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 50.0, 40.0, "is-alt"));
        EXPECT_EQ(cs->isPanActive, c.zooming);
        ASSERT_NO_FATAL_FAILURE(send("mouse-move", 80.0, 28.0, "is-alt is-button-r"));
        EXPECT_EQ(hid->isCursorHidden, c.zooming && !c.tablet);
        ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", 80.0, 28.0, "is-alt"));
        EXPECT_FALSE(cs->isPanActive);
        EXPECT_FALSE(hid->isCursorHidden);
        // Without zooming the release belongs to the popup path, which may select points and does
        // not move the pointer, so the checks below do not apply.
        if (!c.zooming) continue;
        const bool warped = !c.tablet;
        // The press was at (50, 40) and the release at (80, 28). A pointer that was put back reads
        // the first pair, one left alone reads the second, both offset by the area's origin.
        EXPECT_DOUBLE_EQ(hid->pointer.x, area->totalRect.x + (warped ? 50.0 : 80.0));
        EXPECT_DOUBLE_EQ(hid->pointer.y, area->totalRect.y + (warped ? 40.0 : 28.0));
        EXPECT_EQ(cs->selection->selected.count, 0) << "a pan selects nothing";
    }
}

// Two commands, one for the press and one for the release, write probe attributes on the surface
// when they run. Resetting both probes before each click keeps one case's result out of the next.
TEST_F(CControlSurfaceRightButtonTest, CommandListsRunExceptWhileCopyingAndAtAPansEnd) {
    ASSERT_NO_FATAL_FAILURE(open(
        std::string(kCopyAttrs),
        R"(<ui:view-command name="p" on-event="mouse-press-r" set-attr="probe-press" set-attr-value="1"/>
           <ui:view-command name="r" on-event="mouse-release-r" set-attr="probe-release" set-attr-value="1"/>)"));
    struct Case {
        const char* what;
        bool copy;
        bool pan;
        bool pressRuns;
        bool releaseRuns;
    } const cases[] = {
        {"copying the frequency", true, false, false, false},
        {"alt pan", false, true, true, false},
        {"band popup", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set("win.cs", "probe-press", "0");
        set("win.cs", "probe-release", "0");
        cs->isCopyFreqToClipboard = c.copy;
        cs->isZoomingEnabled = c.pan;
        // Alt is held in every case, so the flags alone decide: with zooming off the same click
        // takes the band popup path.
        ASSERT_NO_FATAL_FAILURE(click(150.0, 90.0, "is-alt"));
        EXPECT_EQ(cs->getAttrInt("probe-press"), c.pressRuns ? 1 : 0);
        EXPECT_EQ(cs->getAttrInt("probe-release"), c.releaseRuns ? 1 : 0);
    }
}

// Layer 1 exists here so that a selection of the "whole layer" can be told from one of all drawn
// points: the expected pairs hold layer 0 only.
TEST_F(CControlSurfaceRightButtonTest, RightClickOffTheSelectionSelectsTheCurrentLayersPoints) {
    ASSERT_NO_FATAL_FAILURE(open(R"(freehand-right-button-delta="20")", bandLayer("M", R"(is-editable="1")", "x y")));
    ASSERT_NE(cs->getLayer(1), nullptr);
    // The brush distance is 20. A step from x 150 to 160 covers 10 and still counts as a click,
    // while one to 190 covers 40 and is a stroke, which leaves the selection alone.
    struct Case {
        const char* what;
        double x, y;
        bool sliderMode;
        bool freehand;
        double strokeTo;  // x of a brush step between press and release; 0: none
        bool selectsLayer;
    } const cases[] = {
        {"empty space", 150.0, 90.0, false, false, 0.0, true},
        {"an unselected band: the popup picks it", 100.0, 60.0, false, false, 0.0, false},
        {"the selected band", 60.0, 40.0, false, false, 0.0, false},
        {"slider mode", 150.0, 90.0, true, false, 0.0, false},
        {"a short brush path is a click", 150.0, 90.0, false, true, 160.0, true},
        {"a long brush path is a stroke", 150.0, 90.0, false, true, 190.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawBands();
        cs->currentLayer = 0;
        cs->isSliderMode = c.sliderMode;
        cs->isFreehandModeAllowed = c.freehand;
        // Every case begins with {0, 1} selected, so an unchanged selection and a newly made one
        // are easy to tell apart.
        cs->selection->selectOnly({0, 1});
        ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", c.x, c.y));
        EXPECT_EQ(cs->isFreehandActive, c.freehand);
        const double releaseX = c.strokeTo > 0.0 ? c.strokeTo : c.x;
        if (c.strokeTo > 0.0) {
            ASSERT_NO_FATAL_FAILURE(send("mouse-move", releaseX, c.y, "is-button-r"));
        }
        ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", releaseX, c.y));
        EXPECT_FALSE(cs->isFreehandActive);
        // Only the case at x 100 presses on another band, and there the press itself moves the
        // selection to {0, 2}. The others keep {0, 1} unless the release takes the whole layer.
        const Pairs picked = c.x == 100.0 ? Pairs{{0, 2}} : Pairs{{0, 1}};
        const Pairs expected = c.selectsLayer ? Pairs{{0, 0}, {0, 1}, {0, 2}} : picked;
        EXPECT_EQ(pairsOf(cs->selection->selected), expected);
        if (c.selectsLayer) {
            EXPECT_EQ(cs->selection->explicitlySelected.count, 0) << "no pointer pick";
        }
    }

    // A current layer that cannot be edited leaves nothing selected.
    drawBands();
    cs->isSliderMode = false;
    cs->isFreehandModeAllowed = false;
    cs->selection->selectOnly({0, 1});
    // The old selection {0, 1} is in the other layer. It is dropped all the same, and nothing
    // replaces it because layer 1 is not editable.
    cs->currentLayer = 1;
    record(1)->isEditable = false;
    ASSERT_NO_FATAL_FAILURE(click(150.0, 90.0));
    EXPECT_TRUE(pairsOf(cs->selection->selected).empty());
}

// The press selects the band, asks for the popup and starts a hold of 0.25 s. The hold is ended by
// the unhold timer and not by the button's release, which is why the timer is still looked up
// after it.
TEST_F(CControlSurfaceRightButtonTest, PressOnABandHoldsUpdatesAndOpensItsPopupUntilTheUnholdTime) {
    ASSERT_NO_FATAL_FAILURE(open(
        R"(popup-list-tag="band-menu" unhold-time="0.25" interval-timer-tag="unhold-tpl")"));
    drawBands();
    const double x0 = record(0)->points[0]->x;
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 61.0, 41.0));
    EXPECT_EQ(cs->popups, 1);
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 1}})) << "the band under the pointer";
    EXPECT_NE(object("win.cs.unhold-timer"), nullptr);

    // The change comes through the other owner's parameter, so the layer's point would follow at
    // once if updates were not held.
    preset("other.freq", 0, 0.5);
    EXPECT_DOUBLE_EQ(record(0)->points[0]->x, x0) << "held while the popup opens";

    ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", 61.0, 41.0));
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 1}})) << "released on the selected band";

    // Moves the test clock on by 0.3 s, past the 0.25 s of unhold-time. Nothing happens until the
    // timer is run by hand below and finds that its time has come.
    gRightButtonClockNanos += 300'000'000;
    CObject* timer = object("win.cs.unhold-timer");
    ASSERT_NE(timer, nullptr);
    CError* error = timer->runEvent("update-timer");
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    drain();
    EXPECT_NE(record(0)->points[0]->x, x0) << "delivered once the unhold time passed";

    // Off every band: nothing to open, and the click takes the whole layer.
    ASSERT_NO_FATAL_FAILURE(click(150.0, 90.0));
    // The count stays at the 1 of the first press: a click off every band asks for no popup.
    EXPECT_EQ(cs->popups, 1);
    EXPECT_EQ(pairsOf(cs->selection->selected), (Pairs{{0, 0}, {0, 1}, {0, 2}}));
}

// Ticks reach the surface only between a holding press and its release. The popup press and the
// brush both listen, even at (150, 90) where no band is drawn; a pan does not.
TEST_F(CControlSurfaceRightButtonTest, UpdateTicksCommitFromTheHoldingPressToItsRelease) {
    ASSERT_NO_FATAL_FAILURE(open(R"(timer-tag="ctl-timer" freehand-right-button-delta="5")"));
    set("win.cs", "update-fps", "30");
    auto* timer = dynamic_cast<CUpdateTimer*>(cs->updateTimer.find());
    ASSERT_NE(timer, nullptr);
    // Emits one tick and returns how many reached the surface, by difference, so the running total
    // never needs a reset between cases.
    auto ticksHeard = [&] {
        const std::int32_t before = cs->updateTicks;
        EXPECT_EQ(takeMessage(timer->emitTick()), "");
        return cs->updateTicks - before;
    };
    struct Case {
        const char* what;
        bool freehand;
        bool pan;
        std::int32_t whilePressed;
    } const cases[] = {
        {"band popup", false, false, 1},
        {"brush", true, false, 1},
        {"pan", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drawBands();
        cs->isFreehandModeAllowed = c.freehand;
        cs->isZoomingEnabled = c.pan;
        ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 150.0, 90.0, "is-alt"));
        EXPECT_EQ(ticksHeard(), c.whilePressed);
        ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", 150.0, 90.0, "is-alt"));
        // Checked after the pan as well: whatever the press started, a tick sent after the release
        // must not be heard.
        EXPECT_EQ(ticksHeard(), 0);
    }
}

// The stroke changes two bands, yet the history may grow by one entry only. The release is what
// closes the step, so history is read after it and after a drain.
TEST_F(CControlSurfaceRightButtonTest, BrushStrokeIsOneUndoStepClosedByTheRelease) {
    ASSERT_NO_FATAL_FAILURE(open(R"(is-freehand-mode-allowed="1" freehand-right-button-delta="5")"));
    drawBands();
    const std::size_t before = history().size();
    const double f0 = audio("csFreq", 0);
    const double f1 = audio("csFreq", 1);
    // Down across the bands at 40 and 50 px: both take the stroke's x.
    ASSERT_NO_FATAL_FAILURE(send("mouse-press-r", 40.0, 20.0));
    EXPECT_TRUE(cs->isFreehandActive);
    // The line x = 40 from y 20 to 55 passes the height of band 1 at 40 and of band 0 at 50. Band
    // 2 at y 60 lies below its end and is not checked.
    ASSERT_NO_FATAL_FAILURE(send("mouse-move", 40.0, 55.0, "is-button-r"));
    ASSERT_NO_FATAL_FAILURE(send("mouse-release-r", 40.0, 55.0));
    drain();
    EXPECT_NE(audio("csFreq", 0), f0);
    EXPECT_NE(audio("csFreq", 1), f1);
    const Lines steps = history();
    ASSERT_EQ(steps.size(), before + 1);
    // Only the frequencies changed: the step is titled after them.
    EXPECT_EQ(steps.back(), "Frequency change (MONO)");

    // With before entries ahead of the stroke, index before - 1 is the last of them, so going back
    // to it takes away the stroke and nothing else.
    undoTo(static_cast<std::int32_t>(before) - 1);
    EXPECT_DOUBLE_EQ(audio("csFreq", 0), f0);
    EXPECT_DOUBLE_EQ(audio("csFreq", 1), f1);
}

}  // namespace
}  // namespace qor
