/*
 * Answers a drag source's XDND messages and turns a drop into file paths. Enter records the source
 * and whether it offers a URI list, a position is answered with a status, and an accepted drop
 * asks for the data by converting the drag selection. That answer comes later as a
 * SelectionNotify, whose property is read, parsed and handed to the sink before the source is told
 * the outcome. The remembered source window and the pending flag carry the drag from one event to
 * the next.
 */
#include "Platform/X11/X11DropTarget.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Platform/SelectionText.h"
#include "Platform/UriList.h"
#include "Platform/X11/X11SelectionData.h"

namespace qor::platform {

namespace {

// Indexed by the Atom enum, so the order must match it; the static_assert in the constructor
// compares only the counts and would not notice two swapped names.
constexpr const char* kDropAtomNames[] = {"XdndAware", "XdndEnter",     "XdndPosition",   "XdndStatus",
                                      "XdndLeave", "XdndDrop",      "XdndFinished",   "XdndSelection",
                                      "XdndTypeList", "XdndActionCopy", "text/uri-list", "QOR_XDND_DROP"};

// Sources before version 3 speak a different protocol.
constexpr std::uint32_t kOldestVersion = 3;
// More types than any drag offers; the list is read no further.
constexpr std::size_t kMaxTypes = 1024;

}  // namespace

DropSink::~DropSink() = default;

X11DropTarget::X11DropTarget(xcb_connection_t* connection, std::uint32_t window)
    : mConnection(connection), mWindow(window) {
    static_assert(std::size(kDropAtomNames) == kAtomCount);
    X11SelectionData::internAtoms(connection, kDropAtomNames, kAtomCount, mAtoms);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The window may be on another screen than the first, so its own root is asked for; the first
    // screen's serves when that query fails.
    if (xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        mRoot = reply->root;
        std::free(reply);
    } else if (screen) {
        mRoot = screen->root;
    }
}

void X11DropTarget::setAccepting(bool accepting) {
    mAccepting = accepting;
    if (accepting) {
        const std::uint32_t version = kVersion;
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mAtoms[kAware], XCB_ATOM_ATOM, 32, 1,
                            &version);
    } else {
        xcb_delete_property(mConnection, mWindow, mAtoms[kAware]);
    }
    xcb_flush(mConnection);
}

bool X11DropTarget::handleEvent(const xcb_generic_event_t* event, DropSink& sink) {
    // SendEvent sets the top bit of the type, and XDND messages and selection answers arrive that
    // way; unmasked they would match neither case.
    switch (event->response_type & 0x7F) {
        case XCB_CLIENT_MESSAGE: {
            const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message.window != mWindow) return false;
            // Relies on kEnter to kDrop standing together in the enum. The range includes kStatus,
            // which onClientMessage takes without acting on it.
            const xcb_atom_t* first = mAtoms + kEnter;
            const xcb_atom_t* last = mAtoms + kDrop + 1;
            if (std::find(first, last, message.type) == last) return false;
            // A message of another shape is no XDND message: ours to drop.
            if (message.format == 32) onClientMessage(message);
            return true;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            if (notify.requestor != mWindow || notify.selection != mAtoms[kSelection]) return false;
            onSelectionNotify(notify, sink);
            return true;
        }
        default:
            return false;
    }
}

