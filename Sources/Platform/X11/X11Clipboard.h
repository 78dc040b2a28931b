#pragma once
// The display's CLIPBOARD selection in place of the in-process clipboard:
// what the editor puts is owned and served from an unmapped window of our
// own; reading another program's text waits a bounded time for its answer.
// Clipboard calls come from any thread and are serialised here; handleEvent
// runs on the thread that reads the connection's events. Owned by the window
// system, which keeps the connection open while it lives.
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Clipboard.h"

namespace qor::platform {

class X11Clipboard final : public ClipboardBackend {
public:
    // Longest wait for an owner's answer, and between two parts of a large one.
    static constexpr std::chrono::milliseconds kReadTimeout{500};

    // `window` names the screen whose selections are used.
    X11Clipboard(xcb_connection_t* connection, std::uint32_t window);
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;
    // Destroying our window gives the selection up; queued events are freed.
    ~X11Clipboard() override;

    // clipboard calls (any thread)
    // Empties the store and takes the selection.
    void clear() override;
    void putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                    bool available) override;
    // Ours while we own the selection; else the owner's text as one UTF-8
    // item (empty when there is no owner, no text or no answer in time).
    // Events that arrive meanwhile and are not the read's own are queued.
    std::vector<ClipboardItem> items() override;
    bool isOwner() const;

    // event dispatch (the connection's event thread)
    // True when `event` was the clipboard's (requests to serve, the loss of
    // the selection, answers and parts of its reads); it is handled then.
    bool handleEvent(const xcb_generic_event_t* event);
    // The oldest event a read took from the connection for the window
    // system's dispatch (free() it), or null. Drain it every loop turn: the
    // connection's descriptor does not wake for these.
    xcb_generic_event_t* takeQueuedEvent();

private:
    enum Atom : std::size_t { kClipboard, kTargets, kUTF8String, kIncr, kProperty, kAtomCount };
    struct Transfer {
        bool active = false;
        bool done = false;
        bool ok = false;
        bool refused = false;
        bool incremental = false;
        xcb_atom_t target = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        std::string data;
        std::chrono::steady_clock::time_point lastProgress;
    };

    void takeSelection();
    xcb_window_t selectionOwner();
    bool hasServedText(std::string& text) const;
    void serve(const xcb_selection_request_event_t& request);
    void receive(const xcb_selection_notify_event_t& notify);
    void receivePart(const xcb_property_notify_event_t& notify);
    enum class Answer { kData, kRefused, kFailed };
    // The owner's data for `target`; kFailed when too large, broken or late.
    Answer request(xcb_atom_t target, std::string& data, xcb_atom_t& type);

    xcb_connection_t* mConnection;
    xcb_window_t mWindow = XCB_NONE;
    xcb_atom_t mAtoms[kAtomCount] = {};
    std::size_t mMaxServedBytes = 0;

    mutable std::mutex mMutex;  // everything below
    std::vector<ClipboardItem> mItems;
    bool mOwner = false;
    Transfer mTransfer;
    std::deque<xcb_generic_event_t*> mQueue;

    std::mutex mReadMutex;  // one read at a time
};

}  // namespace qor::platform
