/*
 * Checks how the shared window data sends hover and key focus events, shows hints, counts cursor
 * hides and finds the view under the pointer. Views that journal their events sit in a small
 * document of two windows; a test changes the top view, the hint view or the focus and compares
 * the journal, which is shared by the whole process and so has to be cleared before a step. The
 * last tests use real window renderers on a headless desktop and write the pointer position
 * straight into the shared data. Both tree classes register the view creators before their base
 * loads the document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CWindowSharedData.h"
#include "CWindowRendererTestSupport.h"
#include "LayoutTestSupport.h"
#include "UI/CViewArea.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;
using test::CServicesTree;
using test::errorText;
using test::serviceJournal;

using Journal = std::vector<std::string>;

// Notes each hover and focus event as "event:name". "fail-on" names an
// event whose handler fails; "retop" lists views (blank-separated) made the
// top view, in order, from inside "mouse-enter".
class CHoverView : public test::CTestView {
public:
    static CObject* create() { return new CHoverView(); }
    CError* onMouseEnter() override { return note("enter"); }
    CError* onMouseExit() override { return note("exit"); }
    CError* onMouseTopExit() override { return note("top-exit"); }
    CError* onMouseExitTop() override { return note("exit-top"); }
    CError* onMouseEnterTop() override { return note("enter-top"); }
    CError* onBlur() override { return note("blur"); }
    // The digit in the journal is the tab flag: focus1 or focus0, and focus-1 if the event carries
    // no "is-tab".
    CError* onFocus(CAttrMap& args) override { return note("focus" + std::to_string(args["is-tab"].getInt(-1))); }

private:
    // The event is journaled before anything can fail, so a failing handler still leaves its line.
    // The requests of "retop" come next and the failure of "fail-on" last, which lets one view ask
    // for a new top view and then fail in the same call.
    CError* note(const std::string& event) {
        serviceJournal().push_back(event + ":" + test::local(getFullName()));
        if (event == "enter" && hasAttr("retop")) {
            CStringList names;
            getAttrString("retop").split(names, ' ', true, true);
            for (const CString* name : names) {
                CString path("ui.");
                path += *name;
                auto* view = dynamic_cast<CView*>(findObject(path));
                if (CError* error = getWindowSharedData()->setTopView(view)) return error;
            }
        }
        if (test::narrow(getAttrString("fail-on")) == event) return test::testFailure(this);
        return nullptr;
    }
};

// The status line of a window: its "title" is what the hint shows.
class CStatusLine : public CObject {
public:
    static CObject* create() { return new CStatusLine(); }
};

void registerHoverCreators() {
    test::registerWindowServiceCreators();
    // Each tree calls this function, so the flag keeps the two creators below from being
    // registered again in the same process.
    static bool done = false;
    if (done) return;
    done = true;
    test::registerCreator("test:hover-view", &CHoverView::create, &CView::initHandlerTable);
    test::registerCreator("test:status-line", &CStatusLine::create, &CObject::initHandlerTable);
}

// A root view "main" (with its window and status line) holding a > b > c
// and a sibling d, and a second window "other" holding e.
class CHoverTree : public CServicesTree {
public:
    // The comma expression registers the creators before the base constructor gets the document,
    // because loading needs them. `attrs` goes to view a alone, so a test can disable it or make
    // its handler fail. The status path of main names a real object, that of other names none.
    explicit CHoverTree(const std::string& attrs = "")
        : CServicesTree((registerHoverCreators(),
                         "<test:hover-view name=\"main\" is-root-view=\"true\" window=\".window\" "
                         "window-status-path=\"status\">"
                         "<test:closing-window name=\"window\"/><test:status-line name=\"status\"/>"
                         "<test:hover-view name=\"a\" hint=\"Alpha\" " + attrs + ">"
                         "<test:hover-view name=\"b\"><test:hover-view name=\"c\" is-focusable=\"true\"/>"
                         "</test:hover-view></test:hover-view>"
                         "<test:hover-view name=\"d\" is-focusable=\"true\"/></test:hover-view>"
                         "<test:hover-view name=\"other\" is-root-view=\"true\" window=\".window\" "
                         "window-status-path=\"missing\">"
                         "<test:closing-window name=\"window\"/>"
                         "<test:hover-view name=\"e\" is-focusable=\"true\"/></test:hover-view>")) {
        for (const char* w : {"main", "other"}) EXPECT_EQ(errorText(sharedData()->registerWindow(window(w))), "");
        // Clearing comes last, so that events from loading and registering do not show up in a
        // test's first step.
        serviceJournal().clear();
    }
    CView* v(const std::string& path) { return dynamic_cast<CView*>(object(path)); }
    // Makes the view at `path` ("" for none) the top view; the journal of
    // that step, then the error text.
    Journal top(const std::string& path, std::string* error = nullptr) {
        serviceJournal().clear();
        const std::string text = errorText(sharedData()->setTopView(path.empty() ? nullptr : v(path)));
        // A caller that passes `error` takes over checking it.
        if (error) {
            *error = text;
        } else {
            EXPECT_EQ(text, "");
        }
        return serviceJournal();
    }
    std::string chain() {
        std::string out;
        // The chain runs from the top view outwards to its root, as in "main.a.b main.a main".
        for (const CString* name : sharedData()->hoverChain) out += (out.empty() ? "" : " ") + test::local(*name);
        return out;
    }
};

// The order of a pass: "exit" for views that leave the chain, "enter" for those that join it, both
// innermost first, then "top-exit" for the ancestors of the new top view, then "exit-top" for the
// old top view and "enter-top" for the new one.
TEST(CWindowSharedDataHover, EnteringAChildAndLeavingItBackSendTheEventsInOrder) {
    CHoverTree tree;
    EXPECT_EQ(tree.top("main.a"), (Journal{"enter:main.a", "enter:main", "top-exit:main", "enter-top:main.a"}));
    EXPECT_EQ(tree.top("main.a.b"),
              (Journal{"enter:main.a.b", "top-exit:main.a", "top-exit:main", "exit-top:main.a", "enter-top:main.a.b"}));
    EXPECT_EQ(tree.chain(), "main.a.b main.a main");
    EXPECT_EQ(tree.top("main.a"),
              (Journal{"exit:main.a.b", "top-exit:main", "exit-top:main.a.b", "enter-top:main.a"}));
    // Across to a sibling, then out of the window.
    EXPECT_EQ(tree.top("main.d"),
              (Journal{"exit:main.a", "enter:main.d", "top-exit:main", "exit-top:main.a", "enter-top:main.d"}));
    // Without a new chain there is no view to get "top-exit" or "enter-top"; the old top view
    // still gets its "exit-top" after the exits.
    EXPECT_EQ(tree.top(""), (Journal{"exit:main.d", "exit:main", "exit-top:main.d"}));
    EXPECT_EQ(tree.chain(), "");
}

TEST(CWindowSharedDataHover, NoChangeSendsNothing) {
    CHoverTree tree;
    EXPECT_EQ(tree.top(""), Journal{}) << "none over an empty chain";
    tree.top("main.a.b");
    EXPECT_EQ(tree.top("main.a.b"), Journal{}) << "the same view twice";
}

// Being disabled, directly or through an ancestor, holds back "enter" alone: a still gets
// "top-exit" and b "enter-top".
TEST(CWindowSharedDataHover, DisabledViewsGetNoEnterButStayInTheChain) {
    CHoverTree tree("is-disabled=\"true\"");
    // b is enabled itself but lies inside the disabled a.
    EXPECT_EQ(tree.top("main.a.b"), (Journal{"enter:main", "top-exit:main.a", "top-exit:main", "enter-top:main.a.b"}));
    EXPECT_EQ(tree.chain(), "main.a.b main.a main");
    // Leaving is not filtered: a and b get "exit" although neither got "enter", so a handler
    // cannot count on the two coming in pairs.
    EXPECT_EQ(tree.top("main.d"), (Journal{"exit:main.a.b", "exit:main.a", "enter:main.d", "top-exit:main",
                                           "exit-top:main.a.b", "enter-top:main.d"}));
}

// Entering a asks for d and then for a.b while the pass for a is running. That pass finishes
// first, and d is replaced by a.b without any event. The second pass does not enter a again, as it
// is already in the chain, so the requests are not repeated.
TEST(CWindowSharedDataHover, AChangeAskedDuringAPassWaitsForItAndOnlyTheLastOneCounts) {
    CHoverTree tree("retop=\"main.d main.a.b\"");
    EXPECT_EQ(tree.top("main.a"), (Journal{"enter:main.a", "enter:main", "top-exit:main", "enter-top:main.a",
                                           // then the last request, once
                                           "enter:main.a.b", "top-exit:main.a", "top-exit:main",
                                           "exit-top:main.a", "enter-top:main.a.b"}));
    EXPECT_FALSE(tree.sharedData()->isTopViewPending);
}

// The handler of a asks for d and then fails, so main never gets its "enter". The chain counts as
// changed all the same: the follow-up pass sends "exit" to a and just "top-exit" to main.
TEST(CWindowSharedDataHover, AFailingHandlerStopsThePassButNeverLeavesHoverStuck) {
    CHoverTree tree("fail-on=\"enter\" retop=\"main.d\"");
    std::string error;
    EXPECT_EQ(tree.top("main.a", &error),
              (Journal{"enter:main.a", "exit:main.a", "enter:main.d", "top-exit:main", "exit-top:main.a",
                       "enter-top:main.d"}));
    EXPECT_NE(error.find("Handler failed"), std::string::npos);
    EXPECT_FALSE(tree.sharedData()->isTopViewDispatching);
    EXPECT_FALSE(tree.sharedData()->isTopViewPending);
    EXPECT_EQ(tree.chain(), "main.d main") << "the change asked during the failed pass was made";
    // Going to a.b enters a too, whose handler fails once more. Passing `error` keeps top() from
    // reporting that, and just the first event is compared.
    EXPECT_EQ(tree.top("main.a.b", &error).front(), "exit:main.d") << "and hover goes on";
}

// Neither c nor b has a hint, so the search climbs to a and finds "Alpha". The line to write to is
// the one that the root's "window-status-path" names.
TEST(CWindowSharedDataHover, TheHintOfTheNearestViewShowsInItsWindowsStatusLine) {
    CHoverTree tree;
    CWindowSharedData* shared = tree.sharedData();
    CObject* status = tree.object("main.status");
    EXPECT_EQ(errorText(shared->changeHintView(tree.v("main.a.b.c"), nullptr)), "");
    EXPECT_EQ(test::narrow(status->getAttrString("title")), "Alpha");
    EXPECT_EQ(test::local(shared->hintWindowPath), "main.window");
    EXPECT_EQ(errorText(shared->changeHintView(tree.v("main.d"), nullptr)), "");
    EXPECT_EQ(test::narrow(status->getAttrString("title")), "") << "no hint clears the line";

    // The title is changed from outside, so a second write for the same view would show by wiping
    // "kept".
    ASSERT_EQ(errorText(status->setAttribute("title", "kept", true)), "");
    EXPECT_EQ(errorText(shared->changeHintView(tree.v("main.d"), nullptr)), "") << "the same view: nothing";
    EXPECT_EQ(test::narrow(status->getAttrString("title")), "kept");

    // A window without a status line.
    const std::string error = errorText(shared->changeHintView(tree.v("other.e"), nullptr));
    EXPECT_NE(error.find("Unable to find window status object."), std::string::npos);
    EXPECT_EQ(test::local(shared->hintViewPath), "other.e") << "the records stay as set";
}

TEST(CWindowSharedDataHover, KeyFocusMovesBetweenFocusableEnabledViewsAndTheirWindows) {
    // Declared before the tree, so that the desktop is destroyed after the tree attached to it.
    HeadlessWindowSystem system;
    CHoverTree tree;
    tree.attach(&system);
    CWindowSharedData* shared = tree.sharedData();
    auto focus = [&](const char* path, bool tab) {
        serviceJournal().clear();
        EXPECT_EQ(errorText(shared->setKeyFocus(path ? tree.v(path) : nullptr, tab)), "");
        return serviceJournal();
    };
    EXPECT_EQ(focus("main.d", true), Journal{"focus1:main.d"});
    EXPECT_EQ(shared->keyFocusHolder.getHolder(), tree.window("main"));
    // A different tab flag alone does not bring a new "focus" event.
    EXPECT_EQ(focus("main.d", false), Journal{}) << "already focused";
    EXPECT_EQ(focus("other.e", false), (Journal{"blur:main.d", "focus0:other.e"}));
    EXPECT_EQ(shared->keyFocusHolder.getHolder(), tree.window("other"));

    // Not focusable: the focus goes, no new one comes, the window is noted.
    EXPECT_EQ(focus("main.a", false), Journal{"blur:other.e"});
    EXPECT_TRUE(shared->keyFocusViewPath.isEmpty());
    EXPECT_EQ(test::local(shared->keyFocusWindowPath), "main.window");
    // The window is noted by path, but the holder stays empty while no view in it has the focus.
    EXPECT_EQ(shared->keyFocusHolder.getHolder(), nullptr);

    // A disabled focused view loses the focus without "blur".
    EXPECT_EQ(focus("main.d", false), Journal{"focus0:main.d"});
    ASSERT_EQ(test::errorText(tree.v("main.d")->setAttribute("is-disabled", "true", true)), "");
    EXPECT_EQ(focus(nullptr, false), Journal{});
    EXPECT_TRUE(shared->keyFocusWindowPath.isEmpty());
}

// The modal flag on other's root takes the input from main once updateWindowBlocking runs. No call
// asks for a new top or hint view: the blocking update itself has to empty the chain, with the
// usual exit events, and clear the status line.
TEST(CWindowSharedDataHover, AWindowThatLosesItsInputLosesHintAndHover) {
    CHoverTree tree;
    CWindowSharedData* shared = tree.sharedData();
    tree.top("main.a");
    ASSERT_EQ(errorText(shared->changeHintView(tree.v("main.a"), nullptr)), "");
    ASSERT_EQ(test::narrow(tree.object("main.status")->getAttrString("title")), "Alpha");
    serviceJournal().clear();
    ASSERT_EQ(errorText(tree.object("other")->setAttribute("is-modal-window", "true", true)), "");
    EXPECT_EQ(errorText(shared->updateWindowBlocking()), "");
    EXPECT_EQ(serviceJournal(), (Journal{"exit:main.a", "exit:main", "exit-top:main.a"}));
    EXPECT_EQ(tree.chain(), "");
    EXPECT_EQ(test::narrow(tree.object("main.status")->getAttrString("title")), "");
    EXPECT_TRUE(shared->hintViewPath.isEmpty());
}

// The counter rises with a hide and falls with a show, and the desktop is called when it goes from
// 0 to 1 or back. Two hides and one show leave it at 1, still hidden; the second show reaches 0
// and the cursor returns.
TEST(CWindowSharedDataHover, TheCursorHidesWhileHidesOutnumberShows) {
    HeadlessWindowSystem system;
    CHoverTree tree;
    tree.attach(&system);
    CWindowSharedData* shared = tree.sharedData();
    test::CLogCapture log;
    shared->showCursor(false);
    shared->showCursor(false);
    shared->showCursor(true);
    EXPECT_TRUE(system.isCursorHidden());
    shared->showCursor(true);
    EXPECT_FALSE(system.isCursorHidden());
    EXPECT_EQ(log.countContaining("mismatch"), 0);

    // One show too many takes the counter to -1 and logs an error. The next hide merely brings it
    // back to 0, so the cursor stays visible and the desktop is not called.
    shared->showCursor(true);
    EXPECT_EQ(log.countContaining("ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data"), 1);
    EXPECT_EQ(shared->hidInfo.cursorHideCount, -1);
    shared->showCursor(false);
    EXPECT_EQ(shared->hidInfo.cursorHideCount, 0);
    EXPECT_EQ(system.cursorLog(), (std::vector<std::int32_t>{1, 0})) << "one hide and one show reached the desktop";

    shared->showCursorForced();
    EXPECT_EQ(log.countContaining("showCursorForced"), 0) << "nothing hidden, nothing logged";
    // Two hides would need two shows; the forced call undoes both at once, logs that it had to,
    // and resets the counter to 0.
    shared->showCursor(false);
    shared->showCursor(false);
    shared->showCursorForced();
    EXPECT_EQ(log.countContaining("Cursor is hidden in showCursorForced()"), 1);
    EXPECT_FALSE(system.isCursorHidden());
    EXPECT_EQ(shared->hidInfo.cursorHideCount, 0);
}

// Real windows on the desktop: "main" at (100, 50) with an inner border of
// 10 and the views a > b and the hinted c > d, and a popup "pop" at
// (300, 200) over it.
class CUnderMouseTree : public test::CRendererTree {
public:
    CUnderMouseTree()
        : CRendererTree((registerHoverCreators(),
                         test::rendererXml(
                             "main", "window-x=\"100\" window-y=\"50\" inner-border=\"10\"",
                             "<test:hover-view name=\"a\" placement=\"overlay\" outer-border=\"L20 T20\" width=\"100\" "
                             "height=\"100\">"
                             "<test:hover-view name=\"b\" placement=\"overlay\" width=\"40\" height=\"40\"/>"
                             "</test:hover-view>"
                             "<test:hover-view name=\"c\" placement=\"overlay\" outer-border=\"L200 T20\" width=\"100\" "
                             "height=\"100\" hint=\"Cee\"><test:hover-view name=\"d\" placement=\"overlay\" "
                             "width=\"40\" height=\"40\"/></test:hover-view>") +
                             test::rendererXml("pop",
                                               "width=\"100\" height=\"100\" window-x=\"300\" window-y=\"200\" "
                                               "is-popup-window=\"true\"",
                                               "<test:hover-view name=\"p\" placement=\"overlay\" width=\"50\" "
                                               "height=\"50\"/>"))) {
        EXPECT_EQ(loadText(), "");
    }
    CView* v(const std::string& path) { return dynamic_cast<CView*>(object(path)); }
    // The pointer `dx`, `dy` points into the view's box on the screen.
    void pointAt(const std::string& path, double dx, double dy) {
        // Window origin plus the view's box gives desktop coordinates, so the tests need not know
        // where layout put a view. The path must name a view inside a window, because neither
        // pointer is checked for null here.
        CView* view = v(path);
        CWindowRenderer* window = view->getWindow();
        platform::PointRect rect;
        window->getScreenRect(rect);
        const CViewRect& box = view->getArea()->totalRect;
        sharedData()->hidInfo.pointer = {rect.x + box.x + dx, rect.y + box.y + dy};
    }
    std::string under(const char* window, bool hint = false) {
        CView* found = sharedData()->findViewUnderMouse(window ? this->window(window) : nullptr, hint, false);
        return found ? test::local(found->getFullName()) : "none";
    }
};

TEST(CWindowSharedDataHover, TheViewUnderThePointerIsFoundInsideTheRootsInnerArea) {
    CUnderMouseTree t;
    CHIDPoint& pointer = t.sharedData()->hidInfo.pointer;
    t.pointAt("main.a.b", 1, 1);
    EXPECT_EQ(t.under("main"), "main.a.b");
    EXPECT_EQ(t.under(nullptr), "none") << "no window given";
    t.pointAt("main.c.d", 1, 1);
    EXPECT_EQ(t.under("main"), "main.c.d");
    EXPECT_EQ(t.under("main", true), "main.c") << "hint mode: the nearest view with a hint";

    // The inner border line itself is outside.
    pointer = {110, 80};
    // The window's left edge is at 100 and its inner border is 10 wide, so 110 is the line itself
    // and 110.5 is already inside. The y of 80 is 30 away from the edge at 50, so x alone decides.
    EXPECT_EQ(t.under("main"), "none");
    pointer = {110.5, 80};
    EXPECT_NE(t.under("main"), "none");

    // Input refused: nothing, unless the popup is under the pointer.
    ASSERT_EQ(errorText(t.window("main")->setAttrInt("is-blocked", 1, true)), "");
    EXPECT_EQ(t.under("main"), "none");
    t.pointAt("pop.p", 1, 1);
    // The popup lies within main's frame and the call still names main: blocking main shuts out
    // its own views, not those of a popup over it.
    EXPECT_EQ(t.under("main"), "pop.p");
}

// No mouse event is sent: refreshHover has to tell from the stored pointer whether its view lies
// under it. On a it does nothing, because the view found there is b; on b it runs a normal pass
// that ends with "enter-top".
TEST(CWindowSharedDataHover, AViewThatMovesUnderTheRestingPointerBecomesTheTopView) {
    CUnderMouseTree t;
    t.pointAt("main.a.b", 1, 1);
    serviceJournal().clear();
    ASSERT_EQ(errorText(t.v("main.a")->refreshHover()), "");
    EXPECT_TRUE(serviceJournal().empty()) << "a is not the view under the pointer";
    ASSERT_EQ(errorText(t.v("main.a.b")->refreshHover()), "");
    ASSERT_GT(t.sharedData()->hoverChain.count(), 0);
    EXPECT_EQ(test::local(*t.sharedData()->hoverChain[0]), "main.a.b");
    EXPECT_EQ(serviceJournal().back(), "enter-top:main.a.b");
}

}  // namespace
}  // namespace qor
