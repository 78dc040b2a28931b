/*
 * Checks two platform primitives, the offset-linked atomic queue and the unfair lock, first on one
 * thread and then under contention. The single-thread queue tests fix last-in, first-out order and
 * the place where the link is written. The contended one has four threads cycle eight nodes
 * through one head, with an owner slot per node to expose double ownership. The lock tests cover a
 * refused second acquire and a shared counter.
 */
#include "Platform/AtomicQueue.h"
#include "Platform/UnfairLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Node {
    void* link;
    int owner;
};

TEST(AtomicQueue, PopsInReverseOrderOfPushes) {
    OSQueueHead head = OS_ATOMIC_QUEUE_INIT;
    Node nodes[3]{};
    for (Node& n : nodes) OSAtomicEnqueue(&head, &n, 0);
    EXPECT_EQ(OSAtomicDequeue(&head, 0), &nodes[2]);
    EXPECT_EQ(OSAtomicDequeue(&head, 0), &nodes[1]);
    EXPECT_EQ(OSAtomicDequeue(&head, 0), &nodes[0]);
    EXPECT_EQ(OSAtomicDequeue(&head, 0), nullptr);
}

TEST(AtomicQueue, LinksAtTheGivenOffset) {
    // The payload sits first, so the link has a nonzero offset; a link written at offset 0 would
    // overwrite the 2 checked below. The stored link points to the start of the element, not to
    // its link field.
    struct Tail { int payload; void* link; } a{1, nullptr}, b{2, nullptr};
    OSQueueHead head = OS_ATOMIC_QUEUE_INIT;
    OSAtomicEnqueue(&head, &a, offsetof(Tail, link));
    OSAtomicEnqueue(&head, &b, offsetof(Tail, link));
    EXPECT_EQ(b.link, &a);
    EXPECT_EQ(b.payload, 2);
    EXPECT_EQ(OSAtomicDequeue(&head, offsetof(Tail, link)), &b);
}

TEST(AtomicQueue, ConcurrentPopPushNeverSharesANode) {
    // Threads pop a node, claim it, and push it back: a node held by two threads
    // at once (the reuse race) shows up as a failed claim.
    constexpr int kNodes = 8, kThreads = 4, kRounds = 100000;
    OSQueueHead head = OS_ATOMIC_QUEUE_INIT;
    std::vector<Node> nodes(kNodes);
    std::vector<std::atomic<int>> owners(kNodes);
    for (Node& n : nodes) OSAtomicEnqueue(&head, &n, 0);
    std::atomic<int> clashes{0};
    auto worker = [&](int id) {
        for (int i = 0; i < kRounds; ++i) {
            auto* n = static_cast<Node*>(OSAtomicDequeue(&head, 0));
            if (!n) continue;
            // The node's index in the vector selects its owner slot. Zero means unclaimed, which
            // is why thread ids start at 1.
            auto& owner = owners[n - nodes.data()];
            int none = 0;
            if (!owner.compare_exchange_strong(none, id)) clashes.fetch_add(1);
            // The claim is dropped before the push, since another thread may pop and claim the
            // node as soon as it is back.
            owner.store(0);
            OSAtomicEnqueue(&head, n, 0);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(clashes.load(), 0);
    int count = 0;
    while (OSAtomicDequeue(&head, 0)) ++count;
    EXPECT_EQ(count, kNodes) << "no node lost or duplicated";
}

TEST(UnfairLock, TryLockFailsWhileHeld) {
    os_unfair_lock lock;
    EXPECT_TRUE(os_unfair_lock_trylock(&lock));
    EXPECT_FALSE(os_unfair_lock_trylock(&lock));
    os_unfair_lock_unlock(&lock);
    EXPECT_TRUE(os_unfair_lock_trylock(&lock));
    os_unfair_lock_unlock(&lock);
}

TEST(UnfairLock, GuardsACounterAcrossThreads) {
    os_unfair_lock lock;
    // A plain long, so only the lock keeps increments from being lost: 4 threads times 20000 must
    // give exactly 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                os_unfair_lock_lock(&lock);
                ++counter;
                os_unfair_lock_unlock(&lock);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 80000);
}

}  // namespace
