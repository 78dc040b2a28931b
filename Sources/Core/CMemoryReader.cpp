/*
 * Serves reads from a borrowed block of memory by moving a position through it. Every operation
 * checks its target before it changes anything, so the position stays between 0 and the size, and
 * a failed call leaves it where it was. The bytes must outlive the reader's use of them.
 */
#include "Core/CMemoryReader.h"

#include <cstring>

#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {

CMemoryReader::CMemoryReader(const void* data, std::int32_t size) { reset(data, size); }

CMemoryReader::~CMemoryReader() = default;

void CMemoryReader::reset(const void* data, std::int32_t size) {
    mData = static_cast<const unsigned char*>(data);
    // Null data gets size 0 as well, so no later read can reach through the null pointer.
    mSize = size > 0 && data ? size : 0;
    mPosition = 0;
}

// Positions are compared in 64 bits, so no count can wrap past the end; the
// reader never moves backwards through skip.
CError* CMemoryReader::skip(std::int32_t count) {
    const std::int64_t next = std::int64_t{mPosition} + count;
    // With position 10, size 20 and count INT_MAX the sum is 2147483657 and is refused; in 32 bits
    // it would have wrapped to a negative number. Ending exactly at the size is allowed.
    if (count < 0 || next > mSize)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, "
                           "count %2, size %3).",
                           CString::fromInt(mPosition), CString::fromInt(count), CString::fromInt(mSize));
    mPosition = static_cast<std::int32_t>(next);
    return nullptr;
}

CError* CMemoryReader::read(void* data, std::int32_t count) {
    if (count < 0 || std::int64_t{mPosition} + count > mSize)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, "
                           "count %2, size %3).",
                           CString::fromInt(mPosition), CString::fromInt(count), CString::fromInt(mSize));
    // The test keeps memcpy from being called with null pointers, which even a length of 0 does
    // not permit.
    if (count > 0) std::memcpy(data, mData + mPosition, static_cast<std::size_t>(count));
    mPosition += count;
    return nullptr;
}

CError* CMemoryReader::read(void* data, std::int32_t* count) {
    // Never negative, as the position cannot pass the size. With size 10, position 7 and a request
    // for 8, three bytes are copied and `*count` becomes 3; the next call returns 0.
    const std::int32_t left = mSize - mPosition;
    std::int32_t n = *count;
    if (n < 0) n = 0;
    if (n > left) n = left;
    if (n > 0) std::memcpy(data, mData + mPosition, static_cast<std::size_t>(n));
    mPosition += n;
    *count = n;
    return nullptr;
}

CError* CMemoryReader::getPosition(std::int64_t& position) {
    position = mPosition;
    return nullptr;
}

CError* CMemoryReader::setPosition(std::int64_t position) {
    // Checked in 64 bits before the narrowing below. The size itself is a valid position, from
    // which nothing is left to read.
    if (position > mSize || position < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, "
                           "size %2).",
                           CString::fromInt64(position), CString::fromInt(mSize));
    mPosition = static_cast<std::int32_t>(position);
    return nullptr;
}

CError* CMemoryReader::getSize(std::int64_t& size) {
    size = mSize;
    return nullptr;
}

// At the end, and for an empty reader, the result is null and not a pointer behind the last byte.
const unsigned char* CMemoryReaderStatic::getUnreadData() { return mPosition < mSize ? mData + mPosition : nullptr; }

}  // namespace qor
