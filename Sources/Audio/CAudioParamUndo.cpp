/*
 * Keeps parameter changes as one ordered list of steps, with a position that parts the applied
 * steps from those that can be redone. A finished step enters through addUndoData, which merges it
 * or appends it at the position. setHistoryPos then walks the position one step at a time, and
 * replayStep turns the stored groups of each step into changes that are queued together. The list
 * may be absent, which reads as zero steps. Apart from the destructor, methods that touch the list
 * hold the mutex, which must stay recursive because onHistoryChanged runs under it.
 */
#include "Audio/CAudioParamUndo.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Core/CError.h"
#include "Core/CMutexGuard.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

// Fewer steps than this are not worth an undo history.
constexpr std::int32_t kSmallestConfigured = 5;

}  // namespace

CAudioParamUndo::CAudioParamUndo() {
    initRecursiveMutex(&mMutex);
}

CAudioParamUndo::~CAudioParamUndo() {
    delete mHistory;
    pthread_mutex_destroy(&mMutex);
}

CError* CAudioParamUndo::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const std::int32_t configured = getAttrInt("undo-count-max");
    CMutexGuard guard(&mMutex);
    // A setting of 5 or more is taken as it is; 4, 0 or a negative number gives 4.
    mMaximum = configured >= kSmallestConfigured ? configured : kMinimumSteps;
    return nullptr;
}

// The caller gives up the pointer whatever the outcome: an empty or merged step is deleted here,
// so it must not be used after the call.
void CAudioParamUndo::addUndoData(CAudioParamUndoData* undo) {
    if (!undo) return;
    CMutexGuard guard(&mMutex);
    if (undo->getRecordCount() == 0) {
        delete undo;
        return;
    }
    if (!mHistory) mHistory = new CAudioParamUndoHistory;

    const std::int32_t position = mHistory->getPosition();
    if (position > 0 && undo->isMergeable()) {
        CAudioParamUndoData* previous = mHistory->getStep(position - 1);
        // mergeAfter stands last because it is the only test that alters the earlier step. A merge
        // leaves the count and the position as they are.
        if (previous->isMergeable() && previous->getId() == undo->getId() &&
            CAudioParamUndoData::mergeAfter(previous, undo)) {
            delete undo;
            return;
        }
    }

    // Cutting at the position leaves only applied steps. With 6 steps, position 4 and a maximum of
    // 4, steps 4 and 5 go here, the loop drops the oldest of the remaining 4, and the append
    // brings the count back to 4.
    mHistory->truncate(position);
    // A list swapped in from elsewhere may hold more than the maximum.
    while (mHistory->getCount() > 0 && mHistory->getCount() >= mMaximum) mHistory->removeOldest();
    mHistory->append(undo);
    // The position read above may be stale once old steps were dropped, so the new one comes from
    // the count.
    mHistory->setPosition(mHistory->getCount());
    onHistoryChanged();
}

void CAudioParamUndo::getHistory(CStringList& titles, std::int32_t& position) {
    titles.clear();
    // This extra first title shifts the steps by one, so the position needs no adjustment: 0 names
    // the start and 3 names the third step.
    titles.appendCString("Undo history start");
    CMutexGuard guard(&mMutex);
    position = 0;
    if (!mHistory) return;
    for (std::int32_t i = 0; i < mHistory->getCount(); ++i) titles.append(mHistory->getStep(i)->getName());
    position = mHistory->getPosition();
}

void CAudioParamUndo::setHistoryPos(std::int32_t position, bool notify) {
    CMutexGuard guard(&mMutex);
    if (position < 0 || !mHistory || position > mHistory->getCount() || position == mHistory->getPosition()) return;
    // The position follows each step, so a notification from inside a replay
    // sees the history as far as it got.
    while (mHistory->getPosition() < position) {
        const std::int32_t at = mHistory->getPosition();
        redoStep(mHistory->getStep(at), mCollector);
        mHistory->setPosition(at + 1);
    }
    // Going back, the position drops before the step is replayed, so it already excludes the step
    // being undone. From 3 to 1, step 2 is undone first, then step 1.
    while (mHistory->getPosition() > position) {
        const std::int32_t at = mHistory->getPosition() - 1;
        mHistory->setPosition(at);
        undoStep(mHistory->getStep(at), mCollector);
    }
    if (notify) onHistoryChanged();
}

