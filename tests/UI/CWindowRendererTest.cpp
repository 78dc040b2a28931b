/*
 * Drives window renderers on a headless platform, from their creation over scaling, placement and
 * input to closing and popup handling. Each test builds a CRendererTree from XML text, sends named
 * events to a renderer through run(), and then reads the renderer's fields, the shared window
 * data, the stored app data or the captured log. Test classes registered by name stand in for real
 * ones and write to the service journal, which several handlers share, so its entries also show
 * the order of calls. Closing has two stages: the event handler hides and detaches the window, and
 * drainPosts() later releases its view, so window pointers must not be used after that drain.
 */
#include "UI/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AppDataTestSupport.h"
#include "CWindowRendererTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "LayoutTestSupport.h"
#include "Other/InterfaceClientTestSupport.h"
#include "UI/CViewArea.h"

namespace qor {
namespace {

using platform::PointRect;
using test::blocking;
using test::CLogCapture;
using test::CRendererTree;
using test::CScopedAppData;
using test::errorText;
using test::rendererXml;
using test::serviceJournal;

using Journal = std::vector<std::string>;

// "test:renderer": a renderer that notes what reaches the handlers the
// tests watch.
class CRecordingRenderer : public CWindowRenderer {
public:
    static CObject* create() { return new CRecordingRenderer(); }
    CError* onMouseWheel(CAttrMap& args) override {
        // The fallback values lie outside what the tests expect (99 for a step of -1 or 1, 9 for a
        // flag of 0 or 1), so an attribute that was never passed shows up in the text instead of
        // looking like a plain zero.
        std::ostringstream line;
        line << "delta=" << args["delta"].getInt(99) << " x=" << args["x"].getDouble(-1) << " y=" << args["y"].getDouble(-1)
             << " l=" << args["is-button-l"].getInt(9) << " r=" << args["is-button-r"].getInt(9)
             << " shift=" << args["is-shift"].getInt(9) << " alt=" << args["is-alt"].getInt(9);
        wheels.push_back(line.str());
        return nullptr;
    }
    CError* onRenderTimer() override {
        // Counts ticks without calling the base class, so a window of this class proves that its
        // timer runs but draws nothing through this handler.
        ++renderTicks;
        return nullptr;
    }
    CError* onPerformCloseWindow() override {
        // Counted and journaled before the base class runs, so a call that the base class merely
        // puts off is counted too. The modal pump test relies on this when it expects two calls
        // for one close.
        ++performs;
        serviceJournal().push_back("perform:" + test::local(getFullName()));
        return CWindowRenderer::onPerformCloseWindow();
    }
    std::vector<std::string> wheels;
    std::int32_t renderTicks = 0;
    std::int32_t performs = 0;
};

// "test:failing-opener": a view whose "popup-closed" fails.
class CFailingOpener : public test::CTestView {
public:
    static CObject* create() { return new CFailingOpener(); }
    CError* onPopupClosed() override {
        // The error text ends in words that the popup test searches for in the log, so the two
        // must be changed together.
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_popupClosed_Fail Opener refused");
    }
};

// "test:counting-connector": counts the drains of what the audio side queued.
class CCountingConnector : public test::CRecordingClientConnector {
public:
    static CObject* create() { return new CCountingConnector(); }
    CError* processQueue() override {
        // Counts the call without touching the queue. One main window opening is expected to bring
        // this to exactly 1.
        ++drains;
        return nullptr;
    }
    std::int32_t drains = 0;
};

// "test:drop-view": notes the drops it gets; with "fail-drop" it fails.
class CDropView : public test::CTestView {
public:
    static CObject* create() { return new CDropView(); }
    CError* onDropFiles(CAttrMap& args) override {
        // Journals the drop before deciding whether to fail, so a failing view still shows that
        // the files reached it. The count falls back to -1 when it is missing, and just the first
        // path, under the key "0", is noted.
        serviceJournal().push_back("drop:" + test::local(getFullName()) + " " + std::to_string(args["count"].getInt(-1)) +
                                   " " + test::narrow(args["0"].getString()));
        return getAttrBool("fail-drop") ? test::testFailure(this) : nullptr;
    }
};

void registerRendererTestCreators() {
    // Tests call this as often as they like, but the names are registered once per process. The
    // flag has no lock, so calls belong on the test thread.
    static bool done = false;
    if (done) return;
    done = true;
    test::registerClientCreators();
    test::registerCreator("test:renderer", &CRecordingRenderer::create, &CWindowRenderer::initHandlerTable);
    test::registerCreator("test:failing-opener", &CFailingOpener::create, &CView::initHandlerTable);
    // Each class is registered with the handler table of the base class whose virtual handlers it
    // overrides. The events reach the overrides through virtual calls, so the test classes need no
    // tables of their own.
    test::registerCreator("test:drop-view", &CDropView::create, &CView::initHandlerTable);
    test::registerCreator("test:counting-connector", &CCountingConnector::create,
                          &CParamInterfaceClientConnector::initHandlerTable);
}

CRecordingRenderer* recorder(CRendererTree& t, const std::string& view) {
    // Gives null when the window was not built as "test:renderer", so the XML of the test has to
    // name that class as the last argument of rendererXml().
    return dynamic_cast<CRecordingRenderer*>(t.window(view));
}

// An empty result means that the handler returned no error, which is why the tests compare it with
// "".
std::string run(CObject* object, const char* event) { return errorText(object->runEvent(event)); }

std::string run(CObject* object, const char* event, CAttrMap& args) { return errorText(object->runEvent(event, args)); }

// Follows the root view to its area and on to the scale record without null checks, so it is meant
// for windows whose tree has loaded. It returns a reference, so every call after an event reads
// the current numbers.
const CViewArea::ScaleRecord& scaleOf(CWindowRenderer* window) { return *window->rootView->getArea()->scaleRecord; }

using test::contains;

// ---------------------------------------------------------------- life

TEST(CWindowRenderer, InitRefusesWindowsWithoutRootViewOrTimers) {
    registerRendererTestCreators();
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    };
    // Left open on purpose: each case that uses it adds its own renderer and the closing tag.
    const std::string bare = "<test:close-view name=\"main\" is-root-view=\"true\" width=\"10\" height=\"10\">";
    // Every case lacks or spoils one thing and has the rest in place, so the error can have just
    // one cause. The popup case, for example, has both ordinary timers in their right classes,
    // which leaves the deactivate timer as the one that is missing.
    const Case cases[] = {
        {"parent is no view", "<test:group name=\"main\"><ui:window-renderer name=\"window\"/></test:group>",
         "Unable to find root view."},
        {"no render timer",
         bare + "<ui:window-renderer name=\"window\"><ui:interval-timer name=\"update-actual-pos-timer\"/>"
                "</ui:window-renderer></test:close-view>",
         "Unable to find object '.render-timer'"},
        {"render timer of another class",
         bare + "<ui:window-renderer name=\"window\"><ui:interval-timer name=\"render-timer\"/>"
                "<ui:interval-timer name=\"update-actual-pos-timer\"/></ui:window-renderer></test:close-view>",
         "Incompatible type of object '.render-timer'"},
        {"popup without deactivate timer",
         "<test:close-view name=\"main\" is-root-view=\"true\" is-popup-window=\"true\">"
         "<ui:window-renderer name=\"window\"><ui:update-timer name=\"render-timer\" fps=\"60\"/>"
         "<ui:interval-timer name=\"update-actual-pos-timer\"/></ui:window-renderer></test:close-view>",
         "Unable to find object '.deactivate-timer'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is false in this test alone, where the load is meant to fail. The
        // error is then read from loadText() and matched in part, because it may carry more than
        // the message.
        CRendererTree t(c.body, {}, false);
        EXPECT_TRUE(contains(t.loadText(), c.error)) << t.loadText();
    }
}

TEST(CWindowRendererThread, InitOnAThreadThatDoesNotOwnTheTreeIsRefused) {
    // The first tree part is a complete window, the second a root view without one, so the thread
    // has a valid parent to create its renderer under and the thread itself is the sole obstacle.
    CRendererTree t(rendererXml("main") + "<test:close-view name=\"spare\" is-root-view=\"true\"/>");
    ASSERT_EQ(t.loadText(), "");
    CObject* spare = t.object("spare");
    CObject* made = nullptr;
    std::string text;
    std::thread other([&] {
        CError* error = spare->createChild(made, "ui:window-renderer", "window");
        text = errorText(error);
    });
    // The join must come before text and made are read, since the other thread writes both.
    other.join();
    EXPECT_TRUE(contains(text, "Unable to locate a suitable event bridge.")) << text;
    // The refused creation may still have handed out an object, which has to be released here. The
    // count below then shows that the refused window did not stay in the list next to the one of
    // "main".
    if (made) made->release();
    EXPECT_EQ(t.sharedData()->windowList.count(), 1);
}

TEST(CWindowRenderer, OpeningLogsTheModuleTimeAndTheWindowName) {
    // The capture has to exist before the tree, because the line is logged while the tree is being
    // loaded.
    CLogCapture log;
    CRendererTree t(rendererXml("main"));
    // "Open window on: <seconds with four decimals> s // <full name>".
    auto matches = [](std::string l) {
        const std::string head = "Open window on: ", tail = " s // ui.main.window";
        if (!l.empty() && l.back() == '\n') l.pop_back();
        // The length check comes first so that head and tail cannot overlap and the length of the
        // number below cannot wrap around. A line that passes looks like "Open window on: 0.0312 s
        // // ui.main.window".
        if (l.size() < head.size() + tail.size() || l.compare(0, head.size(), head) != 0 ||
            l.compare(l.size() - tail.size(), tail.size(), tail) != 0) {
            return false;
        }
        const std::string number = l.substr(head.size(), l.size() - head.size() - tail.size());
        const std::size_t dot = number.find('.');
        // Needs a digit ahead of the dot and exactly four after it: "0.0312" has size 6 and its
        // dot at 1, and 6 - 1 - 1 is 4. A second dot fails in the loop below, since just the first
        // one is exempt from the digit check.
        if (dot == std::string::npos || dot == 0 || number.size() - dot - 1 != 4) return false;
        for (std::size_t i = 0; i < number.size(); ++i) {
            if (i != dot && (number[i] < '0' || number[i] > '9')) return false;
        }
        return true;
    };
    std::int32_t found = 0;
    for (const std::string& l : log.lines) found += matches(l) ? 1 : 0;
    EXPECT_EQ(found, 1);
}

TEST(CWindowRenderer, TheMainWindowIsTheTopOfTheOpenerChain) {
    // Nests a window directly in "main" and another one inside a plain view of that window. The
    // second one shows that the search for the opener walks past views that have no window and
    // stops at the nearest window, while the main window is found at the end of the chain.
    CRendererTree t(rendererXml("main", "", rendererXml("pop", "", "<test:view name=\"b\">" + rendererXml("pop2") + "</test:view>")));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    EXPECT_EQ(main->getMainWindow(), main);
    EXPECT_EQ(main->getOpenerWindow(), nullptr);
    EXPECT_EQ(t.window("main.pop.b.pop2")->getOpenerWindow(), t.window("main.pop"));
    EXPECT_EQ(t.window("main.pop.b.pop2")->getMainWindow(), main);
}

TEST(CWindowRenderer, OnlyAnIsMainWindowRendererBecomesTheMainWindow) {
    {
        // Neither window carries the attribute, so having been opened first is not enough to
        // become the main window. In the second tree the marked window comes last and is still the
        // one found.
        CRendererTree t(rendererXml("a") + rendererXml("b"));
        EXPECT_EQ(t.sharedData()->findMainWindow(), nullptr);
    }
    CRendererTree t(rendererXml("a") + rendererXml("b", "", "", "is-main-window=\"true\""));
    EXPECT_EQ(t.sharedData()->findMainWindow(), t.window("b"));
    EXPECT_TRUE(t.window("b")->isMainWindow);
    EXPECT_FALSE(t.window("a")->isMainWindow);
}

TEST(CWindowRenderer, OnlyTheMainWindowDrainsWhatTheAudioSideQueued) {
    registerRendererTestCreators();
    const std::string client =
        "<test:counting-connector name=\"connector\"/>"
        "<test:param-interface-client name=\"interface-client\" client-connector=\"ui.connector\"/>";
    for (const bool main : {false, true}) {
        SCOPED_TRACE(main ? "main window" : "other window");
        // The same tree is loaded twice and differs in the main window attribute alone, so the
        // change from 0 to 1 drain comes from that attribute.
        CRendererTree t(client + rendererXml("w", "", "", main ? "is-main-window=\"true\"" : ""));
        ASSERT_EQ(t.loadText(), "");
        auto* connector = dynamic_cast<CCountingConnector*>(t.object("connector"));
        ASSERT_NE(connector, nullptr);
        EXPECT_EQ(connector->drains, main ? 1 : 0);
    }
    // No interface client is no error.
    CRendererTree t(rendererXml("w", "", "", "is-main-window=\"true\""));
}

TEST(CWindowRenderer, HostWheelStepsCarryOnlyTheirDirection) {
    registerRendererTestCreators();
    CRendererTree t(rendererXml("main", "", "", "", "test:renderer"));
    ASSERT_EQ(t.loadText(), "");
    CRecordingRenderer* window = recorder(t, "main");
    t.sharedData()->hidInfo.pointer = {12.5, 7.0};
    // The desktop's pointer is elsewhere: the wheel keeps the last stored one.
    t.system.setInputSnapshot({900, 900, 1u << platform::kButtonLeft, platform::kModShift});
    // The argument true gives a delta of -1 and false one of 1. Buttons and modifiers come from
    // the desktop snapshot (left button and shift are set), while the position 12.5, 7 comes from
    // the shared pointer and not from the snapshot's 900, 900.
    EXPECT_TRUE(window->runHostMouseWheel(true));
    EXPECT_TRUE(window->runHostMouseWheel(false));
    EXPECT_EQ(window->wheels, (std::vector<std::string>{"delta=-1 x=12.5 y=7 l=1 r=0 shift=1 alt=0",
                                                        "delta=1 x=12.5 y=7 l=1 r=0 shift=1 alt=0"}));
}

TEST(CWindowRenderer, DetachingLeavesTheTagMapAloneWithoutAWindowTag) {
    CRendererTree t(rendererXml("main", "", rendererXml("p1") + rendererXml("p2", "window-tag=\"picker\"")));
    ASSERT_EQ(t.loadText(), "");
    // The entries are put in by hand so that each release can be judged by itself. Window p1 has
    // no tag, so its release must leave both entries, and p2 takes just its own "picker" entry
    // with it.
    CStringMap& tags = dynamic_cast<CView*>(t.object("main"))->getPopupWindows();
    tags.findOrInsert(CString())->value = "ui.main.other";
    tags.findOrInsert(CString("picker"))->value = "ui.main.p2";
    t.object("main.p1")->release();
    EXPECT_EQ(tags.count(), 2);
    t.object("main.p2")->release();
    EXPECT_EQ(tags.count(), 1);
    EXPECT_NE(tags.find(CString()), nullptr);
    EXPECT_EQ(t.sharedData()->windowList.count(), 1);
}

// ---------------------------------------------------------------- scale and geometry

TEST(CWindowRenderer, TheVisualScaleFallsBackToTheUserScaleWithinBounds) {
    CScopedAppData appData;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double visualScale;
        const char* uiScale;
        double backing;
        double pixel;
        double total;
    };
    // The total is the pixel scale times the visual scale, or times the user scale when the visual
    // one is zero or not a number, held between 0.5 and 4. The first row gives 2 × 1.5 = 3. In the
    // row with "0.1" the product is 0.2 and ends at 0.5; a floor of 0.5 on the user scale alone
    // would have given 1.
    const Case cases[] = {
        {0.0, "1.5", 2.0, 2.0, 3.0},      // the host gave none
        {1.25, "1.5", 0.005, 1.0, 1.25},  // a backing scale that cannot be
        {nan, "1.5", 1.0, 1.0, 1.5},
        {0.0, "9", 1.0, 1.0, 4.0},
        {0.0, "0.1", 2.0, 2.0, 0.5},
        {0.0, "-3", 1.0, 1.0, 1.0},  // no user scale at all
        {6.0, "1", 1.0, 1.0, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("visual ") + std::to_string(c.visualScale) + " ui-scale " + c.uiScale);
        // Saved before the tree is built, so that the window finds the user scale of this row and
        // not that of the row before.
        ASSERT_EQ(errorText(CAppData::saveString(getAppDataLocal(), "ui-scale", c.uiScale, nullptr)), "");
        CRendererTree t(rendererXml("main"));
        ASSERT_EQ(t.loadText(), "");
        ASSERT_EQ(t.tree.root->setAttrDouble("VisualScale", c.visualScale, true), nullptr);
        CWindowRenderer* window = t.window("main");
        window->contentSurface = t.addSurface({0, 0, 400, 300}, c.backing);
        // Cleared first so that the check at the end proves that the event asks for a new layer
        // setup, and not that the flag was still set from opening.
        window->isLayerSetupPending = false;
        EXPECT_EQ(run(window, "update-pixel-size"), "");
        EXPECT_DOUBLE_EQ(scaleOf(window).pixelScale, c.pixel);
        EXPECT_DOUBLE_EQ(scaleOf(window).windowScale, c.total);
        EXPECT_DOUBLE_EQ(scaleOf(window).invWindowScale, 1.0 / c.total);
        EXPECT_TRUE(window->isLayerSetupPending);
    }
}

TEST(CWindowRenderer, RetinaModeOfTheMainWindowDoublesEveryWindow) {
    CRendererTree t(rendererXml("main", "", rendererXml("pop"), "is-main-window=\"true\""));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    CWindowRenderer* pop = t.window("main.pop");
    // The popup gets a surface with a backing scale of 1, so the 2 expected below can come from
    // retina mode alone, and the return to 1 shows that nothing of it sticks.
    pop->contentSurface = t.addSurface({0, 0, 400, 300}, 1.0);
    ASSERT_EQ(errorText(main->setAttrInt("is-retina-mode", 1, true)), "");
    EXPECT_EQ(pop->getAttrInt("is-retina-mode"), 1) << "handed on to every window";
    EXPECT_DOUBLE_EQ(scaleOf(pop).pixelScale, 2.0);
    EXPECT_DOUBLE_EQ(scaleOf(main).pixelScale, 2.0);
    ASSERT_EQ(errorText(main->setAttrInt("is-retina-mode", 0, true)), "");
    EXPECT_DOUBLE_EQ(scaleOf(pop).pixelScale, 1.0);
}

TEST(CWindowRenderer, WindowScaleEventsKnowTwoModes) {
    CRendererTree t(rendererXml("main"));
    CWindowRenderer* window = t.window("main");
    struct Case {
        const char* mode;
        bool valid;
    };
    for (const Case& c : {Case{"1", true}, Case{"2", true}, Case{"0", false}, Case{"3", false}, Case{"two", false}}) {
        SCOPED_TRACE(c.mode);
        CAttrMap args;
        args.setString("mode", c.mode);
        const std::string error = run(window, "update-window-scale", args);
        // The message must appear exactly when the mode is invalid. The extra check for valid
        // modes rules out some other error, which this comparison alone would let pass.
        EXPECT_EQ(contains(error, "Invalid mode."), !c.valid) << error;
        if (c.valid) {
            EXPECT_EQ(error, "");
        }
    }
    CAttrMap none;
    EXPECT_TRUE(contains(run(window, "update-window-scale", none), "Invalid mode."));
}

TEST(CWindowRenderer, ConstrainingMovesOnlySmallWindowsThatLeaveTheScreen) {
    platform::Screen screen;
    screen.frame = {0, 0, 1200, 800};
    screen.visible = {0, 0, 1200, 800};
    struct Case {
        const char* name;
        PointRect content;
        double x;
        double y;
    };
    // A side may stick out by up to two thirds of the window's size. With a width of 300 the limit
    // is 200: x = 1050 ends at 1350, 150 out, and stays, while x = 1150 ends at 1450, 250 out, and
    // moves back to 1200 - 300 = 900. At the bottom 750 + 200 is 150 out, more than 133.3, so y
    // becomes 600. The top has no such allowance: a single point above the screen is pulled back
    // to 0.
    const Case cases[] = {
        {"too large to move (0.8 × 1200 < 1000)", {-300, -100, 1000, 700}, -300, -100},
        {"top one point above the screen", {100, -1, 300, 200}, 100, 0},
        {"right edge out by less than two thirds", {1050, 100, 300, 200}, 1050, 100},
        {"right edge out by more than two thirds", {1150, 100, 300, 200}, 900, 100},
        {"left edge out by more than two thirds", {-250, 100, 300, 200}, 0, 100},
        {"bottom out by more than two thirds", {100, 750, 300, 200}, 100, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The root view has the content's size, which the frame keeps.
        CRendererTree t(rendererXml("main", "width=\"" + std::to_string(c.content.w) + "\" height=\"" +
                                                std::to_string(c.content.h) + "\""),
                        {screen});
        CWindowRenderer* window = t.window("main");
        window->contentSurface = t.addSurface(c.content);
        // The position is given both to the surface and to the window's own attributes, so the two
        // agree before the window is constrained.
        ASSERT_EQ(errorText(window->setAttrDouble("x", c.content.x, false)), "");
        ASSERT_EQ(errorText(window->setAttrDouble("y", c.content.y, true)), "");
        EXPECT_EQ(run(window, "constrain-window"), "");
        EXPECT_EQ(window->posX, c.x);
        EXPECT_EQ(window->posY, c.y);
    }
}

TEST(CWindowRenderer, StoredPositionsAreRoundedAndRelativeToTheOpener) {
    CScopedAppData appData;
    const std::string stored = "is-window-position-stored=\"true\" window-position-id=\"";
    CRendererTree t(rendererXml("main", stored + "main\"",
                                rendererXml("pop", stored + "pop\" is-window-position-stored-globally=\"true\"")));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    CWindowRenderer* pop = t.window("main.pop");
    main->contentSurface = t.addSurface({-10.5, 20.4, 400, 300});
    CAttrMap store;
    // Mode 1 stores the position. Mode 2, used further down, makes the window take up a changed
    // scale.
    store.setInt("mode", 1);
    EXPECT_EQ(run(main, "update-window-scale", store), "");
    // Halves are rounded away from zero: -10.5 becomes -11, where rounding up would give -10, and
    // 20.4 becomes 20.
    EXPECT_EQ(test::narrow(CAppData::loadString(getAppDataLocal(), "winpos-main", "")), "-11 20");

    // The offset from the opener in the opener's unscaled units.
    ASSERT_EQ(t.tree.root->setAttrDouble("VisualScale", 2.0, true), nullptr);
    CAttrMap rescale;
    rescale.setInt("mode", 2);
    ASSERT_EQ(run(main, "update-window-scale", rescale), "");
    main->contentSurface->setFrame({100, 100, 400, 300});
    pop->contentSurface = t.addSurface({161, 139, 100, 100});
    // The popup lies 61 and 39 points from its opener. Divided by the opener's scale of 2 that is
    // 30.5 and 19.5, stored as 31 and 20. The key joins the opener's id and the popup's own, and
    // the value goes to the global data because of the popup's attribute.
    EXPECT_EQ(run(pop, "update-window-scale", store), "");
    EXPECT_EQ(test::narrow(CAppData::loadString(getAppDataGlobal(), "winpos-main-pop", "")), "31 20");

    // Without a move of the pointer over it there is nothing worth keeping.
    main->isMouseMoved = false;
    main->contentSurface->setFrame({5, 5, 400, 300});
    EXPECT_EQ(run(main, "update-window-scale", store), "");
    EXPECT_EQ(test::narrow(CAppData::loadString(getAppDataLocal(), "winpos-main", "")), "-11 20");
}

// ---------------------------------------------------------------- showing and closing

TEST(CWindowRenderer, AShownWindowTicksAndTheCloseRoadReleasesIt) {
    registerRendererTestCreators();
    CRendererTree t(rendererXml("main", "answer=\"confirm\"", "", "is-main-window=\"true\"", "test:renderer"));
    ASSERT_EQ(t.loadText(), "");
    CRecordingRenderer* window = recorder(t, "main");
    EXPECT_TRUE(window->isShown);
    // The test clock moves just when told to, so without this step no render tick could be
    // expected.
    t.system.advance(100);
    EXPECT_GT(window->renderTicks, 0);
    t.sharedData()->showCursor(false);
    ASSERT_TRUE(t.system.isCursorHidden());

    // The root view is asked first and answers with "confirm", which leads on to the last close
    // step. The journal below holds the two in that order.
    EXPECT_EQ(run(window, "close-window"), "");
    EXPECT_FALSE(t.system.isCursorHidden()) << "a closed window leaves no hidden pointer behind";
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main", "perform:main.window"}));
    EXPECT_EQ(window->performs, 1);
    EXPECT_FALSE(window->isShown);
    EXPECT_EQ(window->renderTimer, nullptr);
    ASSERT_NE(t.object("main"), nullptr) << "released later, never inside the handler";
    // The view and its window are released here. The checks on the window have to stand above this
    // line, and those below go through the tree and the shared data.
    t.system.drainPosts();
    EXPECT_EQ(t.object("main"), nullptr);
    EXPECT_EQ(t.sharedData()->windowList.count(), 0);
    EXPECT_TRUE(t.sharedData()->mainWindowPath.isEmpty()) << "the process lives on";
}

TEST(CWindowRenderer, ARootViewWithoutSizeStaysUnshownUntilItHasOne) {
    CRendererTree t(rendererXml("main", "width=\"0\" height=\"0\""));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* window = t.window("main");
    EXPECT_FALSE(window->isShown);
    EXPECT_TRUE(window->isMouseMoved) << "content-ready replays the pointer all the same";
    EXPECT_EQ(t.tree.set("ui.main", "width", "300"), "");
    EXPECT_EQ(t.tree.set("ui.main", "height", "200"), "");
    // The new size attributes are taken into the view's area before the event is sent again. The
    // event may therefore run more than once, and the first run that finds a size shows the window
    // with it as its frame.
    ASSERT_EQ(errorText(dynamic_cast<CView*>(t.object("main"))->updateArea()), "");
    EXPECT_EQ(run(window, "content-ready"), "");
    EXPECT_TRUE(window->isShown);
    EXPECT_EQ(window->frameWidth, 300);
    EXPECT_EQ(window->frameHeight, 200);
}

// A posted call that runs the window's last close step, as a confirmation
// that arrives during the modal pump would, and notes what the surface
// looked like right after it.
struct CCloseProbe {
    CWindowRenderer* window = nullptr;
    platform::HeadlessSurface* surface = nullptr;
    bool visibleAfter = true;
    bool closedAfter = true;
    static void run(void* context, std::int64_t) {
        auto* probe = static_cast<CCloseProbe*>(context);
        // The close step runs as a plain event and its error is printed and destroyed here, since
        // a posted call has nobody to return it to.
        CError::printAndDestroy(probe->window->runEvent("perform-close-window"));
        // The surface may be left null, as in the second half of the test, where just the result
        // of the pump matters.
        if (probe->surface) {
            probe->visibleAfter = probe->surface->isVisible();
            probe->closedAfter = probe->surface->isClosed();
        }
    }
};

TEST(CWindowRenderer, ACloseStepDuringTheModalPumpRunsOnceAfterIt) {
    registerRendererTestCreators();
    {
        CRendererTree t(rendererXml("main") + rendererXml("dlg", "", "", "", "test:renderer"));
        ASSERT_EQ(t.loadText(), "");
        CRecordingRenderer* dlg = recorder(t, "dlg");
        CCloseProbe probe;
        probe.window = dlg;
        // Kept by the test because the window drops its own pointer on closing, while the surface
        // must still be asked afterwards whether it was closed.
        probe.surface = static_cast<platform::HeadlessSurface*>(dlg->platformWindow);
        ASSERT_NE(probe.surface, nullptr);
        ASSERT_TRUE(probe.surface->isVisible());
        // Posted before the pump starts, so that the close step runs from inside it. The probe is
        // a local object and must live until the pump has made the call.
        t.system.post({&CCloseProbe::run, &probe, 0});
        EXPECT_TRUE(t.sharedData()->runModalEvents(false, 5)) << "main stays open";
        EXPECT_FALSE(probe.visibleAfter) << "hidden at once";
        EXPECT_FALSE(probe.closedAfter) << "closed only after the pump";
        EXPECT_TRUE(probe.surface->isClosed());
        EXPECT_EQ(dlg->performs, 2) << "put off once, run once after the pump";
        EXPECT_TRUE(dlg->isClosing);
        EXPECT_FALSE(dlg->isShown);
        EXPECT_EQ(dlg->platformWindow, nullptr);
        // The dialog survives until this point, which is why its counters and flags can be read
        // after the pump has returned.
        t.system.drainPosts();
        EXPECT_EQ(t.object("dlg"), nullptr);
        EXPECT_EQ(serviceJournal(), (Journal{"perform:dlg.window", "perform:dlg.window"})) << "no close posted again";
    }
    CRendererTree t(rendererXml("dlg", "", "", "", "test:renderer"));
    CCloseProbe probe;
    probe.window = t.window("dlg");
    // Here the dialog is the one window of the tree. Once it is closing, no open window is left,
    // so the pump returns false, unlike above, where "main" was still open.
    t.system.post({&CCloseProbe::run, &probe, 0});
    EXPECT_FALSE(t.sharedData()->runModalEvents(false, 5)) << "a closing window counts as closed";
}

TEST(CWindowRenderer, APopupClosesEvenWhenItsOpenerFailsToHearOfIt) {
    registerRendererTestCreators();
    CLogCapture log;
    CRendererTree t(rendererXml(
        "main", "", "<test:failing-opener name=\"b\"/>" +
                        rendererXml("pop", "is-popup-window=\"true\" opener=\"ui.main.b\" answer=\"confirm\"")));
    ASSERT_EQ(t.loadText(), "");
    CWindowSharedData* shared = t.sharedData();
    ASSERT_EQ(shared->findPopupWindow(), t.window("main.pop"));
    EXPECT_EQ(test::narrow(shared->popupOpenerPath), "ui.main.b");
    // The close reports success although the opener's handler failed. The error goes to the log
    // once, and the popup is still taken out of the shared data and released.
    EXPECT_EQ(run(t.window("main.pop"), "close-window"), "");
    EXPECT_EQ(log.countContaining("Opener refused"), 1);
    EXPECT_TRUE(shared->popupWindowPath.isEmpty());
    t.system.drainPosts();
    EXPECT_EQ(t.object("main.pop"), nullptr);
}

TEST(CWindowRenderer, ModalWindowsBlockTheOthersUntilTheyClose) {
    const std::string modal = "is-modal-window=\"true\" answer=\"confirm\"";
    CRendererTree t(rendererXml("main") + rendererXml("dlg1", modal) + rendererXml("dlg2", modal));
    ASSERT_EQ(t.loadText(), "");
    // Each pair stands for one window in the order of the names. While both dialogs are open just
    // the last one is free; closing it frees the dialog below it, and closing that one frees
    // "main".
    EXPECT_EQ(blocking(t.tree, {"main", "dlg1", "dlg2"}), "1/1 1/1 0/0");
    EXPECT_EQ(run(t.window("dlg2"), "close-window"), "");
    t.system.drainPosts();
    EXPECT_EQ(blocking(t.tree, {"main", "dlg1"}), "1/1 0/0");
    EXPECT_EQ(run(t.window("dlg1"), "close-window"), "");
    t.system.drainPosts();
    EXPECT_EQ(blocking(t.tree, {"main"}), "0/0");
}

TEST(CWindowRenderer, FocusLostWaitsWhileTheOnScreenKeyboardHoldsTheFocus) {
    CRendererTree t(rendererXml("main", "", "<test:view name=\"text\" is-focusable=\"true\"/>"));
    ASSERT_EQ(t.loadText(), "");
    CWindowSharedData* shared = t.sharedData();
    CWindowRenderer* window = t.window("main");
    struct Case {
        double after;
        bool kept;
    };
    for (const Case& c : {Case{0.1, true}, Case{0.3, false}}) {
        SCOPED_TRACE(c.after);
        ASSERT_EQ(errorText(shared->setKeyFocus(dynamic_cast<CView*>(t.object("main.text")), false)), "");
        ASSERT_FALSE(shared->keyFocusViewPath.isEmpty());
        // The hold is set anew from the current time in each round, because the time moves on
        // between them. With a hold of 0.2, a loss after 0.1 comes too early and the focus stays,
        // while after 0.3 the hold is over and the focus is cleared.
        window->keyFocusHoldUntil = shared->uiTime + 0.2;
        shared->uiTime += c.after;
        EXPECT_EQ(run(window, "focus-lost"), "");
        EXPECT_EQ(!shared->keyFocusViewPath.isEmpty(), c.kept);
    }
}

TEST(CWindowRenderer, DroppedFilesGoToTheNearestViewThatTakesThem) {
    registerRendererTestCreators();
    CLogCapture log;
    CRendererTree t(rendererXml(
        "main", "",
        "<test:drop-view name=\"zone\" placement=\"overlay\" width=\"200\" height=\"300\" "
        "is-drop-files-enabled=\"true\"><test:view name=\"inner\" placement=\"overlay\" width=\"100\" "
        "height=\"100\"/></test:drop-view>"
        "<test:drop-view name=\"plain\" placement=\"overlay\" outer-border=\"L250\" width=\"100\" "
        "height=\"100\"/>"));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* window = t.window("main");
    ASSERT_NE(window->contentSurface, nullptr);
    const PointRect frame = window->contentSurface->frame();
    struct Case {
        const char* name;
        double x;
        double y;
        bool failing;
        Journal journal;
    };
    // The first point hits "inner", which takes no drops itself, so the search climbs to "zone".
    // The second hits "plain", which starts at 250 and lacks the attribute although its class
    // could handle drops. The third misses "inner", which ends at 100, and hits "zone" directly.
    const Case cases[] = {
        {"over a child of the view that takes drops", 50, 50, false, {"drop:main.zone 1 /tmp/a.wav"}},
        {"over a view that takes none, nor its parents", 300, 50, false, {}},
        {"the view's trouble is logged", 150, 200, true, {"drop:main.zone 1 /tmp/a.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(errorText(t.object("main.zone")->setAttrInt("fail-drop", c.failing ? 1 : 0, true)), "");
        serviceJournal().clear();
        log.lines.clear();
        CAttrMap args;
        // The event takes positions on the screen, so the surface's origin is added to the points,
        // which are measured from the window's corner.
        args.setDouble("x", frame.x + c.x);
        args.setDouble("y", frame.y + c.y);
        args.setInt("count", 1);
        args.setString("0", "/tmp/a.wav");
        // The result stays empty in the failing case as well: the error of the view ends in the
        // log and is not returned to the host.
        EXPECT_EQ(run(window, "drop-files", args), "");
        EXPECT_EQ(serviceJournal(), c.journal);
        EXPECT_EQ(log.countContaining("Handler failed") > 0, c.failing);
    }
}

// ---------------------------------------------------------------- popups

TEST(CWindowRenderer, APopupClosesAtTheFirstDeactivateTickAfterLosingActivation) {
    // With the answer "deny" the popup is asked but stays open, so the same window can go through
    // several rounds and the journal shows each attempt to close it.
    const std::string popup = "is-popup-window=\"true\" opener=\"ui.main.b\" answer=\"deny\"";
    CRendererTree t(rendererXml("main", "", "<test:view name=\"b\"/>" + rendererXml("pop", popup, rendererXml("sub"))));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* main = t.window("main");
    CWindowRenderer* pop = t.window("main.pop");

    EXPECT_EQ(run(main, "deactivate-window"), "");
    EXPECT_FALSE(pop->hasAttr("popup-deactivated")) << "only the popup's own deactivation counts";
    EXPECT_EQ(run(pop, "deactivate-timer"), "");
    EXPECT_TRUE(serviceJournal().empty());

    // Deactivated, then a window inside the popup became active: it stays.
    EXPECT_EQ(run(pop, "deactivate-window"), "");
    EXPECT_EQ(pop->getAttrInt("popup-deactivated"), 1);
    // Activating the nested window resets the mark on the popup around it, so the tick that
    // follows finds nothing to do.
    EXPECT_EQ(run(t.window("main.pop.sub"), "activate-window"), "");
    EXPECT_EQ(pop->getAttrInt("popup-deactivated"), 0);
    EXPECT_EQ(run(pop, "deactivate-timer"), "");
    EXPECT_TRUE(serviceJournal().empty());

    // The main window's activation is no activation of the popup.
    EXPECT_EQ(run(pop, "deactivate-window"), "");
    EXPECT_EQ(run(main, "activate-window"), "");
    EXPECT_EQ(run(pop, "deactivate-timer"), "");
    // The mark was still set when the tick came, so closing begins. The nested window is asked
    // before the popup that contains it.
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main.pop.sub", "ask:main.pop"}));
}

TEST(CWindowRenderer, APopupClosesWhenItsOpenerWindowMovesEvenFromTheOrigin) {
    const std::string popup = "is-popup-window=\"true\" opener=\"ui.main.b\" answer=\"deny\"";
    CRendererTree t(rendererXml("main", "", "<test:view name=\"b\"/>" + rendererXml("pop", popup)));
    ASSERT_EQ(t.loadText(), "");
    CWindowRenderer* pop = t.window("main.pop");
    platform::HeadlessSurface* opener = t.addSurface({0, 0, 400, 300});
    t.window("main")->contentSurface = opener;
    // The first tick has no earlier origin to compare with and records it, and the next two find
    // it unchanged. The opener stands at 0, 0, so that position cannot serve as a sign for "not
    // recorded yet"; the separate flag does that.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run(pop, "popup-position-timer"), "");
    EXPECT_TRUE(serviceJournal().empty());
    EXPECT_TRUE(pop->isOpenerOriginRecorded);
    // A move by a single point is enough for the next tick to start closing the popup.
    opener->setFrame({1, 0, 400, 300});
    EXPECT_EQ(run(pop, "popup-position-timer"), "");
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main.pop"}));
}

TEST(CWindowRenderer, PopupChangedRecordsTheOpenerAndThePopupWindow) {
    CRendererTree t(rendererXml("main", "", "<test:view name=\"b\"/>" + rendererXml("pop")));
    ASSERT_EQ(t.loadText(), "");
    CWindowSharedData* shared = t.sharedData();
    CAttrMap args;
    // Both arguments are full paths of views, yet findPopupWindow() gives the renderer that
    // belongs to the popup's view.
    args.setString("opener", "ui.main.b");
    args.setString("popup", "ui.main.pop");
    EXPECT_EQ(run(t.window("main"), "popup-changed", args), "");
    EXPECT_EQ(shared->findPopupWindow(), t.window("main.pop"));
    EXPECT_EQ(test::narrow(shared->popupOpenerPath), "ui.main.b");
    CAttrMap gone;
    gone.setString("opener", "");
    // No object has this path. Such a popup is not kept as a dangling path: both shared paths end
    // up empty, and the event still reports no error.
    gone.setString("popup", "ui.main.nothing");
    EXPECT_EQ(run(t.window("main"), "popup-changed", gone), "");
    EXPECT_TRUE(shared->popupWindowPath.isEmpty());
    EXPECT_TRUE(shared->popupOpenerPath.isEmpty());
}

}  // namespace
}  // namespace qor
