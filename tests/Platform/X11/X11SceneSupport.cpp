/*
 * Runs scene documents on a real X display and waits for what they show. onRealDesktop() opens a
 * window system and a scene for each placement and lends them to the test body as a RealScene,
 * whose references are valid only during that call. The waiting helpers build on runUntil(), which
 * turns the poll loop on the calling thread between checks; without those turns the window under
 * test would handle no events.
 */
#include "X11SceneSupport.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/MonotonicClock.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/X11WindowSystem.h"
#include "Platform/X11/XClientTestSupport.h"

namespace qor::test {

std::vector<std::uint8_t> rgb(const std::vector<std::uint8_t>& rgbx) {
    std::vector<std::uint8_t> out;
    out.reserve(rgbx.size() / 4 * 3);
    // Eight bytes become six. Testing i + 3 skips an incomplete last pixel and avoids the
    // wrap-around that size() - 3 would have on an empty vector.
    for (std::size_t i = 0; i + 3 < rgbx.size(); i += 4) out.insert(out.end(), {rgbx[i], rgbx[i + 1], rgbx[i + 2]});
    return out;
}

std::string asMainWindow(std::string xml) {
    const std::string renderer = "name=\"window-renderer\"";
    const std::size_t at = xml.find(renderer);
    // Only the first match is changed; a document without it comes back as it was.
    if (at != std::string::npos) xml.replace(at, renderer.size(), renderer + " is-main-window=\"true\"");
    return xml;
}

bool runUntil(platform::X11PollLoop& loop, const std::function<bool()>& done, double seconds) {
    const std::uint64_t end = platform::monotonicNanos() + static_cast<std::uint64_t>(seconds * 1e9);
    // The condition is tested before the clock, so one that already holds succeeds without a turn
    // of the loop, even with zero seconds. The deadline is checked between turns, so a long turn
    // can overrun it.
    while (!done()) {
        if (platform::monotonicNanos() >= end) return false;
        loop.runOnce(0.01);
    }
    return true;
}

std::string clipboardReadElsewhere(platform::X11PollLoop& loop) {
    XClient other;
    if (!other.ok()) return "(no connection)";
    platform::X11Clipboard elsewhere(other.connection(), other.window());
    // Set on the reader's thread and polled on this one, hence atomic. The plain string needs no
    // lock because it is read only after the join.
    std::atomic<bool> done{false};
    std::string read = "(none)";
    // The reader waits for the owner's answer, which this loop sends.
    std::thread reader([&] {
        const std::vector<platform::ClipboardItem> items = elsewhere.items();
        // Exactly one item with a single UTF-8 flavour counts; anything else leaves "(none)".
        if (items.size() == 1 && items[0].flavours.size() == 1 && items[0].flavours[0].type == platform::kFlavourUTF8Text) {
            read.assign(items[0].flavours[0].data.begin(), items[0].flavours[0].data.end());
        }
        done = true;
    });
    runUntil(loop, [&] { return done.load(); });
    // Needed even when the wait above timed out: destroying a thread that is still joinable ends
    // the program.
    reader.join();
    return read;
}

bool showsWithin(platform::X11PollLoop& loop, CX11Probe& probe, platform::X11Surface& surface, std::int32_t width,
                 std::int32_t height, const std::vector<std::uint8_t>& want) {
    // Reading the pixels back is slow: a short turn of the loop between reads.
    return runUntil(loop, [&] {
        loop.runOnce(0.02);
        // A failed read gives an empty vector, which differs from any real frame, so the polling
        // simply goes on.
        return rgb(probe.image(surface.window(), width, height)) == want;
    });
}

RootPoint originOf(CX11Probe& probe, const RealScene& real) {
    RootPoint p;
    probe.rootOrigin(real.surface.window(), p.x, p.y);
    return p;
}

bool waitShown(CX11Probe& probe, RealScene& real) {
    if (!runUntil(real.loop, [&] { return probe.isMapped(real.surface.window()); })) return false;
    real.loop.runFor(0.05);
    return true;
}

bool waitKeyFocus(CX11Probe& probe, RealScene& real) {
    return runUntil(real.loop, [&] { return probe.inputFocus() == real.surface.window(); });
}

void onRealDesktop(CX11Probe& probe, const std::string& xml, double width, double height,
                   const std::function<void(RealScene&)>& body, Placement placement) {
    for (const bool embedded : {false, true}) {
        if (embedded && placement == Placement::kOwnWindowOnly) break;
        SCOPED_TRACE(embedded ? "embedded in the test's window" : "a window of its own");
        // Declared before the window system, so an early return from a failed ASSERT destroys the
        // system first and the loop it uses after it.
        platform::X11PollLoop loop;
        std::string error;
        std::unique_ptr<platform::X11WindowSystem> system = platform::X11WindowSystem::open(loop, error);
        ASSERT_NE(system, nullptr) << error;
        // The host belongs to the probe's connection, so to the window system it is another
        // client's window, like that of a real host.
        const xcb_window_t host =
            embedded ? probe.makeWindow(50, 50, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)) : 0;
        {
            CViewScene scene(xml, width, height, *system, host);
            ASSERT_EQ(scene.loadError, "");
            auto* surface = dynamic_cast<platform::X11Surface*>(scene.contentSurface());
            ASSERT_NE(surface, nullptr);
            RealScene real{loop, scene, *surface, host};
            body(real);
        }
        // The closed window's release reaches its view before the desktop goes.
        loop.runFor(0.05);
        system.reset();
        // The host goes last: the server destroys a window's children with it, so the embedded
        // window must have been closed by its own side before.
        if (host) xcb_destroy_window(probe.connection(), host);
    }
}

}  // namespace qor::test
