#include "UI/CViewCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppDataTestSupport.h"
#include "LayoutTestSupport.h"
#include "UI/CViewStateData.h"
#include "ViewStateTestSupport.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;
using test::CClockView;
using test::CScopedAppData;
using test::CStateTree;
using test::journal;

std::string run(CClockView* view, const char* event, CAttrMap* args = nullptr) {
    journal().clear();
    return CStateTree::errorText(view->runCommand(event, args));
}

TEST(CViewCommand, ActionsRunInTheirFixedOrder) {
    // One command with every action; the state target "s" writes its probe
    // on each application, so set, unset and toggle are told apart.
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="s" probe="base">
                      <ui:view-state name="a" state-name="a" state-attrs="probe" probe="a"/>
                      <ui:view-state name="b" state-name="b" state-attrs="probe" probe="b"/>
                      <ui:view-state name="c" state-name="c" state-attrs="probe" probe="c"/>
                    </test:state-view>
                    <test:state-view name="v">
                      <ui:view-command name="all" on-event="mouse-press" toggle-attr="flag" toggle-attr-target="ui.win.r"
                                       set-attr="probe" set-attr-target="ui.win.r" set-attr-value="x"
                                       toggle-state="c" unset-state="b" set-state="a" state-target="ui.win.s"
                                       run-event="ping" run-event-target="ui.win.r"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    ASSERT_EQ(CStateTree::errorText(t.view("s")->setState("b", true)), "");
    EXPECT_EQ(run(t.view("v"), "mouse-press"), "");
    EXPECT_EQ(journal(), (Lines{"r ping ", "s probe=b", "s probe=a", "s probe=c", "r probe=x", "r flag=1"}));
    EXPECT_EQ(run(t.view("v"), "mouse-press"), "");
    EXPECT_EQ(journal(), (Lines{"r ping ", "s probe=c", "s probe=c", "s probe=a", "r probe=x", "r flag=0"}))
        << "toggle-state clears c the second time, toggle-attr writes 0 over a true value";
}

TEST(CViewCommand, SetAttrTakesTheNamedArgumentWhenTheRunGivesIt) {
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="v">
                      <ui:view-command name="c" on-event="failed" set-attr="probe" set-attr-target="ui.win.r"
                                       set-attr-value="fixed" set-attr-value-arg="message"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CAttrMap args;
    args.setString("message", "Unable to save 'x': No space left on device.");
    EXPECT_EQ(run(t.view("v"), "failed", &args), "");
    EXPECT_EQ(journal(), Lines{"r probe=Unable to save 'x': No space left on device."});
    CAttrMap other;
    other.setString("reason", "ignored");
    for (CAttrMap* given : {static_cast<CAttrMap*>(nullptr), &other}) {
        EXPECT_EQ(run(t.view("v"), "failed", given), "");
        EXPECT_EQ(journal(), Lines{"r probe=fixed"}) << "without the argument the fixed text";
    }
}

TEST(CViewCommand, ConditionsHoldOnlyWhileTheViewIsNotAnimating) {
    const struct {
        const char* condition;
        bool stateOn;
        bool fading;
        bool runs;
    } cases[] = {
        {R"(condition-state-set="on")", false, false, false},
        {R"(condition-state-set="on")", true, true, false},
        {R"(condition-state-set="on")", true, false, true},
        {R"(condition-state-unset="on")", false, false, true},
        {R"(condition-state-unset="on")", true, false, false},
        {R"(condition-state-unset="on")", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.condition) + (c.stateOn ? " on" : " off") + (c.fading ? " fading" : ""));
        CStateTree t(std::string(R"(<test:state-view name="v" color-state="Panel">
                                      <ui:view-state name="s" state-name="on" state-attrs="color-state" color-state="_on" morph-duration="1"/>
                                      <ui:view-command name="c" on-event="go" run-event="ping" run-event-target="ui.win.wnd" )") +
                     c.condition + "/></test:state-view>");
        CClockView* v = t.view("v");
        if (c.stateOn || c.fading) {
            ASSERT_EQ(CStateTree::errorText(v->setState("on", false)), "");
        }
        if (!c.stateOn) {
            ASSERT_EQ(CStateTree::errorText(v->unsetState("on", !c.fading)), "");
        }
        // Fades started above end after two frames.
        if (!c.fading) {
            t.renderAt(5.0);
            t.renderAt(5.1);
        }
        ASSERT_EQ(v->getStateData()->isAnimating(), c.fading);
        EXPECT_EQ(run(v, "go"), "");
        EXPECT_EQ(journal().size(), c.runs ? 1u : 0u);
    }
}

