#pragma once
// In-memory output stream that records are serialised into before they are
// compressed, sent or stored. Bytes go into a chain of blocks that never
// move; the first 1024 bytes live inside the object, so short records need
// no allocation. Owned by its creator (often on the stack); one thread.
#include <cstdint>

#include "Core/COutputStream.h"
#include "Core/CPoolArray.h"
#include "Core/CQorMemAllocator.h"

namespace qor {

class CByteBuffer;

class CWriteSeqBuffer : public CQorMemAllocator, public COutputStream {
public:
    static constexpr std::int32_t kFirstBlockBytes = 1024;
    static constexpr std::int32_t kSmallBlockBytes = 2048;
    static constexpr std::int32_t kLargeBlockBytes = 32768;
    // Blocks 2 to 6 are small, later ones large.
    static constexpr std::int32_t kSmallBlockLimit = 6;

    struct Block {
        unsigned char* data;
        std::int32_t size;  // bytes held; set when the block is closed
    };

    CWriteSeqBuffer();
    // The write pointer and the first block record point into the object.
    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;
    ~CWriteSeqBuffer() override;

    // Fail only for a negative count or a total that would reach 2 GB.
    [[nodiscard]] CError* write(const void* data, std::int32_t count) override;
    [[nodiscard]] CError* writeText(const char* text, bool withTerminator) override;
    [[nodiscard]] CError* writeText(const std::int32_t* text, bool withTerminator) override;

    // Bytes held.
    std::int32_t getSize() const { return mTotal; }
    // Frees every block but the first; the buffer is empty again.
    void clear();
    // Gives `buffer` exactly the bytes held, then clears.
    void moveToBuffer(CByteBuffer& buffer);
    // Writes the bytes held to `stream`, block by block; the buffer is unchanged.
    [[nodiscard]] CError* writeTo(COutputStream& stream) const;
    // Copies the bytes held to `destination` (room for getSize() bytes).
    void copyTo(void* destination) const;
    // Diagnostic: the bytes held, raw, to standard output.
    void dumpToStdout() const;

    std::int32_t blockCount() const { return mBlockCount; }
    // Capacity of the current (last) block.
    std::int32_t blockCapacity() const { return mBlockCapacity; }

private:
    // Closes the current block and starts one of `capacity` bytes.
    void startBlock(std::int32_t capacity);
    void freeBlocks();
    void reset();
    // False when the text would take the total to 2 GB; it stops there.
    template <class Char, int Reserve>
    bool appendText(const Char* text, bool withTerminator);

    std::int32_t mBlockCapacity;
    std::int32_t mFree;
    unsigned char* mWrite;
    CPoolArray<Block> mBlocks;  // room for 4 records inside
    std::int32_t mBlockCount;
    std::int32_t mTotal;  // bytes held, kept so that no write can pass 2 GB
    unsigned char mFirstBlock[kFirstBlockBytes];
};

}  // namespace qor
