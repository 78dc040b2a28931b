#pragma once
// A client of its own on the test display with one unmapped window that
// hears property changes, for tests that play the other program of a
// selection or a drag; and a thread that pumps a client's events.
#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qor::test {

class XClient {
public:
    // A top-level window at (x, y) of the root.
    explicit XClient(std::int16_t x = 0, std::int16_t y = 0);
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient();

    bool ok() const { return mConnection != nullptr; }
    xcb_connection_t* connection() const { return mConnection; }
    xcb_window_t window() const { return mWindow; }
    xcb_atom_t atom(const std::string& name) const;
    // Returns once the server has handled every request sent so far.
    void sync() const;
    // Property bytes of `window`, or false when it has none.
    bool property(xcb_window_t window, xcb_atom_t name, std::string& bytes, xcb_atom_t* type = nullptr) const;
    void sendClientMessage(xcb_window_t to, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1 = 0,
                           std::uint32_t d2 = 0, std::uint32_t d3 = 0, std::uint32_t d4 = 0,
                           std::uint8_t format = 32) const;
    // Answers a selection request as its owner: the data is in the
    // requested property when `served`, else the request is refused.
    void notifySelection(const xcb_selection_request_event_t& request, bool served) const;

private:
    xcb_connection_t* mConnection = nullptr;
    xcb_window_t mWindow = XCB_NONE;
};

// A clipboard manager as desktops run one, played by a client: it owns
// CLIPBOARD_MANAGER and, asked for SAVE_TARGETS, reads the listed targets
// and then the clipboard's UTF-8 text before it answers (or refuses, or
// never answers). Hand it the client's events.
struct FakeClipboardManager {
    // kReadsAtOnce: reads the text when told the owner changed (readNow())
    // and never answers SAVE_TARGETS, as xfce4-clipman does.
    enum class Answer { kSaves, kRefuses, kSilent, kReadsAtOnce };
    FakeClipboardManager(const XClient& client, Answer answer);
    void onEvent(const xcb_generic_event_t& event);
    // Asks the clipboard's owner for its UTF-8 text.
    void readNow() const;

    const XClient& client;
    Answer answer;
    std::int32_t asked = 0;               // SAVE_TARGETS requests
    std::vector<xcb_atom_t> targets;      // the targets the last one listed
    std::optional<xcb_selection_request_event_t> pending;
    std::optional<std::string> saved;     // the text it read
};

using EventHandler = std::function<void(const xcb_generic_event_t&)>;

// Hands each event of the clients to their handler until `done` holds or
// `seconds` pass; false on time out.
bool pumpUntil(const std::function<bool()>& done, std::initializer_list<std::pair<const XClient*, EventHandler>> clients,
               double seconds = 2.0);

// Runs `handler` on every event of `client` on a thread of its own until
// destroyed; nothing else may read the client's events meanwhile.
class EventPumpThread {
public:
    EventPumpThread(const XClient& client, EventHandler handler);
    EventPumpThread(const EventPumpThread&) = delete;
    EventPumpThread& operator=(const EventPumpThread&) = delete;
    ~EventPumpThread();

private:
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

// Has `reader` read the CLIPBOARD's UTF-8 text over and over, each answer
// asking again, on a pump of its own in `pump` until that is reset.
void keepReadingClipboard(const XClient& reader, std::optional<EventPumpThread>& pump);

}  // namespace qor::test
