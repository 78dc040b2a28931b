#pragma once
// A test's own view of the X server: a second connection that reads back
// what the window system made (properties, attributes, pixels) and sends
// input through XTest as a user would; and a sink that records facts. The
// pointer and keyboard belong to the whole display, so a probe holds a lock
// on it: test programs sharing one Xvfb take turns.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qor::test {

class CX11Probe {
public:
    CX11Probe();
    ~CX11Probe();
    CX11Probe(const CX11Probe&) = delete;
    CX11Probe& operator=(const CX11Probe&) = delete;

    bool ok() const { return mConnection != nullptr; }
    xcb_connection_t* connection() const { return mConnection; }
    xcb_window_t root() const;
    std::uint32_t atom(const char* name);
    // Waits until the server handled every request so far.
    void sync();

    // 32-bit property values (format 32), empty when absent.
    std::vector<std::uint32_t> property32(xcb_window_t window, const char* name);
    // 8-bit property bytes (format 8), empty when absent; `type` gets the
    // type's name.
    std::string property8(xcb_window_t window, const char* name, std::string* type = nullptr);
    bool overrideRedirect(xcb_window_t window);
    bool isMapped(xcb_window_t window);
    // The window the server sends key events to.
    xcb_window_t inputFocus();
    std::vector<xcb_window_t> children(xcb_window_t window);
    // R, G, B, X rows of the window's pixels, from (x, y) of the window on.
    std::vector<std::uint8_t> image(xcb_window_t window, std::int32_t width, std::int32_t height, std::int32_t x = 0,
                                    std::int32_t y = 0);
    // The window that owns the selection (XCB_NONE when nobody does).
    xcb_window_t selectionOwner(const char* selection);
    // Where the window's top-left pixel lies on the root window.
    void rootOrigin(xcb_window_t window, std::int32_t& x, std::int32_t& y);
    // A top-level window of this connection, mapped.
    xcb_window_t makeWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

    // ---- XTest ----
    void moveTo(std::int32_t rootX, std::int32_t rootY);
    // From wherever the pointer is, as a mouse moves it.
    void moveBy(std::int32_t dx, std::int32_t dy);
    void button(std::uint8_t button, bool press);
    void click(std::uint8_t button);
    // The keycode typing `keysym` without modifiers, 0 when none does.
    std::uint8_t keycodeOf(std::uint32_t keysym);
    void key(std::uint32_t keysym, bool press);
    // A press and release of `keysym`; of each character of `text`.
    void tap(std::uint32_t keysym);
    void type(const char* text);
    void sendClientMessage(xcb_window_t window, std::uint32_t type, std::uint8_t format, std::uint32_t data0);

private:
    xcb_connection_t* mConnection = nullptr;
    int mLockFd = -1;
    std::string mLockPath;  // removed by the holder before it lets go
};

// The root's resource database ("Xft.dpi") set for as long as it lives, put
// back after: the other tests on the display expect the desktop's own scale.
class CRootResources {
public:
    CRootResources(CX11Probe& probe, const std::string& resources);
    ~CRootResources();
    CRootResources(const CRootResources&) = delete;
    CRootResources& operator=(const CRootResources&) = delete;

private:
    void put(const std::string& text);

    CX11Probe& mProbe;
    bool mHad = false;
    std::string mSaved;
};

// Records every fact a surface reports.
class CFactLog : public platform::SurfaceSink {
public:
    void onSurfaceFact(platform::Surface& surface, const platform::SurfaceFact& fact) override;
    std::vector<platform::SurfaceFact> facts;
    std::vector<platform::Surface*> from;
    std::function<void(platform::Surface&, const platform::SurfaceFact&)> onFact;
    std::int32_t count(platform::SurfaceFact::Kind kind) const;
    // The facts of the kinds of input (buttons, moves, wheel, keys, exits).
    std::vector<platform::SurfaceFact> input() const;
};

}  // namespace qor::test
