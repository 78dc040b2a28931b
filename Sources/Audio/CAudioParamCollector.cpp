#include "Audio/CAudioParamCollector.h"


#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamFilter.h"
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

namespace {

// A value unique to the calling thread while it lives.
std::uintptr_t threadToken() { return static_cast<std::uintptr_t>(pthread_self()); }

}  // namespace

CAudioParamCollector::CAudioParamCollector() {
    initRecursiveMutex(&mNameMutex);
    initRecursiveMutex(&mFilterMutex);
    initRecursiveMutex(&mTargetsMutex);
}

CAudioParamCollector::~CAudioParamCollector() {
    if (mDrainTimer) RemoveEventLoopTimer(mDrainTimer);
    mDrainTimer = nullptr;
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
    mAutoTargets.clear();
    delete mAutoRing;
    pthread_mutex_destroy(&mTargetsMutex);
}

CObject* CAudioParamCollector::create() { return new CAudioParamCollector; }

CError* CAudioParamCollector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("env", mEnv, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    mRegistriesBound = false;
    mBatchDepth = 0;
    if (!mDrainTimer) {
        // A timer that cannot be installed leaves the drain to the change
        // sections of other threads.
        (void)InstallEventLoopTimer(GetMainEventLoop(), kDrainIntervalSeconds, kDrainIntervalSeconds,
                                    NewEventLoopTimerUPP(&onDrainTimer), this, &mDrainTimer);
    }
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
    const bool audio = isAudioThread();
    for (;;) {
        os_unfair_lock_lock(&mSectionLock);
        const std::int32_t batchDepth = mBatchDepth - n;
        const std::int32_t lockDepth = mLockDepth - (1 - n);
        // The audio thread leaves the calls (an application-data save, a
        // rename under the registry's lock, host notifications) to the next
        // thread that closes a section, or to the main loop.
        if (batchDepth > 0 || lockDepth > 0 || !mDeferred || audio) {
            mBatchDepth = batchDepth;
            mLockDepth = lockDepth;
            os_unfair_lock_unlock(&mSectionLock);
            if (batchDepth <= 0 && lockDepth <= 0 && !audio && hasAutomation()) foldIfFree();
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
        mPendingWaiting.store(true, std::memory_order_release);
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
            candidate->changes += node->changes;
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
            slot->value->changes += node->changes;
            dropped.appendNode(node);
            continue;
        }
        mPending->appendNode(node);
        slot->value = node;
    }
}

CAudioParamChangeList* CAudioParamCollector::takePendingList() {
    if (!mPendingWaiting.load(std::memory_order_acquire)) return nullptr;
    lockPending();
    CAudioParamChangeList* list = mPending;
    mPending = nullptr;
    mPendingWaiting.store(false, std::memory_order_relaxed);
    unlockPending();
    return list;
}

void CAudioParamCollector::applyPendingChanges() {
    CAudioParamChangeList* list = takePendingList();
    if (!list) return;
    applyChangeList(*list);
    freeChangeList(*list);
    delete list;
}

void CAudioParamCollector::applyChangeList(CAudioParamChangeList& list) {
    const bool audio = isAudioThread();
    for (CAudioParamChangeList::Node* node = list.first; node; node = node->next) {
        // A derived value the audio thread derived already comes back from
        // the values' own filter run: taken again it would only wake its
        // watchers for nothing.
        if (!audio || !node->param->isDerived() ||
            CAudioParamFilter::changesValues(node->param->getAudioCopy(), node->change)) {
            applyToAudio(node->param, node->change);
        }
        node->param->noteTakenByAudio(node->changes);
    }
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
    // On the audio thread the values derived from this one follow at once;
    // elsewhere the filters' own runs bring them.
    const std::int32_t filters = param->getFilterCount();
    if (filters > 0 && isAudioThread()) {
        for (std::int32_t i = 0; i < filters; ++i) param->getFilter(i)->deriveAudio(this, change);
    }
}

void CAudioParamCollector::applyDerivedToAudio(CAudioParam* param, const CAudioParamChange& change) {
    applyToAudio(param, change);
}

// ---------------------------------------------------------------------------
// The audio thread and host automation

void CAudioParamCollector::beginAudioBlock() { mAudioThread.store(threadToken(), std::memory_order_relaxed); }

