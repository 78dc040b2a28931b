/*
 * Acts on an X display as a second client, reading back windows, properties, focus and pixels and
 * injecting input through XTest. A probe first takes a lock file named after the display, then
 * connects, and its destructor undoes both. The query methods send one request and block for its
 * reply, turning a missing reply into an empty, zero or false result. The injecting methods end in
 * sync(), so the server has handled the input on return, though the client under test must still
 * run its loop to receive it. Callers check ok() before anything else, because the methods use the
 * connection unchecked. A fact recorder and a guard that swaps the root's resource string complete
 * the helpers.
 */
#include "X11ProbeSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qor::test {

CX11Probe::CX11Probe() {
    const char* display = std::getenv("DISPLAY");
    std::string suffix = display ? display : "";
    for (char& ch : suffix) {
        // Keeps the display name a single path component: ":99" becomes "_99" and the lock file
        // /tmp/qor-x11-probe_99.lock.
        if (ch == '/' || ch == ':') ch = '_';
    }
    mLockPath = "/tmp/qor-x11-probe" + suffix + ".lock";
    // The holder removes the file before it lets go, so a lock taken on a
    // file that is no longer at the path is taken again on the new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The lock belongs to the open file description, so a descriptor inherited by a started
        // program would keep it held after this probe closed its own; O_CLOEXEC prevents that.
        mLockFd = ::open(mLockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (mLockFd < 0) break;
        ::flock(mLockFd, LOCK_EX);
        struct stat held {};
        struct stat named {};
        // Example: B waits on the file A holds, A unlinks and closes it, and C creates a new file
        // at the path. B now owns a lock on a nameless inode while C can lock the new one, so B
        // compares device and inode and starts over.
        if (::fstat(mLockFd, &held) == 0 && ::stat(mLockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            break;
        ::close(mLockFd);
        // Marks the descriptor as gone, so the destructor neither closes it twice nor removes a
        // file this probe doesn't hold.
        mLockFd = -1;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object must still be released with
    // xcb_disconnect. mConnection stays null then, which is what ok() reports.
    if (int code = xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "probe: xcb_connect to %s failed: %d\n", display ? display : "(none)", code);
        xcb_disconnect(connection);
        return;
    }
    mConnection = connection;
}

// The connection closes first, so the server drops this probe's windows before the next holder
// gets its turn. The unlink comes while the lock is still held; after the close it could remove a
// file that another program has just locked.
CX11Probe::~CX11Probe() {
    if (mConnection) xcb_disconnect(mConnection);
    if (mLockFd >= 0) {
        ::unlink(mLockPath.c_str());
        ::close(mLockFd);
    }
}

// Takes the first screen of the connection's setup data, the same screen makeWindow() uses.
xcb_window_t CX11Probe::root() const { return xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data->root; }

std::uint32_t CX11Probe::atom(const char* name) {
    // The 0 is only_if_exists: an unknown name is created rather than refused, so a zero result
    // means the request itself failed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        mConnection, xcb_intern_atom(mConnection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const std::uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

// The server handles one connection's requests in order, so the reply to this cheap query proves
// that the earlier ones are done. The focus value itself is thrown away.
void CX11Probe::sync() { std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr)); }

std::vector<std::uint32_t> CX11Probe::property32(xcb_window_t window, const char* name) {
    std::vector<std::uint32_t> values;
    // The length limit counts 32-bit units, so at most 64 values come back.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        mConnection, xcb_get_property(mConnection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
    if (!reply) return values;
    // An absent property is answered with format 0, so it ends up as an empty vector, like one of
    // another format.
    if (reply->format == 32) {
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The value length is in bytes: 16 bytes give 4 values.
        values.assign(v, v + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

std::string CX11Probe::property8(xcb_window_t window, const char* name, std::string* type) {
    std::string bytes;
    // 1024 units of four bytes: text beyond 4096 bytes is cut off.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        mConnection, xcb_get_property(mConnection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply) return bytes;
    if (reply->format == 8) {
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        // The type's name costs a second round trip, made only on request. The caller's string
        // stays untouched when the property is absent or not of format 8.
        if (type) {
            xcb_get_atom_name_reply_t* named =
                xcb_get_atom_name_reply(mConnection, xcb_get_atom_name(mConnection, reply->type), nullptr);
            if (named) {
                // The name in the reply has no terminating zero, so its length must be passed
                // along.
                type->assign(xcb_get_atom_name_name(named), static_cast<std::size_t>(xcb_get_atom_name_name_length(named)));
                std::free(named);
            }
        }
    }
    std::free(reply);
    return bytes;
}

bool CX11Probe::overrideRedirect(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
    const bool value = reply && reply->override_redirect;
    std::free(reply);
    return value;
}

bool CX11Probe::isMapped(xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(mConnection, xcb_get_window_attributes(mConnection, window), nullptr);
    // A mapped window below an unmapped parent is "unviewable" and counts as mapped here.
    const bool value = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return value;
}

xcb_window_t CX11Probe::inputFocus() {
    auto* reply = xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr);
    // The server may also answer with the special values None (0) or PointerRoot (1), which are no
    // windows; comparing with a real window id handles both.
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

std::vector<xcb_window_t> CX11Probe::children(xcb_window_t window) {
    std::vector<xcb_window_t> out;
    auto* reply = xcb_query_tree_reply(mConnection, xcb_query_tree(mConnection, window), nullptr);
    if (!reply) return out;
    const xcb_window_t* list = xcb_query_tree_children(reply);
    // The list points into the reply, so it is copied before the reply is freed. The order is the
    // server's stacking order, bottom first.
    out.assign(list, list + xcb_query_tree_children_length(reply));
    std::free(reply);
    return out;
}

std::vector<std::uint8_t> CX11Probe::image(xcb_window_t window, std::int32_t width, std::int32_t height,
                                       std::int32_t x, std::int32_t y) {
    std::vector<std::uint8_t> rgbx;
    auto* reply = xcb_get_image_reply(
        mConnection,
        xcb_get_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                      ~0u),
        nullptr);
    if (!reply) return rgbx;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Accepts only replies with at least four bytes per pixel: 120 × 40 needs 19200. A shorter
    // one, as from a 16-bit screen, leaves the result empty.
    if (static_cast<std::size_t>(xcb_get_image_data_length(reply)) >= n * 4) {
        rgbx.resize(n * 4);
        // Server pixels are B, G, R, X bytes (0xRRGGBB little endian).
        for (std::size_t i = 0; i < n; ++i) {
            rgbx[4 * i + 0] = data[4 * i + 2];
            rgbx[4 * i + 1] = data[4 * i + 1];
            rgbx[4 * i + 2] = data[4 * i + 0];
            // The server's padding byte carries no colour, so a fixed zero keeps it from making
            // equal pictures differ.
            rgbx[4 * i + 3] = 0;
        }
    }
    std::free(reply);
    return rgbx;
}

xcb_window_t CX11Probe::makeWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(mConnection)).data;
    const xcb_window_t window = xcb_generate_id(mConnection);
    const std::uint32_t values[] = {screen->black_pixel};
    xcb_create_window(mConnection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL, values);
    xcb_map_window(mConnection, window);
    // Another connection may use the new id as a parent straight away, so the server must know the
    // window before the id is handed out. The window lives until the caller destroys it or the
    // probe disconnects.
    sync();
    return window;
}

xcb_window_t CX11Probe::selectionOwner(const char* selection) {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        mConnection, xcb_get_selection_owner(mConnection, atom(selection)), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

void CX11Probe::rootOrigin(xcb_window_t window, std::int32_t& x, std::int32_t& y) {
    // Without a reply the caller gets (0, 0) instead of stale values.
    x = y = 0;
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(mConnection, xcb_translate_coordinates(mConnection, window, root(), 0, 0), nullptr);
    if (!reply) return;
    x = reply->dst_x;
    y = reply->dst_y;
    std::free(reply);
}

void CX11Probe::moveTo(std::int32_t rootX, std::int32_t rootY) {
    // A detail of 0 makes the position absolute on the given root.
    xcb_test_fake_input(mConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(), static_cast<std::int16_t>(rootX),
                        static_cast<std::int16_t>(rootY), XCB_NONE);
    sync();
}

void CX11Probe::moveBy(std::int32_t dx, std::int32_t dy) {
    // A detail of 1 makes the motion relative.
    xcb_test_fake_input(mConnection, XCB_MOTION_NOTIFY, 1, XCB_CURRENT_TIME, XCB_NONE, static_cast<std::int16_t>(dx),
                        static_cast<std::int16_t>(dy), XCB_NONE);
    sync();
}

void CX11Probe::button(std::uint8_t button, bool press) {
    xcb_test_fake_input(mConnection, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, XCB_NONE);
    sync();
}

void CX11Probe::click(std::uint8_t which) {
    // Buttons are X numbers: 1 is left, and 4 and 5 are wheel steps up and down, each step being a
    // press and a release.
    button(which, true);
    button(which, false);
}

std::uint8_t CX11Probe::keycodeOf(std::uint32_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(mConnection);
    const std::uint8_t first = setup->min_keycode;
    // Keycodes lie within 8 to 255, so the count is at most 248 and fits a byte.
    const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    auto* reply =
        xcb_get_keyboard_mapping_reply(mConnection, xcb_get_keyboard_mapping(mConnection, first, count), nullptr);
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    std::uint8_t found = 0;
    // The reply is one flat table with `per` entries for each keycode: with first 8 and per 7,
    // keycode 10 starts at entry 14. The lowest matching keycode wins, and 0 can mean "none"
    // because no key has that code.
    for (int i = 0; i < count && !found; ++i) {
        // Only the unshifted column: modifiers are pressed as keys of their own.
        if (syms[i * per] == keysym) found = static_cast<std::uint8_t>(first + i);
    }
    std::free(reply);
    return found;
}

void CX11Probe::key(std::uint32_t keysym, bool press) {
    xcb_test_fake_input(mConnection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycodeOf(keysym), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, XCB_NONE);
    sync();
}

void CX11Probe::tap(std::uint32_t keysym) {
    key(keysym, true);
    key(keysym, false);
}

void CX11Probe::type(const char* text) {
    // Latin-1 characters have their own code as keysym, so '2' is 0x32. The unsigned cast stops
    // bytes above 127 from being sign-extended into other keysyms. Text must consist of characters
    // typed without Shift, the only ones keycodeOf() finds.
    for (const char* k = text; *k; ++k) tap(static_cast<unsigned char>(*k));
}

void CX11Probe::sendClientMessage(xcb_window_t window, std::uint32_t type, std::uint8_t format, std::uint32_t data0) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = format;
    message.window = window;
    message.type = type;
    message.data.data32[0] = data0;
    // xcb_send_event reads a full 32-byte event, so the message goes out through a buffer of
    // exactly that size.
    char buffer[32] = {};
    std::memcpy(buffer, &message, sizeof message);
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(mConnection, 0, window, XCB_EVENT_MASK_NO_EVENT, buffer);
    sync();
}

void CFactLog::onSurfaceFact(platform::Surface& surface, const platform::SurfaceFact& fact) {
    // facts[i] came from from[i], so both lists grow together. They grow before the callback runs,
    // so onFact already finds this fact in the log. The surface pointers don't own anything and
    // are only good while the surface lives.
    facts.push_back(fact);
    from.push_back(&surface);
    if (onFact) onFact(surface, fact);
}

std::int32_t CFactLog::count(platform::SurfaceFact::Kind kind) const {
    std::int32_t n = 0;
    for (const auto& fact : facts) n += fact.kind == kind;
    return n;
}

std::vector<platform::SurfaceFact> CFactLog::input() const {
    using Kind = platform::SurfaceFact::Kind;
    std::vector<platform::SurfaceFact> out;
    for (const auto& fact : facts) {
        // The order of arrival is kept; facts of other kinds are dropped from the copy.
        if (fact.kind == Kind::kMouseButton || fact.kind == Kind::kMouseMove || fact.kind == Kind::kWheel ||
            fact.kind == Kind::kKey || fact.kind == Kind::kMouseExit)
            out.push_back(fact);
    }
    return out;
}

CRootResources::CRootResources(CX11Probe& probe, const std::string& resources) : mProbe(probe) {
    xcb_connection_t* c = probe.connection();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, probe.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr);
    if (reply && reply->format == 8) {
        // Tells an existing but empty property from an absent one: the first is written back, the
        // second deleted again.
        mHad = true;
        mSaved.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    put(resources);
}

// Uses the probe's connection, so the probe must outlive this object.
CRootResources::~CRootResources() {
    if (mHad) {
        put(mSaved);
    } else {
        xcb_delete_property(mProbe.connection(), mProbe.root(), XCB_ATOM_RESOURCE_MANAGER);
        mProbe.sync();
    }
}

void CRootResources::put(const std::string& text) {
    xcb_change_property(mProbe.connection(), XCB_PROP_MODE_REPLACE, mProbe.root(), XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(text.size()), text.data());
    // Other clients read the property over their own connections, so the change has to be in place
    // before the caller opens one.
    mProbe.sync();
}

}  // namespace qor::test
