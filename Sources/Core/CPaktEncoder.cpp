/*
 * Packs bytes into a format 3 PAKT stream and writes it as a block of ID, sizes, checksum and
 * stream. The block writer sizes a scratch buffer with paktCompressBound() and calls
 * paktCompress(), which stores inputs under 16 bytes as one literal block and gives longer ones to
 * a CEncoder. There run() looks up earlier occurrences in a hash table, holds one match back to
 * weigh it against the next, and emits literals and references in turn. What each reference can
 * code depends on spare bits left by the one before, so the encoder's carry state must follow the
 * emitted bytes exactly.
 */
#include "Core/CPaktEncoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

namespace qor {

namespace {

constexpr unsigned char kStreamStart = 0x35;  // format 3, references of 5 bytes or more
constexpr std::int32_t kShortFormData = 9;    // data bytes of the short form, zero-padded
// Leaves at least 9 literal bytes for the closing block. The decoder starts no block in the last 9
// bytes of the stream, and one header plus 9 literals puts the closing block just before that
// limit.
constexpr std::int32_t kTailMargin = 9;       // matches stop this far before the end
constexpr std::int32_t kLoopMargin = 15;      // no search starts this close to the end
constexpr std::size_t kMinTable = 8192;
constexpr std::size_t kMaxTable = 8388608;
// A bucket: 7 entries {value, position}, a spare word, the newest entry's
// word index (0, 2, ..., 12).
constexpr int kBucketWords = 16;
constexpr int kIndexWord = 15;
constexpr std::uint32_t kLastEntryWord = 12;

// Gives the same value on either byte order, so hashing and the choice of matches do not depend on
// the machine.
inline std::uint32_t load32(const unsigned char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
}

inline std::uint64_t load64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Equal bytes at a and b, at most `limit`, 8 at a time.
inline std::int32_t matchLength(const unsigned char* a, const unsigned char* b, std::int32_t limit) {
    std::int32_t n = 0;
    while (n + 8 <= limit) {
        const std::uint64_t diff = load64(a + n) ^ load64(b + n);
        // The first differing byte in memory is the lowest one on a little-endian machine: if
        // three bytes agree, the lowest set bit lies in bits 24 to 31, and dividing its index by 8
        // gives 3.
        if (diff) {
            if constexpr (std::endian::native == std::endian::little)
                return n + std::countr_zero(diff) / 8;
            else
                return n + std::countl_zero(diff) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

// Holds the state of one compression. It owns only the hash table; source and output belong to the
// caller. run() is for a single call, as it neither rewinds mPos nor frees an earlier table.
class CEncoder {
public:
    CEncoder(const unsigned char* src, std::int32_t n, unsigned char* out, std::int64_t room)
        : mSrc(src), mN(n), mOut(out), mRoom(room) {}
    ~CEncoder() { std::free(mTable); }

    std::int32_t run();

private:
    struct CMatch {
        std::int32_t start;
        std::int32_t length;
        std::int32_t distance;
    };

    // Hashes five bytes, the four in `w` and the one after them, so p + 4 must lie inside the
    // source.
    std::uint32_t* bucketOf(std::int32_t p, std::uint32_t w) const {
        const std::uint32_t h = (w ^ 0x243F6A88u) * (static_cast<std::uint32_t>(mSrc[p + 4]) ^ 0x85A308D3u);
        // The table size is a power of two, so the mask keeps the offset inside it, and clearing
        // the low six bits aligns it to a 64-byte bucket. The division turns bytes into words.
        const std::size_t offset = (h >> 8) & ((mTableBytes - 1) & ~std::size_t{63});
        return mTable + offset / 4;
    }

    // Entries are filled downwards as a ring: words 12, 10 and so on to 0, then 12 again, where
    // the oldest entry is replaced. Going upwards from the newest therefore visits ever older
    // entries.
    void insert(std::int32_t p, std::uint32_t w) {
        std::uint32_t* bucket = bucketOf(p, w);
        const std::uint32_t index = bucket[kIndexWord] == 0 ? kLastEntryWord : bucket[kIndexWord] - 2;
        bucket[kIndexWord] = index;
        bucket[index] = w;
        bucket[index + 1] = static_cast<std::uint32_t>(p);
    }

    // Longest earlier occurrence of the bytes at p, newest entry first; the
    // position is entered unless the best length equals its distance.
    void search(std::int32_t p, std::int32_t& bestLength, std::int32_t& bestDistance) {
        const std::uint32_t w = load32(mSrc + p);
        std::uint32_t* bucket = bucketOf(p, w);
        const std::int32_t endLimit = mN - kTailMargin - p;
        bestLength = 1;
        bestDistance = 0;
        std::uint32_t index = bucket[kIndexWord];
        for (int i = 0; i < 7; ++i) {
            if (bucket[index] == w) {
                const auto c = static_cast<std::int32_t>(bucket[index + 1]);
                const std::int32_t d = p - c;
                // The forward length never passes the distance or reaches into the tail margin. At
                // a limit of 4 or less no further comparison is needed, because the equal values
                // already prove four bytes.
                const std::int32_t limit = std::min(d, endLimit);
                const std::int32_t length =
                    limit <= 4 ? limit : 4 + matchLength(mSrc + p + 4, mSrc + c + 4, limit - 4);
                // Strictly greater, so of equally long matches the newest, and thus nearest, is
                // kept.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = d;
                }
            }
            index = index == kLastEntryWord ? 0 : index + 2;
        }
        // In a run of one repeated byte, positions 0 and 1 are entered; positions 2 to 8 each
        // match back to position 0 with a length equal to the distance and are left out. The
        // distance can so grow to the 8 that run() requires.
        if (bestLength != bestDistance) insert(p, w);
    }

    // Distances the next reference can code: 21 field bits, the spare bits
    // of the previous reference, and 2 more with a literal block between.
    bool distanceFits(std::int32_t distance, bool withLiteral) const {
        return static_cast<std::int64_t>(distance) < (std::int64_t{1} << (21 + mCarryCount + (withLiteral ? 2 : 0)));
    }

    // Estimated bytes for the literals and the reference, leaving out longer length codes. Two
    // literals and a near distance cost 2 + 6 - 1 - 1 - 1 = 5: a literal header, two bytes, a
    // reference header and one offset byte.
    std::int32_t cost(std::int32_t literal, std::int32_t distance) const {
        const std::int32_t s = literal > 0 ? (distance >> mCarryCount) >> 2 : distance >> mCarryCount;
        return literal + 6 - (literal == 0) - (literal < 16) - (s < 1024) - (s < 32768);
    }

    bool roomFor(std::int64_t bytes) const { return mRoom - mPos >= bytes; }

    static std::int32_t lebSize(std::int32_t value) {
        std::int32_t n = 1;
        for (auto v = static_cast<std::uint32_t>(value); v >= 128; v >>= 7) ++n;
        return n;
    }

    // Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02. lebSize() must count the same bytes, since the room checks rely on it.
    void putLeb(std::uint32_t value) {
        while (value >= 128) {
            mOut[mPos++] = static_cast<unsigned char>(value | 128);
            value >>= 7;
        }
        mOut[mPos++] = static_cast<unsigned char>(value);
    }

    // The literal bytes [anchor, anchor + literal) and a reference of
    // `length` bytes at `distance`; false when the output room is short.
    bool emit(std::int32_t anchor, std::int32_t literal, std::int32_t distance, std::int32_t length);
    bool emitTail(std::int32_t start);

    const unsigned char* mSrc;
    std::int32_t mN;
    unsigned char* mOut;
    std::int64_t mRoom;
    std::int64_t mPos = 0;
    std::uint32_t* mTable = nullptr;
    std::size_t mTableBytes = 0;
    std::int64_t mCarrySlot = -1;  // last offset byte of the latest reference
    int mCarryCount = 0;           // its spare bits: 0, 3 or 5
};

// Spreads the distance, lowest bits first, over the spare bits of the previous reference, the top
// two bits of the literal header, and this reference. With 3 spare bits and literals present,
// distance 1003 puts 3 in the spare bits and 1 in the literal header; the remaining 31 fits one
// offset byte as header bits 3 and offset 7. The decoder rebuilds 31 * 32 + 1 * 8 + 3 = 1003.
bool CEncoder::emit(std::int32_t anchor, std::int32_t literal, std::int32_t distance, std::int32_t length) {
    std::uint32_t d = static_cast<std::uint32_t>(distance);
    const std::uint32_t coded = (d >> mCarryCount) >> (literal > 0 ? 2 : 0);
    const int cs = coded < 1024 ? 1 : coded < 32768 ? 2 : 3;
    // Lengths 5 to 19 are stored as 1 to 15. Zero announces a separate length code, which starts
    // at 20.
    const std::uint32_t cc = length - 4 <= 15 ? static_cast<std::uint32_t>(length - 4) : 0;
    const std::int64_t bytes = (literal > 0 ? 1 + literal + (literal >= 16 ? lebSize(literal - 16) : 0) : 0) + 1 +
                               cs + (cc == 0 ? lebSize(length - 20) : 0);
    // Checked before the first store, so a refusal leaves the output as it was, including the
    // earlier offset byte changed below.
    if (!roomFor(bytes)) return false;
    if (mCarryCount > 0) {
        // The OR works because the size limits on `coded` left these top bits zero when that byte
        // was written.
        mOut[mCarrySlot] = static_cast<unsigned char>(mOut[mCarrySlot] | ((d << (8 - mCarryCount)) & 0xFF));
        d >>= mCarryCount;
    }
    if (literal > 0) {
        // Counts up to 15 sit in the header; from 16 on the header holds 0 and the count less 16
        // follows. Bits 4 and 5 stay zero, which tells a literal block from a reference.
        mOut[mPos++] = static_cast<unsigned char>(((d & 3) << 6) | static_cast<std::uint32_t>(literal <= 15 ? literal : 0));
        if (literal >= 16) putLeb(static_cast<std::uint32_t>(literal - 16));
        std::memcpy(mOut + mPos, mSrc + anchor, static_cast<std::size_t>(literal));
        mPos += literal;
        d >>= 2;
    }
    mOut[mPos++] = static_cast<unsigned char>(((d & 3) << 6) | static_cast<std::uint32_t>(cs << 4) | cc);
    const std::uint32_t offset = d >> 2;
    for (int i = 0; i < cs; ++i) mOut[mPos++] = static_cast<unsigned char>(offset >> (8 * i));
    mCarrySlot = mPos - 1;
    if (cc == 0) putLeb(static_cast<std::uint32_t>(length - 20));
    // Two offset bytes hold 13 bits of the distance and three hold 19, the other two bits being in
    // the header, so 3 or 5 bits remain for the next reference.
    mCarryCount = cs == 1 ? 0 : cs == 2 ? 3 : 5;
    return true;
}

// Writes everything from `start` to the end as literals. The header's top bits stay zero, as no
// reference follows to use them.
bool CEncoder::emitTail(std::int32_t start) {
    const std::int32_t length = mN - start;
    if (!roomFor(1 + std::int64_t{length} + (length < 16 ? 0 : lebSize(length - 16)))) return false;
    if (length < 16) {
        mOut[mPos++] = static_cast<unsigned char>(length);
    } else {
        mOut[mPos++] = 0;
        putLeb(static_cast<std::uint32_t>(length - 16));
    }
    std::memcpy(mOut + mPos, mSrc + start, static_cast<std::size_t>(length));
    mPos += length;
    return true;
}

std::int32_t CEncoder::run() {
    if (!roomFor(1)) return -2;
    mOut[mPos++] = kStreamStart;

    // Doubles until there are four bytes of table per source byte or the maximum is reached: 5000
    // source bytes give 32768 bytes, or 512 buckets.
    mTableBytes = kMinTable;
    while (mTableBytes < std::size_t{4} * static_cast<std::size_t>(mN) && mTableBytes < kMaxTable) mTableBytes <<= 1;
    mTable = static_cast<std::uint32_t*>(std::malloc(mTableBytes));
    if (!mTable) return -1;
    // Every entry starts as a true statement, that these four bytes stand at position 0, so
    // search() needs no mark for unused entries. At position 0 itself the distance is 0 and
    // nothing is found.
    const std::uint32_t first = load32(mSrc);
    for (std::size_t b = 0; b < mTableBytes / 4; b += kBucketWords) {
        std::uint32_t* bucket = mTable + b;
        for (int e = 0; e < 7; ++e) {
            bucket[2 * e] = first;
            bucket[2 * e + 1] = 0;
        }
        bucket[14] = 0;
        bucket[kIndexWord] = 0;
    }

    std::int32_t anchor = 0;
    bool hasPending = false;
    CMatch pending{};
    const std::int32_t end = mN - kLoopMargin;
    std::int32_t p = 0;
    // Bytes from `anchor` on are not yet emitted, and p never falls behind it. A pending match
    // waits, with its literals, until another usable match is found or the loop ends.
    while (p < end) {
        std::int32_t best, distance;
        search(p, best, distance);
        // Farther references must save more to be taken. Distances under 8 are refused because the
        // format 3 decoder rejects them; a distance of 0 means that nothing was found.
        const std::int32_t minLength = distance > 4194304 ? 7 : distance > 262144 ? 6 : 5;
        if (distance < 8 || best < minLength) {
            ++p;
            continue;
        }
        // Grow the match backwards into the literal bytes before it.
        std::int32_t literal = p - anchor;
        CMatch match{p, best, distance};
        if (literal > 0) {
            const std::int32_t candidate = p - distance;
            // Stops the growth at the anchor and at the start of the source. It may make the
            // length greater than the distance, which the decoder handles by repeating the
            // pattern.
            const std::int32_t reach = std::min(literal, candidate);
            for (std::int32_t k = 0; k < reach && mSrc[match.start - 1] == mSrc[match.start - 1 - distance]; ++k) {
                --match.start;
                ++match.length;
                --literal;
            }
        }
        if (!distanceFits(distance, literal > 0)) {
            // search() left this position out of the table, and the match is being dropped, so it
            // is entered here.
            if (best == distance) insert(p, load32(mSrc + p));
            ++p;
            continue;
        }
        if (!hasPending) {
            pending = match;
            hasPending = true;
            ++p;
            continue;
        }
        const std::int64_t costNew = cost(literal, distance);
        const std::int64_t costPending = cost(pending.start - anchor, pending.distance);
        // Compares cost per byte covered without dividing. A pending match of cost 5 and length 6
        // against a new one of cost 7 and length 8 gives 42 > 40, so the pending one is emitted;
        // at length 9 the new one would win, as it also does on a tie.
        if (costNew * pending.length > costPending * match.length) {
            if (!emit(anchor, pending.start - anchor, pending.distance, pending.length)) return -2;
            const std::int32_t resume = pending.start + pending.length;
            anchor = resume;
            // The emitted reference changed the spare bits and the anchor moved, so the distance
            // must be tested again. A match that starts inside the emitted bytes is dropped.
            if (resume <= match.start && distanceFits(distance, match.start != resume)) {
                pending = match;
                ++p;
            } else {
                hasPending = false;
                p = std::max(p + 1, resume);
            }
        } else {
            if (!emit(anchor, match.start - anchor, match.distance, match.length)) return -2;
            hasPending = false;
            // The loop jumps to the end of the match without searching the positions between, so
            // one position inside it is entered here for later matches.
            insert(match.start + 4, load32(mSrc + match.start + 4));
            anchor = match.start + match.length;
            p = anchor;
        }
    }
    if (hasPending) {
        if (!emit(anchor, pending.start - anchor, pending.distance, pending.length)) return -2;
        anchor = pending.start + pending.length;
    }
    if (!emitTail(anchor)) return -2;
    return static_cast<std::int32_t>(mPos);
}

// Sizes are stored lowest byte first on any machine, and the reader computes the same Adler-32
// over these 8 bytes before it uses them.
CError* writeHead(COutputStream& stream, std::int32_t uncompressed, std::int32_t compressed) {
    unsigned char head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<unsigned char>(static_cast<std::uint32_t>(uncompressed) >> (8 * i));
        head[4 + i] = static_cast<unsigned char>(static_cast<std::uint32_t>(compressed) >> (8 * i));
    }
    if (CError* err = stream.write(head, 8)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.writeUInt32(static_cast<std::uint32_t>(adler32(1, head, 8))))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace

// Output room to provide for `n` source bytes. For 100 it gives q = 4 and 100 + 2 * 5 - 4 + 16 =
// 122.
std::int64_t CPaktEncoder::paktCompressBound(std::int64_t n) {
    if (n <= 0) return 16;
    const std::int64_t q = n / 21;
    return n + 2 * ((n - 5 * q + 15) / 16) - q + 16;
}

std::int32_t CPaktEncoder::paktCompress(const unsigned char* source, std::int32_t n, unsigned char* output,
                                        std::int64_t room) {
    if (n <= 0) return 0;
    if (!source || !output || room < 0) return -2;
    if (n < 16) {
        // Short form: one literal block padded to the end margin.
        const std::int32_t total = 2 + std::max(n, kShortFormData);
        // Three source bytes give 11: the start byte, a header of 3, the data and six zeros. The
        // decoder stops after the literal block and ignores the padding.
        if (room < total) return -2;
        output[0] = kStreamStart;
        output[1] = static_cast<unsigned char>(n);
        std::memcpy(output + 2, source, static_cast<std::size_t>(n));
        if (n < kShortFormData) std::memset(output + 2 + n, 0, static_cast<std::size_t>(kShortFormData - n));
        return total;
    }
    CEncoder encoder(source, n, output, room);
    return encoder.run();
}

CError* CPaktEncoder::writeCompressedDataPAKT(COutputStream& stream, const CByteBuffer& buffer, std::uint32_t id) {
    if (CError* err = writeCompressedDataPAKT(stream, buffer.data(), buffer.size(), id))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CPaktEncoder::writeCompressedDataPAKT(COutputStream& stream, const void* data, std::int32_t count,
                                              std::uint32_t id) {
    // The ID goes out before any check of the data, so it is already in the stream when a later
    // step fails.
    if (CError* err = stream.writeUInt32(id)) return CError::add(err, QOR_ERR_LOC);
    // Empty data is a head with two zero sizes and no stream, which the decoder accepts as an
    // empty result.
    if (count <= 0) {
        if (CError* err = writeHead(stream, 0, 0)) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    const std::int64_t bound = paktCompressBound(count);
    if (bound > std::numeric_limits<std::int32_t>::max())
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputStream_writeCompressedDataPAKT_TooLarge Data of %1 bytes is too large for "
                           "a compressed block.",
                           CString::fromInt(count));
    CByteBuffer packed;
    packed.alloc(static_cast<std::int32_t>(bound));
    const std::int32_t written =
        CPaktEncoder::paktCompress(static_cast<const unsigned char*>(data), count, packed.data(), bound);
    // A block claiming N bytes with no stream would only be refused on reading.
    if (written <= 0)
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_COutputStream_writeCompressedDataPAKT_CompressError Unable to compress %1 bytes "
                           "(error %2).",
                           CString::fromInt(count), CString::fromInt(written));
    if (CError* err = writeHead(stream, count, written)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = stream.write(packed.data(), written)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

namespace qor {

CError* COutputStream::writeCompressedDataPAKT(const CByteBuffer& buffer, std::uint32_t id) {
    return CPaktEncoder::writeCompressedDataPAKT(*this, buffer, id);
}

CError* COutputStream::writeCompressedDataPAKT(const void* data, std::int32_t count, std::uint32_t id) {
    return CPaktEncoder::writeCompressedDataPAKT(*this, data, count, id);
}

}  // namespace qor
