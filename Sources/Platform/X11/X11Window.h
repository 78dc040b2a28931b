#pragma once
// One X window on a connection of its own: a child of a host's window (a
// VST 3 editor embedded in the host) or a top-level window (the test host's
// editor frame). Whoever owns it pumps its events from the connection's file
// descriptor on one thread, the host's UI thread; nothing else touches the
// connection. Users never see an X header: ids are plain integers.
#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace qor::platform {

class X11Window {
public:
    X11Window() = default;
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;
    // Destroys the window and closes the connection.
    ~X11Window();

    // Opens a connection to the display (null: $DISPLAY) and makes a mapped
    // child of `parent` at (0, 0). False with a reason when the display is
    // not reachable or the server refuses (such as a parent that is gone).
    bool openChild(std::uint32_t parent, std::int32_t width, std::int32_t height, std::string& error,
                   const char* display = nullptr);
    // The same for a mapped top-level window titled `title`.
    bool openTopLevel(std::int32_t width, std::int32_t height, const std::string& title, std::string& error,
                      const char* display = nullptr);
    // Destroys the window and closes the connection; safe when not open.
    void close();

    bool isOpen() const { return mConnection != nullptr; }
    std::uint32_t id() const { return mWindow; }
    // The connection's file descriptor (readable when events wait), or -1.
    int fileDescriptor() const;

    void resize(std::int32_t width, std::int32_t height);
    // Reads and drops every waiting event; the drawing itself belongs to
    // the editor's renderer. The number read; -1 once the connection broke.
    std::int32_t processEvents();

    // Queries of the server state on this connection (tests and the test
    // host check what the editor made). False when the window is unknown.
    bool geometry(std::uint32_t window, std::int32_t& width, std::int32_t& height);
    std::vector<std::uint32_t> children(std::uint32_t window);
    // The same on another connection (a window system's).
    static bool geometry(xcb_connection_t* connection, std::uint32_t window, std::int32_t& width,
                         std::int32_t& height);
    static std::vector<std::uint32_t> children(xcb_connection_t* connection, std::uint32_t window);
    // A new connection to the display (null: $DISPLAY) and its default
    // screen's number, or null with the reason in `error`.
    static xcb_connection_t* openConnection(const char* display, std::string& error, int* screen = nullptr);

private:
    bool connect(const char* display, std::string& error);
    bool create(std::uint32_t parent, std::int32_t width, std::int32_t height, std::string& error);
    void sync();

    xcb_connection_t* mConnection = nullptr;
    std::uint32_t mWindow = 0;
};

}  // namespace qor::platform
