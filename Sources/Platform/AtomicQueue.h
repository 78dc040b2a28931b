#pragma once
// Stand-in for the macOS OSAtomicEnqueue / OSAtomicDequeue lock-free LIFO.
// The head pairs the top pointer with a generation counter that changes on
// every push and pop, swapped together by a 16-byte compare-and-swap, so a
// block that is popped and pushed back between a reader's load and its swap
// (the ABA race) cannot corrupt the list.
//
// Elements are linked through a pointer stored `offset` bytes into each
// element (pointer-aligned). A popper may read the link of an element that
// another thread has just taken and pushed back with a new link; the
// generation makes its swap fail, so the value read is never used. The read
// and the pusher's write of a link are relaxed atomic accesses, so that read
// is no data race (and ThreadSanitizer sees none). It is harmless only
// because the memory stays mapped, which holds for the pool allocator's
// chunks (never returned while loaded).
#include <cstddef>
#include <cstdint>

struct alignas(16) OSQueueHead {
    void* opaque1 = nullptr;       // top element
    std::uint64_t opaque2 = 0;     // generation
};

#define OS_ATOMIC_QUEUE_INIT {nullptr, 0}

namespace qor::platform {
using QueueWord = unsigned __int128;

inline QueueWord packHead(void* top, std::uint64_t gen) noexcept {
    return (static_cast<QueueWord>(gen) << 64) | reinterpret_cast<std::uintptr_t>(top);
}

inline QueueWord loadHead(OSQueueHead* head) noexcept {
    // Two 8-byte reads instead of a locked 16-byte one: a torn pair only makes
    // the following compare-and-swap fail, and that returns the true head.
    const std::uint64_t gen = __atomic_load_n(&head->opaque2, __ATOMIC_ACQUIRE);
    void* top = __atomic_load_n(&head->opaque1, __ATOMIC_ACQUIRE);
    return packHead(top, gen);
}

inline void** linkSlot(void* element, std::size_t offset) noexcept {
    return reinterpret_cast<void**>(static_cast<char*>(element) + offset);
}

inline void* linkOf(void* element, std::size_t offset) noexcept {
    return __atomic_load_n(linkSlot(element, offset), __ATOMIC_RELAXED);
}

inline QueueWord swapHead(OSQueueHead* head, QueueWord old, QueueWord next) noexcept {
    return __sync_val_compare_and_swap(reinterpret_cast<QueueWord*>(head), old, next);
}

// Pushes the chain first .. last (already linked, last's link is written
// here) in one swap.
inline void enqueueChain(OSQueueHead* head, void* first, void* last, std::size_t offset) noexcept {
    QueueWord old = loadHead(head);
    for (;;) {
        void* top = reinterpret_cast<void*>(static_cast<std::uintptr_t>(old));
        __atomic_store_n(linkSlot(last, offset), top, __ATOMIC_RELAXED);
        const QueueWord seen = swapHead(head, old, packHead(first, static_cast<std::uint64_t>(old >> 64) + 1));
        if (seen == old) return;
        old = seen;
    }
}
}  // namespace qor::platform

inline void OSAtomicEnqueue(OSQueueHead* head, void* element, std::size_t offset) noexcept {
    qor::platform::enqueueChain(head, element, element, offset);
}

inline void* OSAtomicDequeue(OSQueueHead* head, std::size_t offset) noexcept {
    using namespace qor::platform;
    QueueWord old = loadHead(head);
    for (;;) {
        void* top = reinterpret_cast<void*>(static_cast<std::uintptr_t>(old));
        if (!top) return nullptr;
        QueueWord next = packHead(linkOf(top, offset), static_cast<std::uint64_t>(old >> 64) + 1);
        QueueWord seen = swapHead(head, old, next);
        if (seen == old) return top;
        old = seen;
    }
}
