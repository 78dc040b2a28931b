#include "Core/CPaktDecoder.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CPosStream.h"
#include "Core/CString.h"

namespace qor {

namespace {

// What separates the two stream formats.
struct CFormat3 {
    static constexpr std::int32_t kShortest = 10;
    static constexpr std::int32_t kEndMargin = 9;
};
struct CFormat2 {
    static constexpr std::int32_t kShortest = 7;
    static constexpr std::int32_t kEndMargin = 6;
    // Overlapping copies are only taken this far from the end of the output.
    static constexpr std::int64_t kOverlapRoom = 63;
};

// Carry bits that fall beyond this shift can only make a distance larger than
// any output, so the count stops growing there and the shifts stay defined.
constexpr int kMaxCarryShift = 34;

// Unsigned LEB128 of at most 5 bytes; false when the source ends first.
inline bool readLeb(const unsigned char* src, std::int32_t srcLen, std::int32_t& pos, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 5; ++i) {
        if (pos >= srcLen) return false;
        const unsigned b = src[pos++];
        value |= static_cast<std::uint64_t>(b & 127) << (7 * i);
        if (!(b & 128)) break;
    }
    return true;
}

// out[p .. p+len) = out[p-dist .. p-dist+len), byte by byte in effect, so a
// copy longer than its distance repeats the last `dist` bytes. `room` is the
// output space from p on (at least len); wider moves use it when it allows.
inline void copyMatch(unsigned char* out, std::int64_t p, std::int64_t dist, std::int64_t len, std::int64_t room) {
    unsigned char* d = out + p;
    const unsigned char* s = d - dist;
    if (dist >= 16 && room >= len + 16) {
        // Each 16-byte move reads bytes written at least 16 bytes earlier.
        for (std::int64_t i = 0; i < len; i += 16) std::memcpy(d + i, s + i, 16);
        return;
    }
    if (dist >= 8 && room >= len + 8) {
        for (std::int64_t i = 0; i < len; i += 8) std::memcpy(d + i, s + i, 8);
        return;
    }
    if (dist >= len) {
        std::memcpy(d, s, static_cast<std::size_t>(len));
        return;
    }
    if (dist <= 0) return;
    // A repeating pattern: lay down one period, then double what is there.
    std::memcpy(d, s, static_cast<std::size_t>(dist));
    std::int64_t done = dist;
    while (done < len) {
        const std::int64_t n = std::min(done, len - done);
        std::memcpy(d + done, d, static_cast<std::size_t>(n));
        done += n;
    }
}

// `decoded` receives the bytes the stream decoded to before it stopped; a
// block that would pass the expected size counts in full.
template <class Format>
std::int32_t decode(const unsigned char* src, std::int32_t srcLen, unsigned char* out, std::int32_t outLen,
                    std::int64_t& decoded) {
    constexpr bool kFormat3 = Format::kShortest == 10;
    // A local count: stores through `out` may alias anything a reference names.
    std::int64_t produced = 0;
    auto stop = [&](std::int32_t result) {
        decoded = produced;
        return result;
    };
    if (srcLen < 0 || !out || outLen <= 0 || src == out) return stop(CPaktDecoder::kBadArguments);
    if (!src || srcLen < Format::kShortest) return stop(CPaktDecoder::kSourceTooShort);
    // No block can start before the end margin: the stream stands for nothing.
    if (srcLen == Format::kShortest) return stop(CPaktDecoder::kWrongSize);

    const std::uint64_t mref = src[0] & 15;
    const std::int32_t stopAt = srcLen - Format::kEndMargin;
    std::int32_t pos = 1;
    std::uint64_t carry = 0;
    int carryCount = 0;

    do {
        const unsigned h = src[pos++];
        const unsigned kind = (h >> 4) & 3;
        if (kind == 0) {
            std::uint64_t count = h & 15;
            if (count == 0) {
                std::uint64_t x;
                if (!readLeb(src, srcLen, pos, x)) return stop(CPaktDecoder::kSourceTooShort);
                if constexpr (!kFormat3) x &= 0x7FFFFFFF;
                count = x + 16;
            }
            const auto srcLeft = static_cast<std::uint64_t>(srcLen - pos);
            const auto outLeft = static_cast<std::uint64_t>(outLen - produced);
            if (count > srcLeft || count > outLeft) {
                const auto fits = std::min(srcLeft, outLeft);
                std::memcpy(out + produced, src + pos, static_cast<std::size_t>(fits));
                if (count > srcLeft) {
                    produced += static_cast<std::int64_t>(fits);
                    return stop(CPaktDecoder::kSourceTooShort);
                }
                produced += static_cast<std::int64_t>(count);
                return stop(CPaktDecoder::kOutputOverrun);
            }
            if (count <= 16 && srcLeft >= 16 && outLeft >= 16)
                std::memcpy(out + produced, src + pos, 16);  // the bytes past `count` are written over later
            else
                std::memcpy(out + produced, src + pos, static_cast<std::size_t>(count));
            pos += static_cast<std::int32_t>(count);
            produced += static_cast<std::int64_t>(count);
            if (const unsigned bits = h >> 6) carry |= static_cast<std::uint64_t>(bits) << carryCount;
            carryCount = std::min(carryCount + 2, kMaxCarryShift);
            continue;
        }

        const int cs = static_cast<int>(kind);
        if (srcLen - pos < cs) return stop(CPaktDecoder::kSourceTooShort);
        std::uint32_t v = src[pos];
        if (cs > 1) v |= static_cast<std::uint32_t>(src[pos + 1]) << 8;
        if (cs > 2) v |= static_cast<std::uint32_t>(src[pos + 2]) << 16;
        pos += cs;

        const unsigned cc = h & 15;
        const bool isLong = cc == 0;
        std::uint64_t len;
        if (!isLong) {
            len = cc + mref - 1;
        } else if constexpr (kFormat3) {
            std::uint64_t x;
            if (!readLeb(src, srcLen, pos, x)) return stop(CPaktDecoder::kSourceTooShort);
            len = mref + 15 + x;
        } else {
            if (pos >= srcLen) return stop(CPaktDecoder::kSourceTooShort);
            const unsigned b = src[pos++];
            len = mref + 15 + b;
            if (b == 255) {
                if (pos >= srcLen) return stop(CPaktDecoder::kSourceTooShort);
                len += src[pos++];
            }
        }

        const std::uint32_t raw = (v << 2) | (h >> 6);
        std::uint32_t field;
        if constexpr (kFormat3)
            field = raw & (cs == 1 ? 0x3FFu : cs == 2 ? 0x7FFFu : 0x1FFFFFu);
        else
            field = raw & 0x7FFFFFu;
        const std::uint64_t dist = (static_cast<std::uint64_t>(field) << carryCount) | carry;
        if constexpr (kFormat3) {
            carry = cs == 2 ? (v >> 13) & 7 : cs == 3 ? (v >> 19) & 31 : 0;
            carryCount = cs == 2 ? 3 : cs == 3 ? 5 : 0;
        } else {
            carry = cs == 3 ? (v >> 21) & 7 : 0;
            carryCount = cs == 3 ? 3 : 0;
        }

        const auto outLeft = static_cast<std::uint64_t>(outLen - produced);
        const bool sourceInOutput = dist <= static_cast<std::uint64_t>(produced);
        if (len > outLeft) {
            if (sourceInOutput && dist > 0)
                copyMatch(out, produced, static_cast<std::int64_t>(dist), static_cast<std::int64_t>(outLeft),
                          static_cast<std::int64_t>(outLeft));
            produced += static_cast<std::int64_t>(len);
            return stop(CPaktDecoder::kOutputOverrun);
        }
        bool accepted;
        if constexpr (kFormat3) {
            accepted = sourceInOutput && dist >= 8;
        } else {
            const bool endsEarly = static_cast<std::int64_t>(outLeft - len) > CFormat2::kOverlapRoom;
            if (!sourceInOutput) {
                accepted = false;
            } else if (len <= dist) {
                accepted = dist >= 4 || (!endsEarly && (dist > 0 || len == 0));
            } else if (dist < 4 || !endsEarly) {
                accepted = false;
            } else if (isLong) {
                accepted = dist >= 16;
            } else {
                accepted = len <= (dist < 8 ? 8u : dist < 16 ? 16u : 20u);
            }
        }
        if (!accepted) return stop(CPaktDecoder::kBadDistance);
        if (len > 0)
            copyMatch(out, produced, static_cast<std::int64_t>(dist), static_cast<std::int64_t>(len),
                      static_cast<std::int64_t>(outLeft));
        produced += static_cast<std::int64_t>(len);
    } while (pos < stopAt);

    return stop(produced == outLen ? outLen : CPaktDecoder::kWrongSize);
}

// Bytes left in a positioned stream; false when the stream cannot say.
bool bytesLeftIn(CInputStream& stream, std::int64_t& left) {
    auto* positioned = dynamic_cast<CPosStream*>(&stream);
    if (!positioned) return false;
    std::int64_t position = 0;
    std::int64_t size = 0;
    CError* err = positioned->getPosition(position);
    if (!err) err = positioned->getSize(size);
    if (err) {
        CError::destroy(err);
        return false;
    }
    if (position < 0 || size < position) return false;
    left = size - position;
    return true;
}

// Reads `count` bytes the block announced. Unless the stream confirms that
// many are left, storage grows with the bytes that actually arrive, so a
// false count fails on the read without a large allocation first.
CError* readAnnounced(CInputStream& stream, CByteBuffer& scratch, std::int32_t count) {
    constexpr std::int32_t kFirstStep = 1 << 20;
    std::int64_t left = 0;
    std::int32_t have = bytesLeftIn(stream, left) && left >= count ? count : std::min(count, kFirstStep);
    if (CError* err = scratch.allocOrFail(have)) return CError::add(err, QOR_ERR_LOC);
    if (have > 0) {
        if (CError* err = stream.read(scratch.data(), have)) return CError::add(err, QOR_ERR_LOC);
    }
    while (have < count) {
        const auto next = static_cast<std::int32_t>(std::min<std::int64_t>(count, std::int64_t{have} * 2));
        if (CError* err = scratch.resizeOrFail(next)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = stream.read(scratch.data() + have, next - have)) return CError::add(err, QOR_ERR_LOC);
        have = next;
    }
    return nullptr;
}

std::int32_t littleEndian32(const unsigned char* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
}

// The size the head promised against what the stream decoded to.
CError* invalidData(std::int32_t uncompressed, std::int64_t decoded, std::int32_t line) {
    return CError::add(nullptr, __FILE__, line, CString::empty,
                       "@qorstr_CInputStream_readCompressedDataPAKT_InvalidData2 Invalid uncompressed data (expected "
                       "%1 bytes, read %2).",
                       CString::fromInt(uncompressed), CString::fromInt64(decoded));
}

}  // namespace

