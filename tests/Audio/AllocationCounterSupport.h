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

private:
    std::int64_t mStart;
};

}  // namespace qor::test
