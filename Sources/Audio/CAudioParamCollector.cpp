#include "Audio/CAudioParamCollector.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollectorSharedParam.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamWatch.h"
#include "Core/CError.h"
#include "Core/CMutexGuard.h"

namespace qor {

struct CAudioParamCollector::CWatchBlock : CCheckedObject {
    CWatchBlock* next = nullptr;
    CAudioParamWatch records[kWatchBlock];
};

CAudioParamCollector::CAudioParamCollector() {
    initRecursiveMutex(&mNameMutex);
    initRecursiveMutex(&mFilterMutex);
}

CAudioParamCollector::~CAudioParamCollector() {
    detachAll();
    for (std::int32_t i = mSharedParams.count - 1; i >= 0; --i) delete mSharedParams[i];
    mSharedParams.clear();
    mRenames.destroy();
    delete mDeferred;
    mDeferred = nullptr;
    while (mWatchBlocks) {
        CWatchBlock* next = mWatchBlocks->next;
        delete mWatchBlocks;
        mWatchBlocks = next;
    }
    mRegistries.clear();
    for (auto* node = mRegistryMap.first(); node; node = mRegistryMap.next(node)) delete node->value;
    mRegistryMap.destroy();
    mParams.destroy();
    pthread_mutex_destroy(&mNameMutex);
    if (mPending) {
        freeChangeList(*mPending);
        delete mPending;
        mPending = nullptr;
    }
    pthread_mutex_destroy(&mFilterMutex);
}

CObject* CAudioParamCollector::create() { return new CAudioParamCollector; }

CError* CAudioParamCollector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("env", mEnv, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mRegistriesBound = false;
    mBatchDepth = 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Parameters and renames

CAudioParam* CAudioParamCollector::getParam(const CString& name) {
    CMutexGuard guard(&mNameMutex);
    auto* node = mParams.findOrInsert(name);
    CAudioParam* param = &node->value;
    if (!param->getCollector()) {
        param->setOwner(this, &node->key);
        if (mRegistriesBound) offerToRegistries(node->key, param);
    }
    return param;
}

CString CAudioParamCollector::getRemappedName(const CString& name) {
    CMutexGuard guard(&mNameMutex);
    // addRename keeps cycles out; the bound is a second line of defence.
    CString current(name);
    for (std::int32_t steps = 0; steps <= mRenames.count(); ++steps) {
        const auto* node = mRenames.find(current);
        if (!node || node->value.newName.equals(current)) break;
        current = node->value.newName;
    }
    return current;
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& name) { return getParam(getRemappedName(name)); }

bool CAudioParamCollector::isParamRemapped(const CString& name) {
    CMutexGuard guard(&mNameMutex);
    const auto* node = mRenames.find(name);
    return node && !node->value.newName.equals(name);
}

CError* CAudioParamCollector::addRename(const CString& name, const CString& newName) {
    CMutexGuard guard(&mNameMutex);
    // Follow the chain from the new target; arriving back at `name` means the
    // pair would close a loop that lookups could never leave.
    if (!newName.equals(name)) {
        CString current(newName);
        for (std::int32_t steps = 0; steps <= mRenames.count(); ++steps) {
            if (current.equals(name)) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CAudioParamCollector_addRename_Cycle Renaming parameter '%1' to '%2' "
                                   "would form a cycle of renames.",
                                   name, newName);
            }
            const auto* node = mRenames.find(current);
            if (!node || node->value.newName.equals(current)) break;
            current = node->value.newName;
        }
    }
    auto* node = mRenames.findOrInsert(name);
    node->value.newName = newName;
    ++node->value.refs;
    return nullptr;
}

void CAudioParamCollector::removeRename(const CString& name) {
    CMutexGuard guard(&mNameMutex);
    auto* node = mRenames.find(name);
    if (!node) return;
    if (--node->value.refs <= 0) mRenames.erase(node);
}

std::int32_t CAudioParamCollector::getRenameRefCount(const CString& name) {
    CMutexGuard guard(&mNameMutex);
    const auto* node = mRenames.find(name);
    return node ? node->value.refs : 0;
}

// ---------------------------------------------------------------------------
// Registries

