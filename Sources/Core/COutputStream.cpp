/*
 * Turns typed values, text and data blocks into bytes and sends them through the virtual write, so
 * a concrete sink only has to supply that one method. Numbers go through writeValue, which fixes
 * the byte order, and text is encoded to UTF-8 in a small stack buffer. Strings and blocks are
 * built from these, with a length or header ahead of the content. Errors come back as a CError
 * pointer, null meaning success, and what was written before a failure is not taken back.
 */
#include "Core/COutputStream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COutputZipStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

template <class T>
CError* writeValue(COutputStream& stream, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    // Stored order is little-endian on every host: the 32-bit value 0x01020304 goes out as 04 03
    // 02 01.
    if constexpr (std::endian::native == std::endian::big) std::reverse(bytes, bytes + sizeof(T));
    if (CError* err = stream.write(bytes, static_cast<std::int32_t>(sizeof(T)))) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Gathers UTF-8 bytes on the stack and hands them on 512 at a time.
class CTextChunk {
public:
    // There is no flush on destruction, so writeText must call flush last; on an early error
    // return the bytes still held are discarded.
    explicit CTextChunk(COutputStream& stream) : mStream(stream) {}

    // Makes room for a sequence of `bytes` when more than `limit` are held.
    CError* reserve(std::int32_t limit) {
        // A limit of kTextChunk - n guarantees n free bytes. With 511 bytes held, a two-byte
        // sequence first sends those 511, so a chunk can be shorter than 512 but no character is
        // split between writes.
        if (mFill <= limit) return nullptr;
        return flush();
    }
    // Does no bounds check; a matching reserve has to come first.
    void put(unsigned char byte) { mBytes[mFill++] = byte; }
    CError* flush() {
        if (mFill == 0) return nullptr;
        const std::int32_t n = mFill;
        mFill = 0;
        if (CError* err = mStream.write(mBytes, n)) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }

private:
    COutputStream& mStream;
    std::int32_t mFill = 0;
    unsigned char mBytes[COutputStream::kTextChunk];
};

// The block writers call this before their first write, so a negative count leaves the stream
// untouched.
CError* invalidSize(std::int32_t count) {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_COutputStream_write_InvalidSize Invalid size %1.",
                       CString::fromInt(count));
}

}  // namespace

COutputStream::~COutputStream() = default;

CError* COutputStream::writeText(const char* text, bool withTerminator) {
    CTextChunk chunk(*this);
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (CError* err = chunk.reserve(kTextChunk - 1)) return CError::add(err, QOR_ERR_LOC);
            chunk.put(c);
        } else {
            // Values 0x80 to 0xFF always take two bytes: 0xE9 becomes C3 A9.
            if (CError* err = chunk.reserve(kTextChunk - 2)) return CError::add(err, QOR_ERR_LOC);
            chunk.put(static_cast<unsigned char>(0xC0 | (c >> 6)));
            chunk.put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
    }
    // The loop stops at the terminator without storing it, so the 0 byte is added here and needs
    // its own room check.
    if (withTerminator) {
        if (CError* err = chunk.reserve(kTextChunk - 1)) return CError::add(err, QOR_ERR_LOC);
        chunk.put(0);
    }
    if (CError* err = chunk.flush()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputStream::writeText(const std::int32_t* text, bool withTerminator) {
    CTextChunk chunk(*this);
    for (const std::int32_t* p = text; *p; ++p) {
        const auto c = static_cast<std::uint32_t>(*p);
        if (c < 0x80) {
            if (CError* err = chunk.reserve(kTextChunk - 1)) return CError::add(err, QOR_ERR_LOC);
            chunk.put(static_cast<unsigned char>(c));
            continue;
        }
        // Negative input is caught as well, since it became a large unsigned value: -1 is
        // 0xFFFFFFFF. Skipping ahead of the reserve means a dropped value never causes a write.
        if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) continue;
        // Multi-byte sequences are handed on when more than 508 bytes are held, whatever their length.
        if (CError* err = chunk.reserve(kTextChunk - 4)) return CError::add(err, QOR_ERR_LOC);
        // Each branch stores all but the last byte: 0x20AC gives E2 82 here, and the shared put
        // below adds AC. 0x1F600 gives F0 9F 98, then 80.
        if (c < 0x800) {
            chunk.put(static_cast<unsigned char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            chunk.put(static_cast<unsigned char>(0xE0 | (c >> 12)));
            chunk.put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            chunk.put(static_cast<unsigned char>(0xF0 | (c >> 18)));
            chunk.put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
            chunk.put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
        }
        chunk.put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
    }
    if (withTerminator) {
        if (CError* err = chunk.reserve(kTextChunk - 1)) return CError::add(err, QOR_ERR_LOC);
        chunk.put(0);
    }
    if (CError* err = chunk.flush()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputStream::writeInt8(std::int8_t value) { return writeValue(*this, value); }
CError* COutputStream::writeUInt8(std::uint8_t value) { return writeValue(*this, value); }
CError* COutputStream::writeInt16(std::int16_t value) { return writeValue(*this, value); }
CError* COutputStream::writeUInt16(std::uint16_t value) { return writeValue(*this, value); }
// Signed values are stored in two's complement, so -2 goes out as FE FF FF FF.
CError* COutputStream::writeInt32(std::int32_t value) { return writeValue(*this, value); }
CError* COutputStream::writeUInt32(std::uint32_t value) { return writeValue(*this, value); }
CError* COutputStream::writeInt64(std::int64_t value) { return writeValue(*this, value); }
CError* COutputStream::writeUInt64(std::uint64_t value) { return writeValue(*this, value); }
// Floating-point values are written as their exact bit pattern, without rounding: 1.0f is
// 0x3F800000 and goes out as 00 00 80 3F.
CError* COutputStream::writeFloat(float value) { return writeValue(*this, std::bit_cast<std::uint32_t>(value)); }
CError* COutputStream::writeDouble(double value) { return writeValue(*this, std::bit_cast<std::uint64_t>(value)); }

CError* COutputStream::writeString(const CString& text) {
    // The prefix counts UTF-8 bytes, not characters, and that number is known only after encoding,
    // so the text is built in memory first. A single 0xE9 gets a count of 2. The length check also
    // runs before anything reaches this stream, so a refused string leaves no partial record.
    CWriteSeqBuffer utf8;
    CError* err = text.isWide() ? utf8.writeText(text.data32(), false) : utf8.writeText(text.c_str(), false);
    if (err) return CError::add(err, QOR_ERR_LOC);
    // Saved data must always read back, so the reader's limit holds here too.
    if (utf8.getSize() > CInputStream::kMaxStringBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputStream_writeString_StringDataTooLong String length %1 too long in "
                           "writeString().",
                           CString::fromInt(utf8.getSize()));
    if (CError* e = writeInt32(utf8.getSize())) return CError::add(e, QOR_ERR_LOC);
    if (CError* e = utf8.writeTo(*this)) return CError::add(e, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputStream::writeDataBlock(const CByteBuffer& buffer) {
    if (CError* err = writeDataBlock(buffer.data(), buffer.size())) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputStream::writeDataBlock(const void* data, std::int32_t count) {
    if (count < 0) return invalidSize(count);
    if (CError* err = writeInt32(count)) return CError::add(err, QOR_ERR_LOC);
    // An empty block is just its four-byte zero count, and data is not touched then. Three bytes
    // of data take seven in the stream.
    if (count > 0) {
        if (CError* err = write(data, count)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* COutputStream::writeCompressedData(const CByteBuffer& buffer, std::uint32_t id) {
    if (CError* err = writeCompressedData(buffer.data(), buffer.size(), id)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* COutputStream::writeCompressedData(const void* data, std::int32_t count, std::uint32_t id) {
    if (count < 0) return invalidSize(count);
    if (CError* err = writeUInt32(id)) return CError::add(err, QOR_ERR_LOC);
    unsigned char sizeBytes[4];
    const std::uint32_t size = static_cast<std::uint32_t>(count);
    // The size is laid out by shifts so that the checksum below covers exactly the bytes that are
    // written, whatever the host's byte order. It is the uncompressed size; the compressed length
    // is not recorded here.
    for (int i = 0; i < 4; ++i) sizeBytes[i] = static_cast<unsigned char>(size >> (8 * i));
    if (CError* err = write(sizeBytes, 4)) return CError::add(err, QOR_ERR_LOC);
    // 1 is the standard Adler-32 start value. For a count of 1 the bytes are 01 00 00 00 and the
    // sum is 0x00080002. It covers only the size, not the ID or the data.
    if (CError* err = writeUInt32(static_cast<std::uint32_t>(adler32(1, sizeBytes, 4)))) return CError::add(err, QOR_ERR_LOC);
    COutputZipStream zip;
    if (CError* err = zip.open(*this, kCompressionLevel)) return CError::add(err, QOR_ERR_LOC);
    // With a count of 0 the zip stream is still opened and closed after the header, but data is
    // never read.
    if (count > 0) {
        if (CError* err = zip.write(data, count)) return CError::add(err, QOR_ERR_LOC);
    }
    // Closed explicitly so that an error while finishing the stream reaches the caller.
    if (CError* err = zip.close()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
