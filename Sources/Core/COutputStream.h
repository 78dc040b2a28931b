#pragma once
// Base of every byte sink: files, memory buffers, zlib data and the host's
// state stream. Adds the typed little-endian writes of the stored formats
// on top of `write`. One thread at a time; the caller owns the stream.
#include <cstdint>

#include "Core/CInputStream.h"

namespace qor {

class CByteBuffer;
class CError;
class CString;

class COutputStream {
public:
    // Bytes `writeText` gathers before it calls `write`.
    static constexpr std::int32_t kTextChunk = 512;
    // zlib level of every compressed block written.
    static constexpr int kCompressionLevel = 5;

    COutputStream() = default;
    COutputStream(const COutputStream&) = delete;
    COutputStream& operator=(const COutputStream&) = delete;
    virtual ~COutputStream();

    // Writes all `count` bytes or fails.
    [[nodiscard]] virtual CError* write(const void* data, std::int32_t count) = 0;
    // NUL-terminated text as UTF-8 (8-bit characters are code points 0-255),
    // then a 0 byte when `withTerminator` is set.
    [[nodiscard]] virtual CError* writeText(const char* text, bool withTerminator);
    // The same for 32-bit code points; surrogates and values above
    // 0x10FFFF are dropped.
    [[nodiscard]] virtual CError* writeText(const std::int32_t* text, bool withTerminator);

    // Fixed-width values, little-endian.
    [[nodiscard]] CError* writeInt8(std::int8_t value);
    [[nodiscard]] CError* writeUInt8(std::uint8_t value);
    [[nodiscard]] CError* writeInt16(std::int16_t value);
    [[nodiscard]] CError* writeUInt16(std::uint16_t value);
    [[nodiscard]] CError* writeInt32(std::int32_t value);
    [[nodiscard]] CError* writeUInt32(std::uint32_t value);
    [[nodiscard]] CError* writeInt64(std::int64_t value);
    [[nodiscard]] CError* writeUInt64(std::uint64_t value);
    [[nodiscard]] CError* writeFloat(float value);
    [[nodiscard]] CError* writeDouble(double value);

    // u32 byte count and the UTF-8 bytes. Refuses a text whose UTF-8 form
    // is longer than a reader accepts (CInputStream::kMaxStringBytes).
    [[nodiscard]] CError* writeString(const CString& text);
    // u32 byte count and the bytes.
    [[nodiscard]] CError* writeDataBlock(const CByteBuffer& buffer);
    [[nodiscard]] CError* writeDataBlock(const void* data, std::int32_t count);

    // One zlib block: ID, size, Adler-32 of the 4 size bytes, zlib stream at
    // level 5.
    [[nodiscard]] CError* writeCompressedData(const CByteBuffer& buffer, std::uint32_t id);
    [[nodiscard]] CError* writeCompressedData(const void* data, std::int32_t count, std::uint32_t id);
    // The same as PAKT blocks.
    [[nodiscard]] CError* writeCompressedDataPAKT(const CByteBuffer& buffer, std::uint32_t id);
    [[nodiscard]] CError* writeCompressedDataPAKT(const void* data, std::int32_t count, std::uint32_t id);
};

}  // namespace qor
