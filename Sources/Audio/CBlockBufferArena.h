#pragma once
// The block-buffer arena of one plug-in instance: its rows of free lists,
// and the kernel context the filter kernels keep their own records in.
// The plug-in core creates it, hands row 0 to every process it creates and
// destroys it with the instance; destruction gives every waiting block back
// to the allocator. Everything in it is used on the audio side only.
#include <cstdint>

#include "Audio/CBlockBufferRow.h"
#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"

namespace qor {

class CBlockBufferArena : public CCheckedObject {
public:
    // Base of what the kernels keep under a key: the arena deletes it
    // through this destructor.
    class CKeyedObject : public CCheckedObject {
    public:
        CKeyedObject() = default;
        CKeyedObject(const CKeyedObject&) = delete;
        CKeyedObject& operator=(const CKeyedObject&) = delete;
        virtual ~CKeyedObject() = default;
    };

    // The key of the filter kernels' workspace.
    static constexpr std::int32_t kFilterWorkspaceKey = 65535;

    CBlockBufferArena() = default;
    CBlockBufferArena(const CBlockBufferArena&) = delete;
    CBlockBufferArena& operator=(const CBlockBufferArena&) = delete;
    // Destroys the keyed objects, frees the extra blocks, then every block
    // waiting in any list of any row and the rows, in that order: a keyed
    // object may hand extra blocks or buffers back while it goes. Buffers
    // still held elsewhere are not the arena's to free.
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

    // Kernel context.
    // Extra blocks: pool blocks of at least 8 bytes that the kernels keep
    // for reuse (their call records). A pushed block belongs to the arena
    // until it is popped again; its first 8 bytes link to the next one.
    void pushExtraBlock(void* block);
    // The block pushed last, or null when none waits.
    void* popExtraBlock();
    std::int32_t getExtraBlockCount() const { return mExtraBlockCount; }

    // Keyed objects: the object under `key`, or null.
    CKeyedObject* getObject(std::int32_t key) const;
    // Stores `object` (owned from now on, may be null) under `key`; an
    // object stored there before is destroyed.
    void setObject(std::int32_t key, CKeyedObject* object);

private:
    CPoolArray<CBlockBufferRow*> mRows;
    std::int32_t mRowCount = 0;
    void* mExtraBlocks = nullptr;
    std::int32_t mExtraBlockCount = 0;
    COrderedMap<std::int32_t, CKeyedObject*> mObjects;
};

}  // namespace qor