void X11DropTarget::onClientMessage(const xcb_client_message_event_t& message) {
    const std::uint32_t* data = message.data.data32;
    const auto source = static_cast<xcb_window_t>(data[0]);
    if (message.type == mAtoms[kEnter]) {
        // The version is the top byte: 0x05000001 gives 5, and the lowest bit, tested in
        // offersUriList, says the types are listed on the source's window.
        const std::uint32_t version = data[1] >> 24;
        // Cleared before the check, so an enter we refuse also ends the earlier drag and the
        // refused source's later messages match nothing.
        mSource = XCB_NONE;
        mDropPending = false;
        if (version < kOldestVersion || version > kVersion || source == XCB_NONE) return;
        // Must be set before offersUriList, which reads a long type list from this window.
        mSource = source;
        mOffersUriList = offersUriList(message);
        return;
    }
    // Messages of a drag we did not see enter (or another source's) are stale.
    if (source == XCB_NONE || source != mSource) return;
    if (message.type == mAtoms[kPosition]) {
        if (mDropPending) return;
        // Root coordinates, x in the high half and y in the low; the casts keep the sign, so
        // 0x0064FFF6 is x 100, y -10.
        mRootX = static_cast<std::int16_t>(data[2] >> 16);
        mRootY = static_cast<std::int16_t>(data[2] & 0xFFFF);
        sendStatus(accepts());
    } else if (message.type == mAtoms[kLeave]) {
        mSource = XCB_NONE;
        mDropPending = false;
    } else if (message.type == mAtoms[kDrop]) {
        if (mDropPending) return;
        // A refused drop is still answered, so that the source does not wait for an end that never
        // comes.
        if (!accepts()) {
            finish(false);
            return;
        }
        mDropPending = true;
        // data[2] is the drop's timestamp, passed on as the time of the request. The answer
        // reaches onSelectionNotify.
        xcb_convert_selection(mConnection, mWindow, mAtoms[kSelection], mAtoms[kUriList], mAtoms[kProperty], data[2]);
        xcb_flush(mConnection);
    }
}

bool X11DropTarget::offersUriList(const xcb_client_message_event_t& enter) {
    const std::uint32_t* data = enter.data.data32;
    if (!(data[1] & 1)) return std::find(data + 2, data + 5, mAtoms[kUriList]) != data + 5;
    // More than three types: the source lists them on its window.
    const X11SelectionData::Property list =
        X11SelectionData::readProperty(mConnection, mSource, mAtoms[kTypeList], kMaxTypes * 4, false);
    if (!list.present || list.type != XCB_ATOM_ATOM || list.format != 32) return false;
    for (std::size_t i = 0; i + 4 <= list.bytes.size(); i += 4) {
        xcb_atom_t type = XCB_NONE;
        std::memcpy(&type, list.bytes.data() + i, 4);
        if (type == mAtoms[kUriList]) return true;
    }
    return false;
}

void X11DropTarget::onSelectionNotify(const xcb_selection_notify_event_t& notify, DropSink& sink) {
    // A leave or a new enter clears the pending flag, so a late answer to an abandoned drop is
    // ignored.
    if (!mDropPending || mSource == XCB_NONE) return;
    mDropPending = false;
    std::vector<std::string> paths;
    if (notify.property != XCB_NONE) {
        const X11SelectionData::Property list = X11SelectionData::readProperty(
            mConnection, mWindow, notify.property, SelectionText::kMaxBytes, true);
        if (list.present && list.format == 8) paths = UriList::filePaths(list.bytes);
    }
    if (!paths.empty()) {
        std::int32_t x = mRootX, y = mRootY;
        // Positions are kept relative to the root and translated only here: with the window's
        // origin at (300, 200), a drop at (350, 260) reaches the sink as (50, 60).
        if (xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
                mConnection, xcb_translate_coordinates(mConnection, mRoot, mWindow, mRootX, mRootY), nullptr)) {
            x = reply->dst_x;
            y = reply->dst_y;
            std::free(reply);
        }
        sink.onFilesDropped(x, y, paths);
    }
    finish(!paths.empty());
}

void X11DropTarget::sendStatus(bool accept) {
    // Bit 1: keep sending positions, so each one is answered.
    sendToSource(mAtoms[kStatus], (accept ? 1u : 0u) | 2u, 0, accept ? mAtoms[kActionCopy] : XCB_NONE);
}

void X11DropTarget::finish(bool accepted) {
    sendToSource(mAtoms[kFinished], accepted ? 1u : 0u, accepted ? mAtoms[kActionCopy] : XCB_NONE, 0);
    // Only after sending, which addresses mSource. Both callers get here with mDropPending already
    // false.
    mSource = XCB_NONE;
}

void X11DropTarget::sendToSource(xcb_atom_t type, std::uint32_t flags, std::uint32_t data2, std::uint32_t data4) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = mSource;
    message.type = type;
    message.data.data32[0] = mWindow;
    message.data.data32[1] = flags;
    message.data.data32[2] = data2;
    message.data.data32[4] = data4;
    X11SelectionData::send(mConnection, mSource, &message);
}

}  // namespace qor::platform
