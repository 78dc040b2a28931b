#include "Core/CByteBuffer.h"

#include <cstring>
#include <utility>

#include "Core/CQorMemAllocator.h"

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

void CByteBuffer::alloc(std::int32_t n) {
    if (n < 0) n = 0;
    freeStorage();
    mData = n <= kInline ? mInline : static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
    mSize = n;
}

void CByteBuffer::resize(std::int32_t n) {
    if (n < 0) n = 0;
    if (!mData) {
        mData = n <= kInline ? mInline : static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
    } else if (isInline()) {
        if (n > kInline) {
            auto* block = static_cast<unsigned char*>(CQorMemAllocator::alloc(static_cast<std::size_t>(n)));
            std::memcpy(block, mInline, static_cast<std::size_t>(mSize));
            mData = block;
        }
    } else {
        mData = static_cast<unsigned char*>(CQorMemAllocator::realloc(mData, static_cast<std::size_t>(n)));
    }
    mSize = n;
}

void CByteBuffer::assign(const void* bytes, std::int32_t n) {
    alloc(n);
    if (n > 0) std::memcpy(mData, bytes, static_cast<std::size_t>(n));
}

}  // namespace qor
