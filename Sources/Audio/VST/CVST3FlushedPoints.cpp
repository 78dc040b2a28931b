/*
 * Adds a batch of points to a ring whole or not at all, with mAdding turning a second caller away
 * at once.
 */
#include "Audio/VST/CVST3FlushedPoints.h"

namespace qor {

bool CVST3FlushedPoints::add(const CPoint* points, std::uint32_t count) {
    if (mAdding.exchange(true, std::memory_order_acquire)) return false;
    const std::uint32_t head = mHead.load(std::memory_order_relaxed);
    const std::uint32_t tail = mTail.load(std::memory_order_acquire);
    // Head 300 and tail 100 leave 56 free places; unsigned subtraction holds when the counters
    // wrap.
    const bool room = count <= kCapacity - (head - tail);
    if (room) {
        for (std::uint32_t i = 0; i < count; ++i) mPoints[(head + i) % kCapacity] = points[i];
        // Published after the copies, so drain sees finished points.
        mHead.store(head + count, std::memory_order_release);
    }
    mAdding.store(false, std::memory_order_release);
    return room;
}

}  // namespace qor
