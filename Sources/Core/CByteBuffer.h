#pragma once
// Byte storage with 64 bytes of inline room: UTF-8 paths for system calls,
// stream scratch data and file contents. Pool storage up to 4080 bytes, the
// system heap beyond. Belongs to one owner; not synchronised.
#include <cstdint>

namespace qor {

class CError;

class CByteBuffer {
public:
    static constexpr std::int32_t kInline = 64;

    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    CByteBuffer& operator=(const CByteBuffer& other);
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;
    ~CByteBuffer();

    // Sets the size, discarding the content. False when no storage can be
    // had: the buffer is then empty.
    bool alloc(std::int32_t n);
    // Sets the size, keeping the first min(old, n) bytes. False when no
    // storage can be had: the buffer is then unchanged.
    bool resize(std::int32_t n);
    void assign(const void* bytes, std::int32_t n);
    // As alloc and resize, with an error record naming the size on failure;
    // for sizes that come from the data being read.
    [[nodiscard]] CError* allocOrFail(std::int32_t n);
    [[nodiscard]] CError* resizeOrFail(std::int32_t n);

    std::int32_t size() const { return mSize; }
    unsigned char* data() { return mData; }
    const unsigned char* data() const { return mData; }
    bool isInline() const { return mData == mInline; }

private:
    void freeStorage();

    std::int32_t mSize = 0;
    unsigned char* mData = nullptr;
    alignas(16) unsigned char mInline[kInline];
};

}  // namespace qor
