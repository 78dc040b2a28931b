#pragma once
// Each parameter's last value from process calls that could not apply
// their points: a block skipped beside a set-up call, or a call of 0
// samples (a flush, some hosts' transport start, often on another thread
// than the blocks'). Hosts send a point only when a value moves, so a point
// dropped there would leave the parameter off for good. Any number of
// threads may keep values at once, the newest per parameter wins; the next
// block that runs takes them. Nobody waits and nothing is dropped. Sized
// once before processing; owned by the component.
#include <atomic>
#include <cstdint>
#include <memory>

namespace qor {

class CVST3KeptPoints {
public:
    // Before processing: room for parameters 0 .. count-1, none kept.
    void resize(std::uint32_t count);

    // Any thread: false for an id outside the room.
    bool keep(std::uint32_t id, double value);

    // The block's thread: take(id, value) for each kept value, then forgets
    // it. A value kept meanwhile is taken now or by the next call.
    template <class Take>
    void drain(Take take) {
        if (!mAny.exchange(false, std::memory_order_acquire)) return;
        for (std::uint32_t i = 0; i < mCount; ++i) {
            const std::uint64_t bits = mSlots[i].exchange(kNone, std::memory_order_acquire);
            if (bits != kNone) take(i, fromBits(bits));
        }
    }

private:
    // A NaN payload no host value (0..1) can carry.
    static constexpr std::uint64_t kNone = 0x7ff8dead0000beefull;
    static double fromBits(std::uint64_t bits);

    std::unique_ptr<std::atomic<std::uint64_t>[]> mSlots;
    std::uint32_t mCount = 0;
    std::atomic<bool> mAny{false};
};

}  // namespace qor
