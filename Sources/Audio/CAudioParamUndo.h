#pragma once
// The undo history of parameter changes: steps merged while one action
// continues, bounded, undone and redone, whole lists swapped per program.
// Any thread, under a recursive mutex. Base of the audio-side interface
// object, which owns it, binds the collector and shows the history.
#include <pthread.h>

#include <cstdint>

#include "Core/CMutexGuard.h"
#include "Core/CObject.h"

namespace qor {

class CAudioParamCollector;
class CAudioParamUndoData;
class CAudioParamUndoHistory;
class CStringList;

class CAudioParamUndo : public CObject {
public:
    // Steps kept at least, whatever "undo-count-max" says.
    static constexpr std::int32_t kMinimumSteps = 4;

    CAudioParamUndo();
    ~CAudioParamUndo() override;

    // Reads "undo-count-max".
    [[nodiscard]] CError* init() override;

    // Takes the step over: dropped when it recorded nothing, merged into the
    // step below the position when both belong to one continuous action,
    // else appended after the redo steps are cut (the oldest step goes when
    // the history is full).
    void addUndoData(CAudioParamUndoData* undo);
    // "Undo history start", then the step titles oldest first; `position`
    // indexes the entry that describes the current state.
    void getHistory(CStringList& titles, std::int32_t& position);
    // Undoes or redoes steps until `position` steps are applied.
    void setHistoryPos(std::int32_t position, bool notify);
    // The current list goes to *saveSlot (deleting what was there); the list
    // in *loadSlot becomes the current one and *loadSlot becomes empty.
    void swapHistory(CAudioParamUndoHistory** saveSlot, CAudioParamUndoHistory** loadSlot);
    // *slot (its old list deleted) receives a deep copy of the current list,
    // or null when there is none.
    void copyHistory(CAudioParamUndoHistory** slot);
    void clearHistory();

    // Writes the step's values before (undo) or after (redo) back to the
    // parameters and hands all the changes to the audio thread at once.
    static void undoStep(CAudioParamUndoData* undo, CAudioParamCollector* collector);
    static void redoStep(CAudioParamUndoData* undo, CAudioParamCollector* collector);

    // Callers that need the history and locks of their own at once take the
    // history first, so every thread locks in the same order.
    void lockHistory() { lockMutex(&mMutex); }
    void unlockHistory() { pthread_mutex_unlock(&mMutex); }

    CAudioParamCollector* getCollector() const { return mCollector; }
    void setCollector(CAudioParamCollector* collector) { mCollector = collector; }
    std::int32_t getMaximum() const { return mMaximum; }
    // Applied steps and all steps (0 without a list).
    std::int32_t getPosition();
    std::int32_t getCount();

protected:
    // After a step is appended, the list is swapped or cleared, and after a
    // position change when asked; runs under the mutex.
    virtual void onHistoryChanged() {}

private:
    static void replayStep(CAudioParamUndoData* undo, CAudioParamCollector* collector, bool after);

    pthread_mutex_t mMutex;  // recursive
    CAudioParamCollector* mCollector = nullptr;
    std::int32_t mMaximum = kMinimumSteps;
    CAudioParamUndoHistory* mHistory = nullptr;
};

}  // namespace qor
