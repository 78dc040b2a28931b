/*
 * Drives a view through set, unset and toggle of named states and checks what it shows at chosen
 * times. Tests load a small XML tree, change states at a known clock time, then render at later
 * times and compare attributes, colour state and fade progress with worked values. The view's
 * state data keeps active names, registered states, base values and the shown, target and queued
 * looks; the tests hold a pointer to it and read it again after later steps. An empty error text
 * means the call succeeded. Time is simulated, so renders must be given in rising order within a
 * tree.
 */
#include "UI/CViewBaseState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ViewStateTestSupport.h"

namespace qor {
namespace {

using test::CClockView;
using test::CStateTree;
using test::journal;
using test::text;

// A "state-ready" command that pings the window recorder.
const char* const kReadyPing =
    R"(<ui:view-command name="ready" on-event="state-ready" run-event="ping" run-event-target="ui.win.wnd"/>)";

// Counts how often the state-ready command has fired, by matching the exact line, trailing space
// included, that its ping leaves in the journal. The journal is shared and only grows until
// cleared, so tests clear it after loading and compare running totals.
std::int32_t readyCount() {
    std::int32_t n = 0;
    for (const std::string& line : journal()) n += line == "wnd ping " ? 1 : 0;
    return n;
}

// State data exists only once something asks for it. With none, the three state calls and both
// state events succeed and still create nothing, so callers must be ready for a null
// getStateData().
TEST(CViewBaseState, AViewWithoutStatesOrCommandsHasNoStateDataAndIgnoresStateChanges) {
    CStateTree t(R"(<test:state-view name="a" placement="top" width="10" height="10"/>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* a = t.view("a");
    EXPECT_EQ(a->getStateData(), nullptr);
    EXPECT_EQ(CStateTree::errorText(a->setState("hover", false)), "");
    EXPECT_EQ(CStateTree::errorText(a->toggleState("hover", false)), "");
    EXPECT_EQ(CStateTree::errorText(a->unsetState("hover", false)), "");
    CAttrMap args;
    args.setString("state", "hover");
    EXPECT_EQ(CStateTree::errorText(a->runEvent("set-state", args)), "");
    EXPECT_EQ(CStateTree::errorText(a->runEvent("unset-state", args)), "");
    EXPECT_EQ(a->getStateData(), nullptr);

    // A colour state or image set range is enough to create the data, even with no state declared.
    // The starting values are found in both the shown and the queued look.
    CStateTree withFlag(R"(<test:state-view name="a" color-state="Panel" image-set-range="idle"/>)");
    const CViewStateData* data = withFlag.view("a")->getStateData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(text(data->shown.colorState), "Panel");
    EXPECT_EQ(text(data->queued.imageSetRange), "idle");
}

TEST(CViewBaseState, WidthEasesOverItsDurationAndStateReadyFollowsTheFirstRenderAfterTheEnd) {
    CStateTree t(std::string(R"(<test:state-view name="a" placement="top" width="100" height="20" duration="1">
                                  <ui:view-state name="big" state-name="big" state-attrs="width" width="200" duration="1"/>)") +
                 kReadyPing + "</test:state-view>");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* a = t.view("a");
    journal().clear();
    ASSERT_EQ(CStateTree::errorText(a->setState("big", false)), "");
    // The easing is a half cosine: width = 100 + 100 * (1 - cos(pi * t)) / 2. At t = 0.25 that is
    // 100 + 100 * 0.146447 = 114.6447. At 1.0 the width has arrived but state-ready has not fired;
    // it takes a render later than the end, here 1.01. The render at 2.0 shows that it fires once.
    const struct {
        double time;
        double width;
        std::int32_t ready;
    } rising[] = {{0.25, 114.6447, 0}, {0.5, 150.0, 0}, {0.75, 185.3553, 0}, {1.0, 200.0, 0}, {1.01, 200.0, 1},
                  {2.0, 200.0, 1}};
    for (const auto& c : rising) {
        SCOPED_TRACE(c.time);
        t.renderAt(c.time);
        EXPECT_NEAR(a->getAttrDouble("width"), c.width, 1e-3);
        EXPECT_EQ(readyCount(), c.ready) << "the window is no longer listened to after state-ready";
    }
    // Falling values ease too; the view's own duration times the way back.
    ASSERT_EQ(CStateTree::errorText(a->unsetState("big", false)), "");
    // The clock stands at 2.0 from the last render, so the way back runs from 2.0 to 3.0. At 2.25
    // a quarter has passed: 200 - 14.6447 = 185.3553. No render falls exactly on the end; the one
    // at 3.5 both lands on 100 and fires the second state-ready.
    const struct {
        double time;
        double width;
    } falling[] = {{2.25, 185.3553}, {2.5, 150.0}, {3.5, 100.0}};
    for (const auto& c : falling) {
        SCOPED_TRACE(c.time);
        t.renderAt(c.time);
        EXPECT_NEAR(a->getAttrDouble("width"), c.width, 1e-3);
    }
    EXPECT_EQ(readyCount(), 2);
}

TEST(CViewBaseState, WidthTargetsKeepTheirUnitOrAreSetAsTheyStand) {
    // Easing needs two numbers in the same unit: 25% to 50% is at 37.5% halfway. Otherwise the
    // target is written at once, as in the other three rows.
    const struct {
        const char* from;
        const char* to;
        const char* atStart;  // right after setState at time 0
        const char* atHalf;   // after a render at 0.5 s of 1 s
    } cases[] = {
        {"25%", "50%", "25.0000%", "37.5000%"},
        {"100", "50%", "50.0000%", "50.0000%"},  // no easing across units
        {"50%", "100", "100", "100"},
        // A keyword has no number to ease towards.
        {"100", "compact", "compact", "compact"},
    };
    // Each case builds a new tree, because a width left over from the previous case would change
    // the starting point.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        CStateTree t(std::string(R"(<test:state-view name="a" placement="top" height="20" width=")") + c.from +
                     R"("><ui:view-state name="s" state-name="s" state-attrs="width" width=")" + c.to +
                     R"(" duration="1"/>)" + kReadyPing + "</test:state-view>");
        ASSERT_EQ(t.loadError, nullptr) << t.loadText();
        CClockView* a = t.view("a");
        journal().clear();
        ASSERT_EQ(CStateTree::errorText(a->setState("s", false)), "");
        // Numbers are written as doubles, whose text carries 4 decimals.
        EXPECT_EQ(t.attr("a", "width").substr(0, std::string(c.atStart).size()), c.atStart);
        t.renderAt(0.5);
        EXPECT_EQ(t.attr("a", "width").substr(0, std::string(c.atHalf).size()), c.atHalf);
        // 1.5 s is past the 1 s duration, so one state-ready is due even in the cases where the
        // width had nothing to ease.
        t.renderAt(1.5);
        EXPECT_EQ(readyCount(), 1);
    }
}

// The jump flag overrides both the 1 s duration and the 1 s morph-duration: width, opacity and
// colour have their final values before any render. The animation still counts as running until
// the next render, which clears it and fires state-ready, so listeners are not called from inside
// setState.
TEST(CViewBaseState, JumpAppliesAtOnceAndStateReadyWaitsForTheNextRender) {
    CStateTree t(std::string(R"(<test:state-view name="a" placement="top" width="100" height="20" opacity="1" color-state="Panel">
                                  <ui:view-state name="s" state-name="s" state-attrs="width opacity color-state"
                                                 width="200" opacity="0.5" color-state="_on" duration="1" morph-duration="1"/>)") +
                 kReadyPing + "</test:state-view>");
    CClockView* a = t.view("a");
    journal().clear();
    ASSERT_EQ(CStateTree::errorText(a->setState("s", true)), "");
    const CViewStateData* data = a->getStateData();
    EXPECT_DOUBLE_EQ(a->getAttrDouble("width"), 200.0);
    EXPECT_DOUBLE_EQ(a->getOpacity(), 0.5);
    EXPECT_EQ(text(data->shown.colorState), "Panel_on");
    EXPECT_EQ(text(data->shown.stateNames), "s");
    EXPECT_TRUE(data->morphRunning);
    EXPECT_EQ(readyCount(), 0);
    t.renderAt(0.01);
    EXPECT_FALSE(data->isAnimating());
    EXPECT_EQ(readyCount(), 1);
}

TEST(CViewBaseState, CrossFadeSwitchesAbove095AndKeepsOnlyTheLatestRequest) {
    CStateTree t(std::string(R"(<test:state-view name="a" placement="top" width="10" height="10" color-state="Panel">
                                  <ui:view-state name="h" state-name="hover" state-attrs="color-state" color-state="_hover" morph-duration="1"/>
                                  <ui:view-state name="p" state-name="pressed" state-attrs="color-state" color-state="_pressed" morph-duration="2"/>)") +
                 kReadyPing + "</test:state-view>");
    CClockView* a = t.view("a");
    const CViewStateData* data = a->getStateData();
    journal().clear();
    enum Step { kSet, kUnset, kRender };
    const struct {
        Step step;
        const char* names;
        double time;
        const char* shown;
        const char* target;
        const char* targetColor;
        double fraction;
        bool running;
        // Setting "pressed" at 0.6 asks for "hover pressed", and unsetting "hover" at 0.7 replaces
        // that with "pressed" alone, so the combined look is never a target. The second fade
        // starts at 0.9, is halfway at 1.9 and switches at 2.9. One more render, at 3.0, finds
        // nothing waiting, stops the animation and fires state-ready.
        std::int32_t ready;
    } steps[] = {
        {kSet, "hover", 0.0, "", "hover", "Panel_hover", 0.0, true, 0},
        {kRender, "", 0.5, "", "hover", "Panel_hover", 0.5, true, 0},
        // Requests during a fade wait; only the latest one is kept.
        {kSet, "pressed", 0.6, "", "hover", "Panel_hover", 0.6545, true, 0},
        {kUnset, "hover", 0.7, "", "hover", "Panel_hover", 0.7939, true, 0},
        {kRender, "", 0.85, "", "hover", "Panel_hover", 0.9455, true, 0},
        {kRender, "", 0.9, "hover", "pressed", "Panel_pressed", 0.0, true, 0},
        // The next fade takes the latest request's morph duration (2 s).
        {kRender, "", 1.9, "hover", "pressed", "Panel_pressed", 0.5, true, 0},
        {kRender, "", 2.9, "pressed", "pressed", "Panel_pressed", 0.0, true, 0},
        {kRender, "", 3.0, "pressed", "pressed", "Panel_pressed", 0.0, false, 1},
        {kRender, "", 4.0, "pressed", "pressed", "Panel_pressed", 0.0, false, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.time);
        if (s.step == kRender) {
            t.renderAt(s.time);
        } else {
            // Moves the clock without rendering. The fraction is still expected to be current
            // afterwards, 0.6545 at 0.6 s, so the state change itself has to advance the running
            // fade.
            CClockView::clock = s.time;
            ASSERT_EQ(CStateTree::errorText(s.step == kSet ? a->setState(s.names, false) : a->unsetState(s.names, false)), "");
        }
        EXPECT_EQ(text(data->shown.stateNames), s.shown);
        EXPECT_EQ(text(data->target.stateNames), s.target);
        EXPECT_EQ(text(data->target.colorState), s.targetColor);
        EXPECT_NEAR(data->morphFraction, s.fraction, 1e-4);
        EXPECT_EQ(data->morphRunning != 0, s.running);
        EXPECT_EQ(readyCount(), s.ready);
    }
}

// A jump cannot interrupt a fade. It waits as the latest request until the render at 0.9 switches
// to "a", then becomes a fade of zero length that the next render, at 0.91, completes. Both
// suffixes show because "a" was never unset.
TEST(CViewBaseState, AJumpDuringAFadeWaitsForItAndIsShownRightAfter) {
    CStateTree t(R"(<test:state-view name="a" color-state="Panel">
                      <ui:view-state name="a" state-name="a" state-attrs="color-state" color-state="_a" morph-duration="1"/>
                      <ui:view-state name="b" state-name="b" state-attrs="color-state" color-state="_b" morph-duration="1"/>
                    </test:state-view>)");
    CClockView* a = t.view("a");
    const CViewStateData* data = a->getStateData();
    ASSERT_EQ(CStateTree::errorText(a->setState("a", false)), "");
    CClockView::clock = 0.5;
    ASSERT_EQ(CStateTree::errorText(a->setState("b", true)), "");
    EXPECT_EQ(text(data->shown.stateNames), "");
    EXPECT_EQ(text(data->target.stateNames), "a") << "the running fade is not cut short";
    t.renderAt(0.9);
    EXPECT_EQ(text(data->shown.stateNames), "a");
    t.renderAt(0.91);
    EXPECT_EQ(text(data->shown.colorState), "Panel_a_b") << "the jump's zero duration ends the next fade at once";
}

// Active states are applied in sorted name order, not in the order they were set. Colour suffixes
// are appended to the text so far, while a leading slash discards it: "a c d" goes Panel, Panel_a,
// Accent, Accent_d. A state affects only what its state-attrs lists, so probe stays "from-a" when
// "c" is added.
TEST(CViewBaseState, ColourStatesAccumulateInNameOrderAndASlashReplaces) {
    CStateTree t(R"(<test:state-view name="a" color-state="Panel" probe="base">
                      <ui:view-state name="a" state-name="a" state-attrs="color-state probe" color-state="_a" probe="from-a"/>
                      <ui:view-state name="b" state-name="b" state-attrs="color-state probe" color-state="_b" probe="from-b"/>
                      <ui:view-state name="c" state-name="c" state-attrs="color-state" color-state="/Accent"/>
                      <ui:view-state name="d" state-name="d" state-attrs="color-state" color-state="_d"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* a = t.view("a");
    const struct {
        const char* active;
        const char* color;
        const char* probe;
    } cases[] = {
        {"", "Panel", "base"},
        {"b a", "Panel_a_b", "from-b"},  // the name that sorts last wins a plain attribute
        {"a c", "Accent", "from-a"},
        {"a c d", "Accent_d", "from-a"},
        {"unknown", "Panel", "base"},  // a name no state declares changes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        // Clears the names left by the previous case. "unknown" is in the list because a name can
        // be active without a declared state.
        ASSERT_EQ(CStateTree::errorText(a->unsetState("a b c d unknown", true)), "");
        ASSERT_EQ(CStateTree::errorText(a->setState(c.active, true)), "");
        EXPECT_EQ(text(a->getStateData()->shown.colorState), c.color);
        EXPECT_EQ(t.attr("a", "probe"), c.probe);
    }
}

// setState splits its text into names, but toggleState first asks whether the whole text is one
// active name. "x y" never is, so toggling it sets both names each time and cannot clear them; a
// single name toggles as expected.
TEST(CViewBaseState, ToggleLooksUpTheWholeTextAsOneName) {
    CStateTree t(R"(<test:state-view name="a" has-view-states="true"/>)");
    CClockView* a = t.view("a");
    const CViewStateData* data = a->getStateData();
    ASSERT_EQ(CStateTree::errorText(a->toggleState("x y", false)), "");
    EXPECT_TRUE(data->isActive("x") && data->isActive("y"));
    ASSERT_EQ(CStateTree::errorText(a->toggleState("x y", false)), "");
    EXPECT_TRUE(data->isActive("x") && data->isActive("y")) << "a text of two names is never itself active";
    ASSERT_EQ(CStateTree::errorText(a->toggleState("x", false)), "");
    EXPECT_FALSE(data->isActive("x"));
    EXPECT_TRUE(data->isActive("y"));
}

// Two kinds of state-attrs are rejected: an empty list and one naming a reserved attribute such as
// duration or full-name. The error text gives the full path of the state.
TEST(CViewBaseState, BadStateDeclarationsFailTheLoadAndStayRegistered) {
    const struct {
        const char* state;
        const char* message;
    } cases[] = {
        {R"(<ui:view-state name="s" state-name="s" state-attrs=""/>)", "The state-attrs attribute is empty in ui.win.a.s"},
        {R"(<ui:view-state name="s" state-name="s" state-attrs="probe duration"/>)",
         "Reserved attribute name specified in state-attrs in ui.win.a.s"},
        {R"(<ui:view-state name="s" state-name="s" state-attrs="full-name"/>)", "Reserved attribute name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        CStateTree t(std::string(R"(<test:state-view name="a">)") + c.state + "</test:state-view>");
        EXPECT_NE(t.loadText().find(c.message), std::string::npos) << t.loadText();
    }
    // Builds the same kind of bad state by hand, so the view can be used after the failure. The
    // state stays registered, which makes a later setState report the error again, and by then the
    // name is already in the active set.
    CStateTree t(R"(<test:state-view name="a" has-view-states="true"/>)");
    CClockView* a = t.view("a");
    CObject* state = nullptr;
    ASSERT_EQ(CStateTree::errorText(a->addChild(state, "ui:view-state", "bad")), "");
    ASSERT_EQ(CStateTree::errorText(state->setAttribute("state-name", "bad", true)), "");
    ASSERT_EQ(CStateTree::errorText(state->setAttribute("state-attrs", "", true)), "");
    EXPECT_NE(CStateTree::errorText(state->initChilds()), "");
    EXPECT_TRUE(a->getStateData()->registeredStates.contains("bad"));
    const std::string error = CStateTree::errorText(a->setState("bad", false));
    EXPECT_NE(error.find("state-attrs attribute is empty"), std::string::npos) << error;
    EXPECT_TRUE(a->getStateData()->isActive("bad")) << "the active set changed before the error";
}

// Takes the load steps one at a time. A state set before the view's own initChilds() is recorded
// as active but leaves the attributes alone; initChilds() then applies it, when the child states
// are complete.
TEST(CViewBaseState, StatesSetWhileLoadingApplyWhenTheChildrenAreDone) {
    CStateTree t("");
    CObject* made = nullptr;
    ASSERT_EQ(CStateTree::errorText(t.root->findObject("ui.win")->addChild(made, "test:state-view", "late")), "");
    auto* late = dynamic_cast<CClockView*>(made);
    ASSERT_EQ(CStateTree::errorText(late->setAttribute("probe", "base", true)), "");
    ASSERT_EQ(CStateTree::errorText(late->setAttribute("has-view-states", "true", true)), "");
    ASSERT_EQ(CStateTree::errorText(late->init()), "");
    CObject* state = nullptr;
    ASSERT_EQ(CStateTree::errorText(late->addChild(state, "ui:view-state", "s")), "");
    // Only the first element spells out std::pair; the braced ones take their type from it.
    for (const auto& [name, value] : {std::pair{"state-name", "on"}, {"state-attrs", "probe"}, {"probe", "on"}}) {
        ASSERT_EQ(CStateTree::errorText(state->setAttribute(name, value, true)), "");
    }
    ASSERT_EQ(CStateTree::errorText(state->init()), "");
    ASSERT_EQ(CStateTree::errorText(state->initChilds()), "");
    ASSERT_EQ(CStateTree::errorText(late->setState("on", false)), "");
    EXPECT_TRUE(late->getStateData()->isActive("on"));
    EXPECT_EQ(t.attr("late", "probe"), "base");
    ASSERT_EQ(CStateTree::errorText(late->initChilds()), "");
    EXPECT_EQ(t.attr("late", "probe"), "on");
}

// Releasing a state object removes its registration only. The name stays active and the saved base
// value stays with the view, so unsetting the name afterwards can still put "base" back.
TEST(CViewBaseState, ReleasingAStateDropsOnlyItsRegistration) {
    CStateTree t(R"(<test:state-view name="a" probe="base">
                      <ui:view-state name="s" state-name="on" state-attrs="probe" probe="on"/>
                    </test:state-view>)");
    CClockView* a = t.view("a");
    ASSERT_EQ(CStateTree::errorText(a->setState("on", true)), "");
    EXPECT_EQ(t.attr("a", "probe"), "on");
    t.root->findObject("ui.win.a.s")->release();
    const CViewStateData* data = a->getStateData();
    EXPECT_FALSE(data->registeredStates.contains("on"));
    EXPECT_TRUE(data->isActive("on"));
    EXPECT_NE(data->baseValues.find("probe"), nullptr);
    ASSERT_EQ(CStateTree::errorText(a->unsetState("on", true)), "");
    EXPECT_EQ(t.attr("a", "probe"), "base") << "the base values still restore the attribute";
}

// The first fade switches at 1.0 and fires state-ready at 1.1, where the command sets "two" from
// inside the notification. The new fade runs from 1.1 to 2.1 and is finished by the render at 2.2.
// The condition that "two" is unset keeps the command from triggering itself again.
TEST(CViewBaseState, AStateReadyCommandMayStartTheNextFade) {
    CStateTree t(R"(<test:state-view name="a" color-state="Panel">
                      <ui:view-state name="one" state-name="one" state-attrs="color-state" color-state="_1" morph-duration="1"/>
                      <ui:view-state name="two" state-name="two" state-attrs="color-state" color-state="/Two" morph-duration="1"/>
                      <ui:view-command name="chain" on-event="state-ready" condition-state-set="one"
                                       condition-state-unset="two" set-state="two" state-target="."/>
                    </test:state-view>)");
    CClockView* a = t.view("a");
    const CViewStateData* data = a->getStateData();
    ASSERT_EQ(CStateTree::errorText(a->setState("one", false)), "");
    for (double time : {1.0, 1.1}) t.renderAt(time);
    ASSERT_TRUE(data->isActive("two")) << "state-ready of the first fade set the second state";
    for (double time : {2.1, 2.2}) t.renderAt(time);
    EXPECT_EQ(text(data->shown.colorState), "Two") << "the window is still listened to for the chained fade";
    EXPECT_FALSE(data->isAnimating());
}

// A fade and an animated gradient share the view's one listen to the
// window's frames: neither ending stops the other.
TEST(CViewBaseState, AFadeAndAnAnimatedGradientShareTheFrames) {
    CStateTree t(R"(<test:state-view name="a" placement="top" width="100" height="20" duration="1">
                      <ui:view-state name="big" state-name="big" state-attrs="width" width="200" duration="1"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* a = t.view("a");
    ASSERT_EQ(CStateTree::errorText(a->setAttribute("is-gradient-animated", "true", true)), "");
    ASSERT_EQ(CStateTree::errorText(a->setState("big", false)), "");
    // A quarter of the gradient's period. The phase is a sine of time * 20 / pi, so a full period
    // is 2 * pi / (20 / pi) = pi * pi / 10, about 0.987 s.
    const double quarter = M_PI * M_PI / 40.0;
    // The render at 1.01 ends the width animation, which is the moment when the shared listening
    // could be dropped by mistake.
    for (double time : {0.5, 1.0, 1.01}) t.renderAt(time);
    EXPECT_EQ(a->getAttrDouble("width"), 200.0);
    t.renderAt(1.01 + quarter);
    EXPECT_NEAR(a->getColorSet()->gradientPhase, (std::sin((1.01 + quarter) * 20.0 / M_PI - M_PI / 2) + 1) / 2, 1e-12)
        << "the gradient still follows the frames after the fade";

    // The reverse order: the way back starts at about 1.257 and ends near 2.257, so switching the
    // gradient off at 2.0 happens while the width is still moving. The later renders must still
    // bring it to 100.
    ASSERT_EQ(CStateTree::errorText(a->unsetState("big", false)), "");
    t.renderAt(2.0);
    ASSERT_EQ(CStateTree::errorText(a->setAttribute("is-gradient-animated", "false", true)), "");
    t.renderAt(2.5);
    EXPECT_EQ(a->getColorSet()->gradientPhase, 0.0);
    for (double time : {3.0, 3.1}) t.renderAt(time);
    EXPECT_EQ(a->getAttrDouble("width"), 100.0) << "the fade still ends after the gradient stopped";
    EXPECT_FALSE(a->getStateData()->isAnimating());
}

}  // namespace
}  // namespace qor
