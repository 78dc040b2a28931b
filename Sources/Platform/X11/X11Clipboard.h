#pragma once
// The display's CLIPBOARD selection in place of the in-process clipboard:
// what the editor puts is owned and served from an unmapped window of our
// own; reading another program's text waits a bounded time for its answer.
// Large text goes in parts (INCR) both ways. Owned by the window system,
// which keeps the connection open while it lives.
//
// Attached to a window system, only its thread (the UI thread) touches the
// connection: clipboard calls from other threads hand their work to it and
// wait for the answer; a read on the UI thread keeps the loop running while
// it waits. Without one (a bare connection), the calling thread reads the
// connection itself and queues what is not the clipboard's.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clipboard.h"

namespace qor::platform {

class WindowSystem;

class X11Clipboard final : public ClipboardBackend {
public:
    // Longest wait for an owner's answer, and between two parts of a large one.
    static constexpr std::chrono::milliseconds kReadTimeout{500};
    // Served text longer than this goes in parts of this size.
    static constexpr std::size_t kPartBytes = std::size_t{256} << 10;

    // `window` names the screen whose selections are used.
    X11Clipboard(xcb_connection_t* connection, std::uint32_t window);
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;
    // Destroying our window gives the selection up; queued events are freed.
    ~X11Clipboard() override;

    // set-up (the UI thread)
    // From now on the connection belongs to `system`'s loop on this thread:
    // it hands the clipboard's events to handleEvent and runs its posts.
    void attach(WindowSystem* system);
    // Ends every read still waiting, empty, and refuses new ones; before
    // the window system goes.
    void shutDown();
    // Before going, hands the text we own to the display's clipboard manager
    // when one runs, so that it stays on the clipboard. A manager that
    // already read our text since we took the selection has it (many read
    // at once and never answer SAVE_TARGETS); any other is asked to save
    // our targets and its reads are served until it answers or
    // kHandOverLimit passes, whatever else reads meanwhile: the caller is
    // a host's UI thread closing an editor. True when the manager has the
    // text. On the thread that reads the connection; events of no concern
    // to the clipboard are queued as a read queues them.
    bool handOver();
    static constexpr std::chrono::milliseconds kHandOverLimit{80};
    // The same in two steps, so that the caller's other closing work runs
    // while the manager answers: the request (its limit counted from now),
    // then the wait for what is left of it. Once per clipboard.
    void startHandOver();
    bool finishHandOver();

    // clipboard calls (any thread)
    // Empties the store and takes the selection.
    void clear() override;
    void putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                    bool available) override;
    // Ours while we own the selection; else the owner's text as one UTF-8
    // item (empty when there is no owner, no text or no answer in time).
    std::vector<ClipboardItem> items() override;
    bool isOwner() const;

    // event dispatch (the thread that reads the connection)
    // True when `event` was the clipboard's (requests to serve, the loss of
    // the selection, answers and parts of reads and of served text); it is
    // handled then.
    bool handleEvent(const xcb_generic_event_t* event);
    // Without a window system: the oldest event a read took from the
    // connection (free() it), or null. Drain it every loop turn: the
    // connection's descriptor does not wake for these.
    xcb_generic_event_t* takeQueuedEvent();
    // Served texts still going out in parts.
    std::size_t outgoingCount() const;

private:
    enum Atom : std::size_t {
        kClipboard,
        kTargets,
        kUTF8String,
        kIncr,
        kProperty,
        kClipboardManager,
        kSaveTargets,
        kTimestamp,
        kMultiple,
        kAtomPair,
        kTimeProbe,
        kAtomCount
    };
    // One items() call; its fields under mMutex.
    struct Read {
        bool done = false;
        std::vector<ClipboardItem> items;
        std::chrono::steady_clock::time_point lastProgress;
    };
    // The read whose request is out.
    struct Transfer {
        std::shared_ptr<Read> read;  // null: none
        bool incremental = false;
        xcb_atom_t target = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        std::string data;
    };
    // Served text going out in parts: the next part once the requestor
    // deleted the last.
    struct Outgoing {
        xcb_window_t requestor = XCB_NONE;
        xcb_atom_t property = XCB_NONE;
        xcb_atom_t type = XCB_NONE;
        std::string data;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point lastProgress;
        std::uint32_t priorMask = 0;  // what we heard of the requestor's window before
    };