TEST(CViewCommand, RunEventArgumentsComeFromParamDataAndForwardedArguments) {
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="v">
                      <test:group name="params" popup-tag="pop">
                        <ui:param-data name="p1" attr="x" value="1"/>
                        <ui:param-data name="p2" attr="y" value="word"/>
                      </test:group>
                      <ui:view-command name="c" on-event="go" run-event="ping" run-event-target="ui.win.r"
                                       run-event-params="^.params" run-event-forward-params="x  w"/>
                      <ui:view-command name="bare" on-event="bare" run-event="ping" run-event-target="ui.win.r"
                                       run-event-params="^.missing" run-event-forward-params="x"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* v = t.view("v");
    CAttrMap args;
    args.setInt("x", 5);
    args.setInt("z", 7);
    const struct {
        const char* event;
        CAttrMap* args;
        const char* expected;
    } cases[] = {
        {"go", &args, "r ping popup-tag=pop x=5 y=word"},  // forwarded x replaces the param's, absent w is skipped
        {"go", nullptr, "r ping popup-tag=pop x=1 y=word"},
        {"bare", &args, "r ping x=5"},
        {"bare", nullptr, "r ping "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(run(v, c.event, c.args), "");
        EXPECT_EQ(journal(), (Lines{c.expected}));
    }
}

TEST(CViewCommand, ErrorsEndTheRunAfterWhatAlreadyRan) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"(<test:group name="params"><test:group name="odd"/></test:group>
            <ui:view-command name="c1" on-event="go" run-event="ping" run-event-target="ui.win.r" run-event-params="^.params"/>)",
         "Unexpected tag 'test:group', expected <param>."},
        {R"(<ui:view-command name="c1" on-event="go" run-event="fail" run-event-target="ui.win.r"/>)", "Ping failed"},
        {R"(<ui:view-command name="c1" on-event="go" run-event="no-such" run-event-target="ui.win.r"/>)",
         "Unknown event 'no-such'."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CStateTree t(std::string(R"(<test:recorder name="r"/><test:state-view name="v">)") + c.body +
                     R"(<ui:view-command name="c2" on-event="go" set-attr="probe" set-attr-target="ui.win.r" set-attr-value="late"/>
                        </test:state-view>)");
        ASSERT_EQ(t.loadError, nullptr) << t.loadText();
        const std::string error = run(t.view("v"), "go");
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_TRUE(journal().empty()) << "the later command did not run";
    }
}

TEST(CViewCommand, AMissingTargetIsLoggedAndTheNextTargetStillRuns) {
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="v">
                      <ui:view-command name="c" on-event="mouse-press" run-event="ping" run-event-target=" ui.win.nope  ui.win.r"/>
                    </test:state-view>)");
    test::CLogCapture log;
    EXPECT_EQ(run(t.view("v"), "mouse-press"), "");
    EXPECT_EQ(journal(), (Lines{"r ping "}));
    EXPECT_EQ(log.countContaining("Target not found: 'ui.win.nope' (command mouse-press) // ui.win.v"), 1)
        << (log.lines.empty() ? "" : log.lines[0]);
}

TEST(CViewCommand, TargetsThatResolveToNothingOrToOtherClasses) {
    CStateTree t(R"(<test:recorder name="r" flag="true"/>
                    <test:state-view name="v" has-view-states="true">
                      <ui:view-command name="own" on-event="own" set-state="mine" state-target="."/>
                      <ui:view-command name="none" on-event="none" set-state="mine"/>
                      <ui:view-command name="plain" on-event="plain" set-state="mine" state-target="ui.win.r"/>
                      <ui:view-command name="self" on-event="self" set-attr="probe" set-attr-target="ui.win.gone" set-attr-value="here"/>
                      <ui:view-command name="t1" on-event="toggle-absent" toggle-attr="flag"/>
                      <ui:view-command name="t2" on-event="toggle-true" toggle-attr="flag" toggle-attr-target="ui.win.r"/>
                      <ui:view-command name="reset" on-event="reset" reset-shared-attr="ui.win.r"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* v = t.view("v");
    const CViewStateData* data = v->getStateData();
    for (const char* event : {"none", "plain", "reset", "no-commands"}) EXPECT_EQ(run(v, event), "") << event;
    EXPECT_FALSE(data->isActive("mine")) << "no state target, or one that is no view, changes nothing";
    EXPECT_EQ(run(v, "own"), "");
    EXPECT_TRUE(data->isActive("mine"));
    EXPECT_EQ(run(v, "self"), "");
    EXPECT_EQ(journal(), (Lines{"v probe=here"})) << "an unresolved attribute target is the view itself";
    EXPECT_EQ(run(v, "toggle-absent"), "");
    EXPECT_EQ(t.attr("v", "flag"), "1");
    EXPECT_EQ(run(v, "toggle-true"), "");
    EXPECT_EQ(journal(), (Lines{"r flag=0"}));
}

TEST(CViewCommand, ABridgedRunEventRunsAfterTheHandlerWithTheViewAsSender) {
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="v">
                      <ui:view-command name="c" on-event="mouse-press" run-event="ping" run-event-target="ui.win.r"
                                       is-run-event-bridged="true" run-event-forward-params="x"/>
                    </test:state-view>)");
    CAttrMap args;
    args.setInt("x", 3);
    EXPECT_EQ(run(t.view("v"), "mouse-press", &args), "");
    EXPECT_TRUE(journal().empty()) << "nothing runs inside the handler";
    t.pump();
    EXPECT_EQ(journal(), (Lines{"r ping sender=ui.win.v x=3"}));
}