void CAudioParamCollector::endAudioBlock() {
    // Only a block's last value of a target reaches the main values: a drain
    // inside the block would have folded the earlier ones over each other.
    // They go in the order of the targets' last values, so the filters'
    // runs leave the values the audio copies hold (a derived target and its
    // source written in turn).
    while (CAutomationTarget* target = mHeldFirst) {
        mHeldFirst = target->mHeldNext;
        target->mHeldPrev = target->mHeldNext = nullptr;
        target->mHeld = false;
        handOff(target, target->mHeldValue, target->mHeldStamp);
    }
    mHeldLast = nullptr;
    mAudioThread.store(0, std::memory_order_relaxed);
}

void CAudioParamCollector::addAutomationTarget(CAutomationTarget* target) {
    if (!target) return;
    std::int32_t targets = 0;
    {
        CMutexGuard guard(&mTargetsMutex);
        for (CAutomationTarget* t : mAutoTargets) {
            if (t == target) return;
        }
        mAutoTargets.append(target);
        targets = mAutoTargets.count;
    }
    reserveAutomation(targets * kAutomationPerTarget);
}

void CAudioParamCollector::removeAutomationTarget(CAutomationTarget* target) {
    // Own the consumer's side, so no fold is under way and none starts
    // (sleeping in the kernel while another thread's fold runs).
    while (mDraining.exchange(true, std::memory_order_acquire)) mDraining.wait(true, std::memory_order_relaxed);
    if (mAutoRing) {
        const std::uint32_t tail = mAutoTail.load(std::memory_order_acquire);
        std::uint32_t head = mAutoHead.load(std::memory_order_relaxed);
        for (; head != tail; ++head) {
            const CAutomation entry = mAutoRing->entries.data[head % static_cast<std::uint32_t>(mAutoCapacity)];
            mAutoHead.store(head + 1, std::memory_order_release);
            if (entry.target != target) fold(entry.target, entry.value, entry.stamp, entry.writes, entry.serial);
        }
    }
    {
        CMutexGuard guard(&mTargetsMutex);
        for (std::int32_t i = 0; i < mAutoTargets.count; ++i) {
            if (mAutoTargets[i] == target) {
                mAutoTargets.removeAt(i);
                break;
            }
        }
    }
    mDraining.store(false, std::memory_order_release);
    mDraining.notify_all();
}

void CAudioParamCollector::reserveAutomation(std::int32_t capacity) {
    if (capacity <= mAutoCapacity) return;
    while (mDraining.exchange(true, std::memory_order_acquire)) mDraining.wait(true, std::memory_order_relaxed);
    // Set-up: no audio thread sends meanwhile. What waits is kept in order.
    auto* ring = new CAutomationRing(capacity);
    std::uint32_t count = 0;
    if (mAutoRing) {
        const std::uint32_t tail = mAutoTail.load(std::memory_order_acquire);
        for (std::uint32_t at = mAutoHead.load(std::memory_order_relaxed); at != tail; ++at, ++count) {
            ring->entries.data[count] = mAutoRing->entries.data[at % static_cast<std::uint32_t>(mAutoCapacity)];
        }
    }
    delete mAutoRing;
    mAutoRing = ring;
    mAutoCapacity = capacity;
    mAutoHead.store(0, std::memory_order_relaxed);
    mAutoTail.store(count, std::memory_order_release);
    mDraining.store(false, std::memory_order_release);
    mDraining.notify_all();
}

void CAudioParamCollector::beginAutomationRun() {
    applyPendingChanges();
    os_unfair_lock_lock(&mWatchLock);
    mAudioHoldsWatches = true;
}

void CAudioParamCollector::endAutomationRun() {
    mAudioHoldsWatches = false;
    os_unfair_lock_unlock(&mWatchLock);
}

std::uint32_t CAudioParamCollector::beginAutomation(CAudioParam* param) { return param->getAudioStamp(); }

