/*
 * Holds the program's side of the X11 CLIPBOARD selection over XCB: it answers other programs'
 * requests from the items held here, and fetches text when another program owns the selection. A
 * small window of its own owns the selection and receives the answers, which handleEvent sorts
 * into serving, receiving and large transfers sent in parts. Reads queue up and run one at a time,
 * each moving from the queue into the single current transfer. The mutex guards items, reads,
 * transfers and ownership, and the internal steps expect it held. Before exit, a clipboard manager
 * can be asked to save the text, started first and awaited second.
 */
#include "Platform/X11/X11Clipboard.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "Platform/SelectionText.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11/X11SelectionData.h"

namespace qor::platform {

namespace {

// The indices used on mAtoms go by position in this list. The static_assert in the constructor
// checks the count only, so a new name has to be put in the same place here as in the index list.
constexpr const char* kClipboardAtomNames[] = {"CLIPBOARD",    "TARGETS",   "UTF8_STRING",       "INCR",
                                               "QOR_CLIPBOARD", "CLIPBOARD_MANAGER", "SAVE_TARGETS",
                                               "TIMESTAMP",    "MULTIPLE",  "ATOM_PAIR",         "QOR_TIME_PROBE"};

// Longest wait for the server's time when no input event told it.
constexpr std::chrono::milliseconds kTimeProbeLimit{200};

// The longest MULTIPLE request read: pairs of target and property.
constexpr std::size_t kMaxMultipleBytes = 4096;

// Costs a round trip to the server. When the window does not answer, for instance because it is
// already destroyed, the first screen's root stands in.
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

using Clock = std::chrono::steady_clock;

// The events this connection selected on `window`.
std::uint32_t eventMaskOf(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* reply =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    // A window that gives no reply counts as one with nothing selected.
    const std::uint32_t mask = reply ? reply->your_event_mask : 0;
    std::free(reply);
    return mask;
}

// The owner's bytes as the one UTF-8 item a read gives.
std::vector<ClipboardItem> textItems(xcb_atom_t type, const std::string& data) {
    // The type the owner gave its answer decides the decoding, not the target that was asked for:
    // STRING means Latin-1, and anything else is taken as UTF-8 and sanitised.
    const std::string text =
        type == XCB_ATOM_STRING ? SelectionText::latin1ToUTF8(data) : SelectionText::sanitiseUTF8(data);
    return {ClipboardItem{1, {ClipboardFlavour{kFlavourUTF8Text, {text.begin(), text.end()}, true}}}};
}

}  // namespace

X11Clipboard::X11Clipboard(xcb_connection_t* connection, std::uint32_t window) : mConnection(connection) {
    static_assert(std::size(kClipboardAtomNames) == kAtomCount);
    X11SelectionData::internAtoms(connection, kClipboardAtomNames, kAtomCount, mAtoms);
    // A window of our own, so its event mask and properties never meet the
    // window system's, and it outlives an embedding parent the host destroys.
    mWindow = xcb_generate_id(connection);
    // Property changes have to be heard here: both the parts of an incremental read and the server
    // time probe arrive as PropertyNotify on this window.
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // An input-only window draws nothing and is not mapped here, yet it can own a selection and
    // hold properties. Such a window must have depth 0 and border 0.
    xcb_create_window(connection, 0, mWindow, rootOf(connection, window), -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    // ChangeProperty's own header comes off what one request carries.
    const std::size_t maxRequest = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
    // XCB counts the length in units of four bytes: 65535 units give 262140 bytes, and 262076 once
    // 64 are held back. A length too small for that gives 0 rather than wrapping round.
    mMaxRequestBytes = maxRequest > 64 ? maxRequest - 64 : 0;
    // The mask marks the bits of a resource id that a client chooses itself; the remaining bits
    // tell which client made the window.
    mResourceMask = xcb_get_setup(connection)->resource_id_mask;
    xcb_flush(connection);
}

// shutDown locks mMutex itself, so it has to run before the lock is taken here. Events still
// queued belong to this object and are freed; the connection is left open for its owner.
X11Clipboard::~X11Clipboard() {
    shutDown();
    std::lock_guard<std::mutex> lock(mMutex);
    for (xcb_generic_event_t* event : mQueue) std::free(event);
    xcb_destroy_window(mConnection, mWindow);
    xcb_flush(mConnection);
}

void X11Clipboard::attach(WindowSystem* system) {
    std::lock_guard<std::mutex> lock(mMutex);
    mSystem = system;
    // The calling thread is recorded as the loop's, so this has to be called on the thread that
    // dispatches events.
    mLoopThread = std::this_thread::get_id();
}

void X11Clipboard::shutDown() {
    std::lock_guard<std::mutex> lock(mMutex);
    mShutDown = true;
    // Marked done without items, waiting reads return an empty result. The read in transfer has
    // already left mReads, so it is marked separately below.
    for (const std::shared_ptr<Read>& read : mReads) read->done = true;
    mReads.clear();
    if (mTransfer.read) mTransfer.read->done = true;
    mTransfer = Transfer{};
    mReadDone.notify_all();
}

bool X11Clipboard::handOver() {
    startHandOver();
    return finishHandOver();
}

// Runs once: any state but kNone makes a further call return. The state is set to kNothing first,
// so that each early return leaves finishHandOver with nothing to wait for.
void X11Clipboard::startHandOver() {
    if (mHandOver != HandOver::kNone) return;
    mHandOver = HandOver::kNothing;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        std::string text;
        if (mShutDown || !mOwner || !hasServedText(text)) return;
    }
    // mOwner may lag behind while a SelectionClear is still unread, so the server is asked as
    // well.
    if (selectionOwner() != mWindow) return;
    const xcb_window_t manager = selectionOwner(mAtoms[kClipboardManager]);
    if (manager == XCB_NONE) return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // mReadBy is emptied whenever the text changes, so a manager found in it already has the
        // present text and need not be asked.
        if (std::find(mReadBy.begin(), mReadBy.end(), clientOf(manager)) != mReadBy.end()) {
            mHandOver = HandOver::kRead;
            return;
        }
    }
    // The targets to save, as the manager reads them from our property.
    const xcb_atom_t targets[] = {mAtoms[kUTF8String], XCB_ATOM_STRING};
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, mWindow, mAtoms[kProperty], XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(std::size(targets)), targets);
    // The manager first requests the listed targets from us as an ordinary requestor, and sends
    // its SelectionNotify once it is finished.
    xcb_convert_selection(mConnection, mWindow, mAtoms[kClipboardManager], mAtoms[kSaveTargets], mAtoms[kProperty],
                          XCB_CURRENT_TIME);
    xcb_flush(mConnection);
    mHandOver = HandOver::kAsked;
    mHandOverDeadline = Clock::now() + kHandOverLimit;
}

