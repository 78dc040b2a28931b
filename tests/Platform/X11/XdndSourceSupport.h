#pragma once
// The program a file is dragged from: a bare client speaking the source's
// side of XDND and serving its list of URIs from XdndSelection. Its events
// are handed to handle() by whoever pumps the client.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/X11/XClientTestSupport.h"

namespace qor::test {

class XdndSource {
public:
    // Takes XdndSelection for `client`; messages go to `target`.
    XdndSource(XClient& client, xcb_window_t target);
    xcb_atom_t atom(const char* name) const;

    // Up to three types go in the message; more go in XdndTypeList.
    void enter(const std::vector<xcb_atom_t>& types, std::uint32_t version = 5);
    void position(std::int16_t rootX, std::int16_t rootY);
    void drop();
    void leave();
    void send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0,
              std::uint8_t format = 32, std::optional<xcb_window_t> from = std::nullopt);

    // Serves text/uri-list requests and records the target's replies.
    void handle(const xcb_generic_event_t& event);

    struct Reply {
        bool accepted;
        xcb_atom_t action;
    };
    std::optional<Reply> status;
    std::optional<Reply> finished;
    std::string uriList;
    int requests = 0;

private:
    XClient& mClient;
    xcb_window_t mTarget;
    std::vector<xcb_atom_t> mAtoms;
};

}  // namespace qor::test