std::int32_t CPaktDecoder::paktDecompress3(const unsigned char* source, std::int32_t sourceLength,
                                           unsigned char* output, std::int32_t outputLength) {
    std::int64_t produced;
    return decode<CFormat3>(source, sourceLength, output, outputLength, produced);
}

std::int32_t CPaktDecoder::paktDecompress2(const unsigned char* source, std::int32_t sourceLength,
                                           unsigned char* output, std::int32_t outputLength) {
    std::int64_t produced;
    return decode<CFormat2>(source, sourceLength, output, outputLength, produced);
}

std::int32_t CPaktDecoder::decodeStream(const unsigned char* source, std::int32_t sourceLength, CByteBuffer& buffer,
                                        std::int64_t* decoded) {
    std::int64_t produced = 0;
    if (!decoded) decoded = &produced;
    *decoded = 0;
    const std::int32_t expected = buffer.size();
    if (sourceLength < 0) return kBadArguments;
    if (sourceLength == 0) return expected == 0 ? 0 : kBadArguments;
    if (!buffer.data() || expected <= 0 || source == buffer.data()) return kBadArguments;
    switch (source[0] >> 4) {
        case 3:
            return decode<CFormat3>(source, sourceLength, buffer.data(), expected, *decoded);
        case 2:
            return decode<CFormat2>(source, sourceLength, buffer.data(), expected, *decoded);
        default:
            return kUnknownFormat;
    }
}

