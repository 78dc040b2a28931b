/*
 * Collects written bytes in a chain of blocks, with mWrite and mFree tracking the open end of the
 * last one. A write fills what is left of that block, then startBlock() records how much it holds
 * and opens the next. So the size of an earlier block is in its record, while that of the last is
 * mBlockCapacity - mFree. Text is encoded as UTF-8 straight into the blocks. Clearing or moving
 * out frees the heap blocks before reset() returns to the block inside the object.
 */
#include "Core/CWriteSeqBuffer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

namespace {

CError* tooLarge() {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CWriteSeqBuffer_write_Greater2GB The size of the buffer would be above allowed 2 GB.");
}

}  // namespace

CWriteSeqBuffer::CWriteSeqBuffer() {
    mBlocks.reserve(4);
    // reset() writes block record 0, so the array needs its room first.
    reset();
}

CWriteSeqBuffer::~CWriteSeqBuffer() { freeBlocks(); }

// Only points the members back at the inner block and forgets later records: heap blocks must be
// freed beforehand or they leak.
void CWriteSeqBuffer::reset() {
    mBlockCapacity = kFirstBlockBytes;
    mFree = kFirstBlockBytes;
    mWrite = mFirstBlock;
    mBlocks.data[0] = Block{mFirstBlock, 0};
    mBlockCount = 1;
    mTotal = 0;
}

// Starts at 1 because block 0 is mFirstBlock, part of the object. Afterwards mWrite may still
// point into a freed block, so further use needs reset() first.
void CWriteSeqBuffer::freeBlocks() {
    for (std::int32_t i = 1; i < mBlockCount; ++i) CQorMemAllocator::free(mBlocks.data[i].data);
    mBlockCount = 1;
}

void CWriteSeqBuffer::clear() {
    freeBlocks();
    reset();
}

// Needs mFree up to date, because the closing block's size is computed from it: 1024 - 3 = 1021
// bytes when three were left unused.
void CWriteSeqBuffer::startBlock(std::int32_t capacity) {
    mBlocks.data[mBlockCount - 1].size = mBlockCapacity - mFree;
    if (mBlockCount == mBlocks.capacity) mBlocks.reserve(CPoolArray<Block>::grown(mBlocks.capacity));
    auto* block = static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(capacity)));
    mBlocks.data[mBlockCount++] = Block{block, 0};
    mBlockCapacity = capacity;
    mFree = capacity;
    mWrite = block;
}

