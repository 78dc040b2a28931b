#pragma once
// While alive, the pool's system heap refuses every request of `minBytes` or
// more (large blocks, and chunks of the larger classes), so tests can see
// what the framework does when memory runs out while error records and other
// small blocks still come.
#include <atomic>
#include <cstddef>
#include <cstdlib>

#include "Core/CQorMemAllocator.h"

namespace qor::test {

class CFailingSystemHeap {
public:
    explicit CFailingSystemHeap(std::size_t minBytes = 4096) {
        sMinBytes.store(minBytes);
        CQorMemAllocator::setSystemHeap(&refuse);
    }
    ~CFailingSystemHeap() { CQorMemAllocator::setSystemHeap(nullptr); }
    CFailingSystemHeap(const CFailingSystemHeap&) = delete;
    CFailingSystemHeap& operator=(const CFailingSystemHeap&) = delete;

private:
    static void* refuse(void* block, std::size_t n) { return n >= sMinBytes.load() ? nullptr : std::realloc(block, n); }
    static inline std::atomic<std::size_t> sMinBytes{0};
};

}  // namespace qor::test
