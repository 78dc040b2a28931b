/*
 * Tests a block allocator that serves requests up to 4080 bytes from 255 size classes and larger
 * ones from the system heap. A request goes through the thread's own cache, then the class's
 * shared free list, then a newly carved chunk; frees travel back the same way, and a byte before
 * the block tells where it belongs. Some tests use a private class record so that chunk growth can
 * be watched without touching the live pool. Others borrow shared classes, and put back the blocks
 * and marks they take. The thread tests stamp blocks with unique marks to detect two owners of one
 * block.
 */
#include "Core/CQorMemAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "Core/FailingHeapSupport.h"

namespace qor {
namespace {

TEST(CQorMemAllocator, SizeClassesCoverSixteenByteSteps) {
    struct Case { std::size_t n; int cls; };
    // The class is (n - 1) / 16, with 0 sharing class 0: 16 gives 0, 17 gives 1, and 100 gives 99
    // / 16 = 6. The last pairs show class 254 starting at 4065.
    const Case cases[] = {{0, 0}, {1, 0}, {16, 0}, {17, 1}, {32, 1}, {33, 2}, {100, 6}, {4064, 253}, {4065, 254}, {4080, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(CQorMemAllocator::classOf(c.n), c.cls);
    }
}

TEST(CQorMemAllocator, ClassRecordsFollowTheStrideTable) {
    struct Case { int cls; std::uint64_t stride; std::uint64_t maxBlocks; };
    // The stride is the class's capacity plus 16 bytes: class 13 holds 14 * 16 = 224 and strides
    // 240. The cases sit on both sides of strides 256, 512 and 1024, where the block limit drops.
    const Case cases[] = {{0, 32, 512}, {13, 240, 512}, {14, 256, 256}, {29, 496, 256},
                          {30, 512, 64}, {61, 1008, 64}, {62, 1024, 48}, {254, 4096, 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        const auto& sc = CQorMemAllocator::sizeClass(c.cls);
        EXPECT_EQ(sc.stride, c.stride);
        EXPECT_EQ(sc.maxBlocksPerChunk, c.maxBlocks);
        EXPECT_EQ(sc.classIndex, c.cls);
    }
}

TEST(CQorMemAllocator, BlocksAreAlignedAndWritable) {
    // Covers zero bytes, which still yields a block of its own, and 4080 against 4081, where
    // service passes from the pool to the system heap.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 255u, 4080u, 4081u, 4096u, 100000u}) {
        SCOPED_TRACE(n);
        void* b = CQorMemAllocator::alloc(n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        std::memset(b, 0xAB, n);
        CQorMemAllocator::free(b);
    }
}

TEST(CQorMemAllocator, ReallocKeepsTheLeadingBytes) {
    struct Case { std::size_t from, to; };
    // The pairs cover moves within the pool, from pool to large block, back again, and from large
    // to large. Only the smaller of both sizes can be compared, since bytes beyond it were never
    // set or no longer exist.
    const Case cases[] = {{32, 20}, {32, 40}, {100, 5000}, {5000, 100}, {4081, 9000}, {16, 4080}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        auto* b = static_cast<unsigned char*>(CQorMemAllocator::alloc(c.from));
        for (std::size_t i = 0; i < c.from; ++i) b[i] = static_cast<unsigned char>(i * 7);
        auto* r = static_cast<unsigned char*>(CQorMemAllocator::realloc(b, c.to));
        for (std::size_t i = 0; i < std::min(c.from, c.to); ++i) ASSERT_EQ(r[i], static_cast<unsigned char>(i * 7)) << i;
        CQorMemAllocator::free(r);
    }
    void* large = CQorMemAllocator::realloc(nullptr, 5000);
    ASSERT_NE(large, nullptr);
    CQorMemAllocator::free(large);
}

TEST(CQorMemAllocator, FailingSystemHeapGivesNullAndLeavesEverythingUsable) {
    // Taken before the heap starts failing, so that a realloc has an existing block to preserve.
    auto* held = static_cast<unsigned char*>(CQorMemAllocator::alloc(32));
    std::memset(held, 0x5A, 32);
    CQorMemAllocator::CSizeClass sc;
    CQorMemAllocator::initSizeClass(sc, 4080, 254);
    {
        // The heap fails only until this object leaves the scope; the checks after the brace rely
        // on it working again.
        test::CFailingSystemHeap failing;
        EXPECT_EQ(CQorMemAllocator::alloc(5000), nullptr);
        // Adding the header to this size wraps around to a small number. Without a check, a tiny
        // block would be handed out for an enormous request.
        EXPECT_EQ(CQorMemAllocator::allocLarge(SIZE_MAX - 8), nullptr) << "a size that wraps with the header";
        EXPECT_EQ(CQorMemAllocator::realloc(held, 10000), nullptr);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(held[i], 0x5A) << "the old block stays, whole";
        // The private class has no chunks and an empty free list, so it can only ask the system
        // heap. The failure must leave both its chunk list and its growth count as they were.
        EXPECT_EQ(CQorMemAllocator::allocFromNewChunk(sc), nullptr);
        EXPECT_EQ(sc.chunkList, nullptr);
        EXPECT_EQ(sc.blocksInNextChunk, 4u) << "a failed chunk does not count";
    }
    // The chunk lock was given back: the class grows again once the heap does.
    void* first = CQorMemAllocator::allocFromNewChunk(sc);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(sc.blocksInNextChunk, 6u);
    // Releases the chunk together with the block in first, which is therefore not freed
    // separately.
    CQorMemAllocator::freeChunks(sc);
    void* moved = CQorMemAllocator::realloc(held, 10000);
    ASSERT_NE(moved, nullptr);
    CQorMemAllocator::free(moved);
}

#if !QOR_POOL_USES_SYSTEM_HEAP

// The byte directly before a block holds its class index, 0 to 254, or 255 for a large block.
std::uint8_t tagOf(void* b) { return static_cast<std::uint8_t*>(b)[-1]; }

TEST(CQorMemAllocator, TagByteNamesClassOrLargeBlock) {
    struct Case { std::size_t n; std::uint8_t tag; };
    const Case cases[] = {{0, 0}, {16, 0}, {17, 1}, {4080, 254}, {4081, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        void* b = CQorMemAllocator::alloc(c.n);
        EXPECT_EQ(tagOf(b), c.tag);
        CQorMemAllocator::free(b);
    }
    void* b = CQorMemAllocator::alloc(4081);
    EXPECT_EQ(CQorMemAllocator::capacityOf(b), 4081u) << "a large block stores the size asked for";
    CQorMemAllocator::free(b);
}

TEST(CQorMemAllocator, ReallocToSameCapacityKeepsTheBlock) {
    void* b = CQorMemAllocator::alloc(32);
    EXPECT_EQ(CQorMemAllocator::realloc(b, 32), b);
    // 20 bytes belong to class 1 just as 32 do, yet the block still moves. The old pointer is
    // given up by the call, so only the new one is freed.
    void* moved = CQorMemAllocator::realloc(b, 20);
    EXPECT_NE(moved, b) << "shrinking within the pool moves into a fresh block";
    CQorMemAllocator::free(moved);
}

TEST(CQorMemAllocator, LargeBlockHeaderRecoversEveryAlignment) {
    // Freeing must find the system block whatever its offset; run many sizes so
    // the heap hands back starts of different alignments.
    std::vector<void*> blocks;
    // The blocks are all kept until the loop below, so the heap cannot return the same start again
    // and again.
    for (std::size_t n = 4081; n < 4081 + 64 * 16; n += 16 + 1) blocks.push_back(CQorMemAllocator::alloc(n));
    for (void* b : blocks) {
        auto* p = static_cast<std::uint8_t*>(b);
        // The 10 bytes before the block are this offset, an 8-byte size and the tag. Going back 10
        // + offset reaches the start of the system block: with a 16-aligned start the offset is 6,
        // and b - 16 is that start.
        const std::uint8_t offset = p[-10];
        EXPECT_LT(offset, 16);
        const std::uint8_t* s = p - 10 - offset;
        // The pattern survives up to the stored size, which starts at b - 9.
        for (int i = 0; s + i < p - 9; ++i) ASSERT_EQ(s[i], i);
        std::uint64_t stored;
        // The size begins 9 bytes before a 16-aligned address, so it is unaligned and has to be
        // copied out bytewise.
        std::memcpy(&stored, p - 9, sizeof stored);
        EXPECT_EQ(stored, CQorMemAllocator::capacityOf(b));
        CQorMemAllocator::free(b);
    }
}

TEST(CQorMemAllocator, ChunksGrowByTheFrameworkRule) {
    // A private class record shows the sequence without disturbing the live pool.
    CQorMemAllocator::CSizeClass sc;
    CQorMemAllocator::initSizeClass(sc, 4080, 254);
    // The counts fit k * 8 / 5 rounded down: 22 gives 35 and 35 gives 56. Growth stops once the
    // count has passed this class's limit of 48, so 56 repeats.
    const std::uint64_t expected[] = {4, 6, 9, 14, 22, 35, 56, 56, 56};
    for (std::uint64_t k : expected) {
        EXPECT_EQ(sc.blocksInNextChunk, k);
        void* first = CQorMemAllocator::allocFromNewChunk(sc);
        EXPECT_EQ(static_cast<std::uint8_t*>(first)[-1], 254);
        std::uint64_t onList = 0;
        while (OSAtomicDequeue(&sc.freeList, 0)) ++onList;
        // Emptying the list above also prepares the next round; blocks left over would be counted
        // again.
        EXPECT_EQ(onList, k - 1) << "every block but the first waits on the free list";
    }
    CQorMemAllocator::freeChunks(sc);
    EXPECT_EQ(sc.chunkList, nullptr);
}

TEST(CQorMemAllocator, SmallClassGrowthOvershootsItsMaximumOnce) {
    CQorMemAllocator::CSizeClass sc;
    CQorMemAllocator::initSizeClass(sc, 16, 0);
    std::uint64_t last = 0;
    for (int i = 0; i < 20; ++i) {
        last = sc.blocksInNextChunk;
        CQorMemAllocator::allocFromNewChunk(sc);
        while (OSAtomicDequeue(&sc.freeList, 0)) {}
    }
    // The limit for class 0 is 512. The limit is compared before a step and not applied to its
    // result, so the last step lands on 627 and the count then stays there.
    EXPECT_EQ(last, 627u);
    CQorMemAllocator::freeChunks(sc);
}

// An offline host's reserve leaves the classes nobody used without chunks;
// a real-time host's tops up every class; classes processing threads use
// get a share per active instance.
TEST(CQorMemAllocator, ReserveTopsUpClassesByUseAndPerActiveInstance) {
    int unused = -1;
    // Searches from the largest class down for one that has never had a chunk. The offline reserve
    // must run before the real-time one, because the latter gives this class its first chunk.
    for (int c = CQorMemAllocator::kClassCount - 1; c >= 0 && unused < 0; --c) {
        if (!CQorMemAllocator::sizeClass(c).chunkList) unused = c;
    }
    if (unused < 0) GTEST_SKIP() << "every class is in use in this process";
    CQorMemAllocator::free(CQorMemAllocator::alloc(24));  // a class in use
    auto waiting = [](int c) {
        CQorMemAllocator::CSizeClass& sc = CQorMemAllocator::sizeClass(c);
        std::vector<void*> taken;
        while (void* block = OSAtomicDequeue(&sc.freeList, 0)) taken.push_back(block);
        // The list is last in, first out, so putting the blocks back in reverse restores their old
        // order. The list is empty while counting, so no other thread should depend on it then.
        for (auto it = taken.rbegin(); it != taken.rend(); ++it) OSAtomicEnqueue(&sc.freeList, *it, 0);
        return static_cast<std::int32_t>(taken.size());
    };
    const int used = CQorMemAllocator::classOf(24);
    CQorMemAllocator::reserveShared(false);
    EXPECT_EQ(CQorMemAllocator::sizeClass(unused).chunkList, nullptr);
    EXPECT_GE(waiting(used), CQorMemAllocator::cacheLimit(used));
    CQorMemAllocator::reserveShared(true);
    EXPECT_NE(CQorMemAllocator::sizeClass(unused).chunkList, nullptr);
    EXPECT_GE(waiting(unused), CQorMemAllocator::cacheLimit(unused));

    // Three active instances: a class processing threads use gets a share
    // per instance.
    CQorMemAllocator::CSizeClass& processed = CQorMemAllocator::sizeClass(used);
    // The old mark is remembered and restored below, because this class belongs to the live pool
    // and later reserves read the mark.
    const bool wasProcessed = processed.processing.exchange(true);
    for (int i = 0; i < 3; ++i) CQorMemAllocator::addActiveInstance();
    CQorMemAllocator::reserveShared(false);
    // The instance count is shared by the whole process, so it goes back before the check. The
    // blocks already reserved stay on the list.
    for (int i = 0; i < 3; ++i) CQorMemAllocator::removeActiveInstance();
    processed.processing.store(wasProcessed);
    EXPECT_GE(waiting(used), 3 * CQorMemAllocator::cacheLimit(used));
}

TEST(CQorMemAllocator, NewChunkRacersReceiveBlocksOfTheOneChunk) {
    CQorMemAllocator::CSizeClass sc;
    CQorMemAllocator::initSizeClass(sc, 64, 3);
    std::atomic<bool> go{false};
    void* got[2] = {};
    // Both threads spin until go is set, so that they enter the call as close together as
    // possible. Each writes its own slot, and the slots are read only after both joins.
    std::thread t1([&] { while (!go) {} got[0] = CQorMemAllocator::allocFromNewChunk(sc); });
    std::thread t2([&] { while (!go) {} got[1] = CQorMemAllocator::allocFromNewChunk(sc); });
    go = true;
    t1.join();
    t2.join();
    EXPECT_NE(got[0], got[1]);
    CQorMemAllocator::freeChunks(sc);
}

#endif

// The pool itself runs here in every build (the sanitizer builds route the
// framework's requests to the system heap, not these).
TEST(CQorMemAllocator, ConcurrentAllocationNeverHandsOutABlockTwice) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    auto worker = [&](int seed) {
        std::vector<std::pair<unsigned*, unsigned>> live;
        unsigned x = static_cast<unsigned>(seed) * 2654435761u + 1;
        for (int i = 0; i < kRounds; ++i) {
            x = x * 1664525u + 1013904223u;
            // Sizes run from 16 to 215 bytes, classes 0 to 13, so the threads keep meeting on the
            // same few shared lists.
            const std::size_t n = 16 + (x >> 8) % 200;
            auto* b = static_cast<unsigned*>(CQorMemAllocator::poolAlloc(n));
            // The thread number sits in the top byte and the round below it. Rounds stay under
            // 2^24, so no two blocks in the test share a mark.
            const unsigned mark = (static_cast<unsigned>(seed) << 24) | static_cast<unsigned>(i);
            b[0] = mark;
            // The index rounds down to whole words and stays inside the block: 215 bytes give word
            // 52, which ends at byte 212.
            b[n / sizeof(unsigned) - 1] = mark;
            live.emplace_back(b, mark);
            // Multiplier and addend are both odd, so the lowest bit of x flips each round. Half of
            // the 2000 rounds therefore free a block, and 1000 blocks per thread stay live until
            // the loop below.
            if (x & 1 && !live.empty()) {
                // Copies the pair, since the erase that follows would leave a reference pointing
                // at another element. Picking by other bits of x makes blocks come back out of
                // order.
                auto [p, m] = live[(x >> 4) % live.size()];
                if (p[0] != m) failures.fetch_add(1);
                live.erase(std::find(live.begin(), live.end(), std::make_pair(p, m)));
                CQorMemAllocator::poolFree(p);
            }
        }
        for (auto [p, m] : live) {
            if (p[0] != m) failures.fetch_add(1);
            CQorMemAllocator::poolFree(p);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t + 1);
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << "a block held by one owner was written by another";
}

// Blocks made on one thread and freed on another fill the freeing thread's
// cache, which must hand them on through the shared heads while the others
// take them: every block keeps one owner at a time.
TEST(CQorMemAllocator, ConcurrentThreadsHandBlocksToEachOther) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    constexpr int kSizes[] = {16, 48, 200, 1000};
    struct CMailbox {
        std::mutex lock;
        std::vector<std::pair<unsigned*, unsigned>> blocks;
    };
    CMailbox boxes[kThreads];
    std::atomic<int> failures{0};
    auto worker = [&](int self) {
        for (int i = 0; i < kRounds; ++i) {
            // Adding the thread's number shifts the sequence, so threads in the same round ask for
            // different sizes while all of them use the same four classes.
            const std::size_t n = static_cast<std::size_t>(kSizes[(i + self) % 4]);
            auto* b = static_cast<unsigned*>(CQorMemAllocator::poolAlloc(n));
            const unsigned mark = (static_cast<unsigned>(self) << 24) | static_cast<unsigned>(i);
            b[0] = mark;
            b[n / sizeof(unsigned) - 1] = mark;
            {
                CMailbox& next = boxes[(self + 1) % kThreads];
                // Ends with its scope before the thread locks its own box. No thread holds two
                // locks, so the ring of threads cannot deadlock.
                std::lock_guard<std::mutex> guard(next.lock);
                next.blocks.emplace_back(b, mark);
            }
            std::vector<std::pair<unsigned*, unsigned>> mine;
            {
                std::lock_guard<std::mutex> guard(boxes[self].lock);
                // Takes all waiting blocks in one step, so the frees run outside the lock and can
                // overlap with allocations on other threads.
                mine.swap(boxes[self].blocks);
            }
            for (auto [p, m] : mine) {
                if (p[0] != m) failures.fetch_add(1);
                CQorMemAllocator::poolFree(p);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
    for (auto& t : threads) t.join();
    // A neighbour may post after a thread has emptied its box for the last time. These blocks are
    // checked and freed here, where the joins make locking unnecessary.
    for (CMailbox& box : boxes) {
        for (auto [p, m] : box.blocks) {
            if (p[0] != m) failures.fetch_add(1);
            CQorMemAllocator::poolFree(p);
        }
    }
    EXPECT_EQ(failures.load(), 0) << "a block held by one owner was written by another";
}

TEST(CQorMemAllocator, ThreadCacheServesTheThreadsNextRequestAndHoldsAFewBlocks) {
    constexpr int kClass = 40;  // 656 bytes
    constexpr std::size_t kSize = (kClass + 1) * 16;
    const std::int32_t limit = CQorMemAllocator::cacheLimit(kClass);
    // The limit falls as blocks grow: 12 blocks of 656 bytes make 7872 bytes, and 2 of 4080 make
    // 8160.
    EXPECT_EQ(limit, 12);
    EXPECT_EQ(CQorMemAllocator::cacheLimit(0), 64);
    EXPECT_EQ(CQorMemAllocator::cacheLimit(254), 2);
    // A new thread starts without cached blocks, so the counts below do not depend on earlier
    // tests.
    std::thread([&] {
        void* b = CQorMemAllocator::poolAlloc(kSize);
        const std::int32_t taken = CQorMemAllocator::cachedBlocks(kClass);  // a few come along from the shared list
        CQorMemAllocator::poolFree(b);
        EXPECT_EQ(CQorMemAllocator::cachedBlocks(kClass), taken + 1);
        EXPECT_EQ(CQorMemAllocator::poolAlloc(kSize), b) << "the block just freed comes back first";
        std::vector<void*> blocks{b};
        // Together with b this makes 36 blocks, three times the limit, so the frees below must
        // overflow the cache more than once.
        for (int i = 1; i < 3 * limit; ++i) blocks.push_back(CQorMemAllocator::poolAlloc(kSize));
        for (void* block : blocks) {
            CQorMemAllocator::poolFree(block);
            EXPECT_LE(CQorMemAllocator::cachedBlocks(kClass), limit);
        }
        // Keeping half leaves blocks for the next requests and room for the next frees, so a
        // thread near the limit does not go to the shared list on every call.
        EXPECT_GE(CQorMemAllocator::cachedBlocks(kClass), limit / 2) << "a full cache gives back only half";
    }).join();
}

// A thread that ends gives its cached blocks to the shared heads, where any
// other thread finds them.
TEST(CQorMemAllocator, EndingThreadReturnsItsCachedBlocks) {
    constexpr int kClass = 90;  // 1456 bytes, rarely used by other tests
    constexpr std::size_t kSize = (kClass + 1) * 16;
    std::vector<void*> freed;
    std::thread([&] {
        for (int i = 0; i < 4; ++i) freed.push_back(CQorMemAllocator::poolAlloc(kSize));
        for (void* b : freed) CQorMemAllocator::poolFree(b);
        EXPECT_EQ(CQorMemAllocator::cachedBlocks(kClass), 4);
    }).join();
    std::set<void*> shared;
    OSQueueHead& list = CQorMemAllocator::sizeClass(kClass).freeList;
    while (void* b = OSAtomicDequeue(&list, 0)) shared.insert(b);
    for (void* b : freed) EXPECT_EQ(shared.count(b), 1u) << b;
    // The list had to be emptied to search it; the blocks go back so that the class can still hand
    // them out. The join above must come first, since the cache is returned as the thread ends.
    for (void* b : shared) OSAtomicEnqueue(&list, b, 0);
}


// Processing threads never touch a thread cache (its set-up allocates and
// locks), for good; a processing call on another thread does the same while
// it lasts. Either way the class is marked, so the reserve counts it per
// active instance.
TEST(CQorMemAllocator, ProcessingThreadsAndCallsUseOnlyTheSharedListsAndMarkTheirClasses) {
    struct Case {
        const char* who;
        int c;  // classes rarely used by other tests
        bool call;
    };
    for (const Case& k : {Case{"processing thread", 91, false}, Case{"processing call", 92, true}}) {
        SCOPED_TRACE(k.who);
        const std::size_t size = static_cast<std::size_t>(k.c + 1) * 16;
        CQorMemAllocator::CSizeClass& sc = CQorMemAllocator::sizeClass(k.c);
        // Clearing the mark first means that finding it set later proves this run set it.
        const bool wasMarked = sc.processing.exchange(false);
        std::thread([&] {
            {
                // Optional, because only one case needs the object, while it must live until the
                // inner scope closes. Leaving that scope ends the processing call; enterProcessing
                // lasts as long as the thread, which is why each case runs on its own.
                std::optional<CQorMemAllocator::CProcessingCall> run;
                if (k.call) run.emplace();
                else CQorMemAllocator::enterProcessing();
                void* b = CQorMemAllocator::poolAlloc(size);
                CQorMemAllocator::poolFree(b);
                EXPECT_EQ(CQorMemAllocator::cachedBlocks(k.c), 0);
                // The list returns the newest block first, so b must be at its head if the free
                // bypassed the cache.
                void* head = OSAtomicDequeue(&sc.freeList, 0);
                EXPECT_EQ(head, b) << "the block went back to the shared list";
                OSAtomicEnqueue(&sc.freeList, head, 0);
                EXPECT_TRUE(sc.processing.load());
            }
            CQorMemAllocator::poolFree(CQorMemAllocator::poolAlloc(size));
            EXPECT_EQ(CQorMemAllocator::cachedBlocks(k.c) > 0, k.call) << "a cache after the call, none after processing";
        }).join();
        sc.processing.store(wasMarked);
    }
}

// A thread whose cache cannot be made yet is served from the shared lists,
// and makes its cache once memory comes back.
TEST(CQorMemAllocator, AThreadWithoutMemoryForItsCacheRunsUncachedAndTriesAgain) {
    constexpr int kClass = 93;
    constexpr std::size_t kSize = (kClass + 1) * 16;
    CQorMemAllocator::CSizeClass& sc = CQorMemAllocator::sizeClass(kClass);
    // With a block already on the shared list, the request below can be met without the system
    // heap even though no cache can be made.
    OSAtomicEnqueue(&sc.freeList, CQorMemAllocator::allocFromNewChunk(sc), 0);  // one waiting
    std::thread([&] {
        {
            test::CFailingSystemHeap failing(1024);
            void* b = CQorMemAllocator::poolAlloc(kSize);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(CQorMemAllocator::cachedBlocks(kClass), 0);
            CQorMemAllocator::poolFree(b);
            EXPECT_EQ(CQorMemAllocator::cachedBlocks(kClass), 0);
        }
        // Runs after the failing heap is gone. A thread that had given up on its cache for good
        // would still show 0 here.
        CQorMemAllocator::poolFree(CQorMemAllocator::poolAlloc(kSize));
        EXPECT_GT(CQorMemAllocator::cachedBlocks(kClass), 0);
    }).join();
}

}  // namespace
}  // namespace qor
