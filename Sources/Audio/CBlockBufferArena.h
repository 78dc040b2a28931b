#pragma once
// The block-buffer arena of one plug-in instance: its rows of free lists.
// The plug-in core creates it, hands row 0 to every process it creates and
// destroys it with the instance; destruction gives every waiting block back
// to the allocator. Rows are made and used on the audio side only.
#include <cstdint>

#include "Audio/CBlockBufferRow.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CBlockBufferArena : public CCheckedObject {
public:
    CBlockBufferArena() = default;
    CBlockBufferArena(const CBlockBufferArena&) = delete;
    CBlockBufferArena& operator=(const CBlockBufferArena&) = delete;
    // Frees every block waiting in any list of any row, then the rows.
    // Buffers still held elsewhere are not the arena's to free.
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

private:
    CPoolArray<CBlockBufferRow*> mRows;
    std::int32_t mRowCount = 0;
};

}  // namespace qor
