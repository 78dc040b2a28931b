/*
 * Feeds hand-built compressed streams and blocks to the decoder and checks the decoded bytes,
 * result codes and messages. A stream opens with a byte whose high nibble is the format; after it
 * come tokens, each a literal run or a reference back into the output written so far. A block puts
 * sixteen bytes in front: ID, decoded size N, stream length M and a checksum over N and M. The raw
 * decoders need the expected size from the caller, while the block reader takes it from the head,
 * so the two layers are tested with separate helpers.
 */
#include "Core/CPaktDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::concat;
using test::takeAll;
using test::takeMessage;
using test::textBytes;

Bytes repeated(const std::string& text, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += text;
    return textBytes(s);
}

// Decodes with the decoder of the stream's format into exactly `expected` bytes.
std::int32_t decodeInto(const Bytes& stream, std::int32_t expected, Bytes& out) {
    // The 0xEE fill lets a test tell bytes the decoder wrote from bytes it left alone. At least
    // one byte is allocated, so the output pointer stays usable for an expected size of 0.
    out.assign(static_cast<std::size_t>(std::max(expected, 1)), 0xEE);
    // Only format nibble 2 selects the older decoder. An empty stream has no first byte to inspect
    // and is sent to the format 3 decoder, as are unknown formats.
    if ((stream.empty() ? 3 : stream[0] >> 4) == 2)
        return CPaktDecoder::paktDecompress2(stream.data(), static_cast<std::int32_t>(stream.size()), out.data(),
                                             expected);
    return CPaktDecoder::paktDecompress3(stream.data(), static_cast<std::int32_t>(stream.size()), out.data(),
                                         expected);
}

