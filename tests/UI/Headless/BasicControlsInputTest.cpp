/*
 * Loads small XML scenes headlessly, sends events or attributes to one control at a time and
 * checks the visible result: window position, clipboard text, placement, recorded commands, error
 * text or compact sizes. The load helper builds the scene, and views are then looked up by dotted
 * path such as win.drag. The drag tests share one document and one input path, in which the
 * pointer position goes into the scene's shared mouse record before the event runs. Recorder views
 * log the commands and events that reach them, so a test can tell which notifications were sent
 * and which were held back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/CAttrMap.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "UI/CHIDInfo.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// Creators are registered before the scene is built, because the document refers to the controls
// by tag. A load error is reported with EXPECT, so the scene is still returned and the calling
// test carries on with it. The body ends up inside a 300 by 200 window, a size the drag arithmetic
// below relies on.
std::unique_ptr<CViewScene> load(const std::string& body, const std::string& rootAttrs = "") {
    test::registerControlCreators();
    auto scene = std::make_unique<CViewScene>(test::controlDocument(body, 300, 200, rootAttrs), 300, 200);
    EXPECT_EQ(scene->loadError, "");
    return scene;
}

// Window events reach the drag handle as the input dispatch sends them:
// the pointer snapshot first, then the view's event.
std::string pointerEvent(CViewScene& scene, const char* event, double x, double y) {
    // The event's argument map stays empty, so the drag handle can learn the position only from
    // this shared record. Both pointer fields therefore have to be set before runEvent. A scene
    // without a record yields a non-empty text, which fails any comparison with the empty string
    // that stands for success.
    CHIDInfo* hid = scene.root()->getSharedMouseState();
    if (!hid) return "no input record";
    hid->pointer = {x, y};
    hid->currentPointer = hid->pointer;
    CAttrMap args;
    return errorText(scene.view("win.drag")->runEvent(event, args));
}

// Press and move each have a command that makes the recorder log one entry, while release has
// none. The entry count therefore shows how many press and move events ran their command lists.
// The names drag and rec are fixed, since pointerEvent and the tests look up win.drag and win.rec.
const char* const kDrag =
    R"(<test:recorder name="rec"/>
       <ui:window-drag name="drag" placement="overlay" width="100" height="20">
         <ui:view-command name="p" on-event="mouse-press" run-event="record" run-event-target="ui.win.rec"/>
         <ui:view-command name="m" on-event="mouse-move" run-event="record" run-event-target="ui.win.rec"/>
       </ui:window-drag>)";

// Moves the window on its desktop, as the drag handle does.
void placeWindow(CViewScene& scene, double x, double y) {
    // An error from either call is printed and freed here; it does not fail the test. The posts
    // are drained so that queued work from the placement is finished before a drag begins.
    CError::printAndDestroy(scene.window()->setAttrDouble("x", x, false));
    CError::printAndDestroy(scene.window()->setAttrDouble("y", y, true));
    scene.system().drainPosts();
}

// The window's new place is its old place plus the pointer's travel since the press. From (100,
// 80), a press at (500, 300) and a move to (520, 290) travel (20, -10) and give (120, 70).
TEST(CWinDrag, MovesTheWindowByThePointersTravelAndConstrainsItOnRelease) {
    auto scene = load(kDrag, R"(is-window-draggable="true")");
    auto* drag = dynamic_cast<CWinDrag*>(scene->view("win.drag"));
    ASSERT_NE(drag, nullptr);
    ASSERT_TRUE(drag->isWindowDraggable());
    placeWindow(*scene, 100, 80);
    ASSERT_EQ(pointerEvent(*scene, "mouse-press", 500, 300), "");
    EXPECT_TRUE(drag->isDragging());
    ASSERT_EQ(pointerEvent(*scene, "mouse-move", 520, 290), "");
    EXPECT_EQ(scene->window()->getAttrInt("x"), 120);
    EXPECT_EQ(scene->window()->getAttrInt("y"), 70);

    // Dragged mostly off the screen's left edge, the release brings it back.
    ASSERT_EQ(pointerEvent(*scene, "mouse-move", 150, 300), "");
    // Travel from the press is 150 - 500 = -350, and 100 - 350 = -250. A drag in progress may
    // leave the screen; the limit applies only on release.
    EXPECT_EQ(scene->window()->getAttrInt("x"), -250);
    ASSERT_EQ(pointerEvent(*scene, "mouse-release", 150, 300), "");
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(scene->window()->getAttrInt("x"), 0) << "\"constrain-window\" ran";
    auto* rec = dynamic_cast<test::CRecorderView*>(scene->view("win.rec"));
    EXPECT_EQ(rec->log.size(), 3u) << "press and two moves ran their command lists";
}

// The renderer refreshes the published "actual-x" and "actual-y" only when
// asked: a second drag must start where the first one left the window.
TEST(CWinDrag, ASecondDragStartsWhereTheFirstLeftTheWindow) {
    auto scene = load(kDrag, R"(is-window-draggable="true")");
    placeWindow(*scene, 100, 80);
    struct Drag {
        double fromX, fromY, toX, toY;
        std::int32_t x, y;  // the window's place after the move
    };
    // The second row starts from the first row's result: (120, 70) plus the travel (10, 30) is
    // (130, 100). Had the drag begun from the original (100, 80), it would end at (110, 110)
    // instead.
    const Drag drags[] = {{500, 300, 520, 290, 120, 70}, {600, 400, 610, 430, 130, 100}};
    for (const Drag& d : drags) {
        ASSERT_EQ(pointerEvent(*scene, "mouse-press", d.fromX, d.fromY), "");
        ASSERT_EQ(pointerEvent(*scene, "mouse-move", d.toX, d.toY), "");
        ASSERT_EQ(pointerEvent(*scene, "mouse-release", d.toX, d.toY), "");
        scene->system().drainPosts();
        // The place is read from the content surface, not from the x and y attributes, so the
        // check covers where the window really went. The posts must be drained first, or the frame
        // could still be the old one.
        const platform::PointRect frame = scene->window()->contentSurface->frame();
        EXPECT_EQ(frame.x, d.x);
        EXPECT_EQ(frame.y, d.y);
    }
}

// The root carries no is-window-draggable here. The press still runs its command list, but the
// move neither shifts the window nor runs its own list, so the log holds a single entry.
TEST(CWinDrag, WithoutDraggingOnlyThePressCommandsRun) {
    auto scene = load(kDrag);
    auto* drag = dynamic_cast<CWinDrag*>(scene->view("win.drag"));
    placeWindow(*scene, 100, 80);
    CError::printAndDestroy(scene->window()->setAttrDouble("x", 100, true));
    ASSERT_EQ(pointerEvent(*scene, "mouse-press", 500, 300), "");
    ASSERT_EQ(pointerEvent(*scene, "mouse-move", 520, 290), "");
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(scene->window()->getAttrInt("x"), 100);
    auto* rec = dynamic_cast<test::CRecorderView*>(scene->view("win.rec"));
    EXPECT_EQ(rec->log, std::vector<std::string>{"record"});
}

// The window is looked up through the root's window attribute during the drag, so a link that
// stops resolving midway must end the drag quietly. Neither the move that discovers this nor the
// release that follows may return an error.
TEST(CWinDrag, AWindowThatVanishesEndsTheDragWithoutBeingTouched) {
    auto scene = load(kDrag, R"(is-window-draggable="true")");
    auto* drag = dynamic_cast<CWinDrag*>(scene->view("win.drag"));
    placeWindow(*scene, 100, 80);
    ASSERT_EQ(pointerEvent(*scene, "mouse-press", 500, 300), "");
    ASSERT_TRUE(drag->isDragging());
    // The root's link now names nothing, as after the window closed.
    CError::printAndDestroy(scene->root()->setAttribute("window", "gone", true));
    EXPECT_EQ(pointerEvent(*scene, "mouse-move", 520, 290), "");
    EXPECT_FALSE(drag->isDragging());
    EXPECT_EQ(pointerEvent(*scene, "mouse-release", 520, 290), "");
}

TEST(CWinErrorMessage, CopiesItsMessageEvenWhenEmpty) {
    for (const char* message : {"Disk full", ""}) {
        SCOPED_TRACE(message);
        auto scene = load(std::string(R"(<ui:win-error-message name="err" placement="overlay" width="50" height="20" title-message=")") +
                          message + "\"/>");
        // Known text is put on the clipboard in each round. Without it, the empty message could
        // not be told apart from a copy that never happened.
        CClipboard::setText("before");
        ASSERT_EQ(errorText(scene->view("win.err")->runEvent("copy-to-clipboard")), "");
        CString text;
        CClipboard::getText(text);
        EXPECT_EQ(std::string(text.narrowCopy().c_str()), message);
    }
}

// The placement starts as top, and three entries in a row without any exit give bottom, top,
// bottom. The flip thus depends on the current placement alone, not on a matching mouse-exit.
TEST(CStatusLineController, EveryEntryFlipsThePlacement) {
    auto scene = load(R"(<ui:status-line-controller name="s" placement="top" width="100" height="10"/>)");
    CView* line = scene->view("win.s");
    for (const char* expected : {"bottom", "top", "bottom"}) {
        ASSERT_EQ(errorText(line->runEvent("mouse-enter")), "");
        EXPECT_EQ(std::string(line->getAttrString("placement").narrowCopy().c_str()), expected);
    }
}

// The parent receives the event under its own name, while the target receives the name configured
// for it, here record. Both get the same arguments. The parent is told first, and its error ends
// the call before the target is reached.
TEST(CMouseMoveNotifier, PassesArgumentsToParentAndTargetAndStopsAtAFailingParent) {
    auto scene = load(R"(<test:recorder name="target"/>
                         <test:recorder name="parent" placement="overlay" width="100" height="50">
                           <ui:mouse-move-notifier name="n" placement="overlay" width="100" height="50"
                                                   is-send-to-parent="true" target-view="ui.win.target"
                                                   mouse-press-event="record" mouse-release-event="record"/>
                         </test:recorder>
                         <ui:mouse-move-notifier name="alone" width="10" height="10"/>)");
    auto* parent = dynamic_cast<test::CRecorderView*>(scene->view("win.parent"));
    auto* target = dynamic_cast<test::CRecorderView*>(scene->view("win.target"));
    CView* notifier = scene->view("win.parent.n");
    CAttrMap args;
    args.setDouble("x", 7.5);
    args.setDouble("y", -2);
    ASSERT_EQ(errorText(notifier->runEvent("mouse-press", args)), "");
    EXPECT_EQ(parent->log, std::vector<std::string>{"mouse-press x=7.5000 y=-2.0000"});
    EXPECT_EQ(target->log, std::vector<std::string>{"record x=7.5000 y=-2.0000"});
    ASSERT_EQ(errorText(notifier->runEvent("mouse-move", args)), "");
    EXPECT_EQ(target->log.size(), 1u) << "no name configured for moves";

    // The recorder used as parent refuses mouse-release. The notifier passes that error on and
    // adds a line with its own source path, so both texts must appear in the result.
    const std::string error = errorText(notifier->runEvent("mouse-release", args));
    EXPECT_NE(error.find("Release refused"), std::string::npos) << error;
    EXPECT_NE(error.find("UI/Controls/CMouseMoveNotifier"), std::string::npos) << error;
    EXPECT_EQ(target->log.size(), 1u) << "the target is not told after the parent failed";

    // No parent, no target: everything is swallowed, no command list, no hover.
    for (const char* event : {"mouse-enter", "mouse-exit", "mouse-cancel"}) {
        EXPECT_EQ(errorText(scene->view("win.alone")->runEvent(event)), "") << event;
    }
}

// Handler lookup follows the base class: the shadow answers caption-changed, whereas the picture
// knows neither that event nor is-active. An event without a handler fails, but adds no
// UI/Controls line to the error.
TEST(BasicControlTables, TagsAnswerTheirBasesNamesAndTheAdapterAddsOneLine) {
    auto scene = load(R"(<ui:shadow name="shadow" width="10" height="10"/>
                         <ui:picture name="pic" width="10" height="10"/>
                         <ui:caption name="cap" width="10" height="10"/>)");
    CView* shadow = scene->view("win.shadow");
    CView* pic = scene->view("win.pic");
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(shadow->getHandlerTable()->findEventHandler("caption-changed"), nullptr);
    EXPECT_EQ(errorText(shadow->runEvent("caption-changed")), "");
    EXPECT_EQ(pic->getHandlerTable()->findAttrHandler("is-active"), nullptr);
    EXPECT_EQ(pic->getHandlerTable()->findEventHandler("caption-changed"), nullptr);
    const std::string unknown = errorText(pic->runEvent("caption-changed"));
    EXPECT_NE(unknown, "");
    EXPECT_EQ(unknown.find("UI/Controls"), std::string::npos) << unknown;

    CError* error = scene->view("win.cap")->setAttribute("font-name", "", true);
    ASSERT_NE(error, nullptr);
    // The lines are counted before the error goes to errorText, which is the last use of it in
    // this test. A failing caption setter leaves two lines naming CCaption, one from the handler
    // and one from the adapter around it.
    const CStringList& lines = error->lines();
    std::int32_t captionLines = 0;
    for (std::int32_t i = 0; i < lines.count(); ++i) {
        if (std::string(lines[i]->narrowCopy().c_str()).find("UI/Controls/CCaption") != std::string::npos) ++captionLines;
    }
    EXPECT_EQ(captionLines, 2) << "the handler's line and the adapter's line";
    EXPECT_NE(errorText(error).find("Attribute 'font-name' is empty"), std::string::npos);
}

double compact(CView* view, const char* name) { return view->getAttrDouble(name); }

TEST(CCaption, CompactSizesFollowTheScaleAndNothingIsPublishedBeforeIt) {
    // A caption before any layout (scale 0) publishes nothing.
    {
        // This caption is created directly, outside any scene, so it never gets a layout and the
        // test has to release it itself. Setting a compact width and a title must succeed and
        // still leave compact-width empty.
        auto* bare = static_cast<CCaption*>(CCaption::create());
        EXPECT_EQ(errorText(bare->setAttribute("width", "compact", true)), "");
        EXPECT_EQ(errorText(bare->setAttribute("title", "abc", true)), "");
        EXPECT_TRUE(bare->getAttrString("compact-width").isEmpty());
        bare->release();
    }
    auto scene = load(R"(<ui:caption name="c" placement="overlay" width="compact" height="compact"/>
                         <ui:caption name="fixed" placement="overlay" width="50" height="compact"/>)");
    // Text resources are loaded before the font name is assigned, and the font and title are set
    // before the first render, so that render already has a text to measure.
    ASSERT_EQ(test::loadTextResources(), "");
    CView* c = scene->view("win.c");
    CView* fixed = scene->view("win.fixed");
    for (CView* v : {c, fixed}) {
        ASSERT_EQ(errorText(v->setAttribute("font-name", "shared::text-font", true)), "");
        ASSERT_EQ(errorText(v->setAttribute("title", "abcd", true)), "");
    }
    // A numeric width is published as compact-width right away, before any render has supplied a
    // scale. The loop below checks that later renders at other scales leave the 50 untouched.
    EXPECT_EQ(std::string(fixed->getAttrString("compact-width").narrowCopy().c_str()), "50");
    // Sizes are measured in whole device pixels and divided by the scale. At 1.5 the height is 9 *
    // 1.5 = 13.5, rounded to 14 pixels, and 14 / 1.5 is about 9.33 units. The 32 pixels of width
    // likewise become about 21.33, so the published size is not the same at every scale.
    const struct {
        double scale;
        double width, height;  // advances floored but the last one rounded; ascent plus descent 9
    } cases[] = {
        {1.0, 21.0, 9.0},
        {2.0, 22.0, 9.0},
        {1.5, 32.0 / 1.5, 14.0 / 1.5},  // 13.5 pixels high rounds up to 14
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.scale);
        ASSERT_EQ(scene->render(k.scale, 0), "");
        EXPECT_NEAR(compact(c, "compact-width"), k.width, 1e-9);
        EXPECT_NEAR(compact(c, "compact-height"), k.height, 1e-9);
        EXPECT_EQ(std::string(fixed->getAttrString("compact-width").narrowCopy().c_str()), "50") << "copied once";
    }
}

}  // namespace
}  // namespace qor
