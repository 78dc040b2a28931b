/*
 * Plays other programs on the test display through xcb. XClient owns a connection and a window and
 * turns request and reply pairs into blocking calls; FakeClipboardManager uses one to answer
 * selection requests from the events it is given. Events come from pumpUntil on the caller's
 * thread or from an EventPumpThread, and both free an event once its handler returns, so a handler
 * has to copy what it keeps.
 */
#include "Platform/X11/XClientTestSupport.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qor::test {

XClient::XClient(std::int16_t x, std::int16_t y) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that too has to be released. mConnection
    // then stays null, so ok() is to be checked before the methods that use the connection.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    mConnection = connection;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    mWindow = xcb_generate_id(connection);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, mWindow, screen->root, x, y, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, mask);
    sync();
}

XClient::~XClient() {
    if (mConnection) xcb_disconnect(mConnection);
}

xcb_atom_t XClient::atom(const std::string& name) const {
    // The 0 lets the server create an unknown name, so XCB_NONE means the request itself failed.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        mConnection, xcb_intern_atom(mConnection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void XClient::sync() const {
    // The server handles one connection's requests in order, so the reply to this small one proves
    // the earlier ones are done.
    std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
}

bool XClient::property(xcb_window_t window, xcb_atom_t name, std::string& bytes, xcb_atom_t* type) const {
    // The length counts 4-byte units, so 1 << 24 caps a read at 64 MiB. The 0 before the window
    // leaves the property in place.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        mConnection, xcb_get_property(mConnection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24), nullptr);
    // A property that exists but is empty counts as found; when none exists, bytes and type keep
    // their old values.
    const bool found = reply && reply->type != XCB_NONE;
    if (found) {
        bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        if (type) *type = reply->type;
    }
    std::free(reply);
    return found;
}

void XClient::sendClientMessage(xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                                std::uint32_t d2, std::uint32_t d3, std::uint32_t d4, std::uint8_t format) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = format;
    message.window = to;
    message.type = type;
    const std::uint32_t data[] = {d0, d1, d2, d3, d4};
    std::memcpy(message.data.data32, data, sizeof data);
    xcb_send_event(mConnection, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(mConnection);
}

void XClient::notifySelection(const xcb_selection_request_event_t& request, bool served) const {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? request.property : XCB_NONE;
    xcb_send_event(mConnection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(mConnection);
}

FakeClipboardManager::FakeClipboardManager(const XClient& client, Answer answer) : client(client), answer(answer) {
    xcb_set_selection_owner(client.connection(), client.window(), client.atom("CLIPBOARD_MANAGER"), XCB_CURRENT_TIME);
    client.sync();
}

void FakeClipboardManager::onEvent(const xcb_generic_event_t& event) {
    // Events from xcb_send_event carry the top bit: a sent SelectionNotify reads 159, and 159 &
    // 0x7F gives 31.
    if ((event.response_type & 0x7F) == XCB_SELECTION_REQUEST) {
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        if (request.target != client.atom("SAVE_TARGETS")) return client.notifySelection(request, false);
        ++asked;
        targets.clear();
        std::string list;
        xcb_atom_t type = XCB_NONE;
        if (client.property(request.requestor, request.property, list, &type) && type == XCB_ATOM_ATOM) {
            // Four bytes make one atom and a short tail is dropped: 10 bytes give the atoms at 0
            // and 4.
            for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
                xcb_atom_t atom = XCB_NONE;
                std::memcpy(&atom, list.data() + i, 4);
                targets.push_back(atom);
            }
        }
        if (answer == Answer::kRefuses) return client.notifySelection(request, false);
        if (answer == Answer::kReadsAtOnce || answer == Answer::kSilent) return;
        // Copied because the event is freed after this call; the answer waits until the text comes
        // back as a SelectionNotify below.
        pending = request;
        readNow();
    } else if ((event.response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        std::string data;
        if (notify.property != XCB_NONE && client.property(client.window(), notify.property, data)) saved = data;
        if (pending) client.notifySelection(*pending, true);
        pending.reset();
    }
}

void FakeClipboardManager::readNow() const {
    xcb_convert_selection(client.connection(), client.window(), client.atom("CLIPBOARD"), client.atom("UTF8_STRING"),
                          client.atom("MANAGER_DATA"), XCB_CURRENT_TIME);
    xcb_flush(client.connection());
}

bool pumpUntil(const std::function<bool()>& done, std::initializer_list<std::pair<const XClient*, EventHandler>> clients,
               double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        bool any = false;
        for (const auto& [client, handler] : clients) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(client->connection())) {
                handler(*event);
                std::free(event);
                any = true;
            }
        }
        // xcb may hold events it has already read, so the wait on the sockets comes only after a
        // pass that found none; its 10 ms limit lets done() and the deadline be checked again.
        if (!any) {
            std::vector<pollfd> fds;
            for (const auto& entry : clients) fds.push_back({xcb_get_file_descriptor(entry.first->connection()), POLLIN, 0});
            ::poll(fds.data(), fds.size(), 10);
        }
    }
    return true;
}

// mStop is declared before mThread and so is ready when the thread starts. The raw connection is
// captured, so the client has to outlive the pump.
EventPumpThread::EventPumpThread(const XClient& client, EventHandler handler)
    : mThread([this, connection = client.connection(), handler = std::move(handler)] {
          while (!mStop.load()) {
              while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                  handler(*event);
                  std::free(event);
              }
              pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
              ::poll(&readable, 1, 10);
          }
      }) {}

EventPumpThread::~EventPumpThread() {
    // Set before the join, which would otherwise never return; the thread sees it once its queue
    // is drained and its wait of up to 10 ms ends.
    mStop.store(true);
    mThread.join();
}

void keepReadingClipboard(const XClient& reader, std::optional<EventPumpThread>& pump) {
    auto ask = [&reader] {
        xcb_convert_selection(reader.connection(), reader.window(), reader.atom("CLIPBOARD"),
                              reader.atom("UTF8_STRING"), reader.atom("TEST_DATA"), XCB_CURRENT_TIME);
        xcb_flush(reader.connection());
    };
    ask();
    // The answer to the request sent above starts the chain; a refusal is a SelectionNotify too
    // and also asks again. emplace first ends a pump already held.
    pump.emplace(reader, [ask](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7F) == XCB_SELECTION_NOTIFY) ask();
    });
}

}  // namespace qor::test
