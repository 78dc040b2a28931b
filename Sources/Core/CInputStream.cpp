/*
 * Builds the typed reads of the stored formats out of one primitive, the exact `read` that a
 * derived stream supplies. Numbers go through a shared template that fetches the bytes and brings
 * them into host order, while strings and blocks check their byte count before they size storage.
 * Fixed strings and data blocks compare it with the bytes left when the stream can tell them, and
 * otherwise let storage grow as data arrives. Compressed blocks add a checked head and hand the
 * rest to a local inflating stream. Failures travel up as CError objects to which callers add
 * their location.
 */
#include "Core/CInputStream.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputZipStream.h"
#include "Core/CPosStream.h"
#include "Core/CString.h"

namespace qor {

namespace {

// First storage step of a buffer whose count came from the stream; beyond
// it the storage doubles as bytes arrive.
constexpr std::int32_t kTrustedBytes = 1 << 20;

// Most bytes a deflate stream can expand to per input byte.
constexpr std::int64_t kMaxInflateRatio = 1032;

CError* noStringStorage(std::int32_t count) {
    return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                       "@qorstr_CInputStream_readFixedString_NoMemory Not enough memory for a string of %1 bytes.",
                       CString::fromInt(count));
}

// The swap goes through a byte array, so one template serves integers of every width. On a
// little-endian host, and for one-byte types, the value passes through unchanged.
template <class T>
T fromLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        std::reverse(bytes, bytes + sizeof(T));
        std::memcpy(&value, bytes, sizeof(T));
    }
    return value;
}

// `value` is assigned only after all its bytes have arrived, so a failed read leaves the caller's
// variable as it was.
template <class T>
CError* readValue(CInputStream& stream, T& value) {
    T raw{};
    if (CError* err = stream.read(&raw, static_cast<std::int32_t>(sizeof(T))))
        return CError::add(err, QOR_ERR_LOC);
    value = fromLittleEndian(raw);
    return nullptr;
}

// Each byte is widened before the shift: left as it is, it would be promoted to int, where a first
// byte of 0x80 or more shifted by 24 does not fit.
std::uint32_t bigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

}  // namespace

CInputStream::~CInputStream() = default;

const unsigned char* CInputStream::getUnreadData() { return nullptr; }

// One scratch buffer serves all pieces: 70000 bytes go as 32768, 32768 and 4464. A stream that
// ends early fails in `read`, so skipping past the end is an error here.
CError* CInputStream::skip(std::int32_t count) {
    if (count <= 0) return nullptr;
    CByteBuffer scratch;
    scratch.alloc(std::min(count, kSkipChunk));
    while (count > 0) {
        const std::int32_t piece = std::min(count, scratch.size());
        if (CError* err = read(scratch.data(), piece)) return CError::add(err, QOR_ERR_LOC);
        count -= piece;
    }
    return nullptr;
}