// Must be called without mMutex, because the events handled while waiting lock it. An asked
// hand-over reports its result once; a second call returns false, while kRead goes on returning
// true.
bool X11Clipboard::finishHandOver() {
    if (mHandOver == HandOver::kRead) return true;
    if (mHandOver != HandOver::kAsked) return false;
    mHandOver = HandOver::kNothing;
    // Other events have to be handled here, not just queued: the manager's own requests for the
    // text are among them, and it would not answer before they are served.
    xcb_generic_event_t* event = awaitEvent(mHandOverDeadline, true, [this](const xcb_generic_event_t& e) {
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
        return (e.response_type & 0x7F) == XCB_SELECTION_NOTIFY && notify.requestor == mWindow &&
               notify.selection == mAtoms[kClipboardManager];
    });
    // No event means the deadline passed or the connection failed; a property of None means the
    // manager refused.
    const bool saved = event && reinterpret_cast<const xcb_selection_notify_event_t*>(event)->property != XCB_NONE;
    std::free(event);
    return saved;
}

// Returns the first event that `wanted` accepts, which the caller then frees, or null. With
// handleOthers false the caller holds mMutex and other events are queued unhandled; with it true
// the caller must not hold mMutex, since handleEvent locks it.
xcb_generic_event_t* X11Clipboard::awaitEvent(Clock::time_point deadline, bool handleOthers,
                                              const std::function<bool(const xcb_generic_event_t&)>& wanted) {
    const int descriptor = xcb_get_file_descriptor(mConnection);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(mConnection)) {
            if (wanted(*event)) return event;
            if (!handleOthers) {
                mQueue.push_back(event);
            } else if (handleEvent(event)) {
                std::free(event);
            } else {
                std::lock_guard<std::mutex> lock(mMutex);
                mQueue.push_back(event);
            }
        }
        // The deadline is looked at only after the events at hand are drained, so an answer that
        // has already arrived is found even when the time is up.
        const Clock::time_point now = Clock::now();
        if (xcb_connection_has_error(mConnection) || now >= deadline) return nullptr;
        // The cast rounds down: with 3.7 ms left it gives 3, and one more makes the poll last 4 ms
        // instead of waking too early. The poll is cut at 10 ms, so the queue is looked at often.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd readable{descriptor, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 10)));
    }
}

