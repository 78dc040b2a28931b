#pragma once
// What the clipboard and the drop target share of the X selection protocol:
// atoms interned in one batch and window properties read within bounds.
// Called on the thread that uses the connection.
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace qor::platform {

class X11SelectionData {
public:
    // `count` atoms for `names` with one round of requests; 0 for a name
    // the server did not answer.
    static void internAtoms(xcb_connection_t* connection, const char* const* names, std::size_t count,
                            xcb_atom_t* atoms);

    // A property's value, read whole or not at all.
    struct Property {
        bool present = false;  // false: missing, or larger than the limit
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::string bytes;
    };
    // Reads `property` of `window`, at most `maxBytes`; deletes it afterwards
    // when `remove` (also when it was too large, which ends the transfer).
    static Property readProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                 std::size_t maxBytes, bool remove);

    // A ClientMessage or SelectionNotify (32 bytes) sent to `window`'s owner.
    static void send(xcb_connection_t* connection, xcb_window_t window, const void* event);
};

}  // namespace qor::platform
