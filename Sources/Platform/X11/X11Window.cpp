/*
 * Opens one X window on a connection of its own and ties the two lifetimes together. openChild and
 * openTopLevel both run connect, then create, then map the window and sync; a step that fails puts
 * a reason in the caller's string and leaves no connection behind. xcb buffers requests, so
 * opening, resizing and closing a window end in a sync, which sends them and waits until the
 * server has handled them. The static queries work on a connection the caller supplies, wait for
 * the reply and free it themselves.
 */
#include "Platform/X11/X11Window.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "Platform/X11/X11Library.h"
#include "Platform/X11/X11Side.h"

namespace qor::platform {

X11Window::~X11Window() { close(); }

xcb_connection_t* X11Window::openConnection(const char* display, std::string& error, int* screen) {
    if (!X11Library::available()) {
        error = "cannot load the X libraries: " + X11Library::failure();
        return nullptr;
    }
    xcb_connection_t* connection = xcb_connect(display, screen);
    // xcb_connect returns an object even when it fails, so success is read from its error state,
    // and a failed one must still be disconnected to free it.
    if (!xcb_connection_has_error(connection)) return connection;
    xcb_disconnect(connection);
    // With a null display xcb takes the name from the environment, so the message looks there too.
    const char* name = display ? display : std::getenv("DISPLAY");
    error = std::string("cannot open X display \"") + (name ? name : "") + "\"";
    return nullptr;
}

// Closing first lets an open window be opened again: the old window and connection go before the
// new ones are stored.
bool X11Window::connect(const char* display, std::string& error) {
    close();
    mConnection = openConnection(display, error);
    return mConnection != nullptr;
}

// Needs a connected mConnection. Parent 0 stands for the root, which makes a top-level window. On
// failure it closes the connection itself, so callers just return false.
bool X11Window::create(std::uint32_t parent, std::int32_t width, std::int32_t height, std::string& error) {
    const xcb_setup_t* setup = xcb_get_setup(mConnection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) {
        error = "the X server offers no screen";
        close();
        return false;
    }
    if (parent == 0) parent = screen->root;
    const xcb_window_t window = xcb_generate_id(mConnection);
    // The server reads these by rising mask bit, so the back pixel must come before the event
    // mask.
    const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    // Checked, so a parent that is gone fails here and not in a later event.
    xcb_generic_error_t* failure = xcb_request_check(
        mConnection,
        xcb_create_window_checked(mConnection, XCB_COPY_FROM_PARENT, window, parent, 0, 0, x11Side(width), x11Side(height), 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                  XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values));
    if (failure) {
        error = "the X server refused the window (error " + std::to_string(failure->error_code) + ", parent " +
                std::to_string(parent) + ")";
        std::free(failure);
        close();
        return false;
    }
    // Stored after the server's answer, so close() does not try to destroy an id the server
    // refused.
    mWindow = window;
    return true;
}

bool X11Window::openChild(std::uint32_t parent, std::int32_t width, std::int32_t height, std::string& error,
                          const char* display) {
    // Parent 0 would make a top-level window.
    if (parent == 0) {
        error = "no parent window";
        return false;
    }
    if (!connect(display, error) || !create(parent, width, height, error)) return false;
    xcb_map_window(mConnection, mWindow);
    sync();
    return true;
}

bool X11Window::openTopLevel(std::int32_t width, std::int32_t height, const std::string& title, std::string& error,
                             const char* display) {
    if (!connect(display, error) || !create(0, width, height, error)) return false;
    // Set before the map request, so a window manager finds the title when the window first
    // appears. The length is in bytes, without a terminator.
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(mConnection, mWindow);
    sync();
    return true;
}

void X11Window::close() {
    if (!mConnection) return;
    // The sync makes the window's end visible to other clients before the disconnect. Both fields
    // are cleared below, so a second call, such as the destructor's, returns at once.
    if (mWindow) {
        xcb_destroy_window(mConnection, mWindow);
        sync();
    }
    xcb_disconnect(mConnection);
    mConnection = nullptr;
    mWindow = 0;
}

int X11Window::fileDescriptor() const { return mConnection ? xcb_get_file_descriptor(mConnection) : -1; }

void X11Window::resize(std::int32_t width, std::int32_t height) {
    if (!mConnection || !mWindow) return;
    const std::uint32_t values[] = {x11Side(width), x11Side(height)};
    xcb_configure_window(mConnection, mWindow, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    sync();
}

void X11Window::sync() {
    // Any reply comes after the server handled every earlier request, so
    // other clients see the change once this returns.
    std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
}

std::int32_t X11Window::processEvents() {
    if (!mConnection) return 0;
    std::int32_t count = 0;
    while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
        std::free(event);
        ++count;
    }
    // The poll returns null both when nothing waits and when the connection broke, so the two are
    // told apart here. A break wins over the count, even if events were read just before it.
    return xcb_connection_has_error(mConnection) ? -1 : count;
}

bool X11Window::geometry(std::uint32_t window, std::int32_t& width, std::int32_t& height) {
    return mConnection && geometry(mConnection, window, width, height);
}

std::vector<std::uint32_t> X11Window::children(std::uint32_t window) {
    if (!mConnection) return {};
    return children(mConnection, window);
}

bool X11Window::geometry(xcb_connection_t* connection, std::uint32_t window, std::int32_t& width,
                         std::int32_t& height) {
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    // On failure width and height keep the caller's values.
    if (!reply) return false;
    width = reply->width;
    height = reply->height;
    std::free(reply);
    return true;
}

std::vector<std::uint32_t> X11Window::children(xcb_connection_t* connection, std::uint32_t window) {
    std::vector<std::uint32_t> out;
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply) return out;
    const xcb_window_t* list = xcb_query_tree_children(reply);
    // The list points into the reply, so it is copied before the reply is freed. An unknown window
    // and a window without children both give an empty vector.
    out.assign(list, list + xcb_query_tree_children_length(reply));
    std::free(reply);
    return out;
}

}  // namespace qor::platform
