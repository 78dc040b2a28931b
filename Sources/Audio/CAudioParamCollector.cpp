#include "Audio/CAudioParamCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamWatch.h"
#include "Core/CError.h"

namespace qor {

struct CAudioParamCollector::CWatchBlock : CCheckedObject {
    CWatchBlock* next = nullptr;
    CAudioParamWatch records[kWatchBlock];
};

CAudioParamCollector::CAudioParamCollector() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mNameMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CAudioParamCollector::~CAudioParamCollector() {
    detachAll();
    while (mWatchBlocks) {
        CWatchBlock* next = mWatchBlocks->next;
        delete mWatchBlocks;
        mWatchBlocks = next;
    }
    mParams.destroy();
    pthread_mutex_destroy(&mNameMutex);
    delete mPending;
}

CObject* CAudioParamCollector::create() { return new CAudioParamCollector; }

CError* CAudioParamCollector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("env", mEnv, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mBatchDepth = 0;
    return nullptr;
}

CAudioParam* CAudioParamCollector::getParam(const CString& name) {
    pthread_mutex_lock(&mNameMutex);
    auto* node = mParams.findOrInsert(name);
    CAudioParam* param = &node->value;
    if (!param->getCollector()) param->setOwner(this, &node->key);
    pthread_mutex_unlock(&mNameMutex);
    return param;
}

void CAudioParamCollector::beginChange(std::int32_t batch) {
    os_unfair_lock_lock(&mSectionLock);
    if (batch) {
        ++mBatchDepth;
    } else {
        ++mLockDepth;
    }
    os_unfair_lock_unlock(&mSectionLock);
}

void CAudioParamCollector::endChange(std::int32_t batch) {
    os_unfair_lock_lock(&mSectionLock);
    if (batch) {
        --mBatchDepth;
    } else {
        --mLockDepth;
    }
    os_unfair_lock_unlock(&mSectionLock);
}

std::int32_t CAudioParamCollector::getLockDepth() {
    os_unfair_lock_lock(&mSectionLock);
    const std::int32_t depth = mLockDepth;
    os_unfair_lock_unlock(&mSectionLock);
    return depth;
}

std::int32_t CAudioParamCollector::getBatchDepth() {
    os_unfair_lock_lock(&mSectionLock);
    const std::int32_t depth = mBatchDepth;
    os_unfair_lock_unlock(&mSectionLock);
    return depth;
}

void CAudioParamCollector::lockPending() {
    if (mEnv) {
        mEnv->lock();
    } else {
        os_unfair_lock_lock(&mPendingLock);
    }
}

void CAudioParamCollector::unlockPending() {
    if (mEnv) {
        mEnv->unlock();
    } else {
        os_unfair_lock_unlock(&mPendingLock);
    }
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow) {
    if (applyNow) {
        applyToAudio(param, change);
        return;
    }
    // The copy is made outside the lock; only the link is made under it.
    CAudioParamChangeList single;
    single.appendCopy(param, change);
    queueChangeList(single);
}

void CAudioParamCollector::queueChangeList(CAudioParamChangeList& list) {
    if (list.isEmpty()) return;
    CAudioParamChangeList* fresh = new CAudioParamChangeList;
    lockPending();
    if (!mPending) {
        mPending = fresh;
        fresh = nullptr;
    }
    mPending->takeOver(list);
    unlockPending();
    delete fresh;
}

CAudioParamChangeList* CAudioParamCollector::takePendingList() {
    lockPending();
    CAudioParamChangeList* list = mPending;
    mPending = nullptr;
    unlockPending();
    return list;
}

void CAudioParamCollector::applyChangeList(CAudioParamChangeList& list) {
    for (CAudioParamChangeList::Node* node = list.first; node; node = node->next) applyToAudio(node->param, node->change);
}

void CAudioParamCollector::applyToAudio(CAudioParam* param, const CAudioParamChange& change) {
    param->getAudioCopy().applyChange(change);
    const bool wholeLayout = change.group == CAudioParamChange::kLayoutGroup;
    lockWatches();
    for (CAudioParamWatch* w = param->getFirstWatch(); w; w = w->next) {
        if (!wholeLayout && w->group != change.group && w->group != -1 && !(change.singleGroup && change.group == 0)) {
            continue;
        }
        if (w->element != -1 && !(change.singleElement && change.first == 0) &&
            !(w->element >= change.first && (change.truncate || w->element < change.first + change.count))) {
            continue;
        }
        if (w->flag) *w->flag = 1;
        if (w->groupMask) {
            *w->groupMask = wholeLayout ? -1 : static_cast<std::int32_t>(1u << (static_cast<std::uint32_t>(change.group) % 32u));
        }
    }
    unlockWatches();
}

CAudioParamWatch* CAudioParamCollector::allocWatch() {
    if (!mFreeWatches) {
        auto* block = new CWatchBlock;
        block->next = mWatchBlocks;
        mWatchBlocks = block;
        for (std::int32_t i = kWatchBlock - 1; i >= 0; --i) {
            block->records[i].next = mFreeWatches;
            mFreeWatches = &block->records[i];
        }
    }
    CAudioParamWatch* watch = mFreeWatches;
    mFreeWatches = watch->next;
    *watch = CAudioParamWatch{};
    return watch;
}

void CAudioParamCollector::freeWatch(CAudioParamWatch* watch) {
    *watch = CAudioParamWatch{};
    watch->next = mFreeWatches;
    mFreeWatches = watch;
}

}  // namespace qor