CError* CWriteSeqBuffer::write(const void* data, std::int32_t count) {
    if (count < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CWriteSeqBuffer_write_InvalidCount Invalid byte count %1.", CString::fromInt(count));
    // Subtracting keeps the test itself from overflowing, as mTotal + count could. It comes before
    // any change, so a refused write leaves the buffer as it was.
    if (count > INT_MAX - mTotal) return tooLarge();
    const auto* bytes = static_cast<const unsigned char*>(data);
    mTotal += count;
    if (count <= mFree) {
        if (count > 0) std::memcpy(mWrite, bytes, static_cast<std::size_t>(count));
        mWrite += count;
        mFree -= count;
        return nullptr;
    }
    // The data is split here: 3000 bytes into an empty buffer put 1024 in the first block and 1976
    // in a new one of 2048, leaving 72 free.
    const std::int32_t head = mFree;
    if (head > 0) std::memcpy(mWrite, bytes, static_cast<std::size_t>(head));
    mFree = 0;
    const std::int32_t rest = count - head;
    // One large write gets one block that takes all of its rest.
    startBlock(std::max(rest, mBlockCount < kSmallBlockLimit ? kSmallBlockBytes : kLargeBlockBytes));
    std::memcpy(mWrite, bytes + head, static_cast<std::size_t>(rest));
    mWrite += rest;
    mFree -= rest;
    return nullptr;
}

// Encodes code points up to the first 0. Reserve is the most bytes one Char can need; that much
// room is ensured before each character and before the closing 0, so no character is split between
// blocks. The loop works on out and end: mWrite and mFree are brought up to date before
// startBlock() and at the end, mTotal only at the end.
template <class Char, int Reserve>
bool CWriteSeqBuffer::appendText(const Char* text, bool withTerminator) {
    bool fits = true;
    unsigned char* out = mWrite;
    unsigned char* end = mWrite + mFree;
    std::int32_t closedBytes = 0;  // bytes of this text in blocks closed on the way
    unsigned char* blockStart = mWrite;
    for (const Char* p = text;; ++p) {
        if (end - out < Reserve) {
            // The few bytes left stay empty; the closed block records what it holds.
            closedBytes += static_cast<std::int32_t>(out - blockStart);
            // The next block holds at most 32768 bytes, so asking for that much headroom keeps its
            // contents from taking the total past INT_MAX. Text encoded before the stop stays in
            // the buffer and is counted.
            if (std::int64_t{mTotal} + closedBytes > INT_MAX - kLargeBlockBytes) {
                fits = false;
                withTerminator = false;
                // closedBytes already includes these bytes; moving blockStart makes the final sum
                // add 0 for them.
                blockStart = out;
                break;
            }
            mFree = static_cast<std::int32_t>(end - out);
            mWrite = out;
            startBlock(mBlockCount < kSmallBlockLimit ? kSmallBlockBytes : kLargeBlockBytes);
            out = mWrite;
            end = mWrite + mFree;
            blockStart = out;
        }
        // The unsigned step prevents sign extension where char is signed: 0xE9 stays 0xE9 and is
        // written as C3 A9.
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(*p));
        if (c == 0) break;
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
            // Surrogates and values above 0x10FFFF, which include negative input after the cast,
            // are dropped without an error.
            continue;
        } else if (c < 0x10000) {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    // The check before the terminating NUL left room for the 0 byte.
    if (withTerminator) *out++ = 0;
    mTotal += closedBytes + static_cast<std::int32_t>(out - blockStart);
    mFree = static_cast<std::int32_t>(end - out);
    mWrite = out;
    return fits;
}

CError* CWriteSeqBuffer::writeText(const char* text, bool withTerminator) {
    // Each char counts as a code point from 0 to 255, so two bytes are enough.
    if (!appendText<char, 2>(text, withTerminator)) return tooLarge();
    return nullptr;
}

CError* CWriteSeqBuffer::writeText(const std::int32_t* text, bool withTerminator) {
    if (!appendText<std::int32_t, 4>(text, withTerminator)) return tooLarge();
    return nullptr;
}

void CWriteSeqBuffer::moveToBuffer(CByteBuffer& buffer) {
    buffer.alloc(mTotal);
    unsigned char* dest = buffer.data();
    // Only startBlock() records sizes, so the last block's is filled in here for the loop to use.
    mBlocks.data[mBlockCount - 1].size = mBlockCapacity - mFree;
    for (std::int32_t i = 0; i < mBlockCount; ++i) {
        const Block& block = mBlocks.data[i];
        if (block.size > 0) std::memcpy(dest, block.data, static_cast<std::size_t>(block.size));
        dest += block.size;
        if (i > 0) CQorMemAllocator::free(block.data);
    }
    mBlockCount = 1;
    reset();
}

CError* CWriteSeqBuffer::writeTo(COutputStream& stream) const {
    for (std::int32_t i = 0; i < mBlockCount; ++i) {
        const bool current = i == mBlockCount - 1;
        // The method is const, so the last block's size is worked out instead of stored in its
        // record.
        const std::int32_t size = current ? mBlockCapacity - mFree : mBlocks.data[i].size;
        if (CError* err = stream.write(mBlocks.data[i].data, size)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

void CWriteSeqBuffer::copyTo(void* destination) const {
    auto* dest = static_cast<unsigned char*>(destination);
    for (std::int32_t i = 0; i < mBlockCount; ++i) {
        const std::int32_t size = i == mBlockCount - 1 ? mBlockCapacity - mFree : mBlocks.data[i].size;
        if (size > 0) std::memcpy(dest, mBlocks.data[i].data, static_cast<std::size_t>(size));
        dest += size;
    }
}

void CWriteSeqBuffer::dumpToStdout() const {
    for (std::int32_t i = 0; i < mBlockCount; ++i) {
        const std::int32_t size = i == mBlockCount - 1 ? mBlockCapacity - mFree : mBlocks.data[i].size;
        if (size > 0) std::fwrite(mBlocks.data[i].data, 1, static_cast<std::size_t>(size), stdout);
    }
    std::fflush(stdout);
}

}  // namespace qor
