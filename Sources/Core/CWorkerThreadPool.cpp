/*
 * Lends persistent threads to a pool, one per job, and takes them back when the jobs are done.
 * addWorkerThread pairs a job with a thread from the idle list or a new one, wakeAll starts the
 * work, waitForAll sleeps and collects errors, and finish deletes the jobs and returns the
 * threads. The idle list is shared by all pools under sIdleMutex, while busy flags and job errors
 * are guarded by each pool's mLock.
 */
#include "Core/CWorkerThreadPool.h"

#include <cstdlib>

#include "Core/CError.h"
#include "Core/CPersistentThread.h"

namespace qor {

namespace {

// Idle threads, linked through their next pointers. The mutex is never held
// together with a pool's locks.
pthread_mutex_t sIdleMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
CPersistentThread* sIdleHead = nullptr;
std::int32_t sIdleCount = 0;
bool sExitHandlerInstalled = false;

void releaseIdleThreadsAtExit() { CWorkerThreadPool::releaseIdleThreads(); }

}  // namespace

CWorkerThread::~CWorkerThread() {
    CError::destroy(mError);
}

CWorkerThreadPool::CWorkerThreadPool() {
    pthread_mutex_init(&mMutex, nullptr);
    pthread_cond_init(&mCondition, nullptr);
}

CWorkerThreadPool::~CWorkerThreadPool() {
    finish();
    pthread_cond_destroy(&mCondition);
    pthread_mutex_destroy(&mMutex);
}

CError* CWorkerThreadPool::addWorkerThread(CWorkerThread* job) {
    pthread_mutex_lock(&sIdleMutex);
    // The list works as a stack: the thread given back last is taken first.
    CPersistentThread* thread = sIdleHead;
    if (thread) {
        sIdleHead = thread->mNext;
        thread->mNext = nullptr;
        --sIdleCount;
    } else {
        thread = new CPersistentThread();
        // A failed start leaves the job untouched, so the caller still owns it.
        if (CError* error = thread->runThread(false)) {
            pthread_mutex_unlock(&sIdleMutex);
            delete thread;
            return CError::add(error, QOR_ERR_LOC);
        }
        if (!sExitHandlerInstalled) {
            // Idle threads are stopped and joined when the module goes away.
            sExitHandlerInstalled = true;
            std::atexit(&releaseIdleThreadsAtExit);
        }
    }
    pthread_mutex_unlock(&sIdleMutex);

    // The thread sleeps until wake(), which orders these writes before its
    // next look at them.
    job->mThread = thread;
    thread->mPool = this;
    delete thread->mJob;
    thread->mJob = job;

    mThreads.ensure(mCount, mCount + 1);
    mThreads.data[mCount++] = thread;
    return nullptr;
}

void CWorkerThreadPool::wakeAll() {
    for (std::int32_t i = 0; i < mCount; ++i) mThreads.data[i]->wake();
}

CError* CWorkerThreadPool::waitForAll(bool returnError) {
    for (;;) {
        os_unfair_lock_lock(&mLock);
        std::int32_t busy = 0;
        CError* found = nullptr;
        for (std::int32_t i = 0; i < mCount; ++i) {
            CPersistentThread* thread = mThreads.data[i];
            if (thread->mBusy) {
                ++busy;
                continue;
            }
            CWorkerThread* job = thread->mJob;
            if (job && job->mError) {
                found = job->mError;
                // Clearing the pointer moves ownership to this scan; otherwise the job's
                // destructor would free the same record again.
                job->mError = nullptr;
                break;
            }
        }
        if (found) {
            os_unfair_lock_unlock(&mLock);
            found = CError::add(found, QOR_ERR_LOC);
            if (returnError) return found;
            // Logged outside the unfair lock, then the scan starts over.
            CError::printAndDestroy(found);
            // One error is taken per scan. With two failed jobs and none busy, the first two scans
            // each log one and the third returns null.
            continue;
        }
        if (busy == 0) {
            mWaiting = false;
            os_unfair_lock_unlock(&mLock);
            return nullptr;
        }
        // Set under the same hold of mLock that counted the busy threads, so no busy flag can
        // change between the count and this mark.
        mWaiting = true;
        os_unfair_lock_unlock(&mLock);

        pthread_mutex_lock(&mMutex);
        while (!mSignalled) pthread_cond_wait(&mCondition, &mMutex);
        // The flag keeps a signal that arrives before the wait begins, and a leftover one costs
        // only another scan.
        mSignalled = false;
        pthread_mutex_unlock(&mMutex);
    }
}

void CWorkerThreadPool::finish() {
    CError* error = waitForAll(false);
    CError::printAndDestroy(error);
    for (std::int32_t i = 0; i < mCount; ++i) {
        CPersistentThread* thread = mThreads.data[i];
        delete thread->mJob;
        thread->mJob = nullptr;
        // The links to this pool are cut before the thread goes on the idle list, where another
        // pool may take it at once.
        thread->mPool = nullptr;
        pthread_mutex_lock(&sIdleMutex);
        thread->mNext = sIdleHead;
        sIdleHead = thread;
        ++sIdleCount;
        pthread_mutex_unlock(&sIdleMutex);
    }
    // A second finish(), such as the destructor's, then finds nothing to give back.
    mCount = 0;
}

std::int32_t CWorkerThreadPool::getIdleThreadCount() {
    pthread_mutex_lock(&sIdleMutex);
    const std::int32_t count = sIdleCount;
    pthread_mutex_unlock(&sIdleMutex);
    return count;
}

void CWorkerThreadPool::releaseIdleThreads() {
    pthread_mutex_lock(&sIdleMutex);
    CPersistentThread* head = sIdleHead;
    sIdleHead = nullptr;
    sIdleCount = 0;
    pthread_mutex_unlock(&sIdleMutex);
    // Deleted after unlocking, so stopping threads does not hold up other users of the list.
    delete head;
}

}  // namespace qor