// Without an attached window system no thread counts as the loop's.
bool X11Clipboard::onLoopThread() const { return mSystem && std::this_thread::get_id() == mLoopThread; }

void X11Clipboard::runPosted(void* clipboard, std::int64_t) {
    auto* self = static_cast<X11Clipboard*>(clipboard);
    std::lock_guard<std::mutex> lock(self->mMutex);
    if (self->mShutDown) return;
    // Ownership is taken before the reads start, so that a read queued after a put on another
    // thread finds our own items rather than the former owner's.
    if (self->mTakePosted) {
        self->mTakePosted = false;
        self->takeSelection();
    }
    self->startNextRead();
}

// The caller holds mMutex. On the loop's thread, or without a window system, the selection is
// taken at once; elsewhere mOwner stays as it was until runPosted has run.
void X11Clipboard::takeSelection() {
    // Another thread leaves it to the loop's thread, the connection's only user.
    if (mSystem && !onLoopThread()) {
        // One posted call is enough: three flavours put in a row from another thread reach this
        // point three times but post once.
        if (!mTakePosted && !mShutDown) {
            mTakePosted = true;
            mSystem->post({&runPosted, this, 0});
        }
        return;
    }
    // The server ignores a claim whose time is earlier than the selection's last change, so the
    // time has to be a real one where possible.
    const xcb_timestamp_t time = ownershipTime();
    xcb_set_selection_owner(mConnection, mWindow, mAtoms[kClipboard], time);
    // Asking back makes the change take effect before the caller goes on,
    // so another program that reads next already finds us.
    mOwner = selectionOwner() == mWindow;
    // Kept as the answer to the TIMESTAMP target, which is served only while mOwner is set.
    mOwnedSince = time;
    mReadBy.clear();
}

// Gives the time of the latest key or button event, else the time the server reports for an empty
// property change. If that report does not come within kTimeProbeLimit, XCB_CURRENT_TIME is
// returned.
xcb_timestamp_t X11Clipboard::ownershipTime() {
    if (const xcb_timestamp_t time = mEventTime.load(); time != XCB_CURRENT_TIME) return time;
    // Appending nothing changes nothing, but the server tells its time in
    // the notification.
    xcb_change_property(mConnection, XCB_PROP_MODE_APPEND, mWindow, mAtoms[kTimeProbe], XCB_ATOM_INTEGER, 32, 0,
                        nullptr);
    xcb_flush(mConnection);
    // The caller holds mMutex: what else comes waits in the queue.
    xcb_generic_event_t* event = awaitEvent(Clock::now() + kTimeProbeLimit, false, [this](const xcb_generic_event_t& e) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return (e.response_type & 0x7F) == XCB_PROPERTY_NOTIFY && notify.window == mWindow &&
               notify.atom == mAtoms[kTimeProbe];
    });
    const xcb_timestamp_t time =
        event ? reinterpret_cast<const xcb_property_notify_event_t*>(event)->time : XCB_CURRENT_TIME;
    std::free(event);
    return time;
}

