#pragma once
// Parameter values a host sends in a process call of 0 samples (a flush,
// or some hosts' transport start, often from another thread than the
// blocks'), kept until the next block takes them. Such a call never takes
// a block's place: a block that met it would have had to pass silence. One
// caller at a time adds (a second one at the same moment drops its values);
// the block takes them; neither waits. Owned by the component.
#include <array>
#include <atomic>
#include <cstdint>

namespace qor {

class CVST3FlushedPoints {
public:
    static constexpr std::uint32_t kCapacity = 256;

    struct CPoint {
        std::uint32_t id;
        double value;
    };

    // Any thread: false when the values were dropped (full, or another
    // caller adding).
    bool add(const CPoint* points, std::uint32_t count);
    // The block's thread: calls take(point) for each kept value, oldest
    // first, and forgets them.
    template <class Take>
    void drain(Take take) {
        const std::uint32_t head = mHead.load(std::memory_order_acquire);
        std::uint32_t tail = mTail.load(std::memory_order_relaxed);
        for (; tail != head; ++tail) take(mPoints[tail % kCapacity]);
        mTail.store(tail, std::memory_order_release);
    }

private:
    std::array<CPoint, kCapacity> mPoints{};
    std::atomic<std::uint32_t> mHead{0};  // written by the adding caller
    std::atomic<std::uint32_t> mTail{0};  // written by the block
    std::atomic<bool> mAdding{false};
};

}  // namespace qor
