#pragma once
// Input stream over bytes already in memory (a decompressed block, an
// application-data record, an embedded resource). The reader never owns or
// frees the bytes; usually a local object of one reading function.
#include <cstdint>

#include "Core/CPosStream.h"

namespace qor {

class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader() = default;
    // A negative size counts as 0.
    CMemoryReader(const void* data, std::int32_t size);
    ~CMemoryReader() override;

    // Starts over on other bytes, at position 0.
    void reset(const void* data, std::int32_t size);

    [[nodiscard]] CError* skip(std::int32_t count) override;
    [[nodiscard]] CError* read(void* data, std::int32_t count) override;
    // Never fails: *count becomes what is left when fewer bytes remain.
    [[nodiscard]] CError* read(void* data, std::int32_t* count) override;

    [[nodiscard]] CError* getPosition(std::int64_t& position) override;
    [[nodiscard]] CError* setPosition(std::int64_t position) override;
    [[nodiscard]] CError* getSize(std::int64_t& size) override;

    const unsigned char* data() const { return mData; }
    std::int32_t size() const { return mSize; }
    std::int32_t position() const { return mPosition; }

protected:
    const unsigned char* mData = nullptr;
    std::int32_t mSize = 0;
    std::int32_t mPosition = 0;
};

// A memory reader over bytes that stay valid for the life of the program
// (registered resources); it lets consumers use them in place.
class CMemoryReaderStatic : public CMemoryReader {
public:
    using CMemoryReader::CMemoryReader;

    const unsigned char* getUnreadData() override;
};

}  // namespace qor
