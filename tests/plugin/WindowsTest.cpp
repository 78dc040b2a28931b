// The editor's windows and popups, opened through their real triggers in
// the product's editor: each opens without a lookup error, does its job and
// closes again.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Platform/X11/X11ProbeSupport.h"
#include "Platform/X11/X11Surface.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CTextView.h"
#include "UI/CTextWrapper.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// Drives the editor's popups as a user would and checks what comes out at the other end. A test
// finds the opener by its path, sends it events, lets the event loop run so that timers and the
// audio side catch up, then reads popup attributes, shared settings, audio parameters or X11
// properties. popupOf() is looked up afresh after such a run, because a pick, an answer or a
// second toggle may have closed the window. The closing check of faults() catches lookups that
// failed without breaking an expectation.
class Windows : public test::CProductEditorFixture {
protected:
    void open() { openAtScaleOne(); }
    // The root view of the popup a view has open, null when none.
    static CView* popupOf(CView* opener) {
        // The opener knows its popup by a name that resolves relative to the opener itself. The
        // object found under that name is the window, and its parent is the root view. A null
        // opener, no open popup or a name that finds nothing all end in null, so tests can use the
        // result for both "open" and "closed".
        const CString* name = opener ? opener->getLocalPopupName() : nullptr;
        CObject* window = name ? opener->findObject(*name) : nullptr;
        return window ? dynamic_cast<CView*>(window->getParent()) : nullptr;
    }
};

TEST_F(Windows, ModeListOpensOnAClickAndItsPickSetsMode) {
    QOR_REQUIRE_X_DISPLAY();
    // An ASSERT inside a helper only returns from that helper, so this wrapper is what stops the
    // test when the editor fails to open.
    ASSERT_NO_FATAL_FAILURE(open());
    CView* button = view("main-window.comp.mode.choice.object0");
    ASSERT_NE(button, nullptr);
    const double before = audio("mode");
    ASSERT_EQ(send(button, "mouse-press"), "");
    // Checked with no run() after the press: the list has to open on the press itself, before the
    // release is sent.
    ASSERT_NE(popupOf(button), nullptr) << faults();
    ASSERT_EQ(send(button, "mouse-release"), "");
    run(100ms);
    // Looked up again, since the release and the run could have closed the popup found before.
    CView* popup = popupOf(button);
    ASSERT_NE(popup, nullptr) << "the release after the press keeps the list open";
    auto* list = dynamic_cast<CTextView*>(popup->findObject(".list"));
    ASSERT_NE(list, nullptr);
    CTextWrapper* w = list->getWrapper();
    ASSERT_EQ(w->paragraphs.count, 3);
    EXPECT_EQ(faults(), "");
    // Starting from 0 makes the 2 expected below proof that the pick changed the parameter.
    EXPECT_EQ(before, 0.0);
    // A click on the third item: Dual.
    CAttrMap at;
    at.setDouble("x", 10);
    // Aims at the vertical middle of the third paragraph, in the list's own coordinates: a top of
    // 40 and a height of 20 would give 50. Taking the position from the laid-out text keeps the
    // click on the item if the font or line height changes.
    at.setDouble("y", w->paragraphs[2]->top + w->paragraphs[2]->height * 0.5);
    ASSERT_EQ(send(list, "mouse-press", at), "");
    ASSERT_EQ(send(list, "mouse-release", at), "");
    run(200ms);
    // Mode takes the zero-based index of the item, so the third paragraph gives 2.
    EXPECT_EQ(audio("mode"), 2.0);
    EXPECT_EQ(popupOf(button), nullptr) << "a pick closes the list";
    EXPECT_EQ(faults(), "");
}

