#include "Platform/X11/X11Clipboard.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Platform/SelectionText.h"
#include "Platform/X11/X11SelectionData.h"

namespace qor::platform {

namespace {

constexpr const char* kAtomNames[] = {"CLIPBOARD", "TARGETS", "UTF8_STRING", "INCR", "QOR_CLIPBOARD"};

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
    if (xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr)) {
        const xcb_window_t root = reply->root;
        std::free(reply);
        return root;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? screen->root : XCB_NONE;
}

}  // namespace

X11Clipboard::X11Clipboard(xcb_connection_t* connection, std::uint32_t window) : mConnection(connection) {
    static_assert(std::size(kAtomNames) == kAtomCount);
    X11SelectionData::internAtoms(connection, kAtomNames, kAtomCount, mAtoms);
    // A window of our own, so its event mask and properties never meet the
    // window system's, and it outlives an embedding parent the host destroys.
    mWindow = xcb_generate_id(connection);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, 0, mWindow, rootOf(connection, window), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    // ChangeProperty's own header comes off what one request carries.
    const std::size_t maxRequest = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
    mMaxServedBytes = std::min(maxRequest > 64 ? maxRequest - 64 : 0, SelectionText::kMaxBytes);
    xcb_flush(connection);
}

X11Clipboard::~X11Clipboard() {
    std::lock_guard<std::mutex> lock(mMutex);
    for (xcb_generic_event_t* event : mQueue) std::free(event);
    xcb_destroy_window(mConnection, mWindow);
    xcb_flush(mConnection);
}

void X11Clipboard::takeSelection() {
    xcb_set_selection_owner(mConnection, mWindow, mAtoms[kClipboard], XCB_CURRENT_TIME);
    // Asking back makes the change take effect before the caller goes on,
    // so another program that reads next already finds us.
    mOwner = selectionOwner() == mWindow;
}

xcb_window_t X11Clipboard::selectionOwner() {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        mConnection, xcb_get_selection_owner(mConnection, mAtoms[kClipboard]), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

void X11Clipboard::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mItems.clear();
    takeSelection();
}

void X11Clipboard::putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                              bool available) {
    std::lock_guard<std::mutex> lock(mMutex);
    putFlavourInto(mItems, id, type, data, available);
    if (!mOwner) takeSelection();
}

bool X11Clipboard::isOwner() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOwner;
}

std::vector<ClipboardItem> X11Clipboard::items() {
    std::lock_guard<std::mutex> reading(mReadMutex);
    const xcb_window_t owner = selectionOwner();
    if (owner == mWindow) {
        std::lock_guard<std::mutex> lock(mMutex);
        return mItems;
    }
    if (owner == XCB_NONE) return {};

    std::string data;
    xcb_atom_t type = XCB_NONE;
    // Latin-1 only when UTF-8 was refused: an owner that did not answer in time is not asked twice.
    Answer answer = request(mAtoms[kUTF8String], data, type);
    if (answer == Answer::kRefused) answer = request(XCB_ATOM_STRING, data, type);
    if (answer != Answer::kData) return {};
    const std::string text =
        type == XCB_ATOM_STRING ? SelectionText::latin1ToUTF8(data) : SelectionText::sanitiseUTF8(data);
    return {ClipboardItem{1, {ClipboardFlavour{kFlavourUTF8Text, {text.begin(), text.end()}, true}}}};
}

X11Clipboard::Answer X11Clipboard::request(xcb_atom_t target, std::string& data, xcb_atom_t& type) {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTransfer = Transfer{};
        mTransfer.active = true;
        mTransfer.target = target;
        mTransfer.lastProgress = std::chrono::steady_clock::now();
    }
    xcb_delete_property(mConnection, mWindow, mAtoms[kProperty]);
    xcb_convert_selection(mConnection, mWindow, mAtoms[kClipboard], target, mAtoms[kProperty], XCB_CURRENT_TIME);
    xcb_flush(mConnection);
    const int descriptor = xcb_get_file_descriptor(mConnection);
    for (;;) {
        // Only the answer is waited for; whatever else comes is kept in order.
        while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
            if (handleEvent(event)) {
                std::free(event);
            } else {
                std::lock_guard<std::mutex> lock(mMutex);
                mQueue.push_back(event);
            }
        }
        std::chrono::milliseconds left{0};
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mTransfer.done) {
                mTransfer.active = false;
                if (!mTransfer.ok) return mTransfer.refused ? Answer::kRefused : Answer::kFailed;
                data = std::move(mTransfer.data);
                type = mTransfer.type;
                return Answer::kData;
            }
            left = std::chrono::duration_cast<std::chrono::milliseconds>(
                mTransfer.lastProgress + kReadTimeout - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(mConnection)) {
                mTransfer.active = false;
                return Answer::kFailed;
            }
        }
        // Short slices: another thread's dispatch may take the answer instead.
        pollfd readable{descriptor, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 20)));
    }
}