// A round trip. XCB_NONE stands both for a selection without owner and for a request that failed.
xcb_window_t X11Clipboard::selectionOwner(xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(mConnection, xcb_get_selection_owner(mConnection, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

// Takes the selection even with nothing to offer, so that the former owner's text no longer counts
// as the clipboard. Requests for text are then refused.
void X11Clipboard::clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mItems.clear();
    takeSelection();
}

void X11Clipboard::putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                              bool available) {
    std::lock_guard<std::mutex> lock(mMutex);
    putFlavourInto(mItems, id, type, data, available);
    // Who read before read other text.
    mReadBy.clear();
    // While we own the selection its time stays the same; the new data is simply found in mItems
    // by the next request.
    if (!mOwner) takeSelection();
}

bool X11Clipboard::isOwner() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOwner;
}

std::size_t X11Clipboard::outgoingCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOutgoing.size();
}

// Waits in one of three ways. Without a window system the caller reads the connection itself; on
// the loop's thread it keeps dispatching; any other thread posts the work and sleeps on mReadDone.
// A refusal, a time-out or a shutdown gives an empty result.
std::vector<ClipboardItem> X11Clipboard::items() {
    auto read = std::make_shared<Read>();
    if (!mSystem) {
        // Lets one thread at a time wait on the connection. It is taken before mMutex, and that
        // order has to stay.
        std::lock_guard<std::mutex> reading(mReadMutex);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            read->lastProgress = Clock::now();
            mReads.push_back(read);
            startNextRead();
        }
        waitReadingConnection(read);
        std::lock_guard<std::mutex> lock(mMutex);
        return std::move(read->items);
    }
    const bool onLoop = onLoopThread();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mShutDown) return {};
        read->lastProgress = Clock::now();
        mReads.push_back(read);
        if (onLoop) startNextRead();
    }
    if (onLoop) {
        // The loop goes on meanwhile: the answer is one of its events.
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                // Ends a transfer that has stalled, which also lets a read waiting behind it
                // start; otherwise this loop might not end.
                expireStale();
                if (read->done) return std::move(read->items);
            }
            // mMutex has to be free here, because the dispatched events reach handleEvent, which
            // locks it.
            mSystem->dispatchNext(0.02);
        }
    }
    mSystem->post({&runPosted, this, 0});
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        if (read->done) return std::move(read->items);
        // Worked out afresh each round, because lastProgress moves with each part received. A long
        // transfer therefore goes on as long as its parts keep coming within kReadTimeout of each
        // other.
        const Clock::time_point deadline = read->lastProgress + kReadTimeout;
        if (Clock::now() >= deadline) {
            // The loop drops a request nobody waits for when it comes to it.
            read->done = true;
            return {};
        }
        mReadDone.wait_until(lock, deadline);
    }
}

// Called without mMutex, which handleEvent locks. Returns once the read is done, be it by answer,
// refusal, time-out or a broken connection.
void X11Clipboard::waitReadingConnection(const std::shared_ptr<Read>& read) {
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
            // A broken connection brings no more events, so the read ends empty at once instead of
            // running into its time-out.
            if (!read->done && xcb_connection_has_error(mConnection) && mTransfer.read == read) finishRead({});
            expireStale();
            if (read->done) return;
            left = std::chrono::duration_cast<std::chrono::milliseconds>(read->lastProgress + kReadTimeout -
                                                                         Clock::now());
        }
        // Short slices: another thread's dispatch may take the answer instead.
        pollfd readable{descriptor, POLLIN, 0};
        ::poll(&readable, 1, static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 20)));
    }
}

