#include "UI/CViewBaseCtlEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewStateTestSupport.h"

namespace qor {
namespace {

using Lines = std::vector<std::string>;
using test::CClockView;
using test::CStateTree;
using test::journal;
using test::text;

TEST(CViewBaseCtlEvents, FlagsAreReadOnceExceptClickThrough) {
    CStateTree t(R"(<test:state-view name="none"/>
                    <test:state-view name="all" is-click-through="true" is-focusable="true" is-intercepting="true"
                                     is-intercepting-allow-childs="true" is-intercepting-hover-other="true"/>
                    <test:state-view name="odd" is-click-through="maybe" is-focusable="1"/>)");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    const struct {
        const char* view;
        bool flags[5];
    } cases[] = {
        {"none", {false, false, false, false, false}},
        {"all", {true, true, true, true, true}},
        {"odd", {false, true, false, false, false}},  // "maybe" does not convert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        CClockView* v = t.view(c.view);
        const bool got[5] = {v->isClickThrough(), v->isFocusable(), v->isIntercepting(), v->isInterceptingAllowChilds(),
                             v->isInterceptingHoverOther()};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.flags[i]) << "flag " << i;
    }
    CClockView* v = t.view("none");
    EXPECT_EQ(t.set("ui.win.none", "is-click-through", "true"), "");
    EXPECT_EQ(t.set("ui.win.none", "is-intercepting", "true"), "");
    EXPECT_EQ(t.set("ui.win.none", "is-focusable", "true"), "");
    EXPECT_TRUE(v->isClickThrough());
    EXPECT_FALSE(v->isIntercepting());
    EXPECT_FALSE(v->isFocusable());
}

TEST(CViewBaseCtlEvents, DefaultHandlersRunTheCommandListOfTheirEventName) {
    // Every event name has a command that pings with the forwarded "x".
    const char* const events[] = {"blur", "focus", "key-press", "key-release", "mouse-cancel", "mouse-cancel-r",
                                  "mouse-enter", "mouse-enter-top", "mouse-exit", "mouse-exit-top", "mouse-top-exit",
                                  "mouse-move", "mouse-press", "mouse-press-r", "mouse-release", "mouse-release-r",
                                  "mouse-wheel", "mouse-xbutton-press", "mouse-xbutton-release"};
    std::string commands;
    for (const char* e : events) {
        commands += std::string(R"(<ui:view-command name="c-)") + e + R"(" on-event=")" + e +
                    R"(" run-event="ping" run-event-target="ui.win.wnd" run-event-forward-params="x"/>)";
    }
    CStateTree t(R"(<test:state-view name="v">)" + commands + "</test:state-view>");
    ASSERT_EQ(t.loadError, nullptr) << t.loadText();
    CClockView* v = t.view("v");
    const struct {
        const char* event;
        const char* ping;  // null: the default does nothing
    } cases[] = {
        {"blur", nullptr},
        {"focus", nullptr},
        {"key-press", nullptr},
        {"key-release", nullptr},
        {"mouse-cancel", "wnd ping "},
        {"mouse-cancel-r", "wnd ping "},
        {"mouse-enter", "wnd ping "},
        {"mouse-enter-top", nullptr},
        {"mouse-exit", "wnd ping "},
        {"mouse-exit-top", nullptr},
        {"mouse-top-exit", nullptr},
        {"mouse-move", "wnd ping x=4"},
        {"mouse-press", "wnd ping x=4"},
        {"mouse-press-r", "wnd ping x=4"},
        {"mouse-release", "wnd ping x=4"},
        {"mouse-release-r", "wnd ping x=4"},
        {"mouse-wheel", nullptr},
        {"mouse-xbutton-press", nullptr},
        {"mouse-xbutton-release", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        journal().clear();
        CAttrMap args;
        args.setInt("x", 4);
        EXPECT_EQ(CStateTree::errorText(v->runEvent(c.event, args)), "");
        EXPECT_EQ(journal(), c.ping ? Lines{c.ping} : Lines{});
    }

    CStateTree bare(R"(<test:state-view name="v"/>)");
    CAttrMap args;
    for (const auto& c : cases) EXPECT_EQ(CStateTree::errorText(bare.view("v")->runEvent(c.event, args)), "") << c.event;
}

TEST(CViewBaseCtlEvents, HoverFadesInOnEnterAndOutOnExitOrDisabling) {
    CStateTree t(R"(<test:state-view name="v" placement="top" width="10" height="10" color-state="Button">
                      <ui:view-state name="h" state-name="hover" state-attrs="color-state" color-state="_hover" morph-duration="0.2"/>
                    </test:state-view>)");
    CClockView* v = t.view("v");
    const CViewStateData* data = v->getStateData();
    ASSERT_EQ(CStateTree::errorText(v->runEvent("mouse-enter")), "");
    EXPECT_TRUE(data->isActive("hover"));
    EXPECT_TRUE(data->morphRunning) << "the hover state fades in rather than jumping";
    EXPECT_EQ(text(data->target.colorState), "Button_hover");
    t.renderAt(0.3);
    t.renderAt(0.4);
    EXPECT_EQ(text(data->shown.colorState), "Button_hover");
    ASSERT_EQ(CStateTree::errorText(v->runEvent("mouse-exit")), "");
    EXPECT_FALSE(data->isActive("hover"));
    EXPECT_EQ(text(data->target.colorState), "Button");

    ASSERT_EQ(CStateTree::errorText(v->runEvent("mouse-enter")), "");
    EXPECT_EQ(t.set("ui.win.v", "is-disabled", "true"), "");
    EXPECT_FALSE(data->isActive("hover")) << "disabling runs mouse-exit";
}

TEST(CViewBaseCtlEvents, AFailingCommandListLeavesTheHoverStateAlone) {
    CStateTree t(R"(<test:recorder name="r"/>
                    <test:state-view name="v" has-view-states="true">
                      <ui:view-command name="e" on-event="mouse-enter" run-event="fail" run-event-target="ui.win.r"/>
                    </test:state-view>)");
    CClockView* v = t.view("v");
    const std::string error = CStateTree::errorText(v->runEvent("mouse-enter"));
    EXPECT_NE(error.find("Ping failed"), std::string::npos) << error;
    EXPECT_FALSE(v->getStateData()->isActive("hover"));
}

TEST(CViewBaseCtlEvents, DropKeyFocusTellsTheRootsWindowIfThereIsOne) {
    CStateTree t(R"(<test:state-view name="v"/>)");
    journal().clear();
    EXPECT_EQ(CStateTree::errorText(t.view("v")->dropKeyFocus()), "");
    EXPECT_EQ(journal(), (Lines{"wnd focus-lost"}));

    for (const char* rootAttrs : {R"(window="")", R"(window="ui.win.gone")"}) {
        SCOPED_TRACE(rootAttrs);
        test::CViewTree plain(test::windowXml(R"(<test:view name="v"/>)", rootAttrs));
        ASSERT_EQ(plain.loadError, nullptr) << plain.loadText();
        EXPECT_EQ(CStateTree::errorText(plain.view("win.v")->dropKeyFocus()), "");
    }
}

}  // namespace
}  // namespace qor