    bool onLoopThread() const;
    static void runPosted(void* clipboard, std::int64_t);
    void takeSelection();
    // Reads the connection until `wanted` takes an event (returned; free
    // it), `deadline` passes or the connection breaks (null). Others are
    // handled when `handleOthers` and the clipboard's, else queued in order
    // (without `handleOthers` the caller holds mMutex).
    xcb_generic_event_t* awaitEvent(std::chrono::steady_clock::time_point deadline, bool handleOthers,
                                    const std::function<bool(const xcb_generic_event_t&)>& wanted);
    // The time to take the selection with: the last input event's, else the
    // server's now (zero when it does not tell in time).
    xcb_timestamp_t ownershipTime();
    // The X client that made `window`.
    std::uint32_t clientOf(xcb_window_t window) const { return window & ~mResourceMask; }
    xcb_window_t selectionOwner(xcb_atom_t selection);
    xcb_window_t selectionOwner() { return selectionOwner(mAtoms[kClipboard]); }
    bool hasServedText(std::string& text) const;
    void serve(const xcb_selection_request_event_t& request);
    // Writes `target` of our selection to `property` of `requestor`; false
    // when refused.
    bool convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property);
    bool convertMultiple(xcb_window_t requestor, xcb_atom_t property);
    void noteReadBy(xcb_window_t requestor);
    void sendPart(Outgoing& out);
    void receive(const xcb_selection_notify_event_t& notify);
    void receivePart(const xcb_property_notify_event_t& notify);
    // Reads in turn: the first waiting one's request goes out when none is.
    void startNextRead();
    void request(xcb_atom_t target);
    void finishRead(std::vector<ClipboardItem> items);
    // Ends a transfer (and outgoing parts) silent for longer than the bound.
    void expireStale();
    // The wait of a read without a window system: this thread reads the
    // connection.
    void waitReadingConnection(const std::shared_ptr<Read>& read);

    xcb_connection_t* mConnection;
    xcb_window_t mWindow = XCB_NONE;
    xcb_atom_t mAtoms[kAtomCount] = {};
    std::size_t mMaxRequestBytes = 0;
    std::uint32_t mResourceMask = 0;
    // The newest input event's time: ownership is taken with it.
    std::atomic<xcb_timestamp_t> mEventTime{XCB_CURRENT_TIME};

    WindowSystem* mSystem = nullptr;  // set before other threads call
    std::thread::id mLoopThread;

    // The hand-over's state (the loop's thread): not started; nothing to
    // hand; the manager read our text; SAVE_TARGETS asked, answered by the
    // deadline.
    enum class HandOver { kNone, kNothing, kRead, kAsked };
    HandOver mHandOver = HandOver::kNone;
    std::chrono::steady_clock::time_point mHandOverDeadline;

    mutable std::mutex mMutex;  // everything below
    std::condition_variable mReadDone;
    std::vector<ClipboardItem> mItems;
    bool mOwner = false;
    xcb_timestamp_t mOwnedSince = XCB_CURRENT_TIME;  // what TIMESTAMP answers
    std::vector<std::uint32_t> mReadBy;  // clients that read our text since we took the selection
    bool mTakePosted = false;  // another thread asked for the selection
    bool mShutDown = false;
    std::deque<std::shared_ptr<Read>> mReads;  // waiting for their turn
    Transfer mTransfer;
    std::vector<Outgoing> mOutgoing;
    std::deque<xcb_generic_event_t*> mQueue;

    std::mutex mReadMutex;  // one read at a time without a window system
};

}  // namespace qor::platform
