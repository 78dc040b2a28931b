#pragma once
// One list of undo steps and the position that separates the applied steps
// (below it) from the redo steps (at it and above). The undo object keeps the
// current list; the registry keeps saved ones per program and for the shadow
// preset. Owns its steps; whoever holds the list serialises access.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamUndoData;

class CAudioParamUndoHistory : public CCheckedObject {
public:
    CAudioParamUndoHistory() = default;
    // Deep: every step is copied, with the same count and position.
    CAudioParamUndoHistory(const CAudioParamUndoHistory& other);
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;
    // Deletes the steps, newest first.
    ~CAudioParamUndoHistory();

    std::int32_t getCount() const { return mCount; }
    std::int32_t getPosition() const { return mPosition; }
    void setPosition(std::int32_t position) { mPosition = position; }
    CAudioParamUndoData* getStep(std::int32_t index) const { return mSteps.data[index]; }

    // Takes the step over as the newest one.
    void append(CAudioParamUndoData* step);
    // Deletes the steps from `count` up.
    void truncate(std::int32_t count);
    // Deletes the oldest step and moves the others down one place.
    void removeOldest();

private:
    CPoolArray<CAudioParamUndoData*> mSteps;
    std::int32_t mCount = 0;
    std::int32_t mPosition = 0;
};

}  // namespace qor
