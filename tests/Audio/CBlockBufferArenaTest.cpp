#include "Audio/CBlockBufferArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/ZOLMA/CZOLMAContextWorkspace.h"
#include "Core/CQorMemAllocator.h"

namespace qor {
namespace {

TEST(CBlockBufferArena, RowsAreMadeEmptyOnFirstRequestAndKept) {
    CBlockBufferArena arena;
    EXPECT_EQ(arena.getRowCount(), 0);
    EXPECT_EQ(arena.getRow(-1), nullptr);
    CBlockBufferRow* row = arena.getRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(arena.getRow(0), row);
    for (const double* head : row->lists) EXPECT_EQ(head, nullptr);

    // Rows far beyond the inline room grow the row array; earlier rows stay.
    CBlockBufferRow* far = arena.getRow(40);
    EXPECT_EQ(arena.getRowCount(), 41);
    EXPECT_NE(far, row);
    EXPECT_EQ(arena.getRow(0), row);
    EXPECT_EQ(arena.getRow(40), far);
    EXPECT_NE(arena.getRow(7), nullptr);
}

TEST(CBlockBufferArena, DestructionFreesEveryWaitingBlockOfEveryRow) {
    // The sanitizer build reports any block this leaves behind.
    auto* arena = new CBlockBufferArena;
    for (std::int32_t r : {0, 3, 9}) {
        CBlockBufferRow* row = arena->getRow(r);
        std::vector<double*> held;
        for (std::int32_t bytes : {8, 512, 4096, 8192, 65536, 80000, 100}) held.push_back(allocBlockBuffer(row, bytes));
        for (double* b : held) releaseBlockBuffer(b);
    }
    EXPECT_EQ(arena->countWaitingBuffers(), 3 * 7);
    EXPECT_TRUE(arena->listsAreSound());
    delete arena;
}

TEST(CBlockBufferArena, SoundnessCheckFindsAListThatRunsInACircle) {
    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
    double* a = allocBlockBuffer(row, 64);
    double* b = allocBlockBuffer(row, 64);
    releaseBlockBuffer(a);
    releaseBlockBuffer(b);
    ASSERT_TRUE(arena.listsAreSound());

    // b -> a -> b: the state a double listing would leave.
    double* saved;
    std::memcpy(&saved, a, sizeof saved);
    std::memcpy(a, &b, sizeof b);
    EXPECT_FALSE(arena.listsAreSound());
    std::memcpy(a, &saved, sizeof saved);

    // A waiting buffer that still has a holder.
    CBlockBuffer::of(a)->refCount = 1;
    EXPECT_FALSE(arena.listsAreSound());
    CBlockBuffer::of(a)->refCount = 0;
    EXPECT_TRUE(arena.listsAreSound());
}

// Producers hand each buffer to several holders, holders give their
// reference up in any order. A shadow count per buffer checks that nothing
// in use is handed out again and that each buffer comes back exactly once.
TEST(CBlockBufferArena, EveryHolderGivesUpExactlyOneReference) {
    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
    std::mt19937 random(20261214);
    const std::int32_t sizes[] = {8, 512, 1000, 4096, 4104, 32768, 65536, 70000, 90000};
    std::map<double*, std::int32_t> holders;  // buffer -> references the test holds
    std::vector<double*> references;          // one entry per reference held

    for (int step = 0; step < 20000; ++step) {
        const auto choice = random() % 10;
        if (choice < 3 || references.empty()) {
            double* b = allocBlockBuffer(row, sizes[random() % std::size(sizes)]);
            ASSERT_EQ(holders.count(b), 0u) << "handed out while still held";
            ASSERT_EQ(blockBufferRefCount(b), 1);
            // A producer with several consumers adds one reference per extra one.
            const std::int32_t consumers = 1 + static_cast<std::int32_t>(random() % 4);
            for (std::int32_t i = 1; i < consumers; ++i) retainBlockBuffer(b);
            holders[b] = consumers;
            for (std::int32_t i = 0; i < consumers; ++i) references.push_back(b);
        } else {
            const std::size_t pick = random() % references.size();
            double* b = references[pick];
            references[pick] = references.back();
            references.pop_back();
            ASSERT_EQ(blockBufferRefCount(b), holders[b]);
            releaseBlockBuffer(b);
            if (--holders[b] == 0) holders.erase(b);
        }
    }
    for (double* b : references) releaseBlockBuffer(b);
    EXPECT_EQ(row->refusedReleases, 0);
    EXPECT_TRUE(arena.listsAreSound());
    EXPECT_EQ(arena.countWaitingBuffers(), row->newBlocks - row->freedBlocks);
}

TEST(CBlockBufferArena, SteadyTrafficTakesNothingFromTheAllocator) {
    CBlockBufferArena arena;
    CBlockBufferRow* row = arena.getRow(0);
    const std::int32_t blockLengths[] = {64, 512, 4096, 1, 0, 333, 512};
    // One block: the host input, three module outputs sharing it, a mix.
    auto runBlock = [&](std::int32_t n) {
        double* input = allocBlockBuffer(row, n * 8);
        retainBlockBuffer(input);
        retainBlockBuffer(input);
        double* outputs[3];
        for (double*& o : outputs) o = allocBlockBuffer(row, n * 8);
        double* mix = allocBlockBuffer(row, n * 8);
        for (double* o : outputs) releaseBlockBuffer(o);
        releaseBlockBuffer(mix);
        for (int i = 0; i < 3; ++i) releaseBlockBuffer(input);
    };
    for (std::int32_t n : blockLengths) runBlock(n);
    const std::int64_t blocks = row->newBlocks;

    test::CAllocationCounter counter;
    for (int round = 0; round < 200; ++round) {
        for (std::int32_t n : blockLengths) runBlock(n);
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(row->newBlocks, blocks);
    EXPECT_EQ(arena.countWaitingBuffers(), blocks);
    EXPECT_TRUE(arena.listsAreSound());
}

// Counts its deletions, to see the arena delete what it owns exactly once.
class CCountedWorkspace : public CZOLMAContextWorkspace {
public:
    explicit CCountedWorkspace(std::int32_t* deleted) : mDeleted(deleted) {}
    ~CCountedWorkspace() override { ++*mDeleted; }

private:
    std::int32_t* mDeleted;
};

TEST(CBlockBufferArena, KeyedObjectsAreOwnedReplacedAndDeletedWithTheArena) {
    std::int32_t deleted = 0;
    auto* arena = new CBlockBufferArena;
    EXPECT_EQ(arena->getKeyedObject(65535), nullptr);
    auto* first = new CCountedWorkspace(&deleted);
    arena->setKeyedObject(65535, first);
    arena->setKeyedObject(65535, first);  // the same object again is kept, not deleted
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(arena->getKeyedObject(65535), first);

    auto* second = new CCountedWorkspace(&deleted);
    arena->setKeyedObject(65535, second);
    EXPECT_EQ(deleted, 1) << "a replaced object is deleted";
    EXPECT_EQ(arena->getKeyedObject(65535), second);

    arena->setKeyedObject(3, new CCountedWorkspace(&deleted));
    arena->setKeyedObject(-7, new CCountedWorkspace(&deleted));
    arena->setKeyedObject(3, nullptr);
    EXPECT_EQ(deleted, 2) << "setting null deletes and forgets";
    EXPECT_EQ(arena->getKeyedObject(3), nullptr);
    EXPECT_EQ(arena->getKeyedObject(4), nullptr);

    delete arena;
    EXPECT_EQ(deleted, 4) << "the arena deletes what it still holds";
}

TEST(CBlockBufferArena, ExtraBlocksComeBackLastInFirstOutAndAreFreedWithTheArena) {
    // The sanitizer build reports blocks the arena does not free.
    auto* arena = new CBlockBufferArena;
    EXPECT_EQ(arena->takeExtraBlock(), nullptr);
    void* a = CQorMemAllocator::alloc(64);
    void* b = CQorMemAllocator::alloc(64);
    arena->pushExtraBlock(a);
    arena->pushExtraBlock(b);
    EXPECT_EQ(arena->countExtraBlocks(), 2);
    EXPECT_EQ(arena->takeExtraBlock(), b);
    EXPECT_EQ(arena->takeExtraBlock(), a);
    EXPECT_EQ(arena->takeExtraBlock(), nullptr);
    arena->pushExtraBlock(a);
    arena->pushExtraBlock(b);
    for (int i = 0; i < 3; ++i) arena->pushExtraBlock(CQorMemAllocator::alloc(48));
    EXPECT_EQ(arena->countExtraBlocks(), 5);
    delete arena;
}

}  // namespace
}  // namespace qor
