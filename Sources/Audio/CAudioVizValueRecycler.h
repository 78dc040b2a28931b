#pragma once
// Keeps the value arrays of large spectrum records (beyond the pool's size
// classes, so system memory) for reuse, so that a warm instance makes its
// records on the audio thread without the system allocator. Shared by
// reference: the collector holds one and every record holding one of its
// arrays another, since records may outlive their collector in an export
// slot or a reader's hands. Lock-free; arrays may come back on any thread,
// and are taken on one thread at a time (the instance's audio thread).
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Platform/AtomicQueue.h"

namespace qor {

class CAudioVizValueRecycler : public CCheckedObject {
public:
    // Arrays are kept in classes of 4 KB steps up to 512 KB.
    static constexpr std::size_t kClassBytes = 4096;
    static constexpr std::int32_t kClassCount = 128;

    // A recycler holding one reference.
    static CAudioVizValueRecycler* create();
    CAudioVizValueRecycler(const CAudioVizValueRecycler&) = delete;
    CAudioVizValueRecycler& operator=(const CAudioVizValueRecycler&) = delete;

    void retain() { mRefs.fetch_add(1, std::memory_order_relaxed); }
    // The last reference frees every waiting array and the recycler.
    void release();

    // True for sizes this recycles: above the pool's classes, within the last class.
    static bool recycles(std::size_t bytes);
    // An array of at least `bytes` (a size it recycles): a waiting one of its
    // class, else a new one of the class's full size.
    void* take(std::size_t bytes);
    // Gives back an array that take(bytes) returned.
    void give(void* array, std::size_t bytes);

    // Arrays waiting in every class (not synchronised: for tests).
    std::int32_t countWaiting() const;

private:
    CAudioVizValueRecycler() = default;
    ~CAudioVizValueRecycler();

    static std::int32_t classOf(std::size_t bytes) { return static_cast<std::int32_t>((bytes - 1) / kClassBytes); }

    OSQueueHead mLists[kClassCount] = {};
    std::atomic<std::int32_t> mRefs{1};
};

}  // namespace qor