TEST_F(Windows, ScalePicksReachTheWindowsOnlyWithinItsRange) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CObject* button = ui("main-window.top.scale-button");
    CObject* scale = ui("settings.ui-scale");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(scale, nullptr);
    // Reads the attribute anew on each call and returns its own string, so the copy kept in start
    // does not follow later changes.
    auto stored = [&] { return std::string(scale->getAttrString("value").narrowCopy().c_str()); };
    const std::string start = stored();
    struct Case {
        const char* text;  // what the popup hands back
        const char* after;  // the stored scale then; null: unchanged
    };
    // Scales whose editor fits the test display's 1280 x 1024 screen.
    const Case cases[] = {
        {"125%;1.25", "1.2500"}, {"0%;0", nullptr},       {"abc", nullptr},       {"x;y", nullptr},
        {"", nullptr},           {"500%;5", nullptr},     {"75%;0.75", "0.7500"}, {"-100%;-1", nullptr},
        {"nan;nan", nullptr},    {"113%;1.125", "1.1250"}, {"100%;1.0", "1.0000"},
    };
    // Carries over from case to case, so a rejected pick is compared with the last accepted one.
    // After "125%;1.25" the next four texts must leave 1.2500 in place, and after "75%;0.75" both
    // "-100%;-1" and "nan;nan" must leave 0.7500. Reordering the cases changes what the null
    // entries expect.
    std::string expected = start;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAttrMap args;
        // The index stays 0 for all cases while the text varies, so the stored scale has to come
        // from the text.
        args.setInt("index", 0);
        args.setString("text", CString(c.text));
        ASSERT_EQ(send(button, "popup-result", args), "");
        run(50ms);
        if (c.after) expected = c.after;
        EXPECT_EQ(stored(), expected);
    }
    // Every item the list offers lies in the range.
    CObject* titles = ui("main-window.top.scale.ui-scale-titles");
    ASSERT_NE(titles, nullptr);
    ASSERT_EQ(titles->getChildCount(), 8);
    for (std::int32_t i = 0; i < titles->getChildCount(); ++i) {
        const std::string item = titles->getChild(i)->getAttrString("content").narrowCopy().c_str();
        // Parses what follows the semicolon: "125%;1.25" gives 1.25. Without a semicolon, npos + 1
        // wraps to 0 and the whole item is parsed, so a bare "125%" would read as 125 and fail the
        // upper bound.
        const double value = std::stod(item.substr(item.find(';') + 1));
        EXPECT_GE(value, 0.75) << item;
        EXPECT_LE(value, 2.0) << item;
    }
    EXPECT_EQ(faults(), "");
}


TEST_F(Windows, SettingsWindowSetsTheFrameRateAndSwitches) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* top = view("main-window.top");
    ASSERT_NE(top, nullptr);
    CObject* renderTimer = ui("main-window.window-renderer.render-timer");
    ASSERT_NE(renderTimer, nullptr);
    EXPECT_EQ(renderTimer->getAttrInt("fps"), 30);
    CAttrMap toggle;
    // The tag picks which window the top row toggles. The same map is sent again at the end to
    // close it.
    toggle.setString("popup-tag", CString("settings-window"));
    ASSERT_EQ(send(top, "popup-toggle", toggle), "");
    run(100ms);
    CView* settings = popupOf(top);
    ASSERT_NE(settings, nullptr) << faults();

    CObject* fps = settings->findObject(".general.fps");
    ASSERT_NE(fps, nullptr);
    // Buttons count from zero in rising order of rate: button0 is 15, button1 is 30 and button2 is
    // 60.
    EXPECT_EQ(fps->getAttrInt("active-button"), 1) << "30 frames by default";
    // Neither step repeats the rate already set: it goes from 30 to 60, then from 60 to 15. A
    // button that did nothing would therefore show up.
    for (const auto& [button, rate] : {std::pair{"button2", 60}, std::pair{"button0", 15}}) {
        CObject* b = fps->findObject(std::string(".").append(button).c_str());
        ASSERT_NE(b, nullptr) << button;
        ASSERT_EQ(send(b, "mouse-press"), "");
        ASSERT_EQ(send(b, "mouse-release"), "");
        run(50ms);
        EXPECT_EQ(renderTimer->getAttrInt("fps"), rate) << button;
        // The setting has two consumers, the render timer and the visualisation exchange, and one
        // click must reach both.
        EXPECT_EQ(ui("viz-exchange")->getAttrInt("fps"), rate) << button;
    }

    CObject* shadows = settings->findObject(".general.ui-shadows");
    ASSERT_NE(shadows, nullptr);
    // The switch must start on, or the single click below would not end at 0. The result is read
    // from the shared style as well as from the control, which shows that the two stay in step.
    EXPECT_EQ(ui("style")->getAttrInt("ui-shadows"), 1);
    ASSERT_EQ(send(shadows, "mouse-press"), "");
    ASSERT_EQ(send(shadows, "mouse-release"), "");
    run(50ms);
    EXPECT_EQ(ui("style")->getAttrInt("ui-shadows"), 0);
    EXPECT_EQ(shadows->getAttrInt("is-active"), 0);

    // The same toggle closes the window again.
    ASSERT_EQ(send(top, "popup-toggle", toggle), "");
    run(100ms);
    EXPECT_EQ(popupOf(top), nullptr);
    EXPECT_EQ(faults(), "");
}