bool X11Clipboard::handleEvent(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
        case XCB_SELECTION_REQUEST: {
            const auto& request = *reinterpret_cast<const xcb_selection_request_event_t*>(event);
            if (request.owner != mWindow) return false;
            std::lock_guard<std::mutex> lock(mMutex);
            serve(request);
            return true;
        }
        case XCB_SELECTION_CLEAR: {
            const auto& cleared = *reinterpret_cast<const xcb_selection_clear_event_t*>(event);
            if (cleared.owner != mWindow) return false;
            if (cleared.selection != mAtoms[kClipboard]) return true;
            // A clear queued before we took the selection again is stale.
            if (selectionOwner() == mWindow) return true;
            std::lock_guard<std::mutex> lock(mMutex);
            mOwner = false;
            mItems.clear();
            return true;
        }
        case XCB_SELECTION_NOTIFY: {
            const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event);
            if (notify.requestor != mWindow) return false;
            std::lock_guard<std::mutex> lock(mMutex);
            receive(notify);
            return true;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& notify = *reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify.window != mWindow) return false;
            std::lock_guard<std::mutex> lock(mMutex);
            receivePart(notify);
            return true;
        }
        default:
            return false;
    }
}

xcb_generic_event_t* X11Clipboard::takeQueuedEvent() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQueue.empty()) return nullptr;
    xcb_generic_event_t* event = mQueue.front();
    mQueue.pop_front();
    return event;
}

bool X11Clipboard::hasServedText(std::string& text) const {
    for (const ClipboardItem& item : mItems) {
        for (const ClipboardFlavour& flavour : item.flavours) {
            if (!flavour.available || !flavourConformsTo(flavour.type, kFlavourUTF8Text)) continue;
            text = SelectionText::sanitiseUTF8(
                std::string_view(reinterpret_cast<const char*>(flavour.data.data()), flavour.data.size()));
            return true;
        }
    }
    return false;
}

void X11Clipboard::serve(const xcb_selection_request_event_t& request) {
    // Clients older than the conventions name no property: the target stands for it.
    const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
    bool served = false;
    std::string text;
    const bool hasText = mOwner && request.selection == mAtoms[kClipboard] && hasServedText(text);
    if (mOwner && request.selection == mAtoms[kClipboard] && request.target == mAtoms[kTargets]) {
        const xcb_atom_t targets[] = {mAtoms[kTargets], mAtoms[kUTF8String], XCB_ATOM_STRING};
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            hasText ? 3 : 1, targets);
        served = true;
    } else if (hasText && (request.target == mAtoms[kUTF8String] || request.target == XCB_ATOM_STRING)) {
        if (request.target == XCB_ATOM_STRING) text = SelectionText::utf8ToLatin1(text);
        // Larger text would need the incremental protocol, which we do not offer.
        if (text.size() <= mMaxServedBytes) {
            xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target, 8,
                                static_cast<std::uint32_t>(text.size()), text.data());
            served = true;
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    X11SelectionData::send(mConnection, request.requestor, &notify);
}

void X11Clipboard::receive(const xcb_selection_notify_event_t& notify) {
    Transfer& t = mTransfer;
    if (!t.active || t.done || t.incremental || notify.selection != mAtoms[kClipboard] || notify.target != t.target)
        return;
    if (notify.property == XCB_NONE) {
        t.done = true;
        t.refused = true;
        return;
    }
    X11SelectionData::Property value =
        X11SelectionData::readProperty(mConnection, mWindow, notify.property, SelectionText::kMaxBytes, true);
    xcb_flush(mConnection);
    if (value.present && value.type == mAtoms[kIncr]) {
        // Deleting the property asked the owner for the first part.
        t.incremental = true;
        t.lastProgress = std::chrono::steady_clock::now();
        return;
    }
    t.done = true;
    t.ok = value.present && value.format == 8;
    t.type = value.type;
    t.data = std::move(value.bytes);
}

void X11Clipboard::receivePart(const xcb_property_notify_event_t& notify) {
    Transfer& t = mTransfer;
    if (!t.active || t.done || !t.incremental || notify.atom != mAtoms[kProperty] ||
        notify.state != XCB_PROPERTY_NEW_VALUE)
        return;
    const X11SelectionData::Property part =
        X11SelectionData::readProperty(mConnection, mWindow, notify.atom, SelectionText::kMaxBytes, true);
    xcb_flush(mConnection);
    t.lastProgress = std::chrono::steady_clock::now();
    if (!part.present || part.format != 8 || part.bytes.size() > SelectionText::kMaxBytes - t.data.size()) {
        t.done = true;
        t.data.clear();
        return;
    }
    if (part.bytes.empty()) {
        t.done = true;
        t.ok = true;
        return;
    }
    t.type = part.type;
    t.data += part.bytes;
}

}  // namespace qor::platform
