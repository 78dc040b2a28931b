/*
 * Feeds made-up desktop facts to the content views of two windows on a headless desktop and
 * compares what their renderers hear. A fact sent to a surface waits in the desktop's queue until
 * it is drained; the content view then turns it into an event with attributes, and the recording
 * renderer flattens that event to one line of text. Pointer positions are kept beside the text, as
 * they depend on where the window stands. Views remember held buttons between facts, so the order
 * of facts within one tree matters.
 */
#include "UI/CWindowContentView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CWindowRendererTestSupport.h"
#include "UI/CWindowRenderer.h"

namespace qor {
namespace {

using platform::HeadlessSurface;
using platform::SurfaceFact;
using test::CRendererTree;
using test::rendererXml;

// Each record as "event key=value ..." in key order, without the pointer
// position ("x", "y"), which the tests check on their own.
std::string recordText(const char* event, CAttrMap* args) {
    std::string line = event;
    // Events without arguments are recorded by their bare name.
    if (!args) return line;
    for (auto& node : *args) {
        const std::string key = test::narrow(node.key);
        if (key == "x" || key == "y") continue;
        line += " " + key + "=";
        CAttrValue& value = node.value;
        // With %g a whole number loses its decimals: 20.0 reads "20" and 30.5 stays "30.5". Six
        // significant digits with sign and exponent fit easily in 32 characters.
        if (value.getType() == CAttrValue::kDouble) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", value.getDouble());
            line += text;
        } else {
            line += test::narrow(value.getString());
        }
    }
    return line;
}

// "test:recording-window": a renderer that notes every record its content
// view sends, and the pointer position of the last one.
class CRecordingWindow : public CWindowRenderer {
public:
    static CObject* create() { return new CRecordingWindow(); }
    // These handlers do not call the base class, so the records show the view's translation alone,
    // without the renderer's own reaction.
    CError* onPaint(CAttrMap& args) override { return note("paint", &args); }
    CError* onMouseButton(CAttrMap& args) override { return note("mouse-button", &args); }
    CError* onMouseXbutton(CAttrMap& args) override { return note("mouse-xbutton", &args); }
    CError* onMouseMove(CAttrMap& args) override { return note("mouse-move", &args); }
    CError* onMouseWheel(CAttrMap& args) override { return note("mouse-wheel", &args); }
    CError* onMouseExit() override { return note("mouse-exit", nullptr); }
    CError* onKeyPress(CAttrMap& args) override { return note("key-press", &args); }
    CError* onDropFiles(CAttrMap& args) override { return note("drop-files", &args); }
    CError* onUpdatePixelSize() override { return note("update-pixel-size", nullptr); }
    CError* onCloseWindow() override {
        // A window may close at once and let its view go inside the event.
        if (getAttrBool("close-at-once")) releaseContentView();
        // Noted after the view was let go, so the record also shows that the window itself
        // outlives its view.
        return note("close-window", nullptr);
    }

