/*
 * Pins the byte layout an output stream produces for numbers, strings, raw text and data blocks. A
 * recording stream collects the bytes and write sizes; strings are also read back through a memory
 * reader, so writer and reader are held to the same format and length limit. Strings and blocks
 * start with a 32-bit little-endian count, while writeText emits bare UTF-8 in chunks of up to 512
 * bytes.
 */
#include "Core/COutputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::CRecordingStream;
using test::takeMessage;

TEST(COutputStream, FixedWidthValuesAreLittleEndian) {
    CRecordingStream out;
    ASSERT_EQ(out.writeUInt8(0xFE), nullptr);
    ASSERT_EQ(out.writeInt16(-2), nullptr);
    ASSERT_EQ(out.writeInt32(0x12345678), nullptr);
    ASSERT_EQ(out.writeUInt64(0x0102030405060708u), nullptr);
    ASSERT_EQ(out.writeFloat(1.0f), nullptr);
    ASSERT_EQ(out.writeDouble(44100.0), nullptr);
    // Low bytes come first: -2 as 16 bits is FE FF, 1.0f (3F800000) ends in 80 3F, and 44100.0
    // (40E5888000000000) ends in 80 88 E5 40.
    EXPECT_EQ(out.bytes, bytesOf({0xFE, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                                  0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x80, 0x88, 0xE5, 0x40}));
}

CString wideString(std::initializer_list<std::int32_t> codePoints) {
    CString s;
    for (std::int32_t c : codePoints) s.appendCodePoint(c);
    return s;
}