void CAudioParamCollector::addRegistry(CAudioParamRegistry* registry) {
    if (!registry) return;
    CMutexGuard guard(&mNameMutex);
    auto* node = mRegistryMap.findOrInsert(registry->getPrefixLength());
    if (!node->value) node->value = new CRegistryArray;
    node->value->items.append(registry);
    rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistry* registry) {
    CMutexGuard guard(&mNameMutex);
    // The prefix may have changed since the registry joined: search every array.
    for (auto* node = mRegistryMap.first(); node; node = mRegistryMap.next(node)) {
        CPoolList<CAudioParamRegistry*>& items = node->value->items;
        for (std::int32_t i = 0; i < items.count; ++i) {
            if (items[i] != registry) continue;
            for (std::int32_t j = i + 1; j < items.count; ++j) items[j - 1] = items[j];
            --items.count;
            if (items.count == 0) {
                delete node->value;
                mRegistryMap.erase(node);
            }
            rebuildRegistryList();
            return;
        }
    }
}

void CAudioParamCollector::rebuildRegistryList() {
    mRegistries.clear();
    for (auto* node = mRegistryMap.last(); node; node = mRegistryMap.prev(node)) {
        for (CAudioParamRegistry* registry : node->value->items) mRegistries.append(registry);
    }
}

CAudioParamRegistry* CAudioParamCollector::findRegistry(const CString& fullName) {
    CMutexGuard guard(&mNameMutex);
    for (CAudioParamRegistry* registry : mRegistries) {
        if (registry->getFullName().equals(fullName)) return registry;
    }
    return nullptr;
}

std::int32_t CAudioParamCollector::getRegistryCount() {
    CMutexGuard guard(&mNameMutex);
    return mRegistries.count;
}

CAudioParamRegistry* CAudioParamCollector::getRegistry(std::int32_t index) {
    CMutexGuard guard(&mNameMutex);
    return index >= 0 && index < mRegistries.count ? mRegistries[index] : nullptr;
}

bool CAudioParamCollector::areRegistriesBound() {
    CMutexGuard guard(&mNameMutex);
    return mRegistriesBound;
}

void CAudioParamCollector::offerToRegistries(const CString& name, CAudioParam* param) {
    // An enumerated registry owns its parameters alone: the first (longest
    // prefix) that takes the parameter ends the offer.
    for (CAudioParamRegistry* registry : mRegistries) {
        if (registry->isEnumerated() && registry->adoptParam(name, param)) return;
    }
    for (CAudioParamRegistry* registry : mRegistries) {
        if (!registry->isEnumerated()) registry->adoptParam(name, param);
    }
}

void CAudioParamCollector::bindRegistries() {
    CPoolList<CAudioParamRegistry*> registries;
    {
        CMutexGuard guard(&mNameMutex);
        if (mRegistriesBound) return;
        mRegistriesBound = true;
        for (auto* node = mParams.first(); node; node = mParams.next(node)) offerToRegistries(node->key, &node->value);
        for (CAudioParamRegistry* registry : mRegistries) registries.append(registry);
    }
    // Presets lock parameters: applied outside the name mutex, which
    // parameter code takes while holding parameter locks.
    for (CAudioParamRegistry* registry : registries) registry->applyInitialPreset();
}

// ---------------------------------------------------------------------------
// Change sections and deferred calls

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
    const std::int32_t n = batch ? 1 : 0;
    for (;;) {
        os_unfair_lock_lock(&mSectionLock);
        const std::int32_t batchDepth = mBatchDepth - n;
        const std::int32_t lockDepth = mLockDepth - (1 - n);
        if (batchDepth > 0 || lockDepth > 0 || !mDeferred) {
            mBatchDepth = batchDepth;
            mLockDepth = lockDepth;
            os_unfair_lock_unlock(&mSectionLock);
            return;
        }
        // The depths stay up while the calls run, so sections the calls open
        // and close do not run the calls a second time; calls queued by them
        // run in the next round.
        CDeferredCalls* calls = mDeferred;
        mDeferred = nullptr;
        os_unfair_lock_unlock(&mSectionLock);
        for (const CDeferredCall& call : calls->calls) call.target->onDeferredCall(call.value, call.number);
        delete calls;
    }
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

void CAudioParamCollector::removeDeferredCalls(CDeferredTarget* target) {
    os_unfair_lock_lock(&mSectionLock);
    if (mDeferred) {
        CPoolList<CDeferredCall>& calls = mDeferred->calls;
        std::int32_t kept = 0;
        for (std::int32_t i = 0; i < calls.count; ++i) {
            if (calls[i].target != target) calls[kept++] = calls[i];
        }
        calls.count = kept;
    }
    os_unfair_lock_unlock(&mSectionLock);
}

