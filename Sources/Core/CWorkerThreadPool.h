#pragma once
// Short parallel jobs for one computation (a frame's tiles, a response
// curve): the owning thread adds jobs, wakes the threads, works alongside,
// then waits for all and collects their errors. The pool usually lives on
// the owner's stack and is used by that thread alone; the threads behind it
// are persistent, borrowed from a process-wide idle list and given back.
#include <cstdint>
#include <pthread.h>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CError;
class CPersistentThread;

// One job of a pool. A subclass keeps a pointer to the shared work and, in
// run(), takes pieces of it under the owner's lock until none is left. Jobs
// come from the pool allocator; the pool owns them once added.
class CWorkerThread : public CCheckedObject {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    // Frees an error record still held.
    virtual ~CWorkerThread();

    // Runs on the worker thread, once per wake.
    virtual CError* run() = 0;

    // The record of the last run while the pool has not collected it.
    CError* getError() const { return mError; }
    CPersistentThread* getThread() const { return mThread; }

private:
    friend class CPersistentThread;
    friend class CWorkerThreadPool;

    CError* mError = nullptr;
    CPersistentThread* mThread = nullptr;
};

class CWorkerThreadPool {
public:
    CWorkerThreadPool();
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;
    // finish(), then the pool's own resources.
    ~CWorkerThreadPool();

    // Gives the job to an idle thread (started now when none is idle) and
    // takes ownership of it. On failure the job stays the caller's.
    [[nodiscard]] CError* addWorkerThread(CWorkerThread* job);
    // Wakes every thread of the pool once.
    void wakeAll();
    // Sleeps until no thread of the pool is busy. With `returnError` the
    // first job error found is handed over at once (its owner is then the
    // caller), even while other jobs still run; without it every job error
    // is logged and freed.
    [[nodiscard]] CError* waitForAll(bool returnError);
    // Waits for all jobs (logging their errors), deletes them and gives the
    // threads back to the idle list.
    void finish();

    std::int32_t getThreadCount() const { return mCount; }
    CPersistentThread* getThread(std::int32_t index) const { return mThreads.data[index]; }

    // Threads waiting on the idle list now.
    static std::int32_t getIdleThreadCount();
    // Stops, joins and deletes every idle thread. Runs by itself when the
    // module is unloaded; a later pool starts new threads.
    static void releaseIdleThreads();

private:
    friend class CPersistentThread;

    os_unfair_lock mLock;                      // busy flags, job errors, waiting
    CPoolArray<CPersistentThread*> mThreads;   // room for 8 inline
    std::int32_t mCount = 0;
    pthread_mutex_t mMutex;
    pthread_cond_t mCondition;
    bool mSignalled = false;                   // under mMutex
    bool mWaiting = false;                     // under mLock: the owner sleeps
};

}  // namespace qor
