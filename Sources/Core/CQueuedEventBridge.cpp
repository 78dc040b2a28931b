/*
 * Carries events from any thread to the handler's thread. Posted arguments are copied into a
 * mutex-guarded queue, and a pump takes the whole queue at once, then hands each copy to the
 * handler and frees it.
 */
#include "Core/CQueuedEventBridge.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMutexGuard.h"
#include "Core/CObjectEventBridgeHandler.h"

namespace qor {

CQueuedEventBridge::CQueuedEventBridge(CObjectEventBridgeHandler* handler) : mHandler(handler) {
    initRecursiveMutex(&mLock);
}

CQueuedEventBridge::~CQueuedEventBridge() {
    for (CAttrMap* args : mQueue) freeArgs(args);
    mQueue.clear();
    pthread_mutex_destroy(&mLock);
}

CError* CQueuedEventBridge::post(const CAttrMap& args) {
    CAttrMap* copy = copyArgs(args);
    pthread_mutex_lock(&mLock);
    mQueue.append(copy);
    pthread_mutex_unlock(&mLock);
    return nullptr;
}

std::int32_t CQueuedEventBridge::pump() {
    CPoolList<CAttrMap*> batch;
    pthread_mutex_lock(&mLock);
    // Only the pointers move to the batch, so each copy now belongs to this pump. The handler runs
    // with the lock released, and what it posts lands in the emptied queue.
    for (CAttrMap* args : mQueue) batch.append(args);
    mQueue.clear();
    pthread_mutex_unlock(&mLock);

    for (CAttrMap* args : batch) {
        if (CError* error = mHandler->handleBridgedEvent(*args)) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC));
        freeArgs(args);
    }
    return batch.count;
}

std::int32_t CQueuedEventBridge::pumpAll(std::int32_t maxRounds) {
    std::int32_t total = 0;
    // A handler that posts one new call per run would never let this end: with maxRounds 3 it
    // stops after 3 calls, one still queued.
    for (std::int32_t round = 0; round < maxRounds; ++round) {
        const std::int32_t ran = pump();
        if (ran == 0) break;
        total += ran;
    }
    return total;
}

std::int32_t CQueuedEventBridge::pendingCount() {
    pthread_mutex_lock(&mLock);
    const std::int32_t n = mQueue.count;
    pthread_mutex_unlock(&mLock);
    return n;
}

}  // namespace qor
