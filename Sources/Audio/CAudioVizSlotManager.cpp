/*
 * Passes each published record to several readers through one doubly linked list per source name,
 * oldest at the head, and keeps the slots' names and listen counts beside it. An owner joins,
 * claims a slot, then publishes, drops expired entries and collects listen deltas; readers
 * register listens, take records and hand the references back through releaseRecords. While the
 * slots live, an entry that leaves its list, whether fully read, expired or dropped by its owner,
 * ends in freeEntries, which lowers the count under the data lock and deletes outside it. Owner
 * and records, listen counts, names and the shared pointer are each guarded by a different mutex.
 */
#include "Audio/CAudioVizSlotManager.h"

#include "Audio/CAudioVizData.h"
#include "Core/Application.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMutexGuard.h"
#include "Core/COutputStream.h"

namespace qor {

namespace {

// Statically initialised, so it can be locked before any manager exists. It is not recursive: code
// that holds it must not call join, getShared or releaseShared.
pthread_mutex_t sSharedMutex = PTHREAD_MUTEX_INITIALIZER;
CAudioVizSlotManager* sShared = nullptr;

// The caller holds the data lock. A missing neighbour means the entry is at that end, so the
// list's head or tail moves instead. The entry is not freed, and its links are cleared, so a
// caller that walks the list has to read the neighbour it wants first.
void unlink(CAudioVizSlotManager::CEntryList& list, CAudioVizSlotManager::CEntry* entry) {
    (entry->prev ? entry->prev->next : list.head) = entry->next;
    (entry->next ? entry->next->prev : list.tail) = entry->prev;
    entry->next = entry->prev = nullptr;
}

// The audio thread publishes under it: a waiter lends the holder its
// priority, so a preempted holder cannot stall a real-time thread.
void initRecursiveInheritingMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(mutex, &attributes);
    // Destroying the attributes does not affect the mutex already made from them.
    pthread_mutexattr_destroy(&attributes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots

CAudioVizSlotManager::CSlot::CSlot() {
    initRecursiveInheritingMutex(&mDataLock);
    initRecursiveMutex(&mListenLock);
}

CAudioVizSlotManager::CSlot::~CSlot() {
    // Unload: nobody else is left to hold a reference.
    for (auto& node : mPending) {
        // Entries are freed directly instead of through freeEntries, so no lock is taken here. The
        // next pointer is read before its entry is deleted.
        for (CEntry* e = node.value.head; e;) {
            CEntry* next = e->next;
            if (e->record->dropReference()) delete e->record;
            delete e;
            e = next;
        }
    }
    for (CNameItem* item : mNames) delete item;
    pthread_mutex_destroy(&mListenLock);
    pthread_mutex_destroy(&mDataLock);
}

// ---------------------------------------------------------------------------
// The manager

CAudioVizSlotManager::CAudioVizSlotManager() {
    initRecursiveMutex(&mLock);
    // Array elements are default constructed with number 0, so each gets its index here; the name
    // functions use that number as map key and as the streamed slot number.
    for (std::int32_t n = 0; n < kSlotCount; ++n) mSlots[n].mNumber = n;
}

// The slots are members and are destroyed after this body, when mLock is already gone, so the slot
// destructor must not take the manager lock.
CAudioVizSlotManager::~CAudioVizSlotManager() { pthread_mutex_destroy(&mLock); }

CAudioVizSlotManager* CAudioVizSlotManager::join(std::int32_t& ownerId) {
    CMutexGuard guard(&sSharedMutex);
    if (!sShared) {
        sShared = new CAudioVizSlotManager;
        // Run before every earlier release, so before the pool goes.
        releaseActions().add("visualisation slot manager", &CAudioVizSlotManager::releaseShared);
    }
    // Counting up before handing out makes the first id 1, so these ids stay apart from the -1
    // that marks a free slot.
    ownerId = ++sShared->mOwnerCounter;
    return sShared;
}

CAudioVizSlotManager* CAudioVizSlotManager::getShared() {
    // The lock covers reading the pointer, not its later use: the manager lives until
    // releaseShared deletes it.
    CMutexGuard guard(&sSharedMutex);
    return sShared;
}

void CAudioVizSlotManager::releaseShared() {
    CMutexGuard guard(&sSharedMutex);
    delete sShared;
    // With the pointer back at null, a later join would build a new manager, register its release
    // again and count owner ids from 1.
    sShared = nullptr;
}

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::getSlot(std::int32_t n) {
    return n >= 0 && n < kSlotCount ? &mSlots[n] : nullptr;
}

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::claimSlot(std::int32_t n, std::int32_t ownerId) {
    CSlot* slot = getSlot(n);
    if (!slot) return nullptr;
    CMutexGuard guard(&slot->mDataLock);
    // Test and assignment share one lock, so of two instances claiming together one gets null. An
    // owner that claims its own slot a second time is refused as well.
    if (slot->mOwnerId != -1) return nullptr;
    slot->mOwnerId = ownerId;
    return slot;
}

void CAudioVizSlotManager::releaseSlot(std::int32_t n, std::int32_t ownerId) {
    CSlot* slot = getSlot(n);
    if (!slot) return;
    CPendingMap taken;
    {
        CMutexGuard guard(&slot->mDataLock);
        if (slot->mOwnerId != ownerId) return;
        slot->mOwnerId = -1;
        // The records leave in the same locked step that frees the slot. A new owner can claim it
        // right after the unlock, and its first records must not be mixed with, or destroyed along
        // with, the old ones.
        taken.swap(slot->mPending);
    }
    destroyPending(slot, taken);
    CMutexGuard guard(&mLock);
    for (std::int32_t i = 0; i < slot->mNames.count; ++i) {
        if (slot->mNames[i]->ownerId == ownerId) {
            removeNameItem(slot, i);
            // One match is enough, because setExportNames keeps at most one item per owner in a
            // slot.
            break;
        }
    }
    // Always: collectors that wait for this slot retry when the version
    // moves, and the owner's name need not have been the slot's first.
    ++mNamesVersion;
}

// ---------------------------------------------------------------------------
// Owner side

void CAudioVizSlotManager::publish(CSlot* slot, const CString& name, CAudioVizData* record,
                                   std::int32_t expectedReaders, double time) {
    // The entry is filled before the lock is taken, since readers can see it as soon as it is
    // linked. After that the caller holds no reference, and the record may be gone once the last
    // expected reader has released it.
    auto* entry = new CEntry;
    entry->time = time;
    entry->record = record;
    entry->expectedReaders = expectedReaders;
    CMutexGuard guard(&slot->mDataLock);
    CEntryList& list = slot->mPending.findOrInsert(name)->value;
    entry->prev = list.tail;
    (list.tail ? list.tail->next : list.head) = entry;
    list.tail = entry;
}

void CAudioVizSlotManager::dropExpired(CSlot* slot, double now) {
    const double limit = now - kExpirySeconds;
    CEntry* chain = nullptr;
    {
        CMutexGuard guard(&slot->mDataLock);
        for (auto& node : slot->mPending) {
            CEntryList& list = node.value;
            // Stops at the first entry young enough, relying on times that rise towards the tail;
            // an older time behind it waits until it reaches the head. With now = 10.0 the limit
            // is 9.25: an entry of 9.2 goes, one of exactly 9.25 stays.
            while (list.head && list.head->time < limit) {
                CEntry* e = list.head;
                unlink(list, e);
                // unlink cleared this link, so it can now carry the private chain that is freed
                // after the unlock.
                e->next = chain;
                chain = e;
            }
        }
    }
    freeEntries(slot, chain);
}

void CAudioVizSlotManager::takeListenDeltas(CSlot* slot, CCountMap& deltas) {
    deltas.destroy();
    CMutexGuard guard(&slot->mListenLock);
    deltas.swap(slot->mListenDeltas);
    // Still under the listen lock, so no reader sees a change that has left the deltas but is not
    // yet in the totals. A total of 1 that meets a delta of -1 becomes 0 and its name is erased.
    for (const auto& delta : deltas) {
        auto* total = slot->mListenTotals.findOrInsert(delta.key);
        total->value += delta.value;
        if (total->value == 0) slot->mListenTotals.erase(total);
    }
}

void CAudioVizSlotManager::copyListenTotals(CSlot* slot, CCountMap& totals) {
    CMutexGuard guard(&slot->mListenLock);
    // takeListenDeltas has already added what it hands out to these totals, so adding those deltas
    // to a copy made afterwards would count them twice.
    totals = slot->mListenTotals;
}

void CAudioVizSlotManager::dropPending(CSlot* slot, const CString& name) {
    CEntry* chain = nullptr;
    {
        CMutexGuard guard(&slot->mDataLock);
        auto* node = slot->mPending.find(name);
        if (!node) return;
        // The list holds bare pointers, so erasing its node frees no entry; the whole run stays
        // reachable from the old head.
        chain = node->value.head;
        slot->mPending.erase(node);
    }
    freeEntries(slot, chain);
}

void CAudioVizSlotManager::clearPending(CSlot* slot) {
    CPendingMap taken;
    {
        CMutexGuard guard(&slot->mDataLock);
        taken.swap(slot->mPending);
    }
    destroyPending(slot, taken);
}

void CAudioVizSlotManager::destroyPending(CSlot* slot, CPendingMap& pending) {
    CEntry* chain = nullptr;
    for (auto& node : pending) {
        // Each list joins the chain whole: its tail links to what came before.
        CEntryList& list = node.value;
        // Lists emptied by readers or by expiry keep their node in the map, with a null tail that
        // must not be followed.
        if (!list.head) continue;
        // With a1, a2 under one name and b1 under the next, the chain becomes a1, a2 and then b1,
        // a1, a2. The prev links no longer fit, but freeEntries follows next alone.
        list.tail->next = chain;
        chain = list.head;
        list.head = list.tail = nullptr;
    }
    freeEntries(slot, chain);
    pending.destroy();
}

// The entries must already be out of the slot's lists, because they are freed without the lock. An
// empty chain does nothing and takes no lock.
void CAudioVizSlotManager::freeEntries(CSlot* slot, CEntry* chain) {
    while (chain) {
        CEntry* e = chain;
        chain = e->next;
        bool last;
        {
            // refCount is a plain integer that readers of the same record change too, so it needs
            // this lock. Locking per entry lets a waiting publisher in between two records, and
            // the deletes run outside.
            CMutexGuard guard(&slot->mDataLock);
            last = e->record->dropReference();
        }
        if (last) delete e->record;
        delete e;
    }
}

// ---------------------------------------------------------------------------
// Reader side

void CAudioVizSlotManager::changeListen(CSlot* slot, const CString& name, std::int32_t delta) {
    CMutexGuard guard(&slot->mListenLock);
    auto* node = slot->mListenDeltas.findOrInsert(name);
    node->value += delta;
    // An add and a remove between two collections cancel out and the owner sees nothing. If it
    // collected the +1 in between, the remove leaves -1 for next time.
    if (node->value == 0) slot->mListenDeltas.erase(node);
}

void CAudioVizSlotManager::addListen(std::int32_t n, const CString& name) {
    if (CSlot* slot = getSlot(n)) changeListen(slot, name, 1);
}

void CAudioVizSlotManager::removeListen(std::int32_t n, const CString& name) {
    if (CSlot* slot = getSlot(n)) changeListen(slot, name, -1);
}

void CAudioVizSlotManager::takeRecords(CSlot* slot, const CString& name, std::int32_t readerId,
                                       CPoolList<CAudioVizData*>& taken) {
    CEntry* done = nullptr;
    {
        CMutexGuard guard(&slot->mDataLock);
        auto* node = slot->mPending.find(name);
        if (!node) return;
        CEntryList& list = node->value;
        for (CEntry* e = list.tail; e;) {
            CEntry* older = e->prev;
            // Entries are taken newest first: one this reader has had means
            // it has had every older one too.
            if (e->readers.indexOf(readerId) >= 0) break;
            // The reader's reference comes before the entry's is dropped: a record at 1 goes to 2
            // here and back to 1 in freeEntries, so it survives the end of its entry.
            e->record->addReference();
            taken.append(e->record);
            // With two expected readers the first is noted (0 + 1 < 2) and the second removes the
            // entry (1 + 1 is not below 2). An expected count of 1 or less lets the first reader
            // remove it.
            if (e->readers.count + 1 < e->expectedReaders) {
                e->readers.append(readerId);
            } else {
                unlink(list, e);
                e->next = done;
                done = e;
            }
            e = older;
        }
    }
    freeEntries(slot, done);
}

void CAudioVizSlotManager::releaseRecords(CSlot* slot, CAudioVizData* const* records, std::int32_t count,
                                          CPoolList<CAudioVizData*>& dead) {
    // This must be the slot the records were taken from, since its data lock guards their counts.
    // Records added to dead are no longer referenced elsewhere, so the caller can delete them
    // after the unlock.
    CMutexGuard guard(&slot->mDataLock);
    for (std::int32_t i = 0; i < count; ++i) {
        if (records[i]->dropReference()) dead.append(records[i]);
    }
}

// ---------------------------------------------------------------------------
// Names

bool CAudioVizSlotManager::removeNameItem(CSlot* slot, std::int32_t index) {
    delete slot->mNames[index];
    slot->mNames.removeAt(index);
    // Index 0 is the name the slot shows: removing it brings the next item forward or leaves the
    // slot unnamed. Removing a later item changes nothing visible.
    return index == 0 || slot->mNames.count == 0;
}

void CAudioVizSlotManager::setExportNames(const CNameMap& names, std::int32_t ownerId) {
    CMutexGuard guard(&mLock);
    bool changed = false;
    for (CSlot& slot : mSlots) {
        for (std::int32_t j = 0; j < slot.mNames.count;) {
            if (slot.mNames[j]->ownerId == ownerId && !names.contains(slot.mNumber)) {
                // The index stays put after a removal, because the next item has moved into this
                // place.
                changed |= removeNameItem(&slot, j);
            } else {
                ++j;
            }
        }
    }
    for (const auto& entry : names) {
        CSlot* slot = getSlot(entry.key);
        if (!slot) continue;
        std::int32_t j = 0;
        while (j < slot->mNames.count && slot->mNames[j]->ownerId != ownerId) ++j;
        if (j < slot->mNames.count) {
            CSlot::CNameItem* item = slot->mNames[j];
            if (!item->name.equals(entry.value)) {
                item->name = entry.value;
                // If owners 1 and 2 named a slot in that order, a rename by owner 2 is stored but
                // leaves the version alone; one by owner 1 moves it.
                changed |= j == 0;
            }
        } else {
            auto* item = new CSlot::CNameItem;
            item->ownerId = ownerId;
            item->name = entry.value;
            changed |= slot->mNames.count == 0;
            slot->mNames.append(item);
        }
    }
    if (changed) ++mNamesVersion;
}

std::int32_t CAudioVizSlotManager::getNamesVersion() {
    CMutexGuard guard(&mLock);
    return mNamesVersion;
}

CError* CAudioVizSlotManager::writeExportSlotNames(COutputStream& stream) {
    // Held across both passes, so the count written first matches the slots that follow.
    CMutexGuard guard(&mLock);
    std::int32_t count = 0;
    for (const CSlot& slot : mSlots) count += slot.mNames.count > 0 ? 1 : 0;
    if (CError* err = stream.writeInt32(count)) return CError::add(err, QOR_ERR_LOC);
    for (const CSlot& slot : mSlots) {
        if (slot.mNames.count == 0) continue;
        if (CError* err = stream.writeInt32(slot.mNumber)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.writeString(slot.mNames[0]->name)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CAudioVizSlotManager::readExportSlotNames(CInputStream& stream, CNameMap& names) {
    names.destroy();
    std::int32_t count = 0;
    if (CError* err = stream.readInt32(count)) return CError::add(err, QOR_ERR_LOC);
    if (count < 0 || count > kSlotCount)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioVizSlotManager_readExportSlotNames_InvalidCount Invalid export slot count %1.",
                           CString::fromInt(count));
    // Starting at -1 lets the one comparison below refuse negative slots, repeats and descending
    // order: after slot 3, both 3 and 2 fail. When a later entry fails, names keeps those already
    // read.
    std::int32_t previous = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t slot = 0;
        if (CError* err = stream.readInt32(slot)) return CError::add(err, QOR_ERR_LOC);
        if (slot <= previous || slot >= kSlotCount)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CAudioVizSlotManager_readExportSlotNames_InvalidSlot Invalid export slot %1 "
                               "after slot %2.",
                               CString::fromInt(slot), CString::fromInt(previous));
        previous = slot;
        CString name;
        if (CError* err = stream.readString(name)) return CError::add(err, QOR_ERR_LOC);
        names.findOrInsert(slot)->value = name;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Queries

std::int32_t CAudioVizSlotManager::getOwner(std::int32_t n) {
    CSlot* slot = getSlot(n);
    // The result -1 stands both for a number outside the slots and for a free slot.
    if (!slot) return -1;
    CMutexGuard guard(&slot->mDataLock);
    return slot->mOwnerId;
}

CString CAudioVizSlotManager::getSlotName(std::int32_t n) {
    CSlot* slot = getSlot(n);
    CMutexGuard guard(&mLock);
    return slot && slot->mNames.count > 0 ? slot->mNames[0]->name : CString();
}

std::int32_t CAudioVizSlotManager::countPending(std::int32_t n, const CString& name) {
    CSlot* slot = getSlot(n);
    if (!slot) return 0;
    CMutexGuard guard(&slot->mDataLock);
    const auto* node = slot->mPending.find(name);
    std::int32_t count = 0;
    for (const CEntry* e = node ? node->value.head : nullptr; e; e = e->next) ++count;
    return count;
}

std::int32_t CAudioVizSlotManager::getListenDelta(std::int32_t n, const CString& name) {
    return listenCount(n, name, &CSlot::mListenDeltas);
}

std::int32_t CAudioVizSlotManager::getListenTotal(std::int32_t n, const CString& name) {
    return listenCount(n, name, &CSlot::mListenTotals);
}

// The member pointer picks deltas or totals, so both queries share the range check and the lock. A
// name without an entry counts as 0, which matches the erasing of zero counts.
std::int32_t CAudioVizSlotManager::listenCount(std::int32_t n, const CString& name, CCountMap CSlot::*map) {
    CSlot* slot = getSlot(n);
    if (!slot) return 0;
    CMutexGuard guard(&slot->mListenLock);
    const auto* node = (slot->*map).find(name);
    return node ? node->value : 0;
}

}  // namespace qor
