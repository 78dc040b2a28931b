/*
 * Drives a window renderer with made-up mouse, wheel, key and timer events and compares what
 * reached the views with expected text lines. The recording views of the test document append to
 * one shared journal. CInputTree loads that document, turns window coordinates into desktop ones
 * and hands out the journal, emptying it each time. The journal is not part of the tree, so the
 * tree's constructor clears it, and tests drain it between steps to judge the latest step alone.
 * Focus, capture and pointer state are read from the shared data.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CWindowRendererTestSupport.h"
#include "UI/CHIDInfoUpdateHandler.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CTextView.h"

namespace qor {
namespace {

using test::CRendererTree;
using test::errorText;
using test::rendererXml;
using test::serviceJournal;

using Journal = std::vector<std::string>;

// Notes each input event as "event:name" (with " x,y" for positions, " d"
// for wheel steps, " k" for key codes) in the service journal.
template <class Base>
class CInputRecorder : public Base {
public:
    static CObject* create() { return new CInputRecorder(); }
    static void initHandlerTable(CHandlerTable* table) {
        CView::initHandlerTable(table);
        QOR_EVENT_HANDLER_ARGS(table, "auto-click", CInputRecorder, recordAutoClick);
        QOR_EVENT_HANDLER(table, "take-screenshot", CInputRecorder, onTakeScreenshot);
    }
    CError* recordAutoClick(CAttrMap& a) { return note("auto-click", &a); }
    CError* onTakeScreenshot() { return note("screenshot", nullptr); }
    CError* onMousePress(CAttrMap& a) override { return note("press", &a); }
    CError* onMousePressR(CAttrMap& a) override { return note("press-r", &a); }
    CError* onMouseRelease(CAttrMap& a) override { return note("release", &a); }
    CError* onMouseReleaseR(CAttrMap& a) override { return note("release-r", &a); }
    CError* onMouseCancel() override { return note("cancel", nullptr); }
    CError* onMouseCancelR() override { return note("cancel-r", nullptr); }
    CError* onMouseMove(CAttrMap& a) override { return note("move", &a); }
    CError* onMouseWheel(CAttrMap& a) override {
        serviceJournal().push_back("wheel:" + test::local(this->getFullName()) + " " +
                                   std::to_string(a.getInt("delta")));
        return nullptr;
    }
    CError* onMouseXButtonPress(CAttrMap& a) override { return note("xpress", &a); }
    CError* onMouseXButtonRelease(CAttrMap& a) override { return note("xrelease", &a); }
    CError* onKeyPress(CAttrMap& a) override {
        char code[16];
        std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(a.getInt("keycode")));
        serviceJournal().push_back("key:" + test::local(this->getFullName()) + " " + code +
                                   (a.getInt("is-special-key") ? " special" : ""));
        return nullptr;
    }
    // Crossing events are swallowed without a line, so a move that also changes the hovered view
    // journals just the move.
    CError* onMouseEnterTop() override { return nullptr; }
    CError* onMouseExitTop() override { return nullptr; }
    CError* onMouseEnter() override { return nullptr; }
    CError* onMouseExit() override { return nullptr; }
    CError* onMouseTopExit() override { return nullptr; }

private:
    // Adds the position for events that carry one; a null map means there is none. Coordinates are
    // the ones the view was handed, cut toward zero to whole numbers, so a wrong shift from
    // desktop to view coordinates shows in the text.
    CError* note(const char* event, CAttrMap* a) {
        std::string line = std::string(event) + ":" + test::local(this->getFullName());
        if (a) {
            line += " " + std::to_string(static_cast<int>(a->getDouble("x"))) + "," +
                    std::to_string(static_cast<int>(a->getDouble("y")));
        }
        serviceJournal().push_back(line);
        return nullptr;
    }
};

// Registers the two recording elements once per process, however many trees are built. It has to
// run before a document that names them is loaded.
void registerInputCreators() {
    static bool done = false;
    if (done) return;
    done = true;
    test::registerCreator("test:input-view", &CInputRecorder<CView>::create, &CInputRecorder<CView>::initHandlerTable);
    test::registerCreator("test:input-text", &CInputRecorder<CTextView>::create,
                          &CInputRecorder<CTextView>::initHandlerTable);
}

// "main" (400 × 300 pixels at pixel scale 1), shown where the desktop puts it:
// rows a (0-100), b with its child b.inner (100-200), grab (intercepting,
// 200-250), text (250-300).
class CInputTree {
public:
    // The inner parentheses make the comma an operator, so the creators are registered before the
    // document text reaches the tree. The text of otherWindows follows the finished "main" and so
    // stands beside it, not inside.
    explicit CInputTree(const std::string& rootAttrs = "", const std::string& otherWindows = "")
        : tree((registerInputCreators(),
                rendererXml("main", rootAttrs,
                            "<test:input-view name=\"a\" is-focusable=\"true\" placement=\"top\" width=\"400\" height=\"100\"/>"
                            "<test:input-view name=\"b\" is-focusable=\"true\" placement=\"top\" width=\"400\" height=\"100\">"
                            "<test:input-view name=\"inner\" placement=\"left\" width=\"50\"/></test:input-view>"
                            "<test:input-view name=\"grab\" placement=\"top\" width=\"400\" height=\"50\" is-intercepting=\"true\"/>"
                            "<test:input-text name=\"text\" is-focusable=\"true\" placement=\"top\" width=\"400\" height=\"50\"/>") +
                    otherWindows)) {
        window = tree.window("main");
        EXPECT_TRUE(window);
        // EXPECT lets the constructor go on, so a missing window has to end it here. Tests check
        // the pointer again with ASSERT before they use it.
        if (!window) return;
        EXPECT_EQ(errorText(window->rootView->updateArea()), "");
        const double* origin = window->getActualPos();
        ox = origin[0];
        oy = origin[1];
        EXPECT_TRUE(window->isShown);
        // Drops whatever loading and layout may have journaled, so a test starts from an empty
        // list.
        serviceJournal().clear();
    }
    // Sends one button event at a point of the window. The button travels as its character code,
    // and extra names one more flag to set to 1, such as "is-double-click". The error goes back to
    // the caller; click expects none.
    CError* button(char b, bool down, double x, double y, const char* extra = nullptr) {
        CAttrMap args;
        args.setInt("button", b);
        args.setInt("is-button-down", down ? 1 : 0);
        args.setDouble("x", ox + x);
        args.setDouble("y", oy + y);
        if (extra) args.setInt(extra, 1);
        return window->runEvent("mouse-button", args);
    }
    void click(char b, bool down, double x, double y, const char* extra = nullptr) {
        EXPECT_EQ(errorText(button(b, down, x, y, extra)), "");
    }
    // A delta of 0 sends mouse-move, another value sends mouse-wheel with that delta. A wheel step
    // of 0 therefore cannot be sent this way.
    void move(double x, double y, std::int32_t delta = 0) {
        CAttrMap args;
        args.setDouble("x", ox + x);
        args.setDouble("y", oy + y);
        if (delta) args.setInt("delta", delta);
        EXPECT_EQ(errorText(window->runEvent(delta ? "mouse-wheel" : "mouse-move", args)), "");
    }
    Journal take() {
        Journal j = serviceJournal();
        serviceJournal().clear();
        return j;
    }
    CWindowSharedData* shared() { return tree.sharedData(); }

    CRendererTree tree;
    CWindowRenderer* window = nullptr;
    // Where the desktop put the window.
    double ox = 0;
    double oy = 0;
};

// The first button down owns the sequence until it is released; another button pressed and
// released in between leaves no trace. The release reports its own position, hence 12,22 and not
// 10,20.
TEST(CWindowRendererInputTest, PressAndReleasePairWithTheHeldButton) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    // Left press, right press and release, left release: the left pair only.
    t.click('L', true, 10, 20);
    t.click('R', true, 10, 20);
    t.click('R', false, 10, 20);
    t.click('L', false, 12, 22);
    EXPECT_EQ(t.take(), (Journal{"press:main.a 10,20", "release:main.a 12,22"}));
    EXPECT_EQ(t.shared()->heldButton, 63);

    // A release over another view cancels the press there; the other view
    // gets nothing.
    t.click('L', true, 10, 20);
    t.click('L', false, 300, 150);
    EXPECT_EQ(t.take(), (Journal{"press:main.a 10,20", "cancel:main.a"}));

    // A simulated right click comes back as the right release.
    t.click('R', true, 10, 20, "is-right-click-simulated");
    // The press was sent as 'R' and the release as 'L'; with the simulated flag on the press the
    // two still pair up.
    t.click('L', false, 10, 20);
    EXPECT_EQ(t.take(), (Journal{"press-r:main.a 10,20", "release-r:main.a 10,20"}));
    // A middle button is delivered with the right-button names.
    t.click('M', true, 10, 20);
    t.click('M', false, 300, 150);
    EXPECT_EQ(t.take(), (Journal{"press-r:main.a 10,20", "cancel-r:main.a"}));
}

// A press on the intercepting view captures the pointer until the release. Positions stay relative
// to that view, whose top is at y 200: window y 20 arrives as 20 - 200 = -180, and y 400, below
// the 300-high window, as 200. Releasing over a is a plain release here, where an ordinary view
// would get a cancel.
TEST(CWindowRendererInputTest, TheInterceptingViewGetsMovesAndItsReleaseWithoutCancel) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    t.click('L', true, 10, 210);
    t.move(10, 20);
    t.move(10, 400);
    t.click('L', false, 10, 20);
    EXPECT_EQ(t.take(), (Journal{"press:main.grab 10,10", "move:main.grab 10,-180", "move:main.grab 10,200",
                                 "release:main.grab 10,-180"}));
    EXPECT_TRUE(t.shared()->captureViewPath.isEmpty());
    // Free again: moves go to the view under the pointer.
    t.move(10, 20);
    EXPECT_EQ(t.take(), (Journal{"move:main.a 10,20"}));
}

// The size of a step is reduced to its sign, so -3 arrives as -1 and 7 as 1.
TEST(CWindowRendererInputTest, WheelStepsGoWhereMovesGoAsTheirDirection) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    t.move(10, 20, -3);
    t.move(10, 20, 7);
    EXPECT_EQ(t.take(), (Journal{"wheel:main.a -1", "wheel:main.a 1"}));
    t.click('L', true, 10, 210);
    // The pointer is over a, but the press on grab still holds the capture, so the step goes
    // there.
    t.move(10, 20, 2);
    EXPECT_EQ(t.take(), (Journal{"press:main.grab 10,10", "wheel:main.grab 1"}));
}

TEST(CWindowRendererInputTest, ADisabledViewGetsNothingButTakesThePressAndFocus) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    CView* b = dynamic_cast<CView*>(t.tree.object("main.b"));
    t.click('L', true, 10, 20);
    t.click('L', false, 10, 20);
    ASSERT_EQ(test::narrow(t.shared()->keyFocusViewPath), "ui.main.a");
    t.take();
    ASSERT_EQ(b->setAttribute("is-disabled", "true", true), nullptr);
    // x 60 is past the 50-wide inner child, so the hit is b itself. The press is booked on b below
    // although no handler of it ran.
    t.click('L', true, 60, 150);
    EXPECT_EQ(t.take(), Journal{});
    EXPECT_EQ(test::narrow(t.shared()->pressedViewPath), "ui.main.b");
    // The press moves the focus; a disabled view cannot hold it.
    EXPECT_EQ(test::narrow(t.shared()->keyFocusViewPath), "");
    t.click('L', false, 60, 150);
    t.move(60, 150);
    EXPECT_EQ(t.take(), Journal{});
}

TEST(CWindowRendererInputTest, KeyFocusComesFromLeftPressesAndRightPressesOffText) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    t.click('L', true, 10, 20);
    t.click('L', false, 10, 20);
    EXPECT_EQ(test::narrow(t.shared()->keyFocusViewPath), "ui.main.a");
    // y 270 is in the text row. A right press there leaves the focus on a; the left press that
    // follows moves it to the text.
    t.click('R', true, 10, 270);
    t.click('R', false, 10, 270);
    EXPECT_EQ(test::narrow(t.shared()->keyFocusViewPath), "ui.main.a");
    t.click('L', true, 10, 270);
    t.click('L', false, 10, 270);
    EXPECT_EQ(test::narrow(t.shared()->keyFocusViewPath), "ui.main.text");
}

TEST(CWindowRendererInputTest, KeysAreTranslatedByTheShortcutAndShiftTables) {
    struct Case {
        std::int32_t key;
        bool ctrl;
        bool shift;
        std::int32_t code;
    };
    // Upper and lower case letters both match when ctrl is down, and shift turns ctrl+z into
    // 0xE019, the code of ctrl+y. Special keys can change too: 0xE002 gives 0xE017 with shift, as
    // ctrl+v does, and 0xE016 with ctrl, as ctrl+c does. An expected 0 marks input that yields no
    // code, such as ctrl+q, while a bare q passes unchanged.
    const Case cases[] = {
        {'Z', true, false, 0xE018}, {'z', true, true, 0xE019}, {'y', true, false, 0xE019},
        {'a', true, false, 0xE014}, {'X', true, false, 0xE015}, {'c', true, false, 0xE016},
        {'V', true, false, 0xE017}, {0xE002, false, true, 0xE017}, {0xE002, true, false, 0xE016},
        {0xE005, true, false, 0},   {0xE005, false, false, 0xE005}, {'q', true, false, 0},
        {0xE003, true, false, 0xE003}, {0xE00F, false, false, 0}, {0xE010, false, true, 0},
        {'q', false, false, 'q'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.key << " ctrl " << c.ctrl << " shift " << c.shift);
        EXPECT_EQ(CWindowRenderer::translateKey(c.key, c.ctrl, c.shift), c.code);
    }
    // Delivered to the focused view only, and never to a blocked window.
    CInputTree t;
    ASSERT_TRUE(t.window);
    CAttrMap key;
    key.setInt("keycode", 'z');
    key.setInt("is-ctrl", 1);
    // No view has the focus yet, so the key raises no error and reaches nobody.
    ASSERT_EQ(errorText(t.window->runEvent("key-press", key)), "");
    EXPECT_EQ(t.take(), Journal{});
    t.click('L', true, 10, 20);
    t.click('L', false, 10, 20);
    t.take();
    ASSERT_EQ(errorText(t.window->runEvent("key-press", key)), "");
    // The key arrives translated to E018 and marked special, although the event carried no such
    // flag.
    EXPECT_EQ(t.take(), Journal{"key:main.a E018 special"});
    // A back end's flag tells private-use text from special keys; without
    // one the special range counts as keys.
    struct Flag {
        std::int32_t code;
        std::int32_t flag;  // -1: absent
        const char* journal;
    };
    // An absent flag and a flag of 0 are different inputs: 0xE00B is special by its range in the
    // first case and text in the second. 0x1D11E lies outside that range, so it stays text without
    // a flag.
    const Flag flags[] = {{0xE00B, -1, "key:main.a E00B special"}, {0xE00B, 0, "key:main.a E00B"},
                          {0xE001, 1, "key:main.a E001 special"}, {0x1D11E, -1, "key:main.a 1D11E"}};
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.journal);
        CAttrMap plain;
        plain.setInt("keycode", f.code);
        if (f.flag >= 0) plain.setInt("is-special-key", f.flag);
        ASSERT_EQ(errorText(t.window->runEvent("key-press", plain)), "");
        EXPECT_EQ(t.take(), Journal{f.journal});
    }
    ASSERT_EQ(t.window->setAttrInt("is-blocked", 1, true), nullptr);
    ASSERT_EQ(errorText(t.window->runEvent("key-press", key)), "");
    EXPECT_EQ(t.take(), Journal{});
}

// With "pop" open as the popup of "a", placed right of the main window.
struct CDropDownTree : CInputTree {
    CDropDownTree()
        : CInputTree("", rendererXml("pop", "width=\"100\" height=\"100\"",
                                     "<test:input-view name=\"item\" placement=\"top\" width=\"100\" height=\"50\"/>")) {
        pop = tree.window("pop");
        a = dynamic_cast<CView*>(tree.object("main.a"));
        EXPECT_TRUE(pop && pop->contentSurface && a);
        if (!pop || !pop->contentSurface || !a) return;
        // Main is 400 wide, so the popup starts 100 to the right of it. In main's coordinates its
        // corner is (500, 0), which makes the point (510, 10) the popup's own (10, 10), inside
        // item.
        pop->contentSurface->setFrame({ox + 500, oy, 100, 100});
    }
    // The recording views open nothing on a press, so the test links opener and popup itself.
    void open() { shared()->setPopup(a, pop); }
    CWindowRenderer* pop = nullptr;
    CView* a = nullptr;
};

// The popup's state carries over from step to step. "ask:pop" leads the journal where the popup
// was already open at the press; it is missing from the first step, where the popup opened after
// it.
TEST(CWindowRendererInputTest, DropDownPopupsStayOpenOverTheOpenerAndTakeTheReleaseInside) {
    CDropDownTree t;
    ASSERT_TRUE(t.pop && t.a);
    // The press opens the popup; the release over the opener leaves it
    // open and is not delivered.
    t.click('L', true, 10, 20);
    t.open();
    t.click('L', false, 10, 20);
    EXPECT_EQ(t.take(), Journal{"press:main.a 10,20"});
    // Dragged into the popup, the release selects there without a cancel.
    t.click('L', true, 10, 20);
    t.click('L', false, 510, 10);
    EXPECT_EQ(t.take(), (Journal{"ask:pop", "press:main.a 10,20", "release:pop.item 10,10"}));
    // With the drop-down behaviour off the opener gets its release.
    ASSERT_EQ(t.a->setAttribute("is-drop-down-behavior-disabled", "true", true), nullptr);
    t.open();
    t.click('L', true, 10, 20);
    t.click('L', false, 10, 20);
    EXPECT_EQ(t.take(), (Journal{"ask:pop", "press:main.a 10,20", "release:main.a 10,20"}));
    // A press outside the popup's tree closes it and still arrives.
    t.click('L', true, 10, 120);
    EXPECT_EQ(t.take(), (Journal{"ask:pop", "press:main.b 10,20"}));
}

// The clicked view holds the path, and the view it names gets the screenshot event, before the
// press is delivered. A path that is empty or names no view leaves the press as it was.
TEST(CWindowRendererInputTest, ADoubleClickTakesTheScreenshotItsViewNames) {
    struct Case {
        const char* path;
        Journal journal;
    };
    const Case cases[] = {
        {"ui.main.b", {"screenshot:main.b", "press:main.a 10,20"}},
        {"ui.nothing", {"press:main.a 10,20"}},
        {"", {"press:main.a 10,20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A new tree per case, because the button pressed below is not released and would still be
        // held in the next case.
        CInputTree t;
        ASSERT_TRUE(t.window);
        ASSERT_EQ(t.tree.object("main.a")->setAttribute("is-screenshot-on-double-click", c.path, true), nullptr);
        t.click('L', true, 10, 20, "is-double-click");
        EXPECT_EQ(t.take(), c.journal);
    }
}

// The due time is the clock at a tick plus the timeout of 0.5. The tick at 10 sets 10.5, the one
// at 10.4 is too early, and the one at 10.6 clicks and sets 10.6 + 0.5 = 11.1, counted from that
// tick and not from the old due time.
TEST(CWindowRendererInputTest, TheAutoClickGoesToTheTextViewUnderThePointerOnceDue) {
    CInputTree t("auto-click-timeout=\"0.5\"");
    ASSERT_TRUE(t.window);
    CWindowSharedData* shared = t.shared();
    t.move(10, 270);
    t.take();
    shared->uiTime = 10;
    ASSERT_EQ(errorText(t.window->runEvent("auto-click-timer")), "");
    EXPECT_EQ(t.window->autoClickTime, 10.5);
    shared->uiTime = 10.4;
    ASSERT_EQ(errorText(t.window->runEvent("auto-click-timer")), "");
    EXPECT_EQ(t.take(), Journal{});
    shared->uiTime = 10.6;
    ASSERT_EQ(errorText(t.window->runEvent("auto-click-timer")), "");
    EXPECT_EQ(t.take(), Journal{"auto-click:main.text 10,20"});
    EXPECT_EQ(t.window->autoClickTime, 11.1);
    // Not over a text view: re-armed, nothing clicked.
    t.move(10, 20);
    t.take();
    shared->uiTime = 11.2;
    ASSERT_EQ(errorText(t.window->runEvent("auto-click-timer")), "");
    EXPECT_EQ(t.take(), Journal{});
    EXPECT_EQ(t.window->autoClickTime, 11.7);
    // The clock still reads 11.2, so the reset arrives at the same 11.7.
    ASSERT_EQ(errorText(t.window->runEvent("reset-auto-click")), "");
    EXPECT_EQ(t.window->autoClickTime, 11.7);
}

// Moves the pointer 5 points further right whenever the program moves it.
class CShiftingHandler : public CHIDInfoUpdateHandler {
public:
    explicit CShiftingHandler(CHIDInfo& hid) : mHid(hid) {}
    void onHIDInfoUpdate() override { mHid.pointer.x += 5; }

private:
    CHIDInfo& mHid;
};

TEST(CWindowRendererInputTest, ProgramPointerMovesPassTheUpdateHandlersBeforeTheWarp) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    CHIDInfo& hid = t.shared()->hidInfo;
    CShiftingHandler handler(hid);
    hid.updateHandlers.append(&handler);
    CAttrMap args;
    args.setDouble("x", 200);
    args.setDouble("y", 100);
    ASSERT_EQ(errorText(t.window->runEvent("move-mouse-cursor", args)), "");
    // The list refers to a local object that is destroyed before the tree, so the entry has to go
    // while the handler is alive.
    hid.updateHandlers.clear();
    ASSERT_FALSE(t.tree.system.warps().empty());
    // The warp shows the handler's shift, 200 + 5 = 205, while currentPointer keeps the requested
    // 200.
    EXPECT_EQ(t.tree.system.warps().back().x, 205);
    EXPECT_EQ(t.tree.system.warps().back().y, 100);
    EXPECT_EQ(hid.currentPointer.x, 200);
}

TEST(CWindowRendererInputTest, ABlockedWindowTakesNoPointerInput) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    ASSERT_EQ(t.window->setAttrInt("is-blocked", 1, true), nullptr);
    t.move(10, 20);
    t.click('L', true, 10, 20);
    t.click('L', false, 10, 20);
    EXPECT_EQ(t.take(), Journal{});
}

TEST(CWindowRendererInputTest, KeyFocusRequestsAndLeavingTheWindow) {
    CInputTree t;
    ASSERT_TRUE(t.window);
    struct Case {
        const char* view;
        const char* focus;
    };
    // The requests run on one tree in this order: the first focuses b, and the second, which names
    // the window object and not a focusable view, takes that focus away again.
    for (const Case& c : {Case{"ui.main.b", "ui.main.b"}, Case{"ui.main.window", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.view);
        CAttrMap args;
        args.setString("key-focus-view", CString(c.view));
        ASSERT_EQ(errorText(t.window->runEvent("change-key-focus", args)), "");
        EXPECT_EQ(test::narrow(t.shared()->keyFocusViewPath), c.focus);
    }
    t.move(10, 20);
    EXPECT_TRUE(t.window->isMouseInside);
    EXPECT_GT(t.shared()->hoverChain.count(), 0);
    // Not while a view holds the pointer.
    t.click('L', true, 10, 210);
    t.move(10, 220);
    // Counted while grab holds the pointer; the exit sent next has to leave both this number and
    // isMouseInside as they are.
    const std::int32_t hovered = t.shared()->hoverChain.count();
    ASSERT_EQ(errorText(t.window->runEvent("mouse-exit")), "");
    EXPECT_TRUE(t.window->isMouseInside);
    EXPECT_EQ(t.shared()->hoverChain.count(), hovered);
    t.click('L', false, 10, 210);
    t.move(10, 20);
    ASSERT_EQ(errorText(t.window->runEvent("mouse-exit")), "");
    EXPECT_FALSE(t.window->isMouseInside);
    EXPECT_EQ(t.shared()->hoverChain.count(), 0);
}

// The pointer jumps by the visible size less 140, that is 1300 across and 760 down: x 1430 becomes
// 130, x 10 becomes 1310 and y 885 becomes 125. A pointer in the middle, or off the screen as at x
// 2000, stays where it is.
TEST(CWindowRendererInputTest, APointerNearAVisibleEdgeWrapsAcrossIt) {
    platform::Screen screen;
    screen.frame = {0, 0, 1440, 900};
    screen.visible = {0, 0, 1440, 900};
    registerInputCreators();
    CRendererTree tree(rendererXml("main"), {screen});
    CWindowRenderer* window = tree.window("main");
    ASSERT_TRUE(window);
    struct Case {
        double x, y;
        double toX, toY;  // -1: no warp
    };
    const Case cases[] = {
        {1430, 400, 130, 400}, {10, 400, 1310, 400}, {700, 885, 700, 125}, {700, 400, -1, -1}, {2000, 400, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        // Warps of earlier cases stay in the list, so a case is judged by how much the list grows.
        const std::size_t before = tree.system.warps().size();
        tree.sharedData()->hidInfo.pointer = {c.x, c.y};
        ASSERT_EQ(errorText(window->runEvent("wrap-around-mouse-cursor")), "");
        if (c.toX < 0) {
            EXPECT_EQ(tree.system.warps().size(), before);
            continue;
        }
        ASSERT_EQ(tree.system.warps().size(), before + 1);
        EXPECT_EQ(tree.system.warps().back().x, c.toX);
        EXPECT_EQ(tree.system.warps().back().y, c.toY);
        EXPECT_EQ(tree.sharedData()->hidInfo.pointer.x, c.toX);
    }
}

}  // namespace
}  // namespace qor
