/*
 * Delivers named events from senders to the objects registered for them. A server maps each sender
 * to an entry holding its listeners by event and a queue of calls; `send` queues the listeners of
 * its own thread and runs them before it returns, and posts to the others through their thread's
 * bridge. A process-wide registry finds servers by number for `sendById`. The server lock guards
 * the sender map, the entry lock guards listeners and queue, and a use count keeps an entry alive
 * between the two. No code here takes an entry lock while it holds the server lock; keep it so,
 * because handlers run under the entry lock and may need the server lock.
 */
#include "Core/CNotifyServer.h"

#include <atomic>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/CPoolArray.h"

namespace qor {

namespace {

struct CServerRegistry {
    CServerRegistry() { initRecursiveMutex(&lock); }
    pthread_mutex_t lock;
    COrderedMap<std::int32_t, CNotifyServer*> servers;
    std::int32_t counter = 0;
};

// Made on first use; deleted at unload only once no server is left, since
// roots (and so servers) may still be released by late static destructors.
CServerRegistry*& registrySlot() {
    static CServerRegistry* r = nullptr;
    return r;
}

CServerRegistry& registry() {
    CServerRegistry*& r = registrySlot();
    if (!r) r = new CServerRegistry;
    return *r;
}

}  // namespace

// What a sender entry holds: the entry is a member type of the class, so its
// fields' types need a name outside this file's anonymous namespace.
namespace notify {

// The argument set of an emission whose calls outlive it: each pending call
// that refers to it holds one reference.
struct CSharedArgs : CCheckedObject {
    explicit CSharedArgs(const CAttrMap& source) : args(source) {}
    CAttrMap args;
    std::int32_t refs = 0;
};

// What `addListener` was given, copied; a non-zero `kind` selects `handlerArgs`.
struct CListenerRecord {
    CEventHandlerThunk handler = nullptr;
    CEventArgsHandlerThunk handlerArgs = nullptr;
    std::uint8_t kind = 0;
    CString handlerName;
};

// The handler is copied out of the record, so registering again does not change a call already
// queued. The listener is a bare pointer: `removeListener` must cancel its calls before the object
// goes away.
struct CPendingCall {
    CObject* listener;
    CEventHandlerThunk handler;
    CEventArgsHandlerThunk handlerArgs;
    pthread_t thread;
    const void* eventKey;  // the event's node in the entry, to cancel per event
    const void* emission;  // the send() that queued the call, while it runs
    CAttrMap* args;        // the emission's set, or the shared copy
    CSharedArgs* shared;   // set once the emission has returned
    std::uint8_t kind;
    std::uint8_t cancelled;  // also set when the call is taken
};

using CListenerMap = COrderedMap<CObject*, CListenerRecord>;

}  // namespace notify

namespace {

using notify::CListenerMap;
using notify::CListenerRecord;
using notify::CPendingCall;
using notify::CSharedArgs;

// The count is a plain integer because it changes only under the entry's lock or while the entry
// is being destroyed. All calls sharing one set sit in the same entry's queue.
void dropShared(CSharedArgs* shared) {
    if (shared && --shared->refs == 0) delete shared;
}

}  // namespace

// Every call in front of `cursor` has been taken or cancelled, so scans start there. `useCount`
// holds one for each listener registered for an event and one for each method at work on the
// entry; at 0 the entry is deleted.
struct CNotifyServer::CSenderEntry : CCheckedObject {
    explicit CSenderEntry(const CString& name) : sender(name) { initRecursiveMutex(&lock); }
    ~CSenderEntry() {
        for (std::int32_t i = cursor; i < calls.count; ++i) {
            // Cancelled calls are passed over because whoever cancelled or took them has dropped
            // their reference already.
            if (!calls[i].cancelled) dropShared(calls[i].shared);
        }
        pthread_mutex_destroy(&lock);
    }

    bool hasLiveCall() const {
        for (std::int32_t i = cursor; i < calls.count; ++i) {
            if (!calls[i].cancelled) return true;
        }
        return false;
    }
    void emptyCalls() {
        calls.count = 0;
        cursor = 0;
    }

