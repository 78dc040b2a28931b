#pragma once
// A process-wide count that moves on whenever any object tree changes
// shape: a child named, renamed or removed, an object destroyed, a root
// attached or the shared root replaced. Whoever keeps an object found by
// path compares the count to know the object still is what the path names.
// Any thread; trees of other threads only make the count move more often.
#include <atomic>
#include <cstdint>

namespace qor {

class CTreeRevision {
public:
    static std::uint64_t current() { return sCount.load(std::memory_order_acquire); }
    static void advance() { sCount.fetch_add(1, std::memory_order_release); }

private:
    static std::atomic<std::uint64_t> sCount;
};

}  // namespace qor
