#pragma once
// Scene documents on the real X desktop of the smoke tests: the document's
// window opened on a window system of its own (in a window of its own or
// embedded in a window the test made), the loop run until it shows what a
// headless rendering shows or until a condition holds, and the display's
// CLIPBOARD read by another program meanwhile.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/X11/X11PollLoop.h"
#include "Platform/X11/X11Surface.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "X11ProbeSupport.h"

namespace qor::test {

// R, G, B of each pixel; the fourth byte means nothing on screen.
std::vector<std::uint8_t> rgb(const std::vector<std::uint8_t>& rgbx);

// `xml` (a scene document) with its window made the editor's main window:
// the one that embeds in a host's window.
std::string asMainWindow(std::string xml);

// Runs the loop until `done` holds; false after `seconds`.
bool runUntil(platform::X11PollLoop& loop, const std::function<bool()>& done, double seconds = 3.0);

// The UTF-8 text another program reads from the display's CLIPBOARD while
// the loop serves it; "(none)" when it gets no text.
std::string clipboardReadElsewhere(platform::X11PollLoop& loop);

// Runs the loop until the window's `width` × `height` pixels are `want`.
bool showsWithin(platform::X11PollLoop& loop, CX11Probe& probe, platform::X11Surface& surface, std::int32_t width,
                 std::int32_t height, const std::vector<std::uint8_t>& want);

struct RealScene {
    platform::X11PollLoop& loop;
    CViewScene& scene;
    platform::X11Surface& surface;
    xcb_window_t host;  // 0 in a window of its own
};

struct RootPoint {
    std::int32_t x = 0, y = 0;
};

// Where the window's top-left pixel lies on the root window.
RootPoint originOf(CX11Probe& probe, const RealScene& real);

// Runs the loop until the window is mapped and has had a turn to settle,
// so that input finds it laid out; false when it is never mapped.
bool waitShown(CX11Probe& probe, RealScene& real);

// Runs the loop until the server sends keys to the scene's window: the
// window's focus request and the probe's keys travel on two connections, so
// keys typed before the server took the request would go to the window that
// had the focus before (an earlier test's, gone). False when it never does.
bool waitKeyFocus(CX11Probe& probe, RealScene& real);

enum class Placement { kBothWays, kOwnWindowOnly };

// The `width` × `height` document `xml` once in a window of its own and
// (kBothWays) once embedded in a window the test made, each on a window
// system of its own that closes after `body`.
void onRealDesktop(CX11Probe& probe, const std::string& xml, double width, double height,
                   const std::function<void(RealScene&)>& body, Placement placement = Placement::kBothWays);

}  // namespace qor::test