CError* CPaktDecoder::readCompressedDataPAKT(CInputStream& stream, CByteBuffer& buffer, std::uint32_t expectedId) {
    std::uint32_t id;
    if (CError* err = stream.readUInt32(id)) return CError::add(err, QOR_ERR_LOC);
    if (id != expectedId)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readCompressedDataPAKT_InvalidData Invalid ID encountered when "
                           "reading compressed data (expected %1, read %2).",
                           CString::fromInt(static_cast<std::int32_t>(expectedId)),
                           CString::fromInt(static_cast<std::int32_t>(id)));
    unsigned char head[8];
    if (CError* err = stream.read(head, 8)) return CError::add(err, QOR_ERR_LOC);
    std::uint32_t stored;
    if (CError* err = stream.readUInt32(stored)) return CError::add(err, QOR_ERR_LOC);
    const auto computed = static_cast<std::uint32_t>(adler32(1, head, 8));
    if (stored != computed)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CInputStream_readCompressedDataPAKT_HeadCRC Invalid CRC encountered when reading "
                           "compressed data (expected %1, read %2).",
                           CString::fromInt(static_cast<std::int32_t>(stored)),
                           CString::fromInt(static_cast<std::int32_t>(computed)));
    const std::int32_t uncompressed = littleEndian32(head);
    const std::int32_t compressed = littleEndian32(head + 4);
    // No writer produces a size with the top bit set; refused before any storage is taken.
    if (uncompressed < 0 || compressed < 0) return invalidData(uncompressed, 0, __LINE__);

    // The output is sized only once the compressed bytes are known to be
    // there, so a block cut short takes no storage for its stated result.
    std::int32_t result;
    std::int64_t decoded = 0;
    std::int64_t left = 0;
    const unsigned char* inPlace = stream.getUnreadData();
    if (inPlace && bytesLeftIn(stream, left)) {
        // The stated size must lie within the memory before it is decoded
        // from there; the skip reports the shortfall.
        if (compressed > left) {
            if (CError* err = stream.skip(compressed)) return CError::add(err, QOR_ERR_LOC);
            return invalidData(uncompressed, 0, __LINE__);
        }
        if (CError* err = buffer.allocOrFail(uncompressed)) return CError::add(err, QOR_ERR_LOC);
        result = decodeStream(inPlace, compressed, buffer, &decoded);
        if (CError* err = stream.skip(compressed)) return CError::add(err, QOR_ERR_LOC);
    } else {
        CByteBuffer scratch;
        if (CError* err = readAnnounced(stream, scratch, compressed)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = buffer.allocOrFail(uncompressed)) return CError::add(err, QOR_ERR_LOC);
        result = decodeStream(scratch.data(), compressed, buffer, &decoded);
    }
    if (result != uncompressed) return invalidData(uncompressed, decoded, __LINE__);
    return nullptr;
}

}  // namespace qor

namespace qor {

CError* CInputStream::readCompressedDataPAKT(CByteBuffer& buffer, std::uint32_t expectedId) {
    return CPaktDecoder::readCompressedDataPAKT(*this, buffer, expectedId);
}

}  // namespace qor
