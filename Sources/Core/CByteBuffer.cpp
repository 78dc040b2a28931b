/*
 * Keeps a block of bytes inside the object up to kInline bytes and on the heap beyond that. alloc
 * discards the old contents, resize keeps them, and copying goes through alloc; the OrFail forms
 * turn a false result into an error record. A null mData means there is no storage.
 */
#include "Core/CByteBuffer.h"

#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CString.h"

namespace qor {

CByteBuffer::CByteBuffer(const CByteBuffer& other) { assign(other.mData, other.mSize); }

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept { *this = std::move(other); }

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
    if (this != &other) assign(other.mData, other.mSize);
    return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
    if (this == &other) return *this;
    freeStorage();
    mSize = other.mSize;
    if (other.isInline()) {
        mData = mInline;
        // Inline bytes live inside the other object, so they have to be copied; only a heap block
        // can change hands by pointer.
        std::memcpy(mInline, other.mInline, static_cast<std::size_t>(other.mSize));
    } else {
        mData = other.mData;
    }
    other.mData = nullptr;
    other.mSize = 0;
    return *this;
}

CByteBuffer::~CByteBuffer() { freeStorage(); }

void CByteBuffer::freeStorage() {
    if (mData && !isInline()) CQorMemAllocator::free(mData);
    mData = nullptr;
}

// The old block is released first, so on failure the buffer is left empty with size 0. A negative
// size counts as 0.
bool CByteBuffer::alloc(std::int32_t n) {
    if (n < 0) n = 0;
    freeStorage();
    mSize = 0;
    mData = n <= kInline ? mInline : static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
    if (!mData) return false;
    mSize = n;
    return true;
}

bool CByteBuffer::resize(std::int32_t n) {
    if (n < 0) n = 0;
    unsigned char* data = mData;
    if (!data) {
        data = n <= kInline ? mInline
                            : static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
    } else if (isInline()) {
        if (n > kInline) {
            data = static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
            // Reached only when n exceeds kInline, so the mSize old bytes fit in the new block.
            if (data) std::memcpy(data, mInline, static_cast<std::size_t>(mSize));
        }
    } else {
        // A heap block stays on the heap even when n would fit inline.
        data = static_cast<unsigned char*>(CQorMemAllocator::realloc(mData, static_cast<std::size_t>(n)));
    }
    // mData and mSize change only after success, so a failed resize leaves both as they were.
    if (!data) return false;
    mData = data;
    mSize = n;
    return true;
}

// `bytes` must not point into this buffer, because alloc frees the old block before the copy. The
// test for n keeps a null source with size 0 away from memcpy.
void CByteBuffer::assign(const void* bytes, std::int32_t n) {
    if (alloc(n) && n > 0) std::memcpy(mData, bytes, static_cast<std::size_t>(n));
}

namespace {

CError* noStorage(std::int32_t n) {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CByteBuffer_alloc_NoMemory Not enough memory for %1 bytes.", CString::fromInt(n));
}

}  // namespace

CError* CByteBuffer::allocOrFail(std::int32_t n) { return alloc(n) ? nullptr : noStorage(n); }

CError* CByteBuffer::resizeOrFail(std::int32_t n) { return resize(n) ? nullptr : noStorage(n); }

}  // namespace qor