void CAudioParamUndo::swapHistory(CAudioParamUndoHistory** saveSlot, CAudioParamUndoHistory** loadSlot) {
    CMutexGuard guard(&mMutex);
    CAudioParamUndoHistory* current = mHistory;
    // The save slot is dealt with before the load slot is read, so the two must be different slots
    // for an exchange. Without a save slot the current list is deleted.
    if (saveSlot) {
        delete *saveSlot;
        *saveSlot = current;
    } else {
        delete current;
    }
    mHistory = nullptr;
    if (loadSlot) {
        mHistory = *loadSlot;
        *loadSlot = nullptr;
    }
    onHistoryChanged();
}

void CAudioParamUndo::copyHistory(CAudioParamUndoHistory** slot) {
    if (!slot) return;
    CMutexGuard guard(&mMutex);
    // The current list does not change here, so onHistoryChanged is not called.
    delete *slot;
    *slot = mHistory ? new CAudioParamUndoHistory(*mHistory) : nullptr;
}

void CAudioParamUndo::clearHistory() {
    CMutexGuard guard(&mMutex);
    delete mHistory;
    mHistory = nullptr;
    onHistoryChanged();
}

std::int32_t CAudioParamUndo::getPosition() {
    CMutexGuard guard(&mMutex);
    return mHistory ? mHistory->getPosition() : 0;
}

std::int32_t CAudioParamUndo::getCount() {
    CMutexGuard guard(&mMutex);
    return mHistory ? mHistory->getCount() : 0;
}

void CAudioParamUndo::undoStep(CAudioParamUndoData* undo, CAudioParamCollector* collector) {
    replayStep(undo, collector, false);
}

void CAudioParamUndo::redoStep(CAudioParamUndoData* undo, CAudioParamCollector* collector) {
    replayStep(undo, collector, true);
}

// Each record is sent as a whole group from element 0 with truncation on, so a group that grew
// from 2 to 5 elements is written back with just 2 on undo. The change only points at the values
// and items of the record, so the step has to stay alive during the replay.
void CAudioParamUndo::replayStep(CAudioParamUndoData* undo, CAudioParamCollector* collector, bool after) {
    if (!undo || !collector) return;
    CAudioParamChangeList list;
    CAudioParamChangeContext context;
    context.pendingList = &list;
    for (const auto& node : undo->getEntryMap()) {
        CAudioParam* param = collector->getParam(node.key);
        const CAudioParamUndoData::CEntry& entry = node.value;
        for (std::int32_t i = 0; i < entry.records.count; ++i) {
            const CAudioParamUndoData::CRecord& record = *entry.records[i];
            // A layout-group record never holds values (no storage has that
            // group): written back, it would clear the layout, the default
            // list and every group of the parameter.
            if (record.group == CAudioParamChange::kLayoutGroup) continue;
            CAudioParamChange change;
            change.group = record.group;
            change.first = 0;
            change.count = after ? record.afterCount : record.beforeCount;
            change.truncate = true;
            change.source = undo;
            change.elementSize = record.elementSize;
            change.dataType = record.dataType;
            change.singleGroup = record.singleGroup;
            change.singleElement = record.singleElement;
            // A group that was absent or empty on the chosen side has count 0 and passes no
            // values.
            change.values = change.count > 0 ? (after ? record.after.data : record.before.data) : nullptr;
            change.data = &record.data;
            param->setValues(change, nullptr, &context);
        }
    }
    // The whole step reaches the audio thread in one hand-over.
    collector->queueChangeList(list);
}

}  // namespace qor