CError* CInputStream::read(void* data, std::int32_t* count) {
    // A negative request is brought to 0, so the caller can take `*count` as the number read. In
    // the other case it stays as asked, because the exact `read` delivers everything or fails.
    if (*count <= 0) {
        *count = 0;
        return nullptr;
    }
    if (CError* err = read(data, *count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CInputStream::readInt8(std::int8_t& value) { return readValue(*this, value); }
CError* CInputStream::readUInt8(std::uint8_t& value) { return readValue(*this, value); }
CError* CInputStream::readInt16(std::int16_t& value) { return readValue(*this, value); }
CError* CInputStream::readUInt16(std::uint16_t& value) { return readValue(*this, value); }
CError* CInputStream::readInt32(std::int32_t& value) { return readValue(*this, value); }
CError* CInputStream::readUInt32(std::uint32_t& value) { return readValue(*this, value); }
CError* CInputStream::readInt64(std::int64_t& value) { return readValue(*this, value); }
CError* CInputStream::readUInt64(std::uint64_t& value) { return readValue(*this, value); }
// The bytes are put in order as an integer and only then reinterpreted, so no float ever holds a
// swapped bit pattern.
CError* CInputStream::readFloat(float& value) {
    std::uint32_t bits = 0;
    if (CError* err = readValue(*this, bits)) return CError::add(err, QOR_ERR_LOC);
    value = std::bit_cast<float>(bits);
    return nullptr;
}
CError* CInputStream::readDouble(double& value) {
    std::uint64_t bits = 0;
    if (CError* err = readValue(*this, bits)) return CError::add(err, QOR_ERR_LOC);
    value = std::bit_cast<double>(bits);
    return nullptr;
}

// Two bytes of sign and 15-bit exponent (bias 16383) precede a 64-bit mantissa whose integer bit
// is stored. Example: 40 0E AC 44 and six zeros give exponent 16398 and hi 0xAC440000, which is
// 44100 * 65536; scaled by 2^(16398 - 16414) = 2^-16 it becomes 44100.
CError* CInputStream::readFloat80BE(double& value) {
    unsigned char b[10];
    if (CError* err = read(b, 10)) return CError::add(err, QOR_ERR_LOC);
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const std::uint32_t hi = bigEndian32(b + 2);
    const std::uint32_t lo = bigEndian32(b + 6);
    double magnitude;
    // 16414 is the bias plus 31 and 16446 the bias plus 63, the distances of the two halves'
    // lowest bits from the integer bit. Exponent 0x7FFF gives infinity whatever the mantissa
    // holds, so NaN encodings come out as infinity too.
    if (exponent == 0 && hi == 0 && lo == 0)
        magnitude = 0.0;
    else if (exponent == 0x7FFF)
        magnitude = HUGE_VAL;
    else
        magnitude = std::ldexp(static_cast<double>(hi), exponent - 16414) +
                    std::ldexp(static_cast<double>(lo), exponent - 16446);
    value = negative ? -magnitude : magnitude;
    return nullptr;
}

// The text is emptied first, so after a failure the caller holds an empty string and not its old
// one. Decoding waits until all bytes are there.
CError* CInputStream::readString(CString& text) {
    text = CString::empty;  // also makes a 32-bit string 8-bit again
    std::int32_t count;
    if (CError* err = readInt32(count)) return CError::add(err, QOR_ERR_LOC);
    if (count > kMaxStringBytes)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                           CString::fromInt(count));
    // No writer produces a count with the top bit set: the data is damaged.
    if (count < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readString_InvalidLength Invalid string length %1 in readString().",
                           CString::fromInt(count));
    if (count == 0) return nullptr;
    CByteBuffer bytes;
    if (CError* err = bytes.allocOrFail(count)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = read(bytes.data(), count)) return CError::add(err, QOR_ERR_LOC);
    text.assignUTF8(reinterpret_cast<const char*>(bytes.data()), count);
    return nullptr;
}

// All `count` bytes are consumed even when a 0 byte comes early, so the stream ends up behind the
// field: 8 bytes holding "ab" and six zeros give a string of length 2 and still advance by 8.
CError* CInputStream::readFixedString(std::int32_t count, CString& text) {
    text = CString::empty;
    if (count <= 0) return nullptr;
    // Callers take the count from the data they read (chunk sizes), so it
    // is checked like a stored count before the string is sized.
    std::int64_t left = 0;
    const bool known = bytesLeft(left);
    // INT_MAX is refused separately, since on a stream of unknown length the first test cannot
    // catch it.
    if ((known && count > left) || count == INT_MAX)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readFixedString_InvalidLength Invalid string length %1 in "
                           "readFixedString().",
                           CString::fromInt(count));
    // A confirmed count, or one of at most 1 MiB, sizes the string at once and is read in place. A
    // larger unconfirmed one fills a growing buffer first, so the string is sized only after that
    // many bytes have really arrived.
    if (known || count <= kTrustedBytes) {
        if (!text.resize(count, false)) return noStringStorage(count);
        if (CError* err = read(text.data8(), count)) return CError::add(err, QOR_ERR_LOC);
    } else {
        CByteBuffer bytes;
        if (CError* err = readSizedBuffer(bytes, count, false)) return CError::add(err, QOR_ERR_LOC);
        if (!text.resize(count, false)) return noStringStorage(count);
        std::memcpy(text.data8(), bytes.data(), static_cast<std::size_t>(count));
    }
    const void* nul = std::memchr(text.data8(), 0, static_cast<std::size_t>(count));
    if (nul) (void)text.resize(static_cast<std::int32_t>(static_cast<const unsigned char*>(nul) - text.data8()), true);
    return nullptr;
}

// The cast goes sideways in the class hierarchy, so a stream that also derives from CPosStream is
// recognised at run time. `left` is written only when the result is true; callers must test that
// before they use it.
bool CInputStream::bytesLeft(std::int64_t& left) {
    auto* positioned = dynamic_cast<CPosStream*>(this);
    if (!positioned) return false;
    std::int64_t position = 0;
    std::int64_t size = 0;
    CError* err = positioned->getPosition(position);
    if (!err) err = positioned->getSize(size);
    if (err) {
        // Only a hint: the reads that follow report their own failures.
        CError::destroy(err);
        return false;
    }
    // A position behind the end would give a negative remainder and make every count look too
    // large, so it counts as unknown.
    if (position < 0 || size < position) return false;
    left = size - position;
    return true;
}

// An unconfirmed count of 5 MiB is read in steps that end at 1, 2, 4 and 5 MiB. `count` must not
// be negative; the callers refuse that beforehand.
CError* CInputStream::readSizedBuffer(CByteBuffer& buffer, std::int32_t count, bool confirmed) {
    std::int32_t have = confirmed ? count : std::min(count, kTrustedBytes);
    if (CError* err = buffer.allocOrFail(have)) return CError::add(err, QOR_ERR_LOC);
    if (have > 0) {
        if (CError* err = read(buffer.data(), have)) return CError::add(err, QOR_ERR_LOC);
    }
    while (have < count) {
        // Doubling is done in 64 bits because twice 2^30 no longer fits 32; the minimum with
        // `count` fits again.
        const std::int32_t next = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::int64_t{have} * 2));
        if (CError* err = buffer.resizeOrFail(next)) return CError::add(err, QOR_ERR_LOC);
        // The new bytes go behind those already held, so the resize before it has to keep the old
        // content.
        if (CError* err = read(buffer.data() + have, next - have)) return CError::add(err, QOR_ERR_LOC);
        have = next;
    }
    return nullptr;
}