TEST_F(Windows, ProgressWindowShowsTheBarsAndCaptionAndCloses) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* opener = view("main-window.top");
    ASSERT_NE(opener, nullptr);
    CProgressBar* bar = nullptr;
    // The window comes back through bar, and a null error means success. The two flags ask for the
    // pause button and the overall bar, in that order.
    CError* error = CProgressBar::openWindow(opener, bar, CString("Exporting"), true, true);
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    ASSERT_NE(bar, nullptr);
    run(50ms);
    // The two bars get different fractions, so mixing them up would fail: 0.5 must give a current
    // fill of 50.0000% and 0.25 an overall fill of 25.0000%.
    ASSERT_EQ(bar->setCurrentProgress(0.5), nullptr);
    ASSERT_EQ(bar->setOverallProgress(0.25), nullptr);
    ASSERT_EQ(bar->setCurrentCaption(CString("preset 3 of 12")), nullptr);
    run(50ms);
    // An absent part yields "missing" instead of a null dereference, so the failed comparison says
    // what went wrong.
    auto text = [&](const char* path, const char* attr) {
        CObject* o = bar->findObject(CString(path));
        return o ? std::string(o->getAttrString(attr).narrowCopy().c_str()) : std::string("missing");
    };
    EXPECT_EQ(text(".current-track.fill", "width"), "50.0000%");
    EXPECT_EQ(text(".overall-track.fill", "width"), "25.0000%");
    EXPECT_EQ(text(".caption", "title"), "preset 3 of 12");
    EXPECT_EQ(text(".title", "title"), "Exporting");
    ASSERT_EQ(bar->closeWindow(), nullptr);
    run(100ms);
    // Searched from the opener, because bar must not be relied on once its window is closed.
    EXPECT_EQ(opener->findObject(".progress-bar"), nullptr);
    EXPECT_EQ(faults(), "");
}


// The operation decides whether the overall bar and the pause button show;
// the button pauses and a second press goes on.
TEST_F(Windows, ProgressWindowShowsTheOverallBarAndPauseButtonOnlyWhenAskedAndPauses) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* opener = view("main-window.top");
    ASSERT_NE(opener, nullptr);
    struct Case {
        bool pause, overall;
    };
    // Running the four combinations shows that each flag controls its own part and leaves the
    // other alone. Each pass closes its window before the next one opens.
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "pause " << c.pause << ", overall " << c.overall);
        CProgressBar* bar = nullptr;
        CError* error = CProgressBar::openWindow(opener, bar, CString("Exporting"), c.pause, c.overall);
        ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        ASSERT_NE(bar, nullptr);
        run(50ms);
        // A part that does not exist, has no area or is hidden counts as not shown, so the test
        // does not depend on how the window leaves a part out.
        auto shown = [&](const char* path) {
            auto* v = dynamic_cast<CView*>(bar->findObject(CString(path)));
            return v && v->getArea() && v->getArea()->isVisible;
        };
        EXPECT_EQ(shown(".overall-track"), c.overall);
        EXPECT_EQ(shown(".buttons"), c.pause);
        EXPECT_TRUE(shown(".current-track"));
        if (c.pause) {
            CView* pause = dynamic_cast<CView*>(bar->findObject(".buttons.pause"));
            // The same button is clicked twice: the first click must pause and the second must
            // resume.
            for (const bool paused : {true, false}) {
                ASSERT_EQ(send(pause, "mouse-press"), "");
                ASSERT_EQ(send(pause, "mouse-release"), "");
                run(50ms);
                EXPECT_EQ(bar->isPaused(), paused);
            }
        }
        ASSERT_EQ(bar->closeWindow(), nullptr);
        run(100ms);
        EXPECT_EQ(opener->findObject(".progress-bar"), nullptr);
    }
    EXPECT_EQ(faults(), "");
}


