#include "Core/CPersistentThread.h"

#include "Core/CError.h"
#include "Core/CWorkerThreadPool.h"

namespace qor {

CPersistentThread::CPersistentThread() : CPersistentThreadBase(CString("worker-thread")) {}

CPersistentThread::~CPersistentThread() {
    // The list behind this thread goes first, so the last idle thread is
    // stopped first and the head last.
    delete mNext;
    mNext = nullptr;
    // Stopped before its job goes, so the job never runs half-deleted.
    stopThread();
    delete mJob;
    mJob = nullptr;
}

void CPersistentThread::wake() {
    os_unfair_lock_lock(&mPool->mLock);
    mBusy = true;
    os_unfair_lock_unlock(&mPool->mLock);
    signalThread();
}

CError* CPersistentThread::run() {
    while (waitSignal()) {
        // Job and pool were set before the wake that ended the wait.
        CWorkerThread* job = mJob;
        CWorkerThreadPool* pool = mPool;
        CError* error = job ? job->run() : nullptr;

        os_unfair_lock_lock(&pool->mLock);
        if (job && !job->mError) {
            job->mError = error;
            error = nullptr;
        }
        mBusy = false;
        if (pool->mWaiting) {
            pool->mWaiting = false;
            pthread_mutex_lock(&pool->mMutex);
            pool->mSignalled = true;
            pthread_cond_signal(&pool->mCondition);
            pthread_mutex_unlock(&pool->mMutex);
        }
        // From here on the pool may be gone: it is not touched again.
        os_unfair_lock_unlock(&pool->mLock);

        // A second run before the pool collected the first error: the first
        // one stays for the pool, this one goes to the log.
        if (error) CError::printAndDestroy(error);
    }
    return nullptr;
}

}  // namespace qor
