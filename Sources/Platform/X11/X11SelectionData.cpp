/*
 * Turns names into atoms, reads window properties up to a byte limit and sends ready-made events
 * over an xcb connection. The calls keep no state between them; internAtoms() and readProperty()
 * block until the server answers, while send() only flushes.
 */
#include "Platform/X11/X11SelectionData.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace qor::platform {

void X11SelectionData::internAtoms(xcb_connection_t* connection, const char* const* names, std::size_t count,
                                   xcb_atom_t* atoms) {
    std::vector<xcb_intern_atom_cookie_t> cookies(count);
    for (std::size_t i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    // All requests are queued before the first reply is awaited, so the batch costs about one
    // round trip instead of one per name.
    for (std::size_t i = 0; i < count; ++i) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookies[i], nullptr);
        atoms[i] = reply ? reply->atom : XCB_NONE;
        std::free(reply);
    }
}

X11SelectionData::Property X11SelectionData::readProperty(xcb_connection_t* connection, xcb_window_t window,
                                                          xcb_atom_t property, std::size_t maxBytes, bool remove) {
    Property out;
    // One unit more than the limit tells a value of exactly the limit from a larger one.
    const auto units = static_cast<std::uint32_t>(maxBytes / 4 + 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr);
    // A request of its own: the delete flag of GetProperty works only when the whole value was
    // read.
    if (remove) xcb_delete_property(connection, window, property);
    if (!reply) return out;
    const int length = xcb_get_property_value_length(reply);
    // A limit of 10 asks for 3 units, 12 bytes: a value of 12 leaves bytes_after at 0 and only the
    // length check turns it down. An empty property still counts as present.
    if (reply->type != XCB_NONE && reply->bytes_after == 0 && length >= 0 &&
        static_cast<std::size_t>(length) <= maxBytes) {
        out.present = true;
        out.type = reply->type;
        out.format = reply->format;
        out.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<std::size_t>(length));
    }
    std::free(reply);
    return out;
}

void X11SelectionData::send(xcb_connection_t* connection, xcb_window_t window, const void* event) {
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, static_cast<const char*>(event));
    xcb_flush(connection);
}

}  // namespace qor::platform