void CAudioParamCollector::addDeferredCall(CDeferredTarget* target, std::int32_t value, double number) {
    if (!target) return;
    // Allocated outside the spin lock; the spare goes when another thread won.
    CDeferredCalls* fresh = nullptr;
    os_unfair_lock_lock(&mSectionLock);
    while (!mDeferred && !fresh) {
        os_unfair_lock_unlock(&mSectionLock);
        fresh = new CDeferredCalls;
        os_unfair_lock_lock(&mSectionLock);
    }
    if (!mDeferred) {
        mDeferred = fresh;
        fresh = nullptr;
    }
    mDeferred->calls.append({target, value, number});
    os_unfair_lock_unlock(&mSectionLock);
    delete fresh;
}

// ---------------------------------------------------------------------------
// Pending changes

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

bool CAudioParamCollector::isEnvironmentActive() const { return mEnv && mEnv->active; }

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool applyNow) {
    if (applyNow) {
        applyToAudio(param, change);
        return;
    }
    // The copy and the header are made outside the lock.
    CAudioParamChangeList single;
    single.appendCopy(param, change);
    queueChangeList(single);
}

void CAudioParamCollector::queueChangeList(CAudioParamChangeList& list) {
    if (list.isEmpty()) return;
    // A header is made outside the spin lock, and only when there is no
    // pending list to append to.
    CAudioParamChangeList* fresh = nullptr;
    CAudioParamChangeList dropped;
    lockPending();
    while (!mPending && !fresh) {
        unlockPending();
        fresh = new CAudioParamChangeList;
        lockPending();
    }
    if (!mPending) {
        mPending = fresh;
        fresh = nullptr;
        mPending->takeOver(list);
    } else {
        appendPending(list, !isEnvironmentActive(), dropped);
    }
    unlockPending();
    delete fresh;
    // Merged nodes are freed outside the spin lock.
    dropped.clear();
}

void CAudioParamCollector::appendPending(CAudioParamChangeList& list, bool merge, CAudioParamChangeList& dropped) {
    if (!merge) {
        mPending->takeOver(list);
        return;
    }
    using Node = CAudioParamChangeList::Node;
    if (list.first == list.last) {
        // One change (the common case): its candidate is found by a walk,
        // without building the map below.
        Node* node = list.first;
        list.first = list.last = nullptr;
        Node* candidate = nullptr;
        if (node->change.group != CAudioParamChange::kLayoutGroup) {
            for (Node* n = mPending->first; n; n = n->next) {
                if (n->param != node->param) continue;
                if (n->change.group == CAudioParamChange::kLayoutGroup) {
                    candidate = nullptr;
                } else if (n->change.group == node->change.group) {
                    candidate = n;
                }
            }
        }
        if (candidate && CAudioParamChangeList::mergeInto(candidate, node->change)) {
            dropped.appendNode(node);
        } else {
            mPending->appendNode(node);
        }
        return;
    }
    // Per parameter and group, the node a new change may merge into: the
    // last one of that group after the parameter's last whole-layout change.
    using CGroupMap = COrderedMap<std::int32_t, Node*>;
    COrderedMap<CAudioParam*, CGroupMap> candidates;
    for (Node* node = mPending->first; node; node = node->next) {
        CGroupMap& groups = candidates.findOrInsert(node->param)->value;
        if (node->change.group == CAudioParamChange::kLayoutGroup) {
            groups.destroy();
        } else {
            groups.findOrInsert(node->change.group)->value = node;
        }
    }
    while (Node* node = list.first) {
        list.first = node->next;
        if (!list.first) list.last = nullptr;
        node->next = nullptr;
        CGroupMap& groups = candidates.findOrInsert(node->param)->value;
        if (node->change.group == CAudioParamChange::kLayoutGroup) {
            groups.destroy();
            mPending->appendNode(node);
            continue;
        }
        auto* slot = groups.findOrInsert(node->change.group);
        if (slot->value && CAudioParamChangeList::mergeInto(slot->value, node->change)) {
            dropped.appendNode(node);
            continue;
        }
        mPending->appendNode(node);
        slot->value = node;
    }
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

void CAudioParamCollector::freeChangeList(CAudioParamChangeList& list) { list.clear(); }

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

// ---------------------------------------------------------------------------
// Watch records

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

// ---------------------------------------------------------------------------
// Shared parameters

void CAudioParamCollector::addSharedParam(const CString& paramName, CAppData* store, const CString& itemName) {
    auto* shared = new CSharedParam;
    {
        CMutexGuard guard(&mNameMutex);
        mSharedParams.append(shared);
    }
    shared->setup(this, paramName, store, itemName);
}

}  // namespace qor