TEST(CViewCommand, ResetSharedAttrStoresTheDefaultValue) {
    CScopedAppData appData;
    CStateTree t(R"(<core:shared-attribute name="sa" storage-type="local" attribute="value"
                                           data-name="view-command-test-reset" def-value="7"/>
                    <test:state-view name="v">
                      <ui:view-command name="c" on-event="reset" reset-shared-attr="ui.win.sa"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    auto* shared = dynamic_cast<CSharedAttribute*>(t.root->findObject("ui.win.sa"));
    ASSERT_EQ(CStateTree::errorText(shared->storeValue("3")), "");
    t.pump();
    ASSERT_EQ(test::text(shared->getAttrString("value")), "3");
    EXPECT_EQ(run(t.view("v"), "reset"), "");
    t.pump();
    EXPECT_EQ(test::text(shared->getAttrString("value")), "7");
}

TEST(CViewCommand, ACommandReleasedDuringTheRunIsSkippedAndNeverTouched) {
    // c1's ping releases c2 (a later sibling) and then c1 itself; c3 still runs.
    CStateTree t(R"(<test:recorder name="r1" release-on-ping="ui.win.v.c2"/>
                    <test:recorder name="r2" release-on-ping="ui.win.v.c1"/>
                    <test:recorder name="r3"/>
                    <test:state-view name="v">
                      <ui:view-command name="c1" on-event="go" run-event="ping" run-event-target="ui.win.r1 ui.win.r2 ui.win.r3"
                                       set-attr="probe" set-attr-value="after"/>
                      <ui:view-command name="c2" on-event="go" run-event="ping" run-event-target="ui.win.r3"/>
                      <ui:view-command name="c3" on-event="go" set-attr="probe" set-attr-target="ui.win.r3" set-attr-value="c3"/>
                    </test:state-view>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* v = t.view("v");
    EXPECT_EQ(run(v, "go"), "");
    EXPECT_EQ(journal(), (Lines{"r1 ping ", "r2 ping ", "r3 probe=c3"}));
    EXPECT_EQ(v->commandCount(), 1);
}

TEST(CViewCommand, ListsHoldEachCommandOnceAndDropEmptiedNames) {
    CViewStateData data;
    auto* a = reinterpret_cast<CViewCommand*>(0x10);
    auto* b = reinterpret_cast<CViewCommand*>(0x20);
    data.addCommand("go", a);
    data.addCommand("go", b);
    data.addCommand("go", a);
    ASSERT_NE(data.findCommands("go"), nullptr);
    EXPECT_EQ(data.findCommands("go")->count, 2);
    data.removeCommand("go", a);
    EXPECT_EQ((*data.findCommands("go"))[0], b);
    data.removeCommand("stop", b);
    data.removeCommand("go", b);
    EXPECT_EQ(data.findCommands("go"), nullptr);
    EXPECT_EQ(data.commandCount(), 0);
}

TEST(CViewCommand, ACommandLeavesTheListItJoinedEvenAfterItsEventChanged) {
    CStateTree t(R"(<test:state-view name="v">
                      <ui:view-command name="c" on-event="go" set-attr="probe" set-attr-value="ran"/>
                    </test:state-view>)");
    CClockView* v = t.view("v");
    CObject* command = t.root->findObject("ui.win.v.c");
    ASSERT_EQ(CStateTree::errorText(command->setAttribute("on-event", "other", true)), "");
    command->release();
    EXPECT_EQ(v->commandCount(), 0);
    EXPECT_EQ(run(v, "go"), "");
    EXPECT_TRUE(journal().empty());
}

}  // namespace
}  // namespace qor
