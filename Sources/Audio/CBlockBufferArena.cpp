/*
 * Keeps the free lists of sample buffers for reuse, along with a stack of spare blocks and a map
 * of owned objects, and tears them all down together. Rows are made on demand by index. Waiting
 * buffers and spare blocks are chained through their own first bytes, so the lists need no extra
 * nodes. Nothing here locks, so calls must not overlap.
 */
#include "Audio/CBlockBufferArena.h"

#include <cstring>
#include <new>

#include "Audio/CBlockBuffer.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

inline double* nextOf(const double* buffer) {
    double* next;
    std::memcpy(&next, buffer, sizeof next);
    return next;
}

}  // namespace

CBlockBufferArena::~CBlockBufferArena() {
    // One at a time: a destructor may look objects up or store others.
    while (auto* node = mObjects.first()) {
        CKeyedObject* object = node->value;
        // Erased before the delete, so the destructor can't find its own dying object by key and
        // the loop moves on to whatever is left.
        mObjects.erase(node);
        delete object;
    }
    while (void* block = popExtraBlock()) CQorMemAllocator::free(block);
    for (std::int32_t r = mRowCount - 1; r >= 0; --r) {
        CBlockBufferRow* row = mRows.data[r];
        if (!row) continue;
        for (double*& head : row->lists) {
            while (head) {
                double* buffer = head;
                // The link lies inside the block, so it has to be read before the block is freed.
                head = nextOf(buffer);
                CQorMemAllocator::free(CBlockBuffer::of(buffer)->rawBlock);
            }
        }
        // Rows are built by placement new in allocator memory, so they are destroyed by hand and
        // not with delete.
        row->~CBlockBufferRow();
        CQorMemAllocator::free(row);
    }
}

CBlockBufferRow* CBlockBufferArena::getRow(std::int32_t index) {
    if (index < 0) return nullptr;
    if (index >= mRowCount) {
        if (index >= mRows.capacity) {
            std::int32_t capacity = mRows.capacity;
            while (capacity <= index) capacity = CPoolArray<CBlockBufferRow*>::grown(capacity);
            mRows.reserve(capacity);
        }
        // Null marks a row not made yet. On an empty arena, getRow(5) sets slots 0 to 5 to null,
        // then makes row 5 alone.
        for (std::int32_t r = mRowCount; r <= index; ++r) mRows.data[r] = nullptr;
        mRowCount = index + 1;
    }
    CBlockBufferRow*& row = mRows.data[index];
    if (!row) row = new (CQorMemAllocator::alloc(sizeof(CBlockBufferRow))) CBlockBufferRow();
    return row;
}

void CBlockBufferArena::pushExtraBlock(void* block) {
    if (!block) return;
    std::memcpy(block, &mExtraBlocks, sizeof mExtraBlocks);
    mExtraBlocks = block;
    ++mExtraBlockCount;
}

void* CBlockBufferArena::popExtraBlock() {
    void* block = mExtraBlocks;
    if (!block) return nullptr;
    std::memcpy(&mExtraBlocks, block, sizeof mExtraBlocks);
    --mExtraBlockCount;
    return block;
}

CBlockBufferArena::CKeyedObject* CBlockBufferArena::getObject(std::int32_t key) const {
    const auto* node = mObjects.find(key);
    return node ? node->value : nullptr;
}

void CBlockBufferArena::setObject(std::int32_t key, CKeyedObject* object) {
    CKeyedObject* old = nullptr;
    if (object) {
        // The old value is deleted below, so a freshly inserted node has to start with a null
        // value.
        auto* node = mObjects.findOrInsert(key);
        old = node->value;
        node->value = object;
    } else if (auto* node = mObjects.find(key)) {
        old = node->value;
        mObjects.erase(node);
    }
    // Deleted last, when the map is already up to date for a destructor that uses it. Storing the
    // same pointer again must not destroy it.
    if (old != object) delete old;
}

std::int64_t CBlockBufferArena::countWaitingBuffers() const {
    std::int64_t count = 0;
    for (std::int32_t r = 0; r < mRowCount; ++r) {
        const CBlockBufferRow* row = mRows.data[r];
        if (!row) continue;
        for (const double* head : row->lists) {
            for (const double* b = head; b; b = nextOf(b)) ++count;
        }
    }
    return count;
}

bool CBlockBufferArena::listsAreSound() const {
    for (std::int32_t r = 0; r < mRowCount; ++r) {
        const CBlockBufferRow* row = mRows.data[r];
        if (!row) continue;
        for (std::int32_t l = 0; l < CBlockBufferRow::kListCount; ++l) {
            // The slow walker checks every buffer; the fast one meets it
            // again only when the list runs in a circle.
            const double* slow = row->lists[l];
            const double* fast = slow;
            while (slow) {
                const CBlockBuffer* h = CBlockBuffer::of(slow);
                // Checked before the link is followed, because a held buffer has samples where the
                // link would be.
                if (h->row != row || h->listIndex != l || h->refCount != 0) return false;
                if (l < CBlockBufferRow::kLargeList && h->capacity != (l + 1) * CBlockBufferRow::kListStepBytes)
                    return false;
                slow = nextOf(slow);
                // In a circle A, B, A the walkers stand at B and A after one round and both at A
                // after the second.
                for (int step = 0; step < 2 && fast; ++step) fast = nextOf(fast);
                if (fast && fast == slow) return false;
            }
        }
    }
    return true;
}

}  // namespace qor
