#pragma once
// Base of every byte source: files, resources, memory, zlib data and the
// host's state stream. Adds the typed little-endian reads of the stored
// formats on top of `read`. One thread at a time; the caller owns the stream.
#include <cstdint>

namespace qor {

class CByteBuffer;
class CError;
class CString;

// A four-character stream tag ("adat", "aprs", ...) as the u32 whose bytes
// in memory are the characters in order, so it is stored in reading order.
constexpr std::uint32_t streamTag(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

class CInputStream {
public:
    // Longest stored string a reader accepts (and a writer writes), in bytes.
    static constexpr std::int32_t kMaxStringBytes = 61440;
    // Scratch storage `skip` reads into, at most.
    static constexpr std::int32_t kSkipChunk = 32768;

    CInputStream() = default;
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;
    virtual ~CInputStream();

    // The bytes from the current position on, when the whole content sits in
    // memory that outlives the stream; null otherwise (the default).
    virtual const unsigned char* getUnreadData();
    // Moves past `count` bytes; 0 or less does nothing. The default reads
    // them into scratch storage of at most 32768 bytes.
    [[nodiscard]] virtual CError* skip(std::int32_t count);
    // Reads exactly `count` bytes or fails.
    [[nodiscard]] virtual CError* read(void* data, std::int32_t count) = 0;
    // Reads up to *count bytes and sets *count to the number read. The
    // default asks the exact `read` for all of them, so it fails short.
    [[nodiscard]] virtual CError* read(void* data, std::int32_t* count);

    // Fixed-width values, little-endian.
    [[nodiscard]] CError* readInt8(std::int8_t& value);
    [[nodiscard]] CError* readUInt8(std::uint8_t& value);
    [[nodiscard]] CError* readInt16(std::int16_t& value);
    [[nodiscard]] CError* readUInt16(std::uint16_t& value);
    [[nodiscard]] CError* readInt32(std::int32_t& value);
    [[nodiscard]] CError* readUInt32(std::uint32_t& value);
    [[nodiscard]] CError* readInt64(std::int64_t& value);
    [[nodiscard]] CError* readUInt64(std::uint64_t& value);
    [[nodiscard]] CError* readFloat(float& value);
    [[nodiscard]] CError* readDouble(double& value);
    // The 10-byte big-endian extended float of AIFF headers.
    [[nodiscard]] CError* readFloat80BE(double& value);

    // u32 byte count (at most 61440) and UTF-8 bytes.
    [[nodiscard]] CError* readString(CString& text);
    // `count` bytes as 8-bit characters, cut at the first 0 byte.
    [[nodiscard]] CError* readFixedString(std::int32_t count, CString& text);
    // u32 byte count and the bytes; the buffer's old content is discarded.
    [[nodiscard]] CError* readDataBlock(CByteBuffer& buffer);
    [[nodiscard]] CError* skipDataBlock();

    // One zlib block (ID, size, head check, zlib stream) into `buffer`. The
    // zlib data runs to its own end and the reader may take input beyond it,
    // so a block is always the last item of its stream.
    [[nodiscard]] CError* readCompressedData(CByteBuffer& buffer, std::uint32_t expectedId);
    // The same for a PAKT block (the form of the embedded image sets).
    [[nodiscard]] CError* readCompressedDataPAKT(CByteBuffer& buffer, std::uint32_t expectedId);

    // Bytes left in a positioned stream; false when unknown. Readers check
    // counts they read against it before they size storage.
    bool bytesLeft(std::int64_t& left);

protected:
    // Reads `count` bytes that the stream itself announced into `buffer`.
    // Unless the count is `confirmed` against the bytes left, storage grows
    // with the bytes that actually arrive, so a false count cannot make it
    // allocate much more than the stream holds.
    [[nodiscard]] CError* readSizedBuffer(CByteBuffer& buffer, std::int32_t count, bool confirmed);
};

}  // namespace qor