    std::vector<std::string> records;
    // -1 also stands for a record that carried no position.
    double x = -1;
    double y = -1;

private:
    // An event without arguments leaves x and y as the previous record set them.
    CError* note(const char* event, CAttrMap* args) {
        records.push_back(recordText(event, args));
        if (args) {
            x = (*args)["x"].getDouble(-1);
            y = (*args)["y"].getDouble(-1);
        }
        return nullptr;
    }
};

void registerContentViewCreators() {
    // Each tree calls this, but the creators are registered once per process.
    static bool done = false;
    if (done) return;
    done = true;
    test::registerCreator("test:recording-window", &CRecordingWindow::create, &CWindowRenderer::initHandlerTable);
}

// Shown windows "main" and "other" (drop-enabled with `drops`), both with
// content views on the headless desktop.
class CContentViewTree : public CRendererTree {
public:
    // The comma expression registers the creators before the base class receives the XML, which
    // already names "test:recording-window".
    explicit CContentViewTree(bool drops = false)
        : CRendererTree((registerContentViewCreators(),
                         rendererXml("main", "", "", drops ? "is-drop-files-enabled=\"true\"" : "",
                                     "test:recording-window") +
                             rendererXml("other", "", "", "", "test:recording-window"))) {
        EXPECT_EQ(loadText(), "");
        for (const char* name : {"main", "other"}) {
            EXPECT_NE(window(name)->contentView, nullptr);
            EXPECT_NE(window(name)->contentSurface, nullptr);
        }
        // Whatever showing the windows left in the queue is delivered and its records dropped, so
        // a test's first fact is compared with its own records alone.
        system.drainPosts();
        clear();
    }
    CRecordingWindow* win(const char* name) { return dynamic_cast<CRecordingWindow*>(window(name)); }
    // The cast relies on the tree running on the headless desktop. The result is null once the
    // surface has closed, so a test that needs it later must take the pointer first.
    HeadlessSurface* surface(const char* name) { return static_cast<HeadlessSurface*>(window(name)->contentSurface); }
    CWindowContentView* view(const char* name) { return window(name)->contentView; }
    // Sends the fact to the window's surface and runs the desktop's queue.
    std::vector<std::string> send(const char* name, const SurfaceFact& fact) {
        clear();
        system.sendFact(*surface(name), fact);
        system.drainPosts();
        // A copy of this window's records only; a later clear() does not change it, and what the
        // other window heard has to be read there.
        return win(name)->records;
    }
    void clear() {
        // Both windows are cleared, so a record that went to the wrong one cannot be left over
        // from an earlier fact.
        for (const char* name : {"main", "other"}) win(name)->records.clear();
    }
};

SurfaceFact mouseFact(SurfaceFact::Kind kind, std::int32_t button, bool pressed, std::int32_t clicks,
                      std::uint32_t modifiers = 0) {
    SurfaceFact fact;
    fact.kind = kind;
    // The position is measured from the surface's corner; the view adds the corner's place on the
    // desktop.
    fact.x = 12;
    fact.y = 34;
    fact.button = button;
    fact.pressed = pressed;
    fact.clickCount = clicks;
    fact.modifiers = modifiers;
    return fact;
}

SurfaceFact wheelFact(double delta) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kWheel;
    // Only a vertical amount is given. Its sign decides the record's delta, and its size matters
    // only for the lower limit.
    fact.wheelY = delta;
    return fact;
}

// `key` names keys with a role of their own and is kNone where the character alone counts.
// Character 0 means that the press types nothing.
SurfaceFact keyFact(platform::Key key, char32_t character, bool pressed = true, std::uint32_t modifiers = 0) {
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kKey;
    fact.key = key;
    fact.character = character;
    fact.pressed = pressed;
    fact.modifiers = modifiers;
    return fact;
}

using Records = std::vector<std::string>;
using Kind = SurfaceFact::Kind;