TEST(COutputStream, WriteStringStoresCountAndUtf8) {
    struct Case {
        const char* name;
        CString text;
        Bytes bytes;
    };
    CString e9;
    // The cast is needed because 0xE9 does not fit a signed char. It is one 8-bit character in
    // memory but two bytes when written.
    e9.appendChar(static_cast<char>(0xE9));
    // The count is in UTF-8 bytes, not characters: 'a', U+20AC and U+00E9 take 1 + 3 + 2 = 6.
    const Case cases[] = {
        {"empty", CString(), bytesOf({0, 0, 0, 0})},
        {"ascii", CString("abc"), bytesOf({3, 0, 0, 0, 'a', 'b', 'c'})},
        {"8-bit 0xE9", e9, bytesOf({2, 0, 0, 0, 0xC3, 0xA9})},
        {"U+1F600", wideString({0x1F600}), bytesOf({4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80})},
        {"mixed wide", wideString({'a', 0x20AC, 0xE9}), bytesOf({6, 0, 0, 0, 'a', 0xE2, 0x82, 0xAC, 0xC3, 0xA9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingStream out;
        ASSERT_EQ(out.writeString(c.text), nullptr);
        EXPECT_EQ(test::hexOf(out.bytes), test::hexOf(c.bytes));
        // What was written reads back as the same characters.
        CMemoryReader reader(out.bytes.data(), static_cast<std::int32_t>(out.bytes.size()));
        CString back;
        ASSERT_EQ(reader.readString(back), nullptr);
        EXPECT_EQ(back, c.text);
    }
}

TEST(COutputStream, WriteStringRefusesWhatReadersRefuse) {
    struct Case {
        const char* name;
        CString text;
        std::string message;
    };
    // 61440 bytes is the longest string accepted, so these two lengths sit on either side of the
    // limit.
    std::string ascii(61440, 'q');
    std::string asciiOver(61441, 'q');
    CString twoByteOver;  // 30721 characters of two UTF-8 bytes: 61442 bytes
    for (int i = 0; i < 30721; ++i) twoByteOver.appendChar(static_cast<char>(0xE9));
    const Case cases[] = {
        {"61440 bytes", CString(ascii.c_str()), ""},
        {"61441 bytes", CString(asciiOver.c_str()), "String length 61441 too long in writeString()."},
        {"limit counts UTF-8 bytes, not characters", twoByteOver, "String length 61442 too long in writeString()."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingStream out;
        EXPECT_EQ(takeMessage(out.writeString(c.text)), c.message);
        if (!c.message.empty()) {
            EXPECT_TRUE(out.bytes.empty()) << "nothing is written for a refused string";
        } else {
            // A string of the greatest length must also be accepted by the reader, or streams
            // could be written that cannot be read.
            CMemoryReader reader(out.bytes.data(), static_cast<std::int32_t>(out.bytes.size()));
            CString back;
            EXPECT_EQ(reader.readString(back), nullptr);
        }
    }
}

TEST(COutputStream, WriteTextHandsOnAtMost512Bytes) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> text;  // code points, written as 8-bit when all are below 256 and eightBit is set
        bool eightBit;
        bool terminator;
        std::vector<std::int32_t> writes;
    };
    auto repeat = [](std::int32_t c, int n, std::vector<std::int32_t> tail = {}) {
        std::vector<std::int32_t> v(static_cast<std::size_t>(n), c);
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // A character is not split between writes. After 511 bytes a two-byte pair no longer fits,
    // giving 511 and 2; after 510 it fills the chunk to 512. A terminator after exactly 512 bytes
    // needs a write of its own.
    const Case cases[] = {
        {"empty without terminator writes nothing", {}, true, false, {}},
        {"empty with terminator writes one 0", {}, true, true, {1}},
        {"600 ascii", repeat('a', 600), true, false, {512, 88}},
        {"512 ascii then terminator", repeat('a', 512), true, true, {512, 1}},
        {"8-bit pair after 511 bytes", repeat('a', 511, {0xE9}), true, false, {511, 2}},
        {"8-bit pair after 510 bytes fits", repeat('a', 510, {0xE9}), true, false, {512}},
        {"32-bit pair after 509 bytes", repeat('a', 509, {0xE9}), false, false, {509, 2}},
        {"32-bit quad after 508 bytes fits", repeat('a', 508, {0x1F600}), false, false, {512}},
        {"32-bit surrogates and out of range dropped", {'a', 0xD800, 0xDFFF, 0x110000, 'b'}, false, true, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingStream out;
        if (c.eightBit) {
            std::string text;
            for (std::int32_t ch : c.text) text += static_cast<char>(ch);
            ASSERT_EQ(out.writeText(text.c_str(), c.terminator), nullptr);
        } else {
            std::vector<std::int32_t> text = c.text;
            // The 32-bit overload finds the end of the text by a 0, which the case lists leave
            // out.
            text.push_back(0);
            ASSERT_EQ(out.writeText(text.data(), c.terminator), nullptr);
        }
        EXPECT_EQ(out.writes, c.writes);
    }
    CRecordingStream out;
    // Covers the edges of the encoding lengths: 0x7FF is the last two-byte code point, 0x800 the
    // first with three, and 0x10FFFF the highest with four. The surrogate between 'a' and 'b'
    // vanishes.
    const std::int32_t text[] = {'a', 0xD800, 'b', 0x10FFFF, 0x7FF, 0x800, 0};
    ASSERT_EQ(out.writeText(text, false), nullptr);
    EXPECT_EQ(out.bytes, bytesOf({'a', 'b', 0xF4, 0x8F, 0xBF, 0xBF, 0xDF, 0xBF, 0xE0, 0xA0, 0x80}));
}

TEST(COutputStream, WriteTextStopsAtFirstFailingWrite) {
    CRecordingStream out;
    // Writes count from 0, so the second one fails and is recorded as a negative size. Without the
    // failure, 1500 characters and the terminator would take 512, 512 and 477 bytes.
    out.failFromWrite = 1;
    const std::string text(1500, 'x');
    EXPECT_EQ(takeMessage(out.writeText(text.c_str(), true)), "Target refused.");
    EXPECT_EQ(out.writes, (std::vector<std::int32_t>{512, -512})) << "nothing is written after the failure";
}

TEST(COutputStream, DataBlockIsCountThenBytes) {
    CRecordingStream out;
    CByteBuffer buffer;
    buffer.assign("\x01\x02\x03", 3);
    ASSERT_EQ(out.writeDataBlock(buffer), nullptr);
    ASSERT_EQ(out.writeDataBlock(CByteBuffer()), nullptr);
    EXPECT_EQ(out.bytes, bytesOf({3, 0, 0, 0, 1, 2, 3, 0, 0, 0, 0}));
    // A negative count is a caller's fault, never an empty block.
    EXPECT_EQ(takeMessage(out.writeDataBlock("x", -1)), "Invalid size -1.");
    EXPECT_EQ(takeMessage(out.writeCompressedData("x", -2, streamTag("adat"))), "Invalid size -2.");
    // 4 + 3 bytes for the first block and 4 for the empty one. The refused calls must not leave
    // even a count behind.
    EXPECT_EQ(out.bytes.size(), 11u);
}

}  // namespace
}  // namespace qor
