/*
 * Checks how block buffers are handed out, shared and taken back through a row of free lists. A
 * request picks a list by its size, a release that ends the last hold puts the buffer at that
 * list's head, and the next fitting request takes it from there. Each test drives this through the
 * free functions, then looks at the header in front of the samples, the list heads and the row's
 * counters. Those counters show whether a buffer was reused, newly made, given up or refused.
 */
#include "Audio/CBlockBuffer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Audio/CBlockBufferArena.h"
#include "Core/CQorMemAllocator.h"

namespace qor {
namespace {

class CBlockBufferTest : public ::testing::Test {
protected:
    // Declared before the row pointer because members are initialised in this order and the row
    // comes from the arena. Each test gets a new fixture, so lists and counters start fresh.
    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
};

TEST_F(CBlockBufferTest, RequestSizePicksListAndCapacity) {
    struct Case {
        std::int32_t bytes;
        std::int32_t list;
        std::int32_t capacity;
    };
    // Sizes round up to steps of 512 bytes: 513 needs two steps, hence list 1 and capacity 1024.
    // Above 65536 the capacity is the exact request. The order matters, since all cases share one
    // row: with 100000 ahead of 65537, the smaller request would reuse the larger buffer and
    // report capacity 100000.
    const Case cases[] = {
        {1, 0, 512},          {512, 0, 512},       {513, 1, 1024},     {4096, 7, 4096},     {3584, 6, 3584},
        {65536, 127, 65536},  {65537, 128, 65537}, {0, 0, 512},        {-8, 0, 512},        {100000, 128, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        double* buffer = allocBlockBuffer(row, c.bytes);
        const CBlockBuffer* header = CBlockBuffer::of(buffer);
        EXPECT_EQ(header->listIndex, c.list);
        EXPECT_EQ(header->capacity, c.capacity);
        EXPECT_EQ(header->refCount, 1);
        EXPECT_EQ(header->row, row);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 16, 0u);
        // The whole capacity is usable (the sanitizer build checks the bounds).
        std::memset(buffer, 0x5A, static_cast<std::size_t>(header->capacity));
        releaseBlockBuffer(buffer);
        EXPECT_EQ(row->lists[c.list], buffer);
        EXPECT_EQ(allocBlockBuffer(row, c.bytes), buffer);
        releaseBlockBuffer(buffer);
    }
}

#if !QOR_POOL_USES_SYSTEM_HEAP
TEST_F(CBlockBufferTest, PoolServesUpTo3584BytesAndTheSystemBeyond) {
    double* pooled = allocBlockBuffer(row, 3584);
    double* system = allocBlockBuffer(row, 4096);
    // The tag sits in the byte just before the raw block, so it is reached from this pointer and
    // not from the sample pointer, which lies further in, behind the header.
    const void* pooledRaw = CBlockBuffer::of(pooled)->rawBlock;
    const void* systemRaw = CBlockBuffer::of(system)->rawBlock;
    // The allocator's tag byte names the size class, 255 for a system block.
    EXPECT_EQ(static_cast<const std::uint8_t*>(pooledRaw)[-1], CQorMemAllocator::classOf(3584 + 48));
    EXPECT_EQ(static_cast<const std::uint8_t*>(systemRaw)[-1], CQorMemAllocator::kLargeTag);
    EXPECT_EQ(CQorMemAllocator::capacityOf(systemRaw), 4096u + 48u);
    releaseBlockBuffer(pooled);
    releaseBlockBuffer(system);
}
#endif

TEST_F(CBlockBufferTest, SampleAreaEndsInsideItsBlock) {
    for (std::int32_t bytes : {1, 3584, 4096, 65536, 70000}) {
        SCOPED_TRACE(bytes);
        double* buffer = allocBlockBuffer(row, bytes);
        const CBlockBuffer* header = CBlockBuffer::of(buffer);
        const auto* raw = static_cast<const unsigned char*>(header->rawBlock);
        const auto* samples = reinterpret_cast<const unsigned char*>(buffer);
        EXPECT_GE(samples - raw, 48);
        // Capacity stands on both sides, so this bounds the offset of the samples alone: at least
        // 48 bytes and no more than the overhead.
        EXPECT_LE(samples - raw + header->capacity, header->capacity + CBlockBuffer::kOverhead);
        releaseBlockBuffer(buffer);
    }
}

TEST_F(CBlockBufferTest, ReserveTopsUpEveryListUpToTheSizeAndLeavesFullerOnes) {
    struct Case {
        std::int32_t bytes;
        std::int32_t lastList;
    };
    // Up to a size inside a list, at a list's end, and past the listed sizes
    // (the large list gets none).
    const Case cases[] = {{1, 0}, {1500, 2}, {4096, 7}, {1000000, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CBlockBufferArena own;
        CBlockBufferRow* r = own.getRow(0);
        // List 0 already holds more than asked, list 1 fewer.
        double* held[4];
        // All four are taken before any goes back; releasing inside this loop would hand out the
        // same buffer four times and leave just one waiting.
        for (double*& b : held) b = allocBlockBuffer(r, 100);
        double* one = allocBlockBuffer(r, 1000);
        for (double* b : held) releaseBlockBuffer(b);
        releaseBlockBuffer(one);
        reserveBlockBuffers(r, c.bytes, 3, false);
        for (std::int32_t l = 0; l < CBlockBufferRow::kListCount; ++l) {
            const std::int32_t bytes = (l + 1) * CBlockBufferRow::kListStepBytes;
            const std::int32_t before = l == 0 ? 4 : l == 1 ? 1 : 0;
            // For 1500 bytes and a count of 3, list 0 keeps its 4, list 1 grows from 1 to 3, list
            // 2 from 0 to 3, and the rest stay empty.
            EXPECT_EQ(waitingBlockBuffers(r, bytes), l <= c.lastList ? std::max(before, 3) : before) << "list " << l;
        }
        EXPECT_EQ(r->newBlocks, own.countWaitingBuffers());
        EXPECT_TRUE(own.listsAreSound());
        // Reserved buffers are whole: every byte of the largest is usable.
        double* largest = allocBlockBuffer(r, (c.lastList + 1) * CBlockBufferRow::kListStepBytes);
        std::memset(largest, 0x5A, static_cast<std::size_t>(blockBufferCapacity(largest)));
        releaseBlockBuffer(largest);
    }
}

// A real-time thread must not be the first to touch a reserved page.
TEST_F(CBlockBufferTest, ReservedBuffersAreFaultedInWhenAsked) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // 32768 bytes is 64 steps of 512, so lists 0 to 63 are filled.
    reserveBlockBuffers(row, 32768, 2, true);
    for (std::int32_t l = 0; l < 64; ++l) {
        // A waiting buffer stores the pointer to the next one in its own first bytes, so the list
        // is walked through the sample memory.
        for (const double* b = row->lists[l]; b; b = *reinterpret_cast<double* const*>(b)) {
            // mincore accepts only a page-aligned start, so the address is rounded down, and the
            // vector gets one entry per page touched, a partial last page included.
            const auto start = reinterpret_cast<std::uintptr_t>(b) & ~(page - 1);
            const auto end = reinterpret_cast<std::uintptr_t>(b) + static_cast<std::size_t>(blockBufferCapacity(b));
            std::vector<unsigned char> resident((end - start + page - 1) / page);
            ASSERT_EQ(mincore(reinterpret_cast<void*>(start), end - start, resident.data()), 0);
            for (std::size_t p = 0; p < resident.size(); ++p) EXPECT_TRUE(resident[p] & 1) << "list " << l << ", page " << p;
        }
    }
}

TEST_F(CBlockBufferTest, LastOfSeveralHoldersReturnsTheBuffer) {
    double* buffer = allocBlockBuffer(row, 4096);
    retainBlockBuffer(buffer);
    retainBlockBuffer(buffer);
    ASSERT_EQ(blockBufferRefCount(buffer), 3);
    releaseBlockBuffer(buffer);
    releaseBlockBuffer(buffer);
    EXPECT_EQ(blockBufferRefCount(buffer), 1);
    EXPECT_EQ(row->lists[7], nullptr);
    releaseBlockBuffer(buffer);
    EXPECT_EQ(row->lists[7], buffer);
    // 4000 rounds up to 4096, so it draws on list 7 as well.
    EXPECT_EQ(allocBlockBuffer(row, 4000), buffer);
    EXPECT_EQ(row->newBlocks, 1);
    releaseBlockBuffer(buffer);
}

// All four sizes fit in 512 bytes and therefore share list 0, which works as a stack.
TEST_F(CBlockBufferTest, ListsHandOutTheLastReleasedFirst) {
    double* a = allocBlockBuffer(row, 100);
    double* b = allocBlockBuffer(row, 200);
    ASSERT_NE(a, b);
    releaseBlockBuffer(a);
    releaseBlockBuffer(b);
    EXPECT_EQ(allocBlockBuffer(row, 300), b);
    EXPECT_EQ(allocBlockBuffer(row, 400), a);
    EXPECT_EQ(row->newBlocks, 2);
    releaseBlockBuffer(a);
    releaseBlockBuffer(b);
}

TEST_F(CBlockBufferTest, LargeListReusesItsHeadOnlyWhenBigEnough) {
    struct Case {
        std::int32_t released;
        std::int32_t requested;
        bool reused;
    };
    const Case cases[] = {
        {66000, 70000, false},
        {100000, 70000, true},
        {70000, 70000, true},
        {60000, 70000, false},  // list 117 is never searched for large requests
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.released << " then " << c.requested);
        CBlockBufferArena own;
        CBlockBufferRow* r = own.getRow(0);
        double* first = allocBlockBuffer(r, c.released);
        releaseBlockBuffer(first);
        double* second = allocBlockBuffer(r, c.requested);
        // A replaced block may come back from the system at the same address,
        // so the counters tell reuse apart.
        if (c.reused) {
            EXPECT_EQ(second, first);
        }
        // The first buffer's header is read only in the reuse case; after a replacement that block
        // has been freed.
        EXPECT_EQ(CBlockBuffer::of(second)->capacity, c.reused ? CBlockBuffer::of(first)->capacity : c.requested);
        // A released 60000 goes to list 117 and stays there, so two blocks are made but none is
        // freed. A released 66000 is the large list's head, too small for 70000, and is freed.
        const bool replacedLarge = !c.reused && c.released > 65536;
        EXPECT_EQ(r->freedBlocks, replacedLarge ? 1 : 0);
        EXPECT_EQ(r->newBlocks, c.reused ? 1 : 2);
        releaseBlockBuffer(second);
        EXPECT_TRUE(own.listsAreSound());
    }
}

TEST_F(CBlockBufferTest, ReplacedLargeBufferServesTheSmallerRequestAfterIt) {
    releaseBlockBuffer(allocBlockBuffer(row, 66000));
    double* big = allocBlockBuffer(row, 70000);
    EXPECT_EQ(CBlockBuffer::of(big)->capacity, 70000);
    releaseBlockBuffer(big);
    // The 66000 block was given up for the 70000 one, which is now the head and big enough.
    EXPECT_EQ(allocBlockBuffer(row, 66000), big);
    releaseBlockBuffer(big);
}

TEST_F(CBlockBufferTest, SecondReleaseOfAFreeBufferIsRefused) {
    double* a = allocBlockBuffer(row, 512);
    releaseBlockBuffer(a);
    releaseBlockBuffer(a);
    // The refused release is counted and leaves the list as it was, with the buffer on it once.
    EXPECT_EQ(row->refusedReleases, 1);
    EXPECT_TRUE(arena.listsAreSound());
    // Listed twice, it would now go to two holders.
    double* first = allocBlockBuffer(row, 512);
    double* second = allocBlockBuffer(row, 512);
    EXPECT_NE(first, second);
    releaseBlockBuffer(first);
    releaseBlockBuffer(second);
}

TEST_F(CBlockBufferTest, SlotReleaseSkipsAnEmptySlotAndKeepsThePointer) {
    double* empty = nullptr;
    releaseBlockBuffer(&empty);
    // The cast selects the overload taking the buffer itself; a bare nullptr would match the slot
    // overload equally well.
    releaseBlockBuffer(static_cast<double*>(nullptr));
    EXPECT_EQ(arena.countWaitingBuffers(), 0);

    double* slot = allocBlockBuffer(row, 64);
    double* const held = slot;
    releaseBlockBuffer(&slot);
    // The slot keeps its address after the release, so a non-null slot does not mean the buffer is
    // still held.
    EXPECT_EQ(slot, held);
    EXPECT_EQ(row->lists[0], held);
}

}  // namespace
}  // namespace qor
