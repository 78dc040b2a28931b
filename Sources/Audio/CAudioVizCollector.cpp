/*
 * Gathers visualisation records from named sources and writes them into one stream, taking them
 * from queues of this instance and from numbered export slots shared with other instances. Listen
 * requests are stored first and applied in the block update, where a source's first listener sets
 * its "-enable" parameter to 1 and the last one leaving sets it to 0. submitVizData routes a
 * record by those listener counts, and writeVizData empties the queues and the listened slots.
 * Slots are claimed in the block update from a parameter's values, while their display names are
 * rebuilt in a deferred call. Separate locks cover the sources, the queues and the export listen
 * changes.
 */
#include "Audio/CAudioVizCollector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizValueRecycler.h"
#include "Core/CError.h"
#include "Core/CMutexGuard.h"
#include "Core/COutputStream.h"
#include "Platform/UnfairLockGuard.h"

namespace qor {

namespace {

// Group names, instance name and host track name, read by full name.
const char* const kNameParamNames[] = {
    "plugin.modMain.io-params.group-names",
    "plugin.modMain.instance-name",
    "plugin.modMain.host-track-name",
};
// Indices into mNameParams and mNameListeners. The first three also index kNameParamNames, so the
// order here and there must stay the same; the two options get their names from attributes
// instead.
constexpr std::int32_t kGroupNames = 0;
constexpr std::int32_t kInstanceName = 1;
constexpr std::int32_t kTrackName = 2;
constexpr std::int32_t kOption1 = 3;
constexpr std::int32_t kOption2 = 4;

// round(v) − 1 (halves away from zero) when that names a slot, else -1:
// a value outside 0.5..48.5 (NaN included) exports nothing.
std::int32_t slotOfValue(double v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also ends up at
    // -1.
    if (!(v >= 0.5 && v < CAudioVizSlotManager::kSlotCount + 0.5)) return -1;
    // For example 1.4 gives floor(1.9) - 1 = 0, and 2.5 gives floor(3.0) - 1 = 2.
    return static_cast<std::int32_t>(std::floor(v + 0.5)) - 1;
}

// Halves away from zero, pinned to the i32 range; NaN gives 0.
std::int32_t optionOfValue(double v) {
    // NaN is the one value unequal to itself. It has to leave here, since clamp would let it
    // through and converting it to an integer is undefined.
    if (!(v == v)) return 0;
    // Clamping comes before the cast, so the rounded value always fits: 3e9 becomes 2147483647,
    // and -2.5 becomes -3.
    return static_cast<std::int32_t>(std::round(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// Element 0 of a group under the parameter's lock: the default when the
// group holds none, 0 while the parameter has no values.
double groupValue(CAudioParam* param, std::int32_t group) {
    // A missing parameter reads as 0, which slotOfValue turns into -1, so a group without a slot
    // parameter wants no slot.
    if (!param) return 0.0;
    CAudioParamLock lock(param);
    const CAudioParamStorage& values = param->getValues();
    if (!values.isLayoutSet()) return 0.0;
    // Storage with a single group serves every channel group from its group 0.
    const std::int32_t g = values.isSingleGroup() ? 0 : group;
    if (values.getElementCount(g) > 0) return values.getValue(g, 0, 0);
    const double* d = values.getDefaultElement(0);
    return d ? d[0] : 0.0;
}

CString textOf(CAudioParam* param, std::int32_t element) {
    if (!param) return CString();
    // The returned string is constructed before the lock is released at the end of the scope.
    CAudioParamLock lock(param);
    return param->getString(0, element);
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up and teardown

CAudioVizCollector::CAudioVizCollector() : mRecycler(CAudioVizValueRecycler::create()) {
    initRecursiveMutex(&mExportMutex);
    // -1 stands for no slot wanted, so the first rebind sees any real slot number as a change.
    for (std::int32_t& n : mExportSlotNumbers) n = -1;
    mExportSlotListener.setOwner(this);
    for (CNameParamListener& listener : mNameListeners) listener.setOwner(this);
}

CAudioVizCollector::~CAudioVizCollector() {
    // Listeners go before the data, because their callbacks reach back into this object through
    // the owner pointer.
    detachAll();
    mExportSlotListener.detach();
    for (CNameParamListener& listener : mNameListeners) listener.detach();
    mExportListenChanges.destroy();
    mExportListenSet.destroy();
    // The queues are keyed by pointers into mSources and hold records made with the recycler, so
    // they go before both.
    deleteQueues(mQueues);
    mSources.destroy();
    pthread_mutex_destroy(&mExportMutex);
    mRecycler->release();
}

CObject* CAudioVizCollector::create() { return new CAudioVizCollector; }

CError* CAudioVizCollector::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked("shared::audio.param-enable-viz", mEnableDef))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("env", mEnv, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectByAttr("param-collector", mParamCollector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // The serial lets unbindAll find out whether the collector still exists before calling it.
    mParamCollectorSerial = mParamCollector->getSerial();

    const CString& slotParam = getAttrString("export-slot-param");
    // Export is optional: without this attribute init still succeeds, and a null mSlotManager is
    // what the other methods test to skip all slot work.
    if (slotParam.isEmpty()) {
        mSlotManager = nullptr;
        return nullptr;
    }
    mSlotManager = CAudioVizSlotManager::join(mOwnerId);
    // There are two marks because the stream writer and the block update look for name changes
    // independently; one of them seeing a version must not hide it from the other.
    mNamesVersionSeenByWrite = -1;
    mNamesVersionSeenByBlock = -1;
    mExportSlotParam = mParamCollector->getParam(slotParam);
    mExportSlotListener.attach(mParamCollector, mExportSlotParam);
    for (std::int32_t i = kGroupNames; i <= kTrackName; ++i) mNameParams[i] = mParamCollector->getParam(kNameParamNames[i]);
    // Without a name there is no option parameter: its values read as 0.
    const CString& option1 = getAttrString("export-opt-param1");
    const CString& option2 = getAttrString("export-opt-param2");
    mNameParams[kOption1] = option1.isEmpty() ? nullptr : mParamCollector->getParam(option1);
    mNameParams[kOption2] = option2.isEmpty() ? nullptr : mParamCollector->getParam(option2);
    for (std::int32_t i = 0; i < 5; ++i) {
        if (mNameParams[i]) mNameListeners[i].attach(mParamCollector, mNameParams[i]);
    }
    // The listeners react to later changes, so the names for the current values are published once
    // here.
    publishExportNames();
    return nullptr;
}

CError* CAudioVizCollector::unbindAll() {
    // Detaching comes first so that no listener can queue another deferred call after the pending
    // ones are removed below.
    mExportSlotListener.detach();
    for (CNameParamListener& listener : mNameListeners) listener.detach();
    if (mParamCollector && CUpdateNotifier::isAlive(mParamCollector, mParamCollectorSerial))
        mParamCollector->removeDeferredCalls(this);
    if (mSlotManager) {
        for (std::int32_t g = 0; g < kGroupCount; ++g) {
            // The slot pointer, not the number, tells whether a slot is held: a refused claim
            // leaves the wanted number in place with a null pointer.
            if (!mExportSlots[g]) continue;
            mSlotManager->releaseSlot(mExportSlotNumbers[g], mOwnerId);
            mExportSlots[g] = nullptr;
        }
        mBoundSlotCount = 0;
        // The names of slots this instance wanted but did not hold would
        // otherwise outlive it.
        mSlotManager->setExportNames(CAudioVizSlotManager::CNameMap(), mOwnerId);
    }
    return CObject::unbindAll();
}

void CAudioVizCollector::CExportSlotParamListener::update(const CUpdateRecord* /*record*/) {
    CAudioVizCollector* owner = mOwner;
    if (!owner || !owner->mEnv || !owner->mParamCollector) return;
    // The flag shares the environment's lock with the pending listen changes. The slots themselves
    // are left to blockUpdate; here the change is only noted and the names are queued for
    // rebuilding.
    owner->mEnv->lock();
    owner->mExportSettingsChanged = true;
    owner->mEnv->unlock();
    owner->mParamCollector->addDeferredCall(owner, 0, 0.0);
}

void CAudioVizCollector::CNameParamListener::update(const CUpdateRecord* /*record*/) {
    CAudioVizCollector* owner = mOwner;
    // A changed name or option affects the published text alone, so no rebind is requested.
    if (owner && owner->mParamCollector) owner->mParamCollector->addDeferredCall(owner, 0, 0.0);
}

// The watched parameter's lock is held while its listeners run: the names
// are built once the change is over, so that no thread holds one watched
// parameter while it waits for another.
void CAudioVizCollector::onDeferredCall(std::int32_t /*value*/, double /*number*/) { publishExportNames(); }

// ---------------------------------------------------------------------------
// Modules

CAudioVizCollector::CSource* CAudioVizCollector::getVizSource(const CString& name) {
    // The lock covers the lookup only. Callers go on using the pointer afterwards, and mQueues
    // uses it as a key, so a node must keep its address while the source is in use.
    CUnfairLockGuard guard(&mSourcesLock);
    bool inserted = false;
    auto* node = mSources.findOrInsert(name, &inserted);
    if (inserted) {
        node->value.owner = this;
        // Points at the map's own key, so the name lives exactly as long as its node.
        node->value.name = &node->key;
    }
    return &node->value;
}

CAudioVizDataSpectrum* CAudioVizCollector::makeSpectrumRecord(std::int32_t valueCount) {
    // The record belongs to the caller until submitVizData, which takes it over on every path.
    auto* record = new CAudioVizDataSpectrum(mRecycler);
    record->setValueCount(valueCount);
    return record;
}

void CAudioVizCollector::submitVizData(CSource* source, CAudioVizData* record) {
    if (!record) return;
    if (!source) {
        delete record;
        return;
    }
    const std::int32_t g = record->group;
    // Listeners that do not come from an export slot are local ones. With 3 in total and 2 from
    // exports, one is local, so the slot gets a clone and the original is queued; with 2 and 2 the
    // original itself goes to the slot. With 0 and 0 the record is deleted below.
    const bool local = source->totalListeners != source->exportListeners;
    if (g >= 0 && g < kGroupCount && source->groupListeners[g] > 0 && mExportSlots[g]) {
        CAudioVizData* exported = local ? CAudioVizData::clone(*record) : record;
        exported->exportSlot = mExportSlotNumbers[g];
        exported->time = 0.0;
        mSlotManager->publish(mExportSlots[g], *source->name, exported, source->groupListeners[g], mEnv->time);
        if (!local) return;
    } else if (!local) {
        delete record;
        return;
    }
    // -1 marks a record that did not travel through an export slot.
    record->exportSlot = -1;
    CAudioVizData* oldest = nullptr;
    {
        CUnfairLockGuard guard(&mRecordsLock);
        CRecordQueue*& queue = mQueues.findOrInsert(source)->value;
        if (!queue) queue = new CRecordQueue;
        CPoolList<CAudioVizData*>& records = queue->records;
        // Dropping only moves `first` past the oldest record; its pointer stays in the list until
        // the move below. The record itself is deleted after the lock is released, to keep the
        // locked section short.
        if (queue->count() >= kQueueLimit) oldest = records[queue->first++];
        // The dropped front goes in one move when the list is full, so that
        // it never grows past the room 1024 records took: a move per dropped
        // record copied the whole queue each time a source nobody read went
        // on sending.
        if (records.count == records.array.capacity && queue->first > 0) {
            std::memmove(static_cast<void*>(records.begin()), records.begin() + queue->first,
                         static_cast<std::size_t>(records.count - queue->first) * sizeof(CAudioVizData*));
            records.count -= queue->first;
            queue->first = 0;
        }
        records.append(record);
    }
    delete oldest;
}

// ---------------------------------------------------------------------------
// Plug-in core

bool CAudioVizCollector::takePendingLocked(CListenChangeList& into) {
    // Takes no lock itself. The code that fills the pending list and sets the flag does so under
    // the environment's lock, so the caller must hold that lock here.
    into.clear();
    for (const CListenChange& change : mPendingListenChanges) into.append(change);
    mPendingListenChanges.clear();
    const bool changed = mExportSettingsChanged;
    mExportSettingsChanged = false;
    return changed;
}

void CAudioVizCollector::blockUpdate(const CListenChangeList& pending, bool settingsChanged) {
    if (mSlotManager) {
        // After a refused claim, a retry waits for a new names version rather than running in each
        // block: while the version stays at, say, 7, nothing happens; at 8 the claims are tried
        // once more.
        if (mRebindPending) {
            const std::int32_t version = mSlotManager->getNamesVersion();
            if (version != mNamesVersionSeenByBlock) {
                mNamesVersionSeenByBlock = version;
                settingsChanged = true;
            }
        }
        if (settingsChanged) rebindExportSlots();
        if (mBoundSlotCount > 0) {
            CAudioVizSlotManager::CCountMap deltas;
            for (std::int32_t g = 0; g < kGroupCount; ++g) {
                CAudioVizSlotManager::CSlot* slot = mExportSlots[g];
                if (!slot) continue;
                mSlotManager->dropExpired(slot, mEnv->time);
                mSlotManager->takeListenDeltas(slot, deltas);
                for (const auto& delta : deltas) {
                    CSource* source = getVizSource(delta.key);
                    changeListeners(source, delta.value, g);
                    // Once no export listener is left for this source, its records still waiting
                    // in the slot have no reader.
                    if (source->exportListeners == 0) mSlotManager->dropPending(slot, delta.key);
                }
            }
        }
    }
    // Group -1 marks a local listener: it changes the source's total but neither its export count
    // nor a group count.
    for (const CListenChange& change : pending) changeListeners(change.source, change.delta, -1);
}

std::int32_t CAudioVizCollector::wantedSlot(std::int32_t group) {
    return slotOfValue(groupValue(mExportSlotParam, group));
}

std::int32_t CAudioVizCollector::getExportSlot(std::int32_t group) const {
    if (group < 0 || group >= kGroupCount || !mExportSlots[group]) return -1;
    return mExportSlotNumbers[group];
}

void CAudioVizCollector::rebindExportSlots() {
    std::int32_t wanted[kGroupCount];
    for (std::int32_t g = 0; g < kGroupCount; ++g) wanted[g] = wantedSlot(g);
    // Cleared before the loop, which sets it again for any claim that is refused.
    mRebindPending = false;
    CAudioVizSlotManager::CCountMap totals;
    for (std::int32_t g = 0; g < kGroupCount; ++g) {
        // A group is left alone when its number is unchanged and it either holds the slot or wants
        // none. A group with wanted 4, number 4 and a null slot falls through and claims again.
        if (wanted[g] == mExportSlotNumbers[g] && (mExportSlots[g] || wanted[g] == -1)) continue;
        if (mExportSlots[g]) unbindGroup(g);
        // Must come after unbindGroup, which still needs the old number to release the slot.
        mExportSlotNumbers[g] = wanted[g];
        if (wanted[g] == -1) continue;
        CAudioVizSlotManager::CSlot* slot = mSlotManager->claimSlot(wanted[g], mOwnerId);
        if (!slot) {
            // Another instance holds it: retried when the names version moves.
            mRebindPending = true;
            continue;
        }
        mExportSlots[g] = slot;
        ++mBoundSlotCount;
        // Listeners registered in the slot before (kept across owners).
        mSlotManager->copyListenTotals(slot, totals);
        for (const auto& total : totals) changeListeners(getVizSource(total.key), total.value, g);
    }
}

void CAudioVizCollector::unbindGroup(std::int32_t group) {
    CAudioVizSlotManager::CSlot* slot = mExportSlots[group];
    // Undoes what binding added: the slot's listener totals are read and subtracted while the slot
    // is still held, and only then is it released.
    --mBoundSlotCount;
    CAudioVizSlotManager::CCountMap totals;
    mSlotManager->copyListenTotals(slot, totals);
    for (const auto& total : totals) changeListeners(getVizSource(total.key), -total.value, group);
    mSlotManager->releaseSlot(mExportSlotNumbers[group], mOwnerId);
    mExportSlots[group] = nullptr;
}

void CAudioVizCollector::changeListeners(CSource* source, std::int32_t delta, std::int32_t group) {
    const std::int32_t old = source->totalListeners;
    // Only a change between no listeners and some goes on to the parameter. Old 1 with delta 2
    // gives 3 and returns below; old 2 with delta -3 is held at 0 and switches the source off. A
    // delta of 0 does nothing.
    const std::int32_t total = std::max(old + delta, 0);
    source->totalListeners = total;
    if (group >= 0 && group < kGroupCount) {
        source->exportListeners += delta;
        source->groupListeners[group] += delta;
    }
    double enable;
    if (delta > 0 && old == 0) {
        enable = 1.0;
    } else if (old > 0 && total == 0) {
        // Also when more listeners left than there were: the source is off.
        enable = 0.0;
    } else {
        return;
    }

    // With no listener left, the queued records are discarded. The queue is unhooked under the
    // lock and deleted outside it, so a submitting thread does not wait for the deletions.
    if (total == 0) {
        CRecordQueue* queue = nullptr;
        {
            CUnfairLockGuard guard(&mRecordsLock);
            if (auto* node = mQueues.find(source)) {
                queue = node->value;
                mQueues.erase(node);
            }
        }
        if (queue) {
            for (CAudioVizData* record : *queue) delete record;
            delete queue;
        }
    }

    CAudioParam* param = mParamCollector->getParam(CString(*source->name, "-enable"));
    CAudioParamLock lock(param);
    // The parameter may not have been described yet, so it gets the shared enable definition
    // before its first value, under the same lock.
    if (!param->getInfo() && mEnableDef) param->setInfo(&mEnableDef->getInfo(), &lock, nullptr);
    param->setValue(0, this, &lock, enable);
}

void CAudioVizCollector::clear() {
    CQueueMap taken;
    {
        // Swapping the map out keeps the lock short. Listener counts are untouched, so enabled
        // sources go on sending into new queues.
        CUnfairLockGuard guard(&mRecordsLock);
        taken.swap(mQueues);
    }
    if (mSlotManager) {
        // Records already published but not yet collected from the held slots are dropped too.
        for (CAudioVizSlotManager::CSlot* slot : mExportSlots) {
            if (slot) mSlotManager->clearPending(slot);
        }
    }
    deleteQueues(taken);
}

void CAudioVizCollector::deleteQueues(CQueueMap& queues) {
    for (auto& node : queues) {
        for (CAudioVizData* record : *node.value) delete record;
        delete node.value;
    }
    queues.destroy();
}

// ---------------------------------------------------------------------------
// Editor requests

void CAudioVizCollector::listenSource(CSource* source) { changePendingListen(source, 1); }

void CAudioVizCollector::unlistenSource(CSource* source) { changePendingListen(source, -1); }

void CAudioVizCollector::changePendingListen(CSource* source, std::int32_t delta) {
    if (!source || !mEnv) return;
    // The list is shared with the block update through this lock. Changes to one source are
    // merged, so opening and closing a view between two blocks adds up to 0, which changeListeners
    // ignores.
    mEnv->lock();
    bool found = false;
    for (CListenChange& change : mPendingListenChanges) {
        if (change.source == source) {
            change.delta += delta;
            found = true;
            break;
        }
    }
    if (!found) mPendingListenChanges.append({source, delta});
    mEnv->unlock();
}

void CAudioVizCollector::listenExport(std::int32_t slot, const CString& name) {
    if (!mSlotManager || !mSlotManager->getSlot(slot)) return;
    // The request is noted twice: in the slot, from which the instance holding it picks up the new
    // listener, and in this instance's own list, which tells writeVizData which records to
    // collect.
    mSlotManager->addListen(slot, name);
    changeExportListen(slot, name, 1);
}

void CAudioVizCollector::unlistenExport(std::int32_t slot, const CString& name) {
    if (!mSlotManager || !mSlotManager->getSlot(slot)) return;
    mSlotManager->removeListen(slot, name);
    changeExportListen(slot, name, -1);
}

void CAudioVizCollector::changeExportListen(std::int32_t slot, const CString& name, std::int32_t delta) {
    // Changes are summed per name and slot and reach mExportListenSet at the next writeVizData, so
    // this caller never waits for a stream being written.
    CUnfairLockGuard guard(&mExportListenLock);
    CPoolList<CSlotCount>& list = mExportListenChanges.findOrInsert(name)->value;
    for (CSlotCount& entry : list) {
        if (entry.slot == slot) {
            entry.count += delta;
            return;
        }
    }
    list.append({slot, delta});
}

CError* CAudioVizCollector::writeVizData(COutputStream& stream, double fps) {
    const double time = mEnv ? mEnv->requestVizRate(fps) : 0.0;
    CQueueMap taken;
    {
        CUnfairLockGuard guard(&mRecordsLock);
        taken.swap(mQueues);
    }
    // The stream holds the time, then blocks of a record count, a source name and that many
    // records, and ends with a count of 0.
    CError* err = stream.writeDouble(time);
    for (auto& node : taken) {
        if (err) break;
        const CRecordQueue& queue = *node.value;
        // The count cannot be 0 and be mistaken for the end mark, because submitVizData creates a
        // queue only when it has a record to put in.
        err = stream.writeInt32(queue.count());
        if (!err) err = stream.writeString(*node.key->name);
        for (std::int32_t i = 0; i < queue.count() && !err; ++i) err = CAudioVizData::writeRecord(stream, *queue.begin()[i]);
    }

    bool namesChanged = false;
    CPoolList<CAudioVizData*> dead;
    if (mSlotManager) {
        // Guards the listen set and the version mark. Records that nobody needs any more are
        // collected in `dead` and deleted after the mutex is released.
        CMutexGuard guard(&mExportMutex);
        const std::int32_t version = mSlotManager->getNamesVersion();
        namesChanged = version != mNamesVersionSeenByWrite;
        mNamesVersionSeenByWrite = version;
        err = writeExportedRecords(stream, err, dead);
    }
    if (!err) err = stream.writeInt32(0);
    for (CAudioVizData* record : dead) delete record;
    // The taken records are deleted after a failed write as well; they are not put back.
    deleteQueues(taken);
    if (err) return CError::add(err, QOR_ERR_LOC, getFullName());
    // Observers are told once the mutex is released and the stream is complete.
    if (namesChanged) {
        CUpdateRecord record;
        record.source = this;
        record.key = 0;
        notify(&record);
    }
    return nullptr;
}

CError* CAudioVizCollector::writeExportedRecords(COutputStream& stream, CError* err, CPoolList<CAudioVizData*>& dead) {
    CExportListenMap changes;
    {
        // `err` may already hold an earlier failure. The listen changes are still applied and the
        // records still taken and released; only the writing is skipped.
        CUnfairLockGuard guard(&mExportListenLock);
        changes.swap(mExportListenChanges);
    }
    for (const auto& change : changes) {
        auto* node = mExportListenSet.find(change.key);
        for (const CSlotCount& delta : change.value) {
            std::int32_t i = 0;
            while (node && i < node->value.count && node->value[i].slot != delta.slot) ++i;
            // An entry exists only while its count is positive: 2 with delta -2 is removed, and a
            // negative delta without an entry is ignored. A name left without slots is erased, so
            // the loop below visits only names being listened to.
            if (node && i < node->value.count) {
                node->value[i].count += delta.count;
                if (node->value[i].count <= 0) node->value.removeAt(i);
            } else if (delta.count >= 1) {
                if (!node) node = mExportListenSet.findOrInsert(change.key);
                node->value.append(delta);
            }
        }
        if (node && node->value.count == 0) mExportListenSet.erase(node);
    }

    // One run of records taken from one slot for one name. It is kept as an index and a length
    // because `records` may move its storage while it grows.
    struct CGathered {
        const CString* name;
        CAudioVizSlotManager::CSlot* slot;
        std::int32_t first;
        std::int32_t count;
    };
    CPoolList<CAudioVizData*> records;
    CPoolList<CGathered> gathered;
    for (const auto& listened : mExportListenSet) {
        for (const CSlotCount& entry : listened.value) {
            CAudioVizSlotManager::CSlot* slot = mSlotManager->getSlot(entry.slot);
            const std::int32_t first = records.count;
            mSlotManager->takeRecords(slot, listened.key, mOwnerId, records);
            // If the list grew from 5 to 8 records, the run is first 5, count 3. Runs without
            // records are left out.
            if (records.count > first) gathered.append({&listened.key, slot, first, records.count - first});
        }
    }
    for (const CGathered& g : gathered) {
        for (std::int32_t i = g.first; i < g.first + g.count && !err; ++i) {
            // Each exported record is written as a block of its own with count 1, in the same
            // layout as the local queues.
            err = stream.writeInt32(1);
            if (!err) err = stream.writeString(*g.name);
            if (!err) err = CAudioVizData::writeRecord(stream, *records[i]);
        }
    }
    // Runs after a write error too, so that every record taken is given back. The ones the manager
    // puts in `dead` are left to the caller to delete.
    for (const CGathered& g : gathered) mSlotManager->releaseRecords(g.slot, records.begin() + g.first, g.count, dead);
    return err;
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& stream) {
    // Without export a single 0 is written, so the reader still finds a count.
    CError* err = mSlotManager ? mSlotManager->writeExportSlotNames(stream) : stream.writeInt32(0);
    return err ? CError::add(err, QOR_ERR_LOC, getFullName()) : nullptr;
}

// ---------------------------------------------------------------------------
// Export names

void CAudioVizCollector::publishExportNames() {
    if (!mSlotManager) return;
    CString name = textOf(mNameParams[kInstanceName], 0);
    if (name.isEmpty()) {
        name = textOf(mNameParams[kTrackName], 0);
        // A backtick introduces the option fields in the text built below, so one in the track
        // name becomes an apostrophe.
        name.replaceAll("`", "'");
    }
    CAudioVizSlotManager::CNameMap names;
    for (std::int32_t g = 0; g < kGroupCount; ++g) {
        // Goes by the slot the parameter asks for, whether or not it is held. Slot index 2 with
        // the name Lead, the group Main and both options 0 gives "3: Lead (Main)`opt1=0`opt2=0".
        const std::int32_t slot = wantedSlot(g);
        if (slot == -1) continue;
        CString text = CString::fromInt(slot + 1);
        text += ": ";
        text += name;
        text += " (";
        text += textOf(mNameParams[kGroupNames], g);
        text += ")`opt1=";
        text += CString::fromInt(optionOfValue(groupValue(mNameParams[kOption1], g)));
        text += "`opt2=";
        text += CString::fromInt(optionOfValue(groupValue(mNameParams[kOption2], g)));
        // When two groups ask for the same slot, the text of the later group replaces the earlier
        // one.
        names.findOrInsert(slot)->value = text;
    }
    mSlotManager->setExportNames(names, mOwnerId);
}

}  // namespace qor