TEST_F(Windows, ConfirmWindowRunsItsActionOnlyOnYes) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    CView* top = view("main-window.top");
    ASSERT_NE(top, nullptr);
    // The request carries the action along with the question: on yes, the event named by
    // confirm-event goes to confirm-target, here a release on the bypass switch. The target path
    // starts with "ui.", unlike the paths given to view() and ui().
    CAttrMap ask;
    ask.setString("popup-tag", CString("confirm-window"));
    ask.setString("title-message", CString("Switch bypass on?"));
    ask.setString("confirm-event", CString("mouse-release"));
    ask.setString("confirm-target", CString("ui.main-window.top.bypass"));
    // "no" has to come first. Bypass starts off, so it must still be 0 after "no" and become 1
    // after "yes"; in the other order it would already be 1 when "no" expects 0.
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(send(top, "popup-toggle", ask), "");
        run(100ms);
        CView* confirm = popupOf(top);
        ASSERT_NE(confirm, nullptr) << faults();
        EXPECT_EQ(std::string(confirm->findObject(".message")->getAttrString("title").narrowCopy().c_str()),
                  "Switch bypass on?");
        CObject* button = confirm->findObject(CString((std::string(".") + answer).c_str()));
        ASSERT_EQ(send(button, "mouse-press"), "");
        ASSERT_EQ(send(button, "mouse-release"), "");
        run(200ms);
        EXPECT_EQ(popupOf(top), nullptr) << "either answer closes the window";
        // Wrapping "yes" in a std::string compares the text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(audio("bypass"), answer == std::string("yes") ? 1.0 : 0.0);
    }
    EXPECT_EQ(faults(), "");
}

// Each also names the host's window that holds the editor as the window it
// belongs to (WM_TRANSIENT_FOR): a click on the editor keeps it in front.
TEST_F(Windows, OwnWindowsTellTheWindowManagerTheProductWhatTheyShowAndWhoseTheyAre) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    // WM_CLASS holds two strings, instance and class, each ended by a NUL. The length is given
    // because the constructor would otherwise stop at the first NUL: 17 + 1 and 17 + 1 characters
    // make 36. It must be recounted if either name changes.
    const std::string wmClass("corvel-didoravovo\0Corvel Didoravovo\0", 36);
    struct Case {
        const char* step;   // of windowSteps()
        const char* title;  // UTF-8 and, with a plain dash for the en dash, Latin-1
    };
    const Case cases[] = {
        {"preset manager", "Corvel Didoravovo \xE2\x80\x93 Presets"},
        {"settings", "Corvel Didoravovo \xE2\x80\x93 Settings"},
        {"confirm", "Corvel Didoravovo \xE2\x80\x93 Confirm"},
    };
    // Kept in a local because step below is an iterator into this vector.
    const std::vector<WindowStep> steps = windowSteps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const auto step = std::find_if(steps.begin(), steps.end(), [&](const WindowStep& s) { return s.what == std::string(c.step); });
        ASSERT_NE(step, steps.end());
        ASSERT_EQ(step->open(), "");
        run(200ms);
        const std::vector<CView*> open = openWindows();
        ASSERT_FALSE(open.empty()) << faults();
        CWindowRenderer* window = open.back()->getWindow();
        // The popup has a native window of its own. The cast gets at its X11 id, which the probe
        // needs to read the properties as another client would.
        auto* surface = window ? dynamic_cast<platform::X11Surface*>(window->contentSurface) : nullptr;
        ASSERT_NE(surface, nullptr);
        std::string type;
        EXPECT_EQ(probe.property8(surface->window(), "_NET_WM_NAME", &type), c.title);
        EXPECT_EQ(type, "UTF8_STRING");
        std::string latin1 = c.title;
        // The en dash is three bytes in UTF-8 and has no Latin-1 code, so WM_NAME is expected to
        // hold one question mark in its place, while _NET_WM_NAME keeps the full title.
        latin1.replace(latin1.find("\xE2\x80\x93"), 3, "?");
        EXPECT_EQ(probe.property8(surface->window(), "WM_NAME"), latin1);
        EXPECT_EQ(probe.property8(surface->window(), "WM_CLASS"), wmClass);
        EXPECT_EQ(probe.property32(surface->window(), "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{hostWindow.id()})
            << "the host's top-level window";
        // Closed before the next case, so that openWindows().back() is then the window of that
        // case.
        ASSERT_EQ(step->close(), "");
        run(300ms);
    }
    EXPECT_EQ(faults(), "");
}

