#pragma once
// Locking of pthread mutexes for the framework and audio objects: the
// recursive set-up they guard their state with (re-entered on one thread when
// a change notifies back into its owner), one blocking lock that counts
// itself for the real-time checks, and a scoped hold.
#include <pthread.h>

#include "Core/CRealtimeCounters.h"

namespace qor {

inline void initRecursiveMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// Blocks until the mutex is held; counted per thread (CRealtimeCounters).
inline void lockMutex(pthread_mutex_t* mutex) {
    CRealtimeCounters::noteMutexLock();
    pthread_mutex_lock(mutex);
}

inline void unlockMutex(pthread_mutex_t* mutex) { pthread_mutex_unlock(mutex); }

class CMutexGuard {
public:
    explicit CMutexGuard(pthread_mutex_t* mutex) : mMutex(mutex) { lockMutex(mMutex); }
    ~CMutexGuard() { unlockMutex(mMutex); }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

private:
    pthread_mutex_t* mMutex;
};

}  // namespace qor