// The caller holds mMutex. expireStale may itself end a transfer and come back here through
// finishRead; the inner call has then started the next read, and the check below leaves it alone.
void X11Clipboard::startNextRead() {
    expireStale();
    // A read whose caller gave up no longer holds the next one back.
    if (mTransfer.read && !mTransfer.read->done) return;
    mTransfer = Transfer{};
    while (!mReads.empty()) {
        std::shared_ptr<Read> read = mReads.front();
        mReads.pop_front();
        if (read->done) continue;
        const xcb_window_t owner = selectionOwner();
        // Our own items are copied directly, which keeps flavours other than text that a transfer
        // would lose. With no owner the result is empty. Neither case needs a transfer, so the
        // loop goes on to the next read.
        if (owner == mWindow || owner == XCB_NONE) {
            if (owner == mWindow) read->items = mItems;
            read->done = true;
            mReadDone.notify_all();
            continue;
        }
        mTransfer.read = read;
        // The time-out starts anew here, so the wait behind earlier reads does not count against
        // this one.
        read->lastProgress = Clock::now();
        request(mAtoms[kUTF8String]);
        return;
    }
}

void X11Clipboard::request(xcb_atom_t target) {
    mTransfer.target = target;
    mTransfer.incremental = false;
    mTransfer.data.clear();
    // Removes what an abandoned transfer may have left, so that it is not taken for this answer.
    xcb_delete_property(mConnection, mWindow, mAtoms[kProperty]);
    xcb_convert_selection(mConnection, mWindow, mAtoms[kClipboard], target, mAtoms[kProperty], XCB_CURRENT_TIME);
    xcb_flush(mConnection);
}

// The caller holds mMutex. The next read may already occupy mTransfer when this returns, so a
// caller that refers to mTransfer has to return without touching it again.
void X11Clipboard::finishRead(std::vector<ClipboardItem> items) {
    if (mTransfer.read) {
        mTransfer.read->items = std::move(items);
        mTransfer.read->done = true;
    }
    mTransfer = Transfer{};
    mReadDone.notify_all();
    startNextRead();
}

void X11Clipboard::expireStale() {
    const Clock::time_point now = Clock::now();
    if (mTransfer.read && !mTransfer.read->done && now - mTransfer.read->lastProgress > kReadTimeout) finishRead({});
    // A requestor that stopped deleting its parts would otherwise keep its copy of the text here
    // for good.
    std::erase_if(mOutgoing, [&](const Outgoing& out) { return now - out.lastProgress > kReadTimeout; });
}

// Returns true when the event was ours and is used up, false when it is left to the window system;
// the caller frees or queues it accordingly. The mask drops the top bit, which marks events sent
// by another client: a sent SelectionNotify arrives as 159, not 31. Locks mMutex itself.
bool X11Clipboard::handleEvent(const xcb_generic_event_t* event) {
    switch (event->response_type & 0x7F) {
        // Key and button events carry their time at the same offset, so one cast serves all four.
        // They are only noted here and go on to the window system.
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            // A copy comes of the newest of these.
            mEventTime.store(reinterpret_cast<const xcb_key_press_event_t*>(event)->time);
            return false;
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
            // Dropped along with ownership, so that a later putFlavour does not offer the old
            // flavours beside the new ones.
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
            std::lock_guard<std::mutex> lock(mMutex);
            if (notify.window == mWindow) {
                receivePart(notify);
                return true;
            }
            bool ours = false;
            for (std::size_t i = 0; i < mOutgoing.size(); ++i) {
                Outgoing& out = mOutgoing[i];
                if (out.requestor != notify.window) continue;
                // Our own writes to the requestor's window are heard too.
                ours = true;
                // A deletion by the requestor says that it has taken the last part and wants the
                // next.
                if (out.property != notify.atom || notify.state != XCB_PROPERTY_DELETE) continue;
                sendPart(out);
                // Past the size, the closing empty part has been written. Erasing invalidates
                // `out` and shifts the indices, so the loop must stop right after.
                if (out.sent > out.data.size()) mOutgoing.erase(mOutgoing.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
            return ours;
        }
        default:
            return false;
    }
}

// Gives the events set aside while waiting, oldest first; the caller frees them. Those queued by
// ownershipTime have not been through handleEvent yet.
xcb_generic_event_t* X11Clipboard::takeQueuedEvent() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mQueue.empty()) return nullptr;
    xcb_generic_event_t* event = mQueue.front();
    mQueue.pop_front();
    return event;
}

// The first available flavour that conforms to UTF-8 text wins, even if it is empty. `text` is
// left untouched when none is found.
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

