/*
 * Hands out large value arrays and takes them back through one lock-free list for each size class,
 * falling back to the allocator when a list is empty. The last release frees the waiting arrays.
 */
#include "Audio/CAudioVizValueRecycler.h"


#include "Core/CQorMemAllocator.h"

namespace qor {

CAudioVizValueRecycler* CAudioVizValueRecycler::create() { return new CAudioVizValueRecycler; }

CAudioVizValueRecycler::~CAudioVizValueRecycler() {
    for (OSQueueHead& list : mLists) {
        while (void* array = OSAtomicDequeue(&list, 0)) CQorMemAllocator::free(array);
    }
}

void CAudioVizValueRecycler::release() {
    if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool CAudioVizValueRecycler::recycles(std::size_t bytes) {
    return bytes > CQorMemAllocator::kMaxPoolSize && bytes <= kClassBytes * kClassCount;
}

void* CAudioVizValueRecycler::take(std::size_t bytes) {
    const std::int32_t c = classOf(bytes);
    if (void* array = OSAtomicDequeue(&mLists[c], 0)) return array;
    // The whole class size is allocated, not the request: 5000 bytes fall in class 1 and get 8192,
    // so a later request of 8000 bytes can reuse the array.
    return CQorMemAllocator::alloc(static_cast<std::size_t>(c + 1) * kClassBytes);
}

void CAudioVizValueRecycler::give(void* array, std::size_t bytes) {
    if (array) OSAtomicEnqueue(&mLists[classOf(bytes)], array, 0);
}

std::int32_t CAudioVizValueRecycler::countWaiting() const {
    std::int32_t n = 0;
    for (const OSQueueHead& list : mLists) {
        for (void* a = list.opaque1; a; a = platform::linkOf(a, 0)) ++n;
    }
    return n;
}

}  // namespace qor
