#pragma once
// The block-buffer arena of one plug-in instance: its rows of free lists,
// and the kernel context of the filter kernels (their keyed workspaces and
// recycled call records). The plug-in core creates it, hands row 0 to every
// process it creates and destroys it with the instance; destruction gives
// every waiting block back to the allocator. Used on the audio side only.
#include <cstdint>

#include "Audio/CBlockBufferRow.h"
#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"

namespace qor {

class CZOLMAContextWorkspace;

class CBlockBufferArena : public CCheckedObject {
public:
    CBlockBufferArena() = default;
    CBlockBufferArena(const CBlockBufferArena&) = delete;
    CBlockBufferArena& operator=(const CBlockBufferArena&) = delete;
    // Deletes the keyed objects, frees the extra blocks, then every block
    // waiting in any list of any row and the rows. Buffers still held
    // elsewhere are not the arena's to free.
    virtual ~CBlockBufferArena();

    // Row `index`, made with empty lists on first request; null for a
    // negative index.
    CBlockBufferRow* getRow(std::int32_t index);
    std::int32_t getRowCount() const { return mRowCount; }

    // Checks of the lists, for tests and diagnostics: the number of buffers
    // waiting in every row, and whether each list is sound (every waiting
    // buffer belongs to that row and list, has no holder, and appears once).
    std::int64_t countWaitingBuffers() const;
    bool listsAreSound() const;

    // Pool blocks the arena owns while they wait for reuse (the kernels'
    // call records), each linking the next through its first 8 bytes.
    // Take gives the most recently pushed block, or null.
    void* takeExtraBlock();
    void pushExtraBlock(void* block);
    std::int32_t countExtraBlocks() const;

    // Owned objects under i32 keys (65535: the filter workspace). Setting a
    // key deletes the object held there before; null only deletes.
    CZOLMAContextWorkspace* getKeyedObject(std::int32_t key) const;
    void setKeyedObject(std::int32_t key, CZOLMAContextWorkspace* object);

private:
    CPoolArray<CBlockBufferRow*> mRows;
    std::int32_t mRowCount = 0;
    void* mExtraBlocks = nullptr;
    COrderedMap<std::int32_t, CZOLMAContextWorkspace*> mKeyedObjects;
};

}  // namespace qor