void CAudioParamCollector::sendAutomation(CAutomationTarget* target, CAudioParam* param,
                                          const CAudioParamChange& change, double value, std::uint32_t stamp) {
    applyToAudio(param, change);
    if (!target) return;
    target->mWrites.store(target->mWrites.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    target->mHeldValue = value;
    target->mHeldStamp = stamp;
    if (target == mHeldLast) return;
    if (target->mHeld) {
        // Moves to the end: it was sent last.
        (target->mHeldPrev ? target->mHeldPrev->mHeldNext : mHeldFirst) = target->mHeldNext;
        target->mHeldNext->mHeldPrev = target->mHeldPrev;
    }
    target->mHeld = true;
    target->mHeldPrev = mHeldLast;
    target->mHeldNext = nullptr;
    (mHeldLast ? mHeldLast->mHeldNext : mHeldFirst) = target;
    mHeldLast = target;
}

void CAudioParamCollector::handOff(CAutomationTarget* target, double value, std::uint32_t stamp) {
    const std::uint64_t serial = ++mAutoSerial;
    const std::uint32_t writes = target->mWrites.load(std::memory_order_relaxed);
    // Once a value of the target waits in its slot, later ones go there too,
    // so the slot never holds an older value than the queue.
    if (!target->mSlotFull.load(std::memory_order_acquire)) {
        const std::uint32_t tail = mAutoTail.load(std::memory_order_relaxed);
        if (mAutoRing && tail - mAutoHead.load(std::memory_order_acquire) < static_cast<std::uint32_t>(mAutoCapacity)) {
            mAutoRing->entries.data[tail % static_cast<std::uint32_t>(mAutoCapacity)] =
                CAutomation{target, value, stamp, writes, serial};
            mAutoTail.store(tail + 1, std::memory_order_release);
            return;
        }
    }
    os_unfair_lock_lock(&target->mSlotLock);
    target->mSlotFull.store(true, std::memory_order_relaxed);
    target->mSlotValue = value;
    target->mSlotStamp = stamp;
    target->mSlotSerial = serial;
    target->mSlotWrites = writes;
    os_unfair_lock_unlock(&target->mSlotLock);
    mAutoOverflow.store(true, std::memory_order_release);
}

bool CAudioParamCollector::hasAutomation() const {
    return mAutoTail.load(std::memory_order_acquire) != mAutoHead.load(std::memory_order_relaxed) ||
           mAutoOverflow.load(std::memory_order_acquire);
}

void CAudioParamCollector::fold(CAutomationTarget* target, double value, std::uint32_t stamp, std::uint32_t writes,
                                std::uint64_t serial) {
    // A slot's value may overtake older ones still queued: those are stale.
    if (serial <= target->mFoldedSerial) return;
    target->mFoldedSerial = serial;
    target->foldAutomation(value, stamp, target->mWrites.load(std::memory_order_acquire) != writes);
}

void CAudioParamCollector::foldAutomation() {
    for (bool again = true; again;) {
        again = false;
        if (mAutoRing) {
            const std::uint32_t capacity = static_cast<std::uint32_t>(mAutoCapacity);
            std::uint32_t head = mAutoHead.load(std::memory_order_relaxed);
            for (std::uint32_t tail = mAutoTail.load(std::memory_order_acquire); head != tail;
                 tail = mAutoTail.load(std::memory_order_acquire)) {
                for (; head != tail; ++head) {
                    const CAutomation entry = mAutoRing->entries.data[head % capacity];
                    // The entry is copied out: its room goes back to the audio thread first.
                    mAutoHead.store(head + 1, std::memory_order_release);
                    fold(entry.target, entry.value, entry.stamp, entry.writes, entry.serial);
                }
            }
        }
        if (!mAutoOverflow.exchange(false, std::memory_order_acq_rel)) break;
        CMutexGuard guard(&mTargetsMutex);
        for (CAutomationTarget* target : mAutoTargets) {
            os_unfair_lock_lock(&target->mSlotLock);
            const bool full = target->mSlotFull.load(std::memory_order_relaxed);
            const double value = target->mSlotValue;
            const std::uint32_t stamp = target->mSlotStamp;
            const std::uint64_t serial = target->mSlotSerial;
            const std::uint32_t writes = target->mSlotWrites;
            target->mSlotFull.store(false, std::memory_order_release);
            os_unfair_lock_unlock(&target->mSlotLock);
            if (full) fold(target, value, stamp, writes, serial);
        }
        // Values sent meanwhile went to the queue again.
        again = true;
    }
}

void CAudioParamCollector::foldIfFree() {
    // The folds' own sections come back here: they find the flag taken.
    if (mDraining.exchange(true, std::memory_order_acquire)) return;
    foldAutomation();
    mDraining.store(false, std::memory_order_release);
    mDraining.notify_all();
}

void CAudioParamCollector::drainAudioHandOff() {
    if (isAudioThread()) return;
    // One section around the folds: the calls they queue run at its end,
    // with those the audio thread left (unless another thread's section is
    // still open; its end runs them then).
    beginChange(1);
    foldIfFree();
    endChange(1);
}

void CAudioParamCollector::onDrainTimer(EventLoopTimerRef /*timer*/, void* collector) {
    static_cast<CAudioParamCollector*>(collector)->drainAudioHandOff();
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