    CString sender;
    pthread_mutex_t lock;
    CPoolList<CPendingCall> calls;
    std::int32_t cursor = 0;
    std::atomic<std::int32_t> useCount{0};
    COrderedMap<CString, CListenerMap> events;
};

CNotifyServer::CNotifyServer() {
    initRecursiveMutex(&mLock);
    CServerRegistry& r = registry();
    CMutexGuard guard(&r.lock);
    // Raised before use, so the first server gets 1 and no server has the number 0.
    mId = ++r.counter;
    r.servers.findOrInsert(mId)->value = this;
}

// Leaving the registry comes first: it waits for a `sendById` running on another thread and keeps
// later ones from finding this server. The entries are then deleted whatever their use counts, so
// no other call may still be at work here.
CNotifyServer::~CNotifyServer() {
    {
        CServerRegistry& r = registry();
        CMutexGuard guard(&r.lock);
        auto* node = r.servers.find(mId);
        if (node && node->value == this) r.servers.erase(node);
    }
    for (auto& node : mSenders) delete node.value;
    mSenders.destroy();
    pthread_mutex_destroy(&mLock);
}

std::int32_t CNotifyServer::nextObjectId() {
    os_unfair_lock_lock(&mIdLock);
    const std::int32_t id = mObjectIdCounter++;
    os_unfair_lock_unlock(&mIdLock);
    return id;
}

// The count is raised under the same lock that covers the lookup; otherwise `releaseEntry` could
// delete the entry in between. Each non-null result needs one `releaseEntry`.
CNotifyServer::CSenderEntry* CNotifyServer::acquireEntry(const CString& sender, bool create) {
    CMutexGuard guard(&mLock);
    CSenderEntry* entry = nullptr;
    if (create) {
        auto* node = mSenders.findOrInsert(sender);
        if (!node->value) node->value = new CSenderEntry(sender);
        entry = node->value;
    } else {
        auto* node = mSenders.find(sender);
        if (!node) return nullptr;
        entry = node->value;
    }
    ++entry->useCount;
    return entry;
}

// Other methods raise the count without this lock, but only while they hold a count of their own,
// so it never climbs back from 0. The map node goes first, since its key is looked up through the
// entry.
void CNotifyServer::releaseEntry(CSenderEntry* entry) {
    CMutexGuard guard(&mLock);
    if (--entry->useCount > 0) return;
    auto* node = mSenders.find(entry->sender);
    if (node && node->value == entry) mSenders.erase(node);
    delete entry;
}

// A first registration takes the count to 1 on acquiring, 2 for the listener and back to 1 on
// release. Registering the same listener for the same event again replaces the handler and adds no
// count.
void CNotifyServer::addListener(CObject* listener, const CString& handlerName, const CString& sender,
                                const CString& event, const CEventHandlerEntry& handler) {
    CSenderEntry* entry = acquireEntry(sender, true);
    {
        CMutexGuard guard(&entry->lock);
        CListenerMap& listeners = entry->events.findOrInsert(event)->value;
        bool inserted = false;
        CListenerRecord& record = listeners.findOrInsert(listener, &inserted)->value;
        if (inserted) ++entry->useCount;
        record.handler = handler.handler;
        record.handlerArgs = handler.handlerArgs;
        record.kind = handler.takesArgs;
        record.handlerName = handlerName;
    }
    releaseEntry(entry);
}

// Handlers run under the entry lock, so this waits for one running on another thread; afterwards
// no queued call for this registration is left.
void CNotifyServer::removeListener(CObject* listener, const CString& sender, const CString& event) {
    CSenderEntry* entry = acquireEntry(sender, false);
    if (!entry) return;
    {
        CMutexGuard guard(&entry->lock);
        auto* eventNode = entry->events.find(event);
        auto* recordNode = eventNode ? eventNode->value.find(listener) : nullptr;
        if (recordNode) {
            for (std::int32_t i = entry->cursor; i < entry->calls.count; ++i) {
                CPendingCall& call = entry->calls[i];
                // Only this event's calls are cancelled; the listener's calls for other events
                // stay. It has to happen before the event node is erased, as the node's address is
                // what identifies them.
                if (call.cancelled || call.listener != listener || call.eventKey != eventNode) continue;
                call.cancelled = 1;
                dropShared(call.shared);
                call.shared = nullptr;
            }
            if (!entry->hasLiveCall()) entry->emptyCalls();
            eventNode->value.erase(recordNode);
            if (eventNode->value.isEmpty()) entry->events.erase(eventNode);
            --entry->useCount;  // the registration's own count; ours keeps the entry alive
        }
    }
    releaseEntry(entry);
}

// Works in three phases: queue or post for each listener, run the calls of this thread, then give
// calls left over their own arguments. An unknown sender is no error, and `args` is then left
// untouched.
CError* CNotifyServer::send(const CString& sender, const CString& event, CAttrMap& args, bool post) {
    CSenderEntry* entry = acquireEntry(sender, false);
    if (!entry) return nullptr;
    args.setString("sender", sender);
    args.setString("event-name", event);

    const pthread_t self = pthread_self();
    // Calls of this emission point at `args` while send() runs; any left
    // when it returns get a copy of their own.
    const char emissionToken = 0;
    CError* result = nullptr;

    pthread_mutex_lock(&entry->lock);
    if (auto* eventNode = entry->events.find(event)) {
        for (auto& node : eventNode->value) {
            CObject* listener = node.key;
            const CListenerRecord& record = node.value;
            pthread_t thread{};
            CObjectEventBridge* bridge = nullptr;
            if (!listener->getEventThreadOwner(&thread, &bridge)) continue;
            if (!post && pthread_equal(thread, self)) {
                entry->calls.append(CPendingCall{listener, record.handler, record.handlerArgs, self, eventNode,
                                                 &emissionToken, &args, nullptr, record.kind, 0});
                continue;
            }
            if (!bridge) continue;
            args.setString("listener", listener->getFullName());
            args.setInt("listener-id", listener->getObjectId());
            args.setString("listener-proc", record.handlerName);
            result = bridge->post(args);
            // A failed post also skips the running phase below; calls queued so far stay in the
            // entry for a later `send` on this thread.
            if (result) break;
        }
    }
    pthread_mutex_unlock(&entry->lock);

    // Takes this thread's calls in queue order, whichever emission queued them. If the handler of
    // L1 sends again while L2 waits and this queues L3, the inner `send` runs L2 and then L3, and
    // the outer one finds nothing left.
    while (!result) {
        pthread_mutex_lock(&entry->lock);
        std::int32_t i = entry->cursor;
        while (i < entry->calls.count &&
               (entry->calls[i].cancelled || !pthread_equal(entry->calls[i].thread, self)))
            ++i;
        if (i >= entry->calls.count) {
            pthread_mutex_unlock(&entry->lock);
            break;
        }
        // A copy, because the handler may append to the list or empty it. Marking the entry as
        // taken first keeps a nested `send` from running it twice and `removeListener` from
        // dropping its reference as well.
        const CPendingCall call = entry->calls[i];
        entry->calls[i].cancelled = 1;
        while (entry->cursor < entry->calls.count && entry->calls[entry->cursor].cancelled) ++entry->cursor;

        // Runs with the lock held; the mutex is recursive, so the handler may add, remove or send
        // for the same sender.
        result = call.kind ? call.handlerArgs(call.listener, *call.args) : call.handler(call.listener);
        dropShared(call.shared);
        const bool drained = entry->cursor >= entry->calls.count;
        if (drained) entry->emptyCalls();
        pthread_mutex_unlock(&entry->lock);
        if (drained) break;
    }

    pthread_mutex_lock(&entry->lock);
    CSharedArgs* copy = nullptr;
    // Calls remain when an error stopped the loop. If the first of three handlers fails, the other
    // two share one copy with a count of 2. The token is cleared because its address may be reused
    // once this function has returned.
    for (std::int32_t i = entry->cursor; i < entry->calls.count; ++i) {
        CPendingCall& call = entry->calls[i];
        if (call.cancelled || call.emission != &emissionToken) continue;
        if (!copy) copy = new CSharedArgs(args);
        call.args = &copy->args;
        call.shared = copy;
        call.emission = nullptr;
        ++copy->refs;
    }
    pthread_mutex_unlock(&entry->lock);

    releaseEntry(entry);
    return result;
}

// The registry lock is held for the whole send, so the server cannot be destroyed meanwhile.
// Listeners are reached through their bridges only, even those of the calling thread. A number no
// longer registered drops the event without an error.
CError* CNotifyServer::sendById(std::int32_t id, const CString& sender, const CString& event, CAttrMap& args) {
    CServerRegistry& r = registry();
    CMutexGuard guard(&r.lock);
    auto* node = r.servers.find(id);
    if (!node) return nullptr;
    if (CError* error = node->value->send(sender, event, args, true)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

bool CNotifyServer::hasSenderEntry(const CString& sender) {
    CMutexGuard guard(&mLock);
    return mSenders.find(sender) != nullptr;
}

std::int32_t CNotifyServer::pendingCallCount(const CString& sender) {
    CSenderEntry* entry = acquireEntry(sender, false);
    if (!entry) return 0;
    std::int32_t live = 0;
    {
        CMutexGuard guard(&entry->lock);
        for (std::int32_t i = entry->cursor; i < entry->calls.count; ++i) live += entry->calls[i].cancelled ? 0 : 1;
    }
    releaseEntry(entry);
    return live;
}

// False means servers remain and nothing was freed, so the call can be repeated later. The guard's
// block ends before the mutex is destroyed, and the cleared slot lets `registry` make a new one.
bool CNotifyServer::releaseRegistry() {
    CServerRegistry*& r = registrySlot();
    if (!r) return true;
    {
        CMutexGuard guard(&r->lock);
        if (r->servers.count() != 0) return false;
    }
    pthread_mutex_destroy(&r->lock);
    delete r;
    r = nullptr;
    return true;
}

std::int32_t CNotifyServer::registeredCount() {
    CServerRegistry& r = registry();
    CMutexGuard guard(&r.lock);
    return r.servers.count();
}

}  // namespace qor
