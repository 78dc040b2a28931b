#include "Audio/CBlockBufferArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CBlockBuffer.h"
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

// A kernel workspace that, like the filter kernels' one, holds a block
// buffer and call records, and gives them back to its arena as it goes.
class CTestWorkspace : public CBlockBufferArena::CKeyedObject {
public:
    CTestWorkspace(CBlockBufferArena* arena, std::vector<std::string>* log, const char* name)
        : mArena(arena), mLog(log), mName(name), mBuffer(allocBlockBuffer(arena->getRow(0), 4096)) {}
    ~CTestWorkspace() override {
        mLog->push_back(mName + " extra=" + std::to_string(mArena->getExtraBlockCount()));
        releaseBlockBuffer(mBuffer);
        mArena->pushExtraBlock(CQorMemAllocator::alloc(64));
    }

private:
    CBlockBufferArena* mArena;
    std::vector<std::string>* mLog;
    std::string mName;
    double* mBuffer;
};

TEST(CBlockBufferArena, ExtraBlocksComeBackLastPushedFirst) {
    CBlockBufferArena arena;
    EXPECT_EQ(arena.popExtraBlock(), nullptr);
    void* a = CQorMemAllocator::alloc(8);
    void* b = CQorMemAllocator::alloc(200);
    arena.pushExtraBlock(a);
    arena.pushExtraBlock(b);
    arena.pushExtraBlock(nullptr);
    EXPECT_EQ(arena.getExtraBlockCount(), 2);
    EXPECT_EQ(arena.popExtraBlock(), b);
    arena.pushExtraBlock(b);
    EXPECT_EQ(arena.popExtraBlock(), b);
    EXPECT_EQ(arena.popExtraBlock(), a);
    EXPECT_EQ(arena.popExtraBlock(), nullptr);
    EXPECT_EQ(arena.getExtraBlockCount(), 0);
    // Left with the arena: its destructor frees them.
    arena.pushExtraBlock(a);
    arena.pushExtraBlock(b);
}

TEST(CBlockBufferArena, KeyedObjectsAreReplacedRemovedAndOwned) {
    std::vector<std::string> log;
    CBlockBufferArena arena;
    EXPECT_EQ(arena.getObject(CBlockBufferArena::kFilterWorkspaceKey), nullptr);
    auto* first = new CTestWorkspace(&arena, &log, "first");
    auto* second = new CTestWorkspace(&arena, &log, "second");
    arena.setObject(CBlockBufferArena::kFilterWorkspaceKey, first);
    arena.setObject(3, second);
    EXPECT_EQ(arena.getObject(65535), first);
    EXPECT_EQ(arena.getObject(3), second);
    EXPECT_EQ(arena.getObject(4), nullptr);

    arena.setObject(3, second);  // the same object again stays
    EXPECT_TRUE(log.empty());
    auto* third = new CTestWorkspace(&arena, &log, "third");
    arena.setObject(65535, third);
    EXPECT_EQ(log, std::vector<std::string>({"first extra=0"}));
    EXPECT_EQ(arena.getObject(65535), third);
    arena.setObject(3, nullptr);
    EXPECT_EQ(arena.getObject(3), nullptr);
    EXPECT_EQ(log.size(), 2u);
    arena.setObject(3, nullptr);  // nothing there: nothing happens
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(arena.getExtraBlockCount(), 2);
}

TEST(CBlockBufferArena, DestructionEndsKeyedObjectsBeforeTheBlocksTheyGiveBack) {
    // The workspaces see the extra blocks still listed when they go, and what
    // they hand back (an extra block, a block buffer) is freed after them;
    // the sanitizer build reports anything left behind.
    std::vector<std::string> log;
    auto* arena = new CBlockBufferArena;
    arena->pushExtraBlock(CQorMemAllocator::alloc(48));
    arena->setObject(65535, new CTestWorkspace(arena, &log, "workspace"));
    arena->setObject(-2, new CTestWorkspace(arena, &log, "context"));
    delete arena;
    EXPECT_EQ(log, std::vector<std::string>({"context extra=1", "workspace extra=2"}));
}

}  // namespace
}  // namespace qor
