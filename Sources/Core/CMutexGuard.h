#pragma once
// Scoped hold of a pthread mutex, and the set-up of the recursive mutexes
// that framework objects guard their state with (re-entered on one thread
// when a change notifies back into its owner).
#include <pthread.h>

namespace qor {

inline void initRecursiveMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

class CMutexGuard {
public:
    explicit CMutexGuard(pthread_mutex_t* mutex) : mMutex(mutex) { pthread_mutex_lock(mMutex); }
    ~CMutexGuard() { pthread_mutex_unlock(mMutex); }
    CMutexGuard(const CMutexGuard&) = delete;
    CMutexGuard& operator=(const CMutexGuard&) = delete;

private:
    pthread_mutex_t* mMutex;
};

}  // namespace qor