// A block around `stream`: ID, N, M, Adler-32 of N and M, stream bytes.
Bytes block(std::uint32_t id, std::int32_t n, const Bytes& stream) {
    // N is taken from the caller and not derived from the stream, so a test can state a false size
    // under a valid checksum and get past the head check to the decoder.
    Bytes out;
    auto put = [&](std::uint32_t v) {
        // Low byte first, whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(id);
    put(static_cast<std::uint32_t>(n));
    put(static_cast<std::uint32_t>(stream.size()));
    // Offset 4 skips the ID, which the checksum leaves out. The sum is computed before put appends
    // to the vector, so the pointer into it is still valid when it is used.
    put(static_cast<std::uint32_t>(adler32(1, out.data() + 4, 8)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Bits 4 and 5 of a token give the number of offset bytes, and 0 there marks a literal. The low
// nibble is the length code, with 0 moving the length into the bytes that follow. The top two bits
// are the lowest bits of a reference's distance field; in a literal they are instead carried into
// the next reference's distance.
TEST(CPaktDecoder, DecodesTheHandWrittenStreams) {
    const Bytes ten = textBytes("0123456789");
    const Bytes letters = textBytes("ABCDEFGH");
    const Bytes nine = textBytes("123456789");
    const Bytes fifteen = textBytes("abcdefghijklmno");
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    };
    // In 90 00 00 the token holds field bits 2, one offset byte and length code 0. The offset byte
    // adds nothing, so field 2 moves past two carried bits to distance 8, and the length is 5 + 15
    // + 0 = 20, two and a half rounds of the 8 letters. In the last case C0 carries 3, so the same
    // field gives 2 * 4 + 3 = 11, and copying from index 16 - 11 = 5 yields 56789.
    const std::vector<Case> cases = {
        {"literal of 10 reaching the end", concat({bytesOf({0x35, 0x0A}), ten}), ten},
        {"short form padded with zeros", concat({bytesOf({0x35, 0x03}), textBytes("abc"), Bytes(6, 0)}),
         textBytes("abc")},
        {"reference longer than its distance repeats the last 8 bytes",
         concat({bytesOf({0x35, 0x08}), letters, bytesOf({0x90, 0x00, 0x00, 0x09}), nine}),
         concat({letters, repeated("ABCDEFGH", 2), textBytes("ABCD"), nine})},
        {"distance field shifted past the literal's carry bits",
         concat({bytesOf({0x35, 0x08}), letters, bytesOf({0x95, 0x00, 0x0F}), fifteen}),
         concat({letters, textBytes("ABCDEFGHA"), fifteen})},
        {"long literal with a LEB128 count", concat({bytesOf({0x35, 0x00, 0x01}), repeated("x", 17)}),
         repeated("x", 17)},
        {"literal header carries the low distance bits of the next reference",
         // Carry 3 from the literal, field 2 shifted past it: distance 11.
         concat({bytesOf({0x35, 0xC0, 0x00}), textBytes("0123456789ABCDEF"), bytesOf({0x91, 0x00, 0x09}), nine}),
         concat({textBytes("0123456789ABCDEF"), textBytes("56789"), nine})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        ASSERT_EQ(decodeInto(c.stream, static_cast<std::int32_t>(c.expected.size()), out),
                  static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(out, c.expected);
    }
}

// Each result code names the first limit hit: the end of the source, the room in the output, the
// history available to a reference, or a total that differs from the expected size.
TEST(CPaktDecoder, RefusesWhatDoesNotFitTheRoomOrTheHistory) {
    const Bytes letters = textBytes("ABCDEFGH");
    const Bytes nine = textBytes("123456789");
    struct Case {
        const char* what;
        Bytes stream;
        std::int32_t expectedSize;
        std::int32_t result;
    };
    // Both bad distances follow 8 decoded letters: 51 00 has field 1, distance 4, under the
    // minimum of 8, and D1 00 has field 3, distance 12, more than exists. The count FF FF FF FF 0F
    // is 2^32 - 1, which no longer fits 32 bits once the 16 of the long form is added. The 10-byte
    // stream is one padding byte short of the 11-byte one that decodes to abc, so its literal is
    // not read at all.
    const std::vector<Case> cases = {
        {"source shorter than 10 bytes", bytesOf({0x35, 0x03, 'a', 'b', 'c', 0, 0, 0, 0}), 3,
         CPaktDecoder::kSourceTooShort},
        {"10-byte stream holds nothing", bytesOf({0x35, 0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0}), 3,
         CPaktDecoder::kWrongSize},
        {"literal past the source end", concat({bytesOf({0x35, 0x0F}), nine}), 15, CPaktDecoder::kSourceTooShort},
        {"long literal count past the source end", concat({bytesOf({0x35, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), nine}),
         100, CPaktDecoder::kSourceTooShort},
        {"literal beyond the expected size", concat({bytesOf({0x35, 0x0A}), textBytes("0123456789")}), 5,
         CPaktDecoder::kOutputOverrun},
        {"reference beyond the expected size",
         concat({bytesOf({0x35, 0x08}), letters, bytesOf({0x90, 0x00, 0x00, 0x09}), nine}), 20,
         CPaktDecoder::kOutputOverrun},
        {"distance below 8", concat({bytesOf({0x35, 0x08}), letters, bytesOf({0x51, 0x00, 0x09}), nine}), 22,
         CPaktDecoder::kBadDistance},
        {"distance above the bytes decoded", concat({bytesOf({0x35, 0x08}), letters, bytesOf({0xD1, 0x00, 0x09}), nine}),
         22, CPaktDecoder::kBadDistance},
        {"stream ends short of the expected size", concat({bytesOf({0x35, 0x0A}), textBytes("0123456789")}), 11,
         CPaktDecoder::kWrongSize},
        {"first block a reference", concat({bytesOf({0x35, 0x11, 0x00}), Bytes(12, 0)}), 5,
         CPaktDecoder::kBadDistance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_EQ(decodeInto(c.stream, c.expectedSize, out), c.result);
    }
}

TEST(CPaktDecoder, WritesTheBytesThatStillFitBeforeAnOverrun) {
    Bytes out;
    // The literal announces 10 bytes and the room is 4. The part that fits is still written, so
    // the output of a failed call is not untouched.
    EXPECT_EQ(decodeInto(concat({bytesOf({0x35, 0x0A}), textBytes("0123456789")}), 4, out),
              CPaktDecoder::kOutputOverrun);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "0123");

    // A literal cut by the end of the source: its 9 bytes that are there arrive.
    EXPECT_EQ(decodeInto(concat({bytesOf({0x35, 0x0F}), textBytes("123456789")}), 15, out),
              CPaktDecoder::kSourceTooShort);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 9), "123456789");
    EXPECT_EQ(out[9], 0xEE) << "nothing past the source";
}

TEST(CPaktDecoder, RefusesUnusableArguments) {
    // Not const, because one call below passes this same memory as the output to prove that
    // decoding onto the source is refused.
    Bytes stream = concat({bytesOf({0x35, 0x0A}), textBytes("0123456789")});
    Bytes out(16);
    const auto n = static_cast<std::int32_t>(stream.size());
    EXPECT_EQ(CPaktDecoder::paktDecompress3(stream.data(), -1, out.data(), 10), CPaktDecoder::kBadArguments);
    EXPECT_EQ(CPaktDecoder::paktDecompress3(stream.data(), n, nullptr, 10), CPaktDecoder::kBadArguments);
    EXPECT_EQ(CPaktDecoder::paktDecompress3(stream.data(), n, out.data(), 0), CPaktDecoder::kBadArguments);
    EXPECT_EQ(CPaktDecoder::paktDecompress3(stream.data(), n, stream.data(), 10), CPaktDecoder::kBadArguments);
    // A null source counts as a source that is too short, while a null output is a bad argument.
    // Callers that compare codes see the difference.
    EXPECT_EQ(CPaktDecoder::paktDecompress3(nullptr, n, out.data(), 10), CPaktDecoder::kSourceTooShort);
}

// The spare bits of a 2- or 3-byte offset carry the low bits of the next
// reference's distance, also when no literal stands between them.
TEST(CPaktDecoder, SpareOffsetBitsCarryTheNextDistance) {
    struct Case {
        int cs;
        std::uint32_t firstDistance;  // after a literal: 2 carry bits
        std::uint32_t secondDistance;
    };
    // A 2-byte offset uses 13 of its 16 bits, and with the two token bits makes a 15-bit field, at
    // most 32767; shifted past two carried bits that is 131068. A 3-byte offset uses 19 of 24
    // bits, which leaves the 5 spare ones.
    const std::vector<Case> cases = {
        {2, 4100, 4997},      // 3 spare bits: 4997 = (624 << 3) | 5
        {2, 131068, 9},       // the largest 15-bit field after a literal
        {3, 140004, 30015},   // 5 spare bits: 30015 = (937 << 5) | 31
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstDistance);
        // The history has to be longer than the largest distance tested, 140004, or the first
        // reference would be refused.
        const std::int32_t history = 150000;
        Bytes source(history);
        std::uint32_t seed = 12345;
        for (auto& b : source) {
            // A fixed generator gives the same varied history on every run, so a copy from a wrong
            // distance shows up as different bytes.
            seed = seed * 1103515245u + 12345u;
            b = static_cast<unsigned char>(seed >> 16);
        }
        const int spare = c.cs == 2 ? 3 : 5;
        // The header byte, then a literal token with length code 0 and no carried bits.
        Bytes stream = {0x35, 0x00};
        // The literal count is stored less 16 in groups of seven bits, lowest first, with the top
        // bit set on all but the last. 150000 - 16 = 149984 becomes E0 93 09. This loop writes the
        // groups that continue; the next one walks the value down again to write the last.
        for (std::uint32_t v = history - 16; v >= 128; v >>= 7) stream.push_back(static_cast<unsigned char>(v | 128));
        for (std::uint32_t v = history - 16;; v >>= 7)
            if (v < 128) {
                stream.push_back(static_cast<unsigned char>(v));
                break;
            }
        stream.insert(stream.end(), source.begin(), source.end());
        // First reference: length 5, distance after the literal's 2 carry bits (0 here).
        ASSERT_EQ(c.firstDistance & 3, 0u);
        const std::uint32_t f1 = c.firstDistance >> 2;
        // The low bits of the second distance ride above the bits this offset needs. For 4100 and
        // 4997, f1 is 1025, so the offset part is 256; the low three bits of 4997 are 5, and 5 <<
        // 13 added to 256 gives 0xA100, stored as 00 A1.
        const std::uint32_t v1 = (f1 >> 2) | ((c.secondDistance & ((1u << spare) - 1)) << (c.cs == 2 ? 13 : 19));
        // Length code 1 means 5 bytes, since a code stands for itself plus 4 here.
        stream.push_back(static_cast<unsigned char>(((f1 & 3) << 6) | (c.cs << 4) | 1));
        for (int i = 0; i < c.cs; ++i) stream.push_back(static_cast<unsigned char>(v1 >> (8 * i)));
        // Second reference: 1-byte offset, length 6, field above the carried bits.
        const std::uint32_t f2 = c.secondDistance >> spare;
        // Two token bits and one offset byte hold a field of 10 bits. Larger second distances
        // would need a longer offset.
        ASSERT_LT(f2, 1024u);
        stream.push_back(static_cast<unsigned char>(((f2 & 3) << 6) | 0x10 | 2));
        stream.push_back(static_cast<unsigned char>(f2 >> 2));
        // Ten bytes fit the short literal form and keep the final token clear of the stretch at
        // the end of a stream that format 3 does not decode.
        const Bytes tail = textBytes("tail-bytes");
        stream.push_back(static_cast<unsigned char>(tail.size()));
        stream.insert(stream.end(), tail.begin(), tail.end());

        Bytes expected = source;
        // The index is taken from the current end for every byte, so the distance stays constant
        // while the output grows, just as in a decoded reference.
        for (int i = 0; i < 5; ++i) expected.push_back(expected[expected.size() - c.firstDistance]);
        for (int i = 0; i < 6; ++i) expected.push_back(expected[expected.size() - c.secondDistance]);
        expected.insert(expected.end(), tail.begin(), tail.end());

        Bytes out;
        ASSERT_EQ(decodeInto(stream, static_cast<std::int32_t>(expected.size()), out),
                  static_cast<std::int32_t>(expected.size()));
        EXPECT_TRUE(out == expected);
    }
}

TEST(CPaktDecoder, OlderFormatTakesShortOverlapsOnlyFarFromTheEnd) {
    // "ABCD", a short reference at distance 4 (field 1 past 2 carry bits),
    // then a literal; MREF 5, so CC 4 is length 8 and CC 5 length 9.
    auto stream = [](int format, int cc, int literal) {
        // The high nibble picks the decoder in decodeInto, so the same body can be tried under
        // both formats.
        Bytes s = {static_cast<unsigned char>(format << 4 | 5), 0x04, 'A', 'B', 'C', 'D'};
        s.push_back(static_cast<unsigned char>(0x40 | 0x10 | cc));
        s.push_back(0x00);
        s.push_back(0x00);
        // A single count byte without continuation works for literals of 16 to 143 bytes, and the
        // cases stay within that.
        s.push_back(static_cast<unsigned char>(literal - 16));
        for (int i = 0; i < literal; ++i) s.push_back(static_cast<unsigned char>('a' + i % 26));
        return s;
    };
    struct Case {
        const char* what;
        int format;
        int cc;
        int literal;
        std::int32_t result;  // 0: decodes
    };
    // Each refused case changes one thing against the accepted one: a length of 9 for 8, 40 bytes
    // behind the copy for 70, or format 3 for 2. The distance stays at 4, half the minimum of
    // format 3.
    const std::vector<Case> cases = {
        {"length 8 at distance 4, 70 bytes before the end", 2, 4, 70, 0},
        {"length 9 at distance 4 is too long an overlap", 2, 5, 70, CPaktDecoder::kBadDistance},
        {"length 8 at distance 4 ending 40 bytes before the end", 2, 4, 40, CPaktDecoder::kBadDistance},
        {"format 3 never takes a distance below 8", 3, 4, 70, CPaktDecoder::kBadDistance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes s = stream(c.format, c.cc, c.literal);
        // The 4 letters, the reference of cc + 4 bytes and the closing literal.
        const std::int32_t size = 4 + (c.cc + 4) + c.literal;
        Bytes out;
        const std::int32_t result = decodeInto(s, size, out);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
            continue;
        }
        ASSERT_EQ(result, size);
        // The 12 compared bytes fit length code 4 only: 4 letters and a copy of 8. A new decoding
        // case with another code would need its own comparison here.
        EXPECT_EQ(std::string(out.begin(), out.begin() + 12), "ABCDABCDABCD");
        EXPECT_EQ(out[12], 'a');
    }
}

TEST(CPaktDecoder, OlderFormatReadsItsOwnLengthsAndMargins) {
    // A 32-byte literal, a long reference at distance 32 (field 2 past the
    // literal's 2 carry bits) whose length is 5 + 15 + the next byte (and the
    // byte after a 255 as well), then a tail literal.
    const Bytes letters = textBytes("0123456789abcdefghijklmnopqrstuv");
    auto stream = [&](std::initializer_list<int> lengthBytes, int tail) {
        // Count byte 0x10 adds 16 to the 16 of the long form, which makes the 32 letters.
        Bytes s = {0x25, 0x00, 0x10};
        s.insert(s.end(), letters.begin(), letters.end());
        // The offset byte 2 sits above the token's two zero bits and makes 8; two carried zero
        // bits below that bring the distance to 32. Length code 0 sends the decoder to the length
        // bytes that follow.
        s.insert(s.end(), {0x10, 0x02});
        for (int b : lengthBytes) s.push_back(static_cast<unsigned char>(b));
        // From 16 bytes on the literal needs the long form, because the low nibble ends at 15 and
        // its 0 is taken as the marker.
        if (tail < 16) {
            s.push_back(static_cast<unsigned char>(tail));
        } else {
            s.push_back(0x00);
            s.push_back(static_cast<unsigned char>(tail - 16));
        }
        for (int i = 0; i < tail; ++i) s.push_back('#');
        return s;
    };
    struct Case {
        const char* what;
        Bytes stream;
        std::int32_t length;  // of the reference
        std::int32_t tail;
        std::int32_t result;  // 0: decodes
    };
    // The lengths are 5 + 15 + 3 = 23 and 5 + 15 + 255 + 2 = 277. At distance 32 the first copy
    // does not overlap itself and is accepted with just 6 bytes behind it. The second one does
    // overlap, and is accepted with 70 bytes behind it but not with 40.
    const std::vector<Case> cases = {
        {"length from one byte", stream({3}, 6), 23, 6, 0},
        {"a 255 adds the next byte", stream({255, 2}, 70), 277, 70, 0},
        {"overlapping long copy close to the end", stream({255, 2}, 40), 277, 40, CPaktDecoder::kBadDistance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t size = 32 + c.length + c.tail;
        Bytes out;
        const std::int32_t result = decodeInto(c.stream, size, out);
        if (c.result != 0) {
            EXPECT_EQ(result, c.result);
            continue;
        }
        ASSERT_EQ(result, size);
        // Once the copy has used up the 32 letters it reads its own output, so the letters repeat
        // with period 32.
        for (std::int32_t i = 0; i < c.length; ++i) ASSERT_EQ(out[32 + i], letters[i % 32]) << i;
        EXPECT_EQ(out[32 + c.length], '#');
    }

    // 7 bytes are the shortest stream; a 6-byte end margin ends decoding.
    Bytes out;
    EXPECT_EQ(decodeInto(bytesOf({0x25, 0x01, 'a', 0, 0, 0}), 1, out), CPaktDecoder::kSourceTooShort);
    EXPECT_EQ(decodeInto(bytesOf({0x25, 0x01, 'a', 0, 0, 0, 0}), 1, out), CPaktDecoder::kWrongSize);
    // With 8 bytes the token at index 1 lies just ahead of the last six, so its literal is read;
    // the zeros after it are padding and are not taken as tokens.
    EXPECT_EQ(decodeInto(bytesOf({0x25, 0x01, 'a', 0, 0, 0, 0, 0}), 1, out), 1);
}

// ---- The block reader ----------------------------------------------------------

class CPaktBlockReading : public ::testing::Test {
protected:
    // 27 bytes: N = 3 at offset 4, M = 11 at offset 8, the checksum at 12 and the stream from 16.
    // Other tests patch or cut the block at these offsets.
    static Bytes abcBlock() {
        return block(0, 3, concat({bytesOf({0x35, 0x03}), textBytes("abc"), Bytes(6, 0)}));
    }

    // Reads through a plain memory reader (copy path) and a resource-like
    // reader (in place); both must agree. Returns the first line of the error.
    static std::string readBoth(const Bytes& bytes, std::uint32_t id, Bytes& content, std::int32_t& consumed) {
        CMemoryReader copying(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CMemoryReaderStatic inPlace(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CByteBuffer a, b;
        const std::string errA = takeMessage(CPaktDecoder::readCompressedDataPAKT(copying, a, id));
        const std::string errB = takeMessage(CPaktDecoder::readCompressedDataPAKT(inPlace, b, id));
        EXPECT_EQ(errA, errB);
        // Only the error text has to match on failure. Contents and positions are compared for
        // successful reads alone.
        if (errA.empty()) {
            EXPECT_EQ(Bytes(a.data(), a.data() + a.size()), Bytes(b.data(), b.data() + b.size()));
            EXPECT_EQ(copying.position(), inPlace.position());
        }
        // The caller gets content and position from the copying reader, also after an error.
        content.assign(a.data(), a.data() + a.size());
        consumed = copying.position();
        return errA;
    }
};

TEST_F(CPaktBlockReading, ReadsStoredBlocksInPlaceAndByCopy) {
    struct Case {
        const char* what;
        Bytes bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"empty block", bytesOf({7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08, 0x00}), ""},
        {"short form", abcBlock(), "abc"},
        {"block followed by other data", concat({abcBlock(), textBytes("more")}), "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes content;
        std::int32_t consumed = 0;
        // One byte is enough as the ID because the upper three ID bytes are zero in these blocks.
        const std::uint32_t id = c.bytes[0];
        ASSERT_EQ(readBoth(c.bytes, id, content, consumed), "");
        EXPECT_EQ(std::string(content.begin(), content.end()), c.expected);
        // An empty block is the bare head of 16 bytes, and abc adds 11 stream bytes. The reader
        // must stop there even when more data follows.
        EXPECT_EQ(consumed, c.expected.empty() ? 16 : 27) << "the block states its own length";
    }
    // The head check covers the sizes: 0F 00 4C 00 for N = 3, M = 11.
    const Bytes abc = abcBlock();
    // Over 03 00 00 00 0B 00 00 00 the low sum is 4 four times and then 15 four times, so the high
    // sum is 16 + 60 = 76, or 4C.
    EXPECT_EQ(test::hexOf(Bytes(abc.begin() + 12, abc.begin() + 16)), "0F 00 4C 00");
}

TEST_F(CPaktBlockReading, RefusesBadHeadsBeforeTouchingTheBuffer) {
    // N turns from 3 into 1 while the stored checksum stays 4980751 (0x004C000F). The sums over
    // the changed sizes are 13 and 60, so the message reports 60 * 65536 + 13 = 3932173 as read.
    Bytes flippedN = abcBlock();
    flippedN[4] ^= 0x02;
    Bytes flippedM = abcBlock();
    flippedM[9] ^= 0x80;
    auto checkOf = [](const Bytes& b) {
        // Converted to a signed value first, to match the way the message prints the checksum.
        return std::to_string(static_cast<std::int32_t>(adler32(1, b.data() + 4, 8)));
    };
    struct Case {
        const char* what;
        Bytes bytes;
        std::uint32_t id;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"wrong ID", abcBlock(), 5, "Invalid ID encountered when reading compressed data (expected 5, read 0)."},
        {"one bit of N changed", flippedN, 0,
         "Invalid CRC encountered when reading compressed data (expected 4980751, read " + checkOf(flippedN) + ")."},
        {"one bit of M changed", flippedM, 0,
         "Invalid CRC encountered when reading compressed data (expected 4980751, read " + checkOf(flippedM) + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CByteBuffer buffer;
        // Earlier content has to survive a refused head, which shows that the buffer is not
        // resized or cleared before ID and checksum have passed.
        buffer.assign("keep", 4);
        EXPECT_EQ(takeMessage(CPaktDecoder::readCompressedDataPAKT(reader, buffer, c.id)), c.message);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), 4), "keep");
    }
}

// The message names the size the head promised and what the stream
// actually decoded to (more than promised when it runs past the end).
TEST_F(CPaktBlockReading, ReportsDecodeFailuresWithPromisedAndDecodedSizes) {
    const Bytes abcStream = concat({bytesOf({0x35, 0x03}), textBytes("abc"), Bytes(6, 0)});
    Bytes badFormat = abcBlock();
    // The checksum covers only the sizes, so damage in the first stream byte passes the head check
    // and is found by the decoder.
    badFormat[16] = 0x45;
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;
    };
    // block computes a valid checksum for each false N, so these cases get as far as comparing
    // sizes. The same three-byte stream is reported as 3 bytes read, whether 4 or 2 were promised.
    const std::vector<Case> cases = {
        {"format nibble 4", badFormat, "Invalid uncompressed data (expected 3 bytes, read 0)."},
        {"N above what the stream holds", block(0, 4, abcStream),
         "Invalid uncompressed data (expected 4 bytes, read 3)."},
        {"N below what the stream holds", block(0, 2, abcStream),
         "Invalid uncompressed data (expected 2 bytes, read 3)."},
        {"stream for an empty result", block(0, 0, abcStream), "Invalid uncompressed data (expected 0 bytes, read 0)."},
        {"N without a stream", block(0, 3, Bytes()), "Invalid uncompressed data (expected 3 bytes, read 0)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes content;
        std::int32_t consumed = 0;
        EXPECT_EQ(readBoth(c.bytes, 0, content, consumed), c.message);
    }
}

TEST_F(CPaktBlockReading, RefusesSizesBeyondTheStream) {
    // M says 11, only 5 stream bytes follow: the copy path fails on the read,
    // the in-place path on the skip, and neither decodes past the memory.
    const Bytes full = abcBlock();
    // The sixteen head bytes and the first five of eleven stream bytes.
    const Bytes cut(full.begin(), full.begin() + 21);
    CMemoryReader copying(cut.data(), static_cast<std::int32_t>(cut.size()));
    CMemoryReaderStatic inPlace(cut.data(), static_cast<std::int32_t>(cut.size()));
    CByteBuffer buffer;
    EXPECT_NE(takeMessage(CPaktDecoder::readCompressedDataPAKT(copying, buffer, 0)).find("while reading"),
              std::string::npos);
    EXPECT_NE(takeMessage(CPaktDecoder::readCompressedDataPAKT(inPlace, buffer, 0)).find("while skipping"),
              std::string::npos);

    // Sizes with the top bit set are damage, refused before any storage is taken.
    for (std::int32_t n : {-1, INT32_MIN}) {
        SCOPED_TRACE(n);
        // The checksum is valid for the negative N as well, so the refusal has to come from the
        // size itself.
        Bytes bytes = block(0, n, Bytes(12, 0));
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        EXPECT_NE(takeMessage(CPaktDecoder::readCompressedDataPAKT(reader, buffer, 0)).find("Invalid uncompressed data"),
                  std::string::npos);
    }

    // A stream without a position delivers a false M only as far as it has bytes.
    Bytes huge = abcBlock();
    // M becomes 0x7FFFFFFF, the largest positive 32-bit size, with N left at 3.
    huge[8] = 0xFF;
    huge[9] = 0xFF;
    huge[10] = 0xFF;
    huge[11] = 0x7F;
    // Computed anew over the changed sizes; with the old checksum the block would be refused as a
    // bad head and no stream byte would be requested.
    const auto check = static_cast<std::uint32_t>(adler32(1, huge.data() + 4, 8));
    for (int i = 0; i < 4; ++i) huge[12 + i] = static_cast<unsigned char>(check >> (8 * i));
    test::CPieceStream piecewise(huge);
    const std::string all = takeAll(CPaktDecoder::readCompressedDataPAKT(piecewise, buffer, 0));
    EXPECT_NE(all.find("Out of test bytes."), std::string::npos);
    // The reader asks for at most 1 MiB at a time, so a false M of 2 GB costs one bounded request
    // before the source runs dry.
    EXPECT_LE(piecewise.largestRequest, 1 << 20);
}

}  // namespace
}  // namespace qor
