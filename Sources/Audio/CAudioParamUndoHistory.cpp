/*
 * Owns the steps of one history in an array, oldest first, and keeps the position within the count
 * when steps are removed. Appending leaves the position alone, so the caller has to move it.
 */
#include "Audio/CAudioParamUndoHistory.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioParamUndoData.h"

namespace qor {

CAudioParamUndoHistory::CAudioParamUndoHistory(const CAudioParamUndoHistory& other)
    : CCheckedObject(), mPosition(other.mPosition) {
    mSteps.reserve(std::max(other.mCount, CPoolArray<CAudioParamUndoData*>::kInline));
    for (std::int32_t i = 0; i < other.mCount; ++i) mSteps.data[i] = new CAudioParamUndoData(*other.mSteps.data[i]);
    mCount = other.mCount;
}

CAudioParamUndoHistory::~CAudioParamUndoHistory() { truncate(0); }

void CAudioParamUndoHistory::append(CAudioParamUndoData* step) {
    mSteps.ensure(mCount, mCount + 1);
    mSteps.data[mCount++] = step;
}

// With 5 steps and position 5, truncating to 3 deletes steps 4 and 3 and moves the position to 3.
void CAudioParamUndoHistory::truncate(std::int32_t count) {
    if (count < 0) count = 0;
    while (mCount > count) delete mSteps.data[--mCount];
    if (mPosition > mCount) mPosition = mCount;
}

void CAudioParamUndoHistory::removeOldest() {
    if (mCount == 0) return;
    delete mSteps.data[0];
    --mCount;
    std::memmove(static_cast<void*>(mSteps.data), mSteps.data + 1,
                 static_cast<std::size_t>(mCount) * sizeof(CAudioParamUndoData*));
    // The remaining steps moved down by one, so the position follows them.
    if (mPosition > 0) --mPosition;
}

}  // namespace qor