// The caller holds mMutex. Each request is answered, a refusal with a property of None, so the
// requestor is not left waiting.
void X11Clipboard::serve(const xcb_selection_request_event_t& request) {
    expireStale();
    bool served = false;
    xcb_atom_t property = request.property;
    if (mOwner && request.selection == mAtoms[kClipboard]) {
        if (request.target == mAtoms[kMultiple]) {
            // A property is required here, because it holds the list of pairs.
            served = property != XCB_NONE && convertMultiple(request.requestor, property);
        } else {
            // Clients older than the conventions name no property: the target stands for it.
            if (property == XCB_NONE) property = request.target;
            served = convert(request.requestor, request.target, property);
        }
    }
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = served ? property : XCB_NONE;
    // Sent after the property is written, since the requestor reads it as soon as it is notified.
    X11SelectionData::send(mConnection, request.requestor, &notify);
}

bool X11Clipboard::convert(xcb_window_t requestor, xcb_atom_t target, xcb_atom_t property) {
    std::string text;
    const bool hasText = hasServedText(text);
    if (target == mAtoms[kTargets]) {
        // The three targets that need no text come first, so the count alone, 3 or 5, decides
        // whether the text targets are offered.
        const xcb_atom_t targets[] = {mAtoms[kTargets], mAtoms[kTimestamp], mAtoms[kMultiple], mAtoms[kUTF8String],
                                      XCB_ATOM_STRING};
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            hasText ? 5 : 3, targets);
        return true;
    }
    if (target == mAtoms[kTimestamp]) {
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &mOwnedSince);
        return true;
    }
    if (!hasText || (target != mAtoms[kUTF8String] && target != XCB_ATOM_STRING)) return false;
    if (target == XCB_ATOM_STRING) text = SelectionText::utf8ToLatin1(text);
    // Text that fits one request is written whole and counts as read at once; longer text counts
    // only when its last part has gone.
    if (text.size() <= std::min(kPartBytes, mMaxRequestBytes)) {
        xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
        noteReadBy(requestor);
        return true;
    }
    // Equal property and target is what serve sets for a requestor that named no property; such a
    // request is refused rather than sent in parts.
    if (text.size() > SelectionText::kMaxBytes || property == target) return false;
    // In parts: the size first; each part once the requestor deleted the last.
    std::erase_if(mOutgoing,
                  [&](const Outgoing& out) { return out.requestor == requestor && out.property == property; });
    // The window may be one we hear other things of (a host's window an editor lives in).
    const std::uint32_t prior = eventMaskOf(mConnection, requestor);
    // Setting the mask replaces what this connection had selected on that window, so the earlier
    // bits are kept in. It is done before the INCR property is written, so that its deletion is
    // not missed.
    const std::uint32_t mask[] = {prior | XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(mConnection, requestor, XCB_CW_EVENT_MASK, mask);
    const auto size = static_cast<std::uint32_t>(text.size());
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, requestor, property, mAtoms[kIncr], 32, 1, &size);
    // No data goes out yet: the first part follows when the requestor deletes the INCR property.
    mOutgoing.push_back({requestor, property, target, std::move(text), 0, Clock::now(), prior});
    return true;
}

// Records clients rather than windows, because a manager may read with a different window from the
// one that owns the manager selection.
void X11Clipboard::noteReadBy(xcb_window_t requestor) {
    if (std::find(mReadBy.begin(), mReadBy.end(), clientOf(requestor)) == mReadBy.end())
        mReadBy.push_back(clientOf(requestor));
}