CError* CInputStream::readDataBlock(CByteBuffer& buffer) {
    std::int32_t count;
    if (CError* err = readInt32(count)) return CError::add(err, QOR_ERR_LOC);
    std::int64_t left = 0;
    const bool known = bytesLeft(left);
    if (count < 0 || (known && count > left))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readDataBlock_InvalidSize Invalid data block size %1 in readDataBlock().",
                           CString::fromInt(count));
    if (CError* err = readSizedBuffer(buffer, count, known)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// The count sizes no block buffer here, so it is not compared with the bytes left; a false one
// shows when `skip` runs out of data.
CError* CInputStream::skipDataBlock() {
    std::int32_t count;
    if (CError* err = readInt32(count)) return CError::add(err, QOR_ERR_LOC);
    if (count < 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_skipDataBlock_InvalidSize Invalid data block size %1 in skipDataBlock().",
                           CString::fromInt(count));
    if (CError* err = skip(count)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// The head takes 12 bytes: ID, size, and the Adler-32 of the size's four bytes. After a failure
// `buffer` may hold part of the data, so use it only on success.
CError* CInputStream::readCompressedData(CByteBuffer& buffer, std::uint32_t expectedId) {
    std::uint32_t id;
    if (CError* err = readUInt32(id)) return CError::add(err, QOR_ERR_LOC);
    if (id != expectedId)
        return CError::add(
            nullptr, QOR_ERR_LOC, CString::empty,
            "@qorstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data "
            "(expected %1, read %2).",
            CString::fromInt(static_cast<std::int32_t>(expectedId)), CString::fromInt(static_cast<std::int32_t>(id)));
    // The size is kept as raw bytes because the checksum covers them in stored order; converting
    // first would change the result on a big-endian host.
    unsigned char sizeBytes[4];
    if (CError* err = read(sizeBytes, 4)) return CError::add(err, QOR_ERR_LOC);
    std::uint32_t stored;
    if (CError* err = readUInt32(stored)) return CError::add(err, QOR_ERR_LOC);
    const auto computed = static_cast<std::uint32_t>(adler32(1, sizeBytes, 4));
    if (stored != computed)
        return CError::add(
            nullptr, QOR_ERR_LOC, CString::empty,
            "@qorstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading compressed data "
            "(expected %1, read %2).",
            CString::fromInt(static_cast<std::int32_t>(stored)), CString::fromInt(static_cast<std::int32_t>(computed)));
    std::int32_t size;
    std::memcpy(&size, sizeBytes, 4);
    size = fromLittleEndian(size);
    // A size the rest of the stream cannot inflate to is refused before any storage is taken.
    std::int64_t left;
    // The division rounds up: 10000 bytes need at least (10000 + 1031) / 1032 = 10 input bytes.
    // The constant is 64 bits wide, so the sum cannot overflow.
    if (size < 0 || (bytesLeft(left) && (size + kMaxInflateRatio - 1) / kMaxInflateRatio > left))
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readCompressedData_InvalidSize Invalid size %1 encountered when "
                           "reading compressed data.",
                           CString::fromInt(size));
    CInputZipStream zip;
    if (CError* err = zip.open(*this)) return CError::add(err, QOR_ERR_LOC);
    // The size stays unconfirmed, as the check above only rules out impossible ratios. `readEnd`
    // has to run before `close`, which drops the source it reads from; on an early return the
    // destructor closes.
    if (CError* err = zip.readSizedBuffer(buffer, size, false)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = zip.readEnd()) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = zip.close()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor
