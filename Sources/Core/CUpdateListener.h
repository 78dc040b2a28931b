#pragma once
// The mirror's side of change notification: attached to at most one notifier
// under one key, told through update() on the notifying thread. Any thread
// may attach and detach. A class that overrides update() calls detach()
// first thing in its own destructor, so no notification reaches it while
// its members are going away.
#include <cstdint>
#include <pthread.h>

#include "Core/CCheckedObject.h"

namespace qor {

class CUpdateNotifier;
struct CUpdateRecord;

class CUpdateListener : public CCheckedObject {
public:
    CUpdateListener();
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;
    // Detaches (when that has not happened yet).
    virtual ~CUpdateListener();

    // Called by the notifier with its record. The base does nothing, so a
    // notification that slips in while a subclass that forgot to detach is
    // being torn down lands here harmlessly.
    virtual void update(const CUpdateRecord* record);

    // Leaves the current notifier and joins `notifier` under the key it makes
    // of `value`; null only leaves. A notifier that no longer exists is not
    // joined: the listener stays detached.
    void attach(CUpdateNotifier* notifier, const void* value);
    void detach() { attach(nullptr, nullptr); }

    // The notifier attached to, or null when detached or when it has gone.
    CUpdateNotifier* getNotifier();
    // The key of the last attachment.
    std::int64_t getKey();

private:
    // Leaves the current notifier, when it is still the one attached to.
    void leaveNotifier();

    pthread_mutex_t mMutex;  // recursive
    CUpdateNotifier* mNotifier = nullptr;
    std::int64_t mKey = 0;
    std::uint64_t mNotifierSerial = 0;  // tells the notifier from a later one at its address
};

}  // namespace qor
