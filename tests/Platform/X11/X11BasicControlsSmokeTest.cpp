// The window controls on a real X server: the drag handle moves the
// window the server shows, and the error window's copy reaches the
// display's CLIPBOARD, where another program reads it.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "Platform/X11/XvfbTestSupport.h"
#include "UI/CWindowRenderer.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

constexpr std::int32_t kHandleSceneWidth = 240;
constexpr std::int32_t kHandleSceneHeight = 160;

// A handle along the top (it keeps the mouse while held, so a fast move
// that leaves the window before it follows still drags), and an error text whose "Copy" button sends
// "copy-to-clipboard" to it.
const char* const kHandleSceneBody =
    R"xml(<ui:window-drag name="handle" placement="overlay" outer-border="L0 T0" width="240" height="24"
                      is-intercepting="true"/>
       <ui:win-error-message name="err" placement="overlay" outer-border="L20 T50" width="200" height="90"
                             title-message="Disk full &#x2014; &#x201C;Take 2.wav&#x201D; not saved (caf&#xE9;)">
         <test:draw-view name="copy" placement="overlay" outer-border="L140 T60" width="50" height="20" color="Gold" fill="255">
           <ui:view-command name="c" on-event="mouse-release" run-event="copy-to-clipboard" run-event-target="ui.win.err"/>
         </test:draw-view>
       </ui:win-error-message>)xml";

std::string handleSceneDocument() {
    test::registerControlCreators();
    return test::asMainWindow(test::controlDocument(kHandleSceneBody, kHandleSceneWidth, kHandleSceneHeight, R"(is-window-draggable="true")"));
}

using test::RootPoint;

// Runs the loop until the server shows the window at `want`.
bool settlesAt(test::CX11Probe& probe, test::RealScene& real, RootPoint want) {
    return test::runUntil(real.loop, [&] {
        const RootPoint now = test::originOf(probe, real);
        return now.x == want.x && now.y == want.y;
    });
}

TEST(X11BasicControlsSmokeTest, TheHandleDragsTheWindowTheServerShowsAndKeepsItOnTheScreen) {
    QOR_REQUIRE_X_DISPLAY();
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    const std::string xml = handleSceneDocument();
    test::onRealDesktop(
        probe, xml, kHandleSceneWidth, kHandleSceneHeight,
        [&](test::RealScene& real) {
            ASSERT_TRUE(test::waitShown(probe, real));
            struct Drag {
                const char* what;
                RootPoint by;   // pointer travel
                bool leftEdge;  // instead: to 200 pixels beyond the screen's left edge
            };
            // In a row: each starts where the one before left the window.
            const Drag drags[] = {{"down right", {37, 23}, false}, {"up left", {-50, -11}, false},
                                  {"beyond the left edge", {0, 0}, true}};
            for (const Drag& d : drags) {
                SCOPED_TRACE(d.what);
                const RootPoint start = test::originOf(probe, real);
                const RootPoint by = d.leftEdge ? RootPoint{-start.x - 200, 0} : d.by;
                // Near the handle's right end, so the pointer stays on the screen.
                const RootPoint grab{start.x + 230, start.y + 12};
                probe.moveTo(grab.x, grab.y);
                probe.button(1, true);
                real.loop.runFor(0.03);
                // In steps, as a hand moves, each reaching the editor first.
                for (int step = 1; step <= 4; ++step) {
                    probe.moveTo(grab.x + by.x * step / 4, grab.y + by.y * step / 4);
                    real.loop.runFor(0.03);
                }
                const RootPoint moved{start.x + by.x, start.y + by.y};
                EXPECT_TRUE(settlesAt(probe, real, moved)) << "follows the pointer to " << moved.x << ", " << moved.y;
                probe.button(1, false);
                // Released mostly off the screen, it comes back to the edge.
                const RootPoint kept{d.leftEdge ? 0 : moved.x, moved.y};
                EXPECT_TRUE(settlesAt(probe, real, kept)) << "kept at " << kept.x << ", " << kept.y;
            }
        },
        test::Placement::kOwnWindowOnly);
}

TEST(X11BasicControlsSmokeTest, TheErrorWindowsCopyIsReadFromTheDisplaysClipboardByAReaderThread) {
    QOR_REQUIRE_X_DISPLAY();
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    const std::string xml = handleSceneDocument();
    const std::string message = "Disk full \xE2\x80\x94 \xE2\x80\x9CTake 2.wav\xE2\x80\x9D not saved (caf\xC3\xA9)";
    test::onRealDesktop(probe, xml, kHandleSceneWidth, kHandleSceneHeight, [&](test::RealScene& real) {
        ASSERT_TRUE(test::waitShown(probe, real));
        const xcb_window_t before = probe.selectionOwner("CLIPBOARD");
        const RootPoint origin = test::originOf(probe, real);
        // The "Copy" button inside the error window.
        probe.moveTo(origin.x + 20 + 140 + 25, origin.y + 50 + 60 + 10);
        probe.click(1);
        EXPECT_TRUE(test::runUntil(real.loop, [&] { return probe.selectionOwner("CLIPBOARD") != before; }));
        EXPECT_EQ(test::clipboardReadElsewhere(real.loop), message);
    });
}

}  // namespace
}  // namespace qor
