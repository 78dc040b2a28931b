#pragma once
// The event server of one tree: per sender full name and event name, the
// listening objects and their handlers, and the same-thread calls still to
// run. Owned by the tree's root; any thread may listen, unlisten or send.
// Servers are registered process-wide by id (1, 2, 3, ... in creation order).
#include <pthread.h>

#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CHandlerTable.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CAttrMap;
class CError;
class CObject;

class CNotifyServer : public CCheckedObject {
public:
    CNotifyServer();
    CNotifyServer(const CNotifyServer&) = delete;
    CNotifyServer& operator=(const CNotifyServer&) = delete;
    // Leaves the registry, then frees every sender entry.
    ~CNotifyServer();

    std::int32_t getId() const { return mId; }
    // The next object id of this server's tree (0, 1, 2, ...).
    std::int32_t nextObjectId();

    void addListener(CObject* listener, const CString& handlerName, const CString& sender, const CString& event,
                     const CEventHandlerEntry& handler);
    // Also cancels the listener's calls for that event that are still pending.
    void removeListener(CObject* listener, const CString& sender, const CString& event);

    // Calls (or posts to) every listener of `event` from `sender`; writes
    // "sender" and "event-name" (and, for posted calls, "listener",
    // "listener-id" and "listener-proc") into `args`.
    [[nodiscard]] CError* send(const CString& sender, const CString& event, CAttrMap& args, bool post);
    // send() with posting on the server registered under `id`; unknown ids
    // do nothing.
    [[nodiscard]] static CError* sendById(std::int32_t id, const CString& sender, const CString& event, CAttrMap& args);

    // Inspection: whether `sender` has an entry, and how many of its calls
    // are pending (not yet taken or cancelled).
    bool hasSenderEntry(const CString& sender);
    std::int32_t pendingCallCount(const CString& sender);
    // Deletes the process-wide registry at unload when no server is left
    // (false, and nothing done, while one is).
    static bool releaseRegistry();
    // The number of servers in the registry.
    static std::int32_t registeredCount();

private:
    struct CSenderEntry;

    CSenderEntry* acquireEntry(const CString& sender, bool create);
    void releaseEntry(CSenderEntry* entry);

    std::int32_t mId = 0;
    os_unfair_lock mIdLock;
    std::int32_t mObjectIdCounter = 0;
    pthread_mutex_t mLock;
    COrderedMap<CString, CSenderEntry*> mSenders;
};

}  // namespace qor
