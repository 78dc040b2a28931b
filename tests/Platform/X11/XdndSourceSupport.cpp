/*
 * Speaks the dragging side of XDND to one target window. enter, position, drop and leave send a
 * client message and return without waiting for the target; its replies show up in status and
 * finished once the client's events are pumped into handle(). That method also serves the dragged
 * text, so uriList has to be filled before the target asks for it.
 */
#include "Platform/X11/XdndSourceSupport.h"

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

namespace qor::test {

namespace {

const char* const kNames[] = {"XdndEnter",     "XdndPosition", "XdndStatus",    "XdndLeave",
                              "XdndDrop",      "XdndFinished", "XdndSelection", "XdndTypeList",
                              "XdndActionCopy", "text/uri-list"};

}  // namespace

XdndSource::XdndSource(XClient& client, xcb_window_t target) : mClient(client), mTarget(target) {
    for (const char* name : kNames) mAtoms.push_back(client.atom(name));
    xcb_set_selection_owner(client.connection(), client.window(), atom("XdndSelection"), XCB_CURRENT_TIME);
    client.sync();
}

xcb_atom_t XdndSource::atom(const char* name) const {
    // mAtoms was filled in the order of kNames, so one index fits both; a name outside the table
    // costs a round trip to the server.
    for (std::size_t i = 0; i < mAtoms.size(); ++i)
        if (std::strcmp(kNames[i], name) == 0) return mAtoms[i];
    return mClient.atom(name);
}

void XdndSource::enter(const std::vector<xcb_atom_t>& types, std::uint32_t version) {
    std::uint32_t t[3] = {};
    const bool listed = types.size() > 3;
    if (listed) {
        xcb_change_property(mClient.connection(), XCB_PROP_MODE_REPLACE, mClient.window(), atom("XdndTypeList"),
                            XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(types.size()), types.data());
    } else {
        std::copy(types.begin(), types.end(), t);
    }
    // The version fills the top byte and bit 0 announces a list: version 5 with four types gives
    // 0x05000001 and three zero atoms.
    send(atom("XdndEnter"), version << 24 | (listed ? 1u : 0u), t[0], t[1], t[2]);
}

void XdndSource::position(std::int16_t rootX, std::int16_t rootY) {
    // x goes in the high half and y in the low: (100, 50) packs to 0x00640032. The 16-bit cast
    // keeps a negative y from overwriting x.
    send(atom("XdndPosition"), 0, static_cast<std::uint32_t>(rootX) << 16 | static_cast<std::uint16_t>(rootY),
         XCB_CURRENT_TIME, atom("XdndActionCopy"));
}

void XdndSource::drop() { send(atom("XdndDrop"), 0, XCB_CURRENT_TIME); }

void XdndSource::leave() { send(atom("XdndLeave"), 0); }

void XdndSource::send(xcb_atom_t type, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3, std::uint32_t d4,
                      std::uint8_t format, std::optional<xcb_window_t> from) {
    mClient.sendClientMessage(mTarget, type, from.value_or(mClient.window()), d1, d2, d3, d4, format);
}

void XdndSource::handle(const xcb_generic_event_t& event) {
    const std::uint8_t kind = event.response_type & 0x7F;
    if (kind == XCB_SELECTION_REQUEST) {
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        const bool served = request.target == atom("text/uri-list");
        if (served) {
            // Written before the notify, which tells the target that the property is ready to
            // read.
            xcb_change_property(mClient.connection(), XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                request.target, 8, static_cast<std::uint32_t>(uriList.size()), uriList.data());
        }
        ++requests;
        mClient.notifySelection(request, served);
    } else if (kind == XCB_CLIENT_MESSAGE) {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        const std::uint32_t* d = message.data.data32;
        EXPECT_EQ(d[0], mTarget) << "XDND replies name the target";
        // Bit 0 is acceptance in both replies, but the action sits in word 4 of a status and word
        // 2 of a finish.
        if (message.type == atom("XdndStatus")) status = Reply{(d[1] & 1) != 0, d[4]};
        if (message.type == atom("XdndFinished")) finished = Reply{(d[1] & 1) != 0, d[2]};
    }
}

}  // namespace qor::test