bool X11Clipboard::convertMultiple(xcb_window_t requestor, xcb_atom_t property) {
    const X11SelectionData::Property list =
        X11SelectionData::readProperty(mConnection, requestor, property, kMaxMultipleBytes, false);
    // A pair is two atoms of four bytes: 24 bytes make three pairs, while 20 bytes are refused as
    // a whole.
    if (!list.present || list.format != 32 || list.bytes.empty() || list.bytes.size() % 8 != 0) return false;
    std::vector<xcb_atom_t> pairs(list.bytes.size() / 4);
    std::memcpy(pairs.data(), list.bytes.data(), list.bytes.size());
    // A pair refused has its property replaced by None.
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
        if (pairs[i] == mAtoms[kMultiple] || pairs[i + 1] == XCB_NONE || !convert(requestor, pairs[i], pairs[i + 1]))
            pairs[i + 1] = XCB_NONE;
    }
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, requestor, property,
                        list.type != XCB_NONE ? list.type : mAtoms[kAtomPair], 32,
                        static_cast<std::uint32_t>(pairs.size()), pairs.data());
    // Succeeds even when single pairs were refused; the requestor finds those in the list written
    // back.
    return true;
}

void X11Clipboard::sendPart(Outgoing& out) {
    // The empty part after the last ends the transfer; `sent` then passes the size.
    const std::size_t n = std::min(std::min(kPartBytes, mMaxRequestBytes), out.data.size() - std::min(out.sent, out.data.size()));
    xcb_change_property(mConnection, XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8,
                        static_cast<std::uint32_t>(n), out.data.data() + out.sent);
    // With parts of 100 bytes and 250 bytes of text, `sent` goes 100, 200, 250. The next call
    // writes the empty part and sets 251, which passes the size and marks the end.
    out.sent += n > 0 ? n : 1;
    out.lastProgress = Clock::now();
    if (out.sent > out.data.size()) {
        noteReadBy(out.requestor);
        // Gives the requestor's window back the event mask it had before the transfer.
        const std::uint32_t prior[] = {out.priorMask};
        xcb_change_window_attributes(mConnection, out.requestor, XCB_CW_EVENT_MASK, prior);
    }
    xcb_flush(mConnection);
}

void X11Clipboard::receive(const xcb_selection_notify_event_t& notify) {
    Transfer& t = mTransfer;
    // An answer to a target no longer asked for, or one that comes while parts are arriving, is
    // ignored.
    if (!t.read || t.incremental || notify.selection != mAtoms[kClipboard] || notify.target != t.target) return;
    t.read->lastProgress = Clock::now();
    if (notify.property == XCB_NONE) {
        // Latin-1 only when UTF-8 was refused: an owner that did not answer in time is not asked twice.
        if (t.target == mAtoms[kUTF8String]) {
            request(XCB_ATOM_STRING);
        } else {
            finishRead({});
        }
        return;
    }
    X11SelectionData::Property value =
        X11SelectionData::readProperty(mConnection, mWindow, notify.property, SelectionText::kMaxBytes, true);
    xcb_flush(mConnection);
    if (value.present && value.type == mAtoms[kIncr]) {
        // Deleting the property asked the owner for the first part.
        t.incremental = true;
        return;
    }
    // Only byte data is taken as text; any other format ends the read empty.
    if (!value.present || value.format != 8) return finishRead({});
    finishRead(textItems(value.type, value.bytes));
}

void X11Clipboard::receivePart(const xcb_property_notify_event_t& notify) {
    Transfer& t = mTransfer;
    // Our own deletions on this window are notified too, so only a new value counts as a part.
    if (!t.read || !t.incremental || notify.atom != mAtoms[kProperty] || notify.state != XCB_PROPERTY_NEW_VALUE)
        return;
    const X11SelectionData::Property part =
        X11SelectionData::readProperty(mConnection, mWindow, notify.atom, SelectionText::kMaxBytes, true);
    xcb_flush(mConnection);
    t.read->lastProgress = Clock::now();
    // Text over the limit is dropped, not cut short. The data held stays within kMaxBytes, so the
    // subtraction cannot wrap: with 10 bytes left, a part of 11 ends the read.
    if (!part.present || part.format != 8 || part.bytes.size() > SelectionText::kMaxBytes - t.data.size()) {
        return finishRead({});
    }
    if (part.bytes.empty()) return finishRead(textItems(t.type, t.data));
    // The type comes from the parts, because the first property said only INCR. The empty last
    // part returns before this, so its type is not used.
    t.type = part.type;
    t.data += part.bytes;
}

}  // namespace qor::platform
