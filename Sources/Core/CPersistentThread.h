#pragma once
// The worker pool's threads. A persistent thread is started once, then
// serves one pool at a time: it sleeps until woken, runs the job it was
// given, reports to its pool and sleeps again. Between pools it waits on the
// process-wide idle list, which owns it; a pool borrows it meanwhile.
#include "Core/CThread.h"

namespace qor {

class CWorkerThread;
class CWorkerThreadPool;

class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;
    // Hands the thread one run of its job.
    virtual void wake() = 0;
};

class CPersistentThread : public CPersistentThreadBase {
public:
    CPersistentThread();
    // Deletes the rest of the idle list behind it first, then stops and joins
    // itself, then deletes a job it still holds.
    ~CPersistentThread() override;

    void wake() override;

    CWorkerThread* getJob() const { return mJob; }
    CWorkerThreadPool* getPool() const { return mPool; }

protected:
    CError* run() override;

private:
    friend class CWorkerThreadPool;

    CPersistentThread* mNext = nullptr;  // idle list link, owned while listed
    CWorkerThreadPool* mPool = nullptr;  // the pool served now (its lock, mutex and flags)
    CWorkerThread* mJob = nullptr;       // owned
    bool mBusy = false;                  // under the pool's lock
};

}  // namespace qor
