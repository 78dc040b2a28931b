/*
 * Keeps the latest value for each id as raw bits in an atomic slot, so a later value replaces an
 * earlier one.
 */
#include "Audio/VST/CVST3KeptPoints.h"

#include <bit>

namespace qor {

void CVST3KeptPoints::resize(std::uint32_t count) {
    // Replaces the array without a lock, so keep must not run meanwhile.
    mSlots = std::make_unique<std::atomic<std::uint64_t>[]>(count);
    for (std::uint32_t i = 0; i < count; ++i) mSlots[i].store(kNone, std::memory_order_relaxed);
    mCount = count;
    mAny.store(false, std::memory_order_release);
}

bool CVST3KeptPoints::keep(std::uint32_t id, double value) {
    if (id >= mCount) return false;
    mSlots[id].store(std::bit_cast<std::uint64_t>(value), std::memory_order_release);
    // Set after the slot, so a reader that acquires it finds the value.
    mAny.store(true, std::memory_order_release);
    return true;
}

double CVST3KeptPoints::fromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace qor
