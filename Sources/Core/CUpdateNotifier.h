#pragma once
// The owner's side of change notification: per key, the listeners that
// mirror the owner's data, each told on the notifying thread when the data
// under that key changes. Any thread may notify, attach and detach. Either
// side may go first: listeners find out through a process-wide registry of
// live notifiers whether theirs still exists.
#include <cstdint>
#include <pthread.h>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"

namespace qor {

class CUpdateListener;

// What notify() passes on, unchanged, to each listener. Notifying classes
// with more to say derive their records from it.
struct CUpdateRecord {
    const void* source = nullptr;  // the changed value, or whoever changed it
    std::int64_t key = 0;          // picks the listeners
};

class CUpdateNotifier : public CCheckedObject {
public:
    CUpdateNotifier();
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;
    virtual ~CUpdateNotifier();

    // The key listeners attaching with `value` are filed under; by default
    // the value itself.
    virtual std::int64_t makeKey(const void* value);

    // Calls update() on every listener of the record's key (key 0 for a null
    // record) in ascending address order, on this thread, under the
    // notifier's lock: a listener must not detach itself or its neighbours
    // from inside update().
    void notify(const CUpdateRecord* record);

    // Leaves the registry and drops every listener, after a running notify()
    // is done. A derived notifier calls it first thing in its destructor, so
    // that no listener reaches it (or its makeKey) half-destroyed; the base
    // destructor calls it too.
    void detachAll();

    // Listeners attached under `key` now.
    std::int32_t getListenerCount(std::int64_t key) const;
    std::int32_t getKeyCount() const;

    // True while `notifier` is between the end of its constructor and its
    // detachAll(). With a serial (from getSerial()), a new notifier that
    // took over the address of a dead one does not count.
    static bool isAlive(const CUpdateNotifier* notifier);
    static bool isAlive(const CUpdateNotifier* notifier, std::uint64_t serial);
    // Unique for the life of the process; never 0.
    std::uint64_t getSerial() const { return mSerial; }

private:
    friend class CUpdateListener;

    using CListenerSet = COrderedMap<CUpdateListener*, void>;
    using CListenerMap = COrderedMap<std::int64_t, CListenerSet>;

    // The registry stripe that files `notifier`; its recursive lock guards a
    // lookup and whatever the caller then does with the notifier.
    static pthread_mutex_t* stripeLockOf(const CUpdateNotifier* notifier);
    // Under that lock: the serial of the live notifier at that address, 0
    // when there is none.
    static std::uint64_t liveSerialOf(const CUpdateNotifier* notifier);

    // Under the notifier's lock.
    void addListener(CUpdateListener* listener, std::int64_t key);
    void removeListener(CUpdateListener* listener, std::int64_t key);

    mutable pthread_mutex_t mMutex;  // recursive
    CListenerMap mListeners;
    std::uint64_t mSerial;
};

}  // namespace qor