// A click on Presets or Settings while its window is open but covered by
// another window brings the window to the front; a click while it is in
// front closes it. A desktop that raises the editor with its windows on
// the press (openbox) has the window in front by the release: the click
// decides on what the user saw when pressing.
TEST_F(Windows, ThePresetsAndSettingsButtonsRaiseTheirCoveredWindowAndCloseAShownOne) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(open());
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    for (const bool raisedOnPress : {false, true}) {
        for (const char* button : {"main-window.top.presets", "main-window.top.settings"}) {
            SCOPED_TRACE(std::string(button) + (raisedOnPress ? ", raised on the press" : ""));
            ASSERT_EQ(click(button), "");
            run(300ms);
            std::vector<CView*> open = openWindows();
            ASSERT_EQ(open.size(), 1u) << faults();
            CWindowRenderer* window = open.back()->getWindow();
            auto* surface = window ? dynamic_cast<platform::X11Surface*>(window->contentSurface) : nullptr;
            ASSERT_NE(surface, nullptr);
            std::int32_t x = 0, y = 0;
            probe.rootOrigin(surface->window(), x, y);
            // Placed 20 pixels inside the popup's origin on the root window, so that the two
            // overlap.
            const xcb_window_t cover = probe.makeWindow(x + 20, y + 20, 300, 200);
            probe.sync();
            run(100ms);
            // The X server lists children from bottom to top, so the last one is in front. This
            // confirms the setup: without a covered window, the click below would be expected to
            // close it.
            ASSERT_NE(probe.children(probe.root()).back(), surface->window()) << "covered";

            CView* toggle = view(button);
            ASSERT_TRUE(toggle && toggle->getArea());
            // The centre in the button's own coordinates: 80 by 24 gives 40, 12.
            const double cx = toggle->getArea()->totalRect.w / 2, cy = toggle->getArea()->totalRect.h / 2;
            windowPointer(toggle, "mouse-button", cx, cy, 1);
            if (raisedOnPress) {
                const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(probe.connection(), surface->window(), XCB_CONFIG_WINDOW_STACK_MODE, above);
                // xcb queues requests, so the raise is pushed through before the release is sent;
                // otherwise the release could be handled with the window still covered.
                probe.sync();
            }
            windowPointer(toggle, "mouse-button", cx, cy, 0);
            run(300ms);
            ASSERT_EQ(openWindows().size(), 1u) << "still open";
            EXPECT_EQ(probe.children(probe.root()).back(), surface->window()) << "in front again";

            // The window is now in front before the press, so the same click that raised it must
            // close it.
            windowPointer(toggle, "mouse-button", cx, cy, 1);
            windowPointer(toggle, "mouse-button", cx, cy, 0);
            run(300ms);
            EXPECT_TRUE(openWindows().empty()) << "a click on a window in front closes it";
            // Removes the cover so that the next pass starts with nothing of this one above the
            // editor's windows.
            xcb_destroy_window(probe.connection(), cover);
            probe.sync();
        }
    }
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor
