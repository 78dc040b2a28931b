#pragma once
// Counts the heap allocations the calling thread makes while a counter is
// alive, so real-time tests can fail on any allocation during processing.
// Release builds count every malloc/calloc/realloc (and so every operator new
// and every chunk or large block of the pool allocator); sanitizer builds,
// where the pool hands every request to malloc, count through the
// sanitizer's allocation hook and so see pool blocks too.
#include <cstdint>

namespace qor::test {

class CAllocationCounter {
public:
    CAllocationCounter();
    ~CAllocationCounter();
    CAllocationCounter(const CAllocationCounter&) = delete;
    CAllocationCounter& operator=(const CAllocationCounter&) = delete;

    // Allocations made by this thread since construction.
    std::int64_t count() const;
    // False when this build has no way to count (the count stays 0).
    static bool isAvailable();
    // True when pool blocks count too (sanitizer builds hand every pool
    // request to the system heap), so code that takes pool blocks cannot
    // be told from code that takes system memory.
    static constexpr bool poolCounts() {
#if QOR_POOL_USES_SYSTEM_HEAP
        return true;
#else
        return false;
#endif
    }

private:
    std::int64_t mStart;
};

}  // namespace qor::test