TEST(CWindowContentView, MouseFactsBecomeTheWindowsMouseRecords) {
    // One tree serves all rows, so held buttons carry over. "click count 0" presses the right
    // button, which turns the next move into a right drag, and "right release" ends it. The left
    // press of the modifiers row is still held in the move and wheel rows after it, hence their
    // is-button-l=1. Moving or inserting a row can change the expected text of those below.
    CContentViewTree t;
    // Command is left out because it sets none of the three flags: "plain move" holds it and still
    // reads 0 for Alt, Control and Shift.
    const std::uint32_t all = platform::kModShift | platform::kModAlt | platform::kModControl;
    struct Case {
        const char* name;
        SurfaceFact fact;
        const char* record;  // "" for none
    };
    // The double-click flag is set for a click count of 2, not for 0, 1 or 3. The two side buttons
    // have their own event, where `button` and `xbutton` run in opposite directions: 3 goes with
    // 2, and 4 with 1. Wheel amounts shrink to their sign, so -3.0 gives -1 and 0.5 gives 1, while
    // 0.005 is too small to send anything.
    const Case cases[] = {
        {"single click", mouseFact(Kind::kMouseButton, platform::kButtonLeft, true, 1),
         "mouse-button button=76 is-alt=0 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"its release", mouseFact(Kind::kMouseButton, platform::kButtonLeft, false, 1),
         "mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"double click", mouseFact(Kind::kMouseButton, platform::kButtonLeft, true, 2),
         "mouse-button button=76 is-alt=0 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=0 "
         "is-double-click=1 is-shift=0"},
        {"triple click", mouseFact(Kind::kMouseButton, platform::kButtonLeft, false, 3),
         "mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"click count 0", mouseFact(Kind::kMouseButton, platform::kButtonRight, true, 0),
         "mouse-button button=82 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=1 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"right drag", mouseFact(Kind::kMouseMove, platform::kButtonLeft, false, 0),
         "mouse-move is-alt=0 is-button-l=0 is-button-r=1 is-ctrl=0 is-shift=0"},
        {"right release", mouseFact(Kind::kMouseButton, platform::kButtonRight, false, 1),
         "mouse-button button=82 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"middle button", mouseFact(Kind::kMouseButton, platform::kButtonMiddle, true, 1),
         "mouse-button button=2 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0"},
        {"side button 3", mouseFact(Kind::kMouseButton, platform::kButtonExtra1, true, 1),
         "mouse-xbutton button=3 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0 xbutton=2"},
        {"side button 4", mouseFact(Kind::kMouseButton, platform::kButtonExtra2, false, 1),
         "mouse-xbutton button=4 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
         "is-double-click=0 is-shift=0 xbutton=1"},
        {"modifiers; Control with the left button stays a left click",
         mouseFact(Kind::kMouseButton, platform::kButtonLeft, true, 1, all),
         "mouse-button button=76 is-alt=1 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=1 "
         "is-double-click=0 is-shift=1"},
        {"plain move", mouseFact(Kind::kMouseMove, platform::kButtonLeft, false, 0, platform::kModCommand),
         "mouse-move is-alt=0 is-button-l=1 is-button-r=0 is-ctrl=0 is-shift=0"},
        {"wheel below 0.01", wheelFact(0.005), ""},
        {"wheel down", wheelFact(-3.0), "mouse-wheel delta=-1 is-alt=0 is-button-l=1 is-button-r=0 is-ctrl=0 is-shift=0"},
        {"wheel up", wheelFact(0.5), "mouse-wheel delta=1 is-alt=0 is-button-l=1 is-button-r=0 is-ctrl=0 is-shift=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Records got = t.send("main", c.fact);
        // The whole list is compared, so a fact that yields a second record fails its row as well.
        EXPECT_EQ(got, c.record[0] ? Records{c.record} : Records{});
    }
}

TEST(CWindowContentView, PointerPositionsAreGlobalAndThePaintRectangleIsInViewPoints) {
    CContentViewTree t;
    HeadlessSurface* surface = t.surface("main");
    const platform::PointRect frame = surface->frame();
    t.send("main", mouseFact(Kind::kMouseButton, platform::kButtonLeft, true, 1));
    EXPECT_EQ(t.win("main")->x, frame.x + 12);
    EXPECT_EQ(t.win("main")->y, frame.y + 34);

    t.clear();
    // The change of scale is itself reported, which puts "update-pixel-size" ahead of the paint.
    surface->setBackingScale(2.0);
    // The rectangle is in pixels as x, y, width and height. At scale 2 it becomes 5, 10, 20 and
    // 30.5 points; the odd height shows that halves are not rounded. Unlike a pointer position,
    // its corner is not moved by the window's place on the desktop.
    surface->invalidate({10, 20, 40, 61});
    t.system.drainPosts();
    EXPECT_EQ(t.win("main")->records, (Records{"update-pixel-size", "paint height=30.5 width=20"}));
    EXPECT_EQ(t.win("main")->x, 5);
    EXPECT_EQ(t.win("main")->y, 10);
}

TEST(CWindowContentView, ControlClickBecomesARightClickOnlyWhenTheBackEndSaysSo) {
    CContentViewTree t;
    // Without this flag the same click stays a left click, as the modifiers row of the mouse test
    // shows.
    t.view("main")->isControlRightClick = true;
    const std::uint32_t ctrl = platform::kModControl;
    // Only `button` changes, to the right button's 82. The held flags still name the button really
    // pressed, so is-button-l is 1 and is-button-r is 0, and the extra attribute marks the click
    // as simulated.
    EXPECT_EQ(t.send("main", mouseFact(Kind::kMouseButton, platform::kButtonLeft, true, 1, ctrl)),
              Records{"mouse-button button=82 is-alt=0 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=1 "
                      "is-double-click=0 is-right-click-simulated=1 is-shift=0"});
    EXPECT_EQ(t.send("main", mouseFact(Kind::kMouseMove, platform::kButtonLeft, false, 0, ctrl)),
              Records{"mouse-move is-alt=0 is-button-l=1 is-button-r=0 is-ctrl=1 is-right-click-simulated=1 "
                      "is-shift=0"});
    // Press and release therefore differ: 82 goes down and 76 comes up. Code that pairs the two by
    // number must allow for that.
    EXPECT_EQ(t.send("main", mouseFact(Kind::kMouseButton, platform::kButtonLeft, false, 1, ctrl)),
              Records{"mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=1 "
                      "is-double-click=0 is-shift=0"})
        << "the release comes as the button the desktop reports";
}

TEST(CWindowContentView, KeysGoToTheHolderOfTheKeyboardElseBackToTheHost) {
    CContentViewTree t;
    CKeyFocusHolder& holder = t.sharedData()->keyFocusHolder;

    // Nobody holds the keyboard: presses and releases go back to the host.
    EXPECT_EQ(t.send("main", keyFact(platform::Key::kNone, U'a')), Records{});
    EXPECT_EQ(t.send("main", keyFact(platform::Key::kNone, U'a', false)), Records{});
    // The passed keys add up over the whole test; these two, the press and the release, are the
    // count that the later check compares with.
    ASSERT_EQ(t.surface("main")->passedKeys().size(), 2u);
    EXPECT_EQ(t.surface("main")->passedKeys()[0].character, U'a');

    // From here on keys go to "main", whichever surface they are typed into.
    holder.acquire(t.window("main"), t.surface("main"));
    struct Case {
        const char* name;
        SurfaceFact fact;
        const char* record;
    };
    // Special keys and text share one number range, so is-special-key must be read with the code:
    // Escape and the typed character U+E001 both give 57345, the first with 1 and the second with
    // 0. Return and keypad Enter are one key to the window. Control+C carries the plain letter,
    // 99, with is-ctrl set. The rows without a record are still consumed and do not return to the
    // host.
    const Case cases[] = {
        {"Return", keyFact(platform::Key::kReturn, U'\r'), "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57350"},
        {"keypad Enter", keyFact(platform::Key::kEnter, U'\r'), "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57350"},
        {"Escape", keyFact(platform::Key::kEscape, 0), "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57345"},
        {"Backspace", keyFact(platform::Key::kBackspace, 8), "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57348"},
        {"Down", keyFact(platform::Key::kDown, 0), "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57358"},
        {"Control+C", keyFact(platform::Key::kNone, U'c', true, platform::kModControl),
         "key-press is-alt=0 is-ctrl=1 is-shift=0 is-special-key=0 keycode=99"},
        {"a character beyond Latin-1", keyFact(platform::Key::kNone, U'\u00e9', true, platform::kModShift),
         "key-press is-alt=0 is-ctrl=0 is-shift=1 is-special-key=0 keycode=233"},
        {"a private-use character is text", keyFact(platform::Key::kNone, U'\uE001'),
         "key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=0 keycode=57345"},
        {"F1 types nothing", keyFact(platform::Key::kF1, 0), ""},
        {"a dead key", keyFact(platform::Key::kNone, 0), ""},
        {"a release is swallowed", keyFact(platform::Key::kNone, U'a', false), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(t.send("main", c.fact), c.record[0] ? Records{c.record} : Records{});
    }
    EXPECT_EQ(t.surface("main")->passedKeys().size(), 2u) << "nothing more reached the host";

    // Typed into the other window, the key still reaches the holder.
    t.clear();
    // Sent by hand instead of through send(), which returns the records of the named window only;
    // here both windows are checked.
    t.system.sendFact(*t.surface("other"), keyFact(platform::Key::kTab, U'\t'));
    t.system.drainPosts();
    EXPECT_EQ(t.win("main")->records, Records{"key-press is-alt=0 is-ctrl=0 is-shift=0 is-special-key=1 keycode=57349"});
    EXPECT_EQ(t.win("other")->records, Records{});
}

TEST(CWindowContentView, OnlyADropEnabledWindowTakesFilesAndNumbersThem) {
    SurfaceFact drop;
    drop.kind = Kind::kDrop;
    drop.x = 5;
    drop.y = 6;
    // The space in the first name shows that a path is not split. Each path becomes an attribute
    // keyed by its index from 0, with the total in "count".
    drop.paths = {"/tmp/a b.wav", "/tmp/\xc3\xa9t\xc3\xa9.wav"};
    {
        // The choice is made in the window's XML, and the surface already carries it in its
        // options when it has been created.
        CContentViewTree t(true);
        EXPECT_TRUE(t.view("main")->acceptsDrops());
        EXPECT_TRUE(t.surface("main")->options().acceptsDrops);
        const Records got = t.send("main", drop);
        ASSERT_EQ(got.size(), 1u);
        // The UTF-8 path arrives as text (narrowed here to its low bytes).
        EXPECT_EQ(got[0], "drop-files 0=/tmp/a b.wav 1=/tmp/\xe9t\xe9.wav count=2");
        EXPECT_EQ(t.win("main")->x, t.surface("main")->frame().x + 5);
        // "other" is built without the attribute in both trees, so it ignores the same drop even
        // while "main" accepts it.
        EXPECT_EQ(t.send("other", drop), Records{});
    }
    CContentViewTree t(false);
    EXPECT_FALSE(t.surface("main")->options().acceptsDrops);
    EXPECT_EQ(t.send("main", drop), Records{});
}

TEST(CWindowContentView, ASurfaceTheDesktopTakesAwayClosesItsWindowOnce) {
    CContentViewTree t;
    HeadlessSurface* surface = t.surface("main");
    SurfaceFact exit;
    exit.kind = Kind::kMouseExit;
    EXPECT_EQ(t.send("main", exit), Records{"mouse-exit"});

    t.clear();
    // This stands for the desktop closing the surface without being asked by the renderer.
    surface->close();
    t.system.drainPosts();
    EXPECT_EQ(t.win("main")->records, Records{"close-window"});
    EXPECT_EQ(t.window("main")->contentSurface, nullptr) << "the renderer no longer reaches it";
    EXPECT_EQ(t.window("main")->platformWindow, nullptr);
    // The view itself is still there, as the renderer did not let go of it; only its link to the
    // surface is cut.
    EXPECT_EQ(t.view("main")->getSurface(), nullptr);

    // A window that lets its view go while it hears of the release.
    ASSERT_EQ(test::errorText(t.window("other")->setAttrInt("close-at-once", 1, true)), "");
    t.clear();
    t.surface("other")->close();
    t.system.drainPosts();
    // The view is released while it is still delivering this event. That must neither repeat the
    // event nor lose it.
    EXPECT_EQ(t.win("other")->records, Records{"close-window"});
    EXPECT_EQ(t.window("other")->contentView, nullptr);
}

TEST(CWindowContentView, ARendererThatLetsGoHearsNothingMore) {
    CContentViewTree t;
    // The renderer letting go of its view tells it nothing.
    HeadlessSurface* other = t.surface("other");
    t.window("other")->releaseContentView();
    EXPECT_TRUE(other->isClosed());
    t.system.drainPosts();
    EXPECT_TRUE(other->isReleased());
    // No "close-window" here, in contrast to a surface that the desktop takes away: the renderer
    // started this itself.
    EXPECT_EQ(t.win("other")->records, Records{});
}

}  // namespace
}  // namespace qor
