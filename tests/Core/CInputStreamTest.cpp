/*
 * Exercises the reading helpers that a stream builds on its basic read: numbers, strings, 80-bit
 * floats, skips and data blocks. Each helper returns null on success or an error record, whose
 * text the tests compare. CMemoryReader knows its position and size, so a count larger than the
 * remaining data can be refused before anything is read. CPieceStream reads without such a check,
 * so there the read itself fails and the tests watch how much was requested at once. After a
 * failure the tests also look at the stream position and at what became of the target.
 */
#include "Core/CInputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CString.h"
#include "Core/FailingHeapSupport.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::bytesOf;
using test::CPieceStream;
using test::takeMessage;

TEST(CInputStream, FixedWidthValuesAreLittleEndian) {
    // The 32 bytes hold the values in the order of the reads below: one byte, two bytes, two
    // groups of four, eight, a four-byte float, an eight-byte double and a last single byte.
    // Changing the order of the reads breaks every value after the change.
    const Bytes bytes = bytesOf({0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,
                                 0x00, 0x00, 0x00, 0x00, 0x80, 0x88, 0xE5, 0x40, 0x80});
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    std::int32_t minusOne = 0;
    std::uint64_t u64 = 0;
    float f = 0;
    double d = 0;
    std::int8_t i8 = 0;
    ASSERT_EQ(reader.readUInt8(u8), nullptr);
    ASSERT_EQ(reader.readUInt16(u16), nullptr);
    ASSERT_EQ(reader.readInt32(i32), nullptr);
    ASSERT_EQ(reader.readInt32(minusOne), nullptr);
    ASSERT_EQ(reader.readUInt64(u64), nullptr);
    ASSERT_EQ(reader.readFloat(f), nullptr);
    ASSERT_EQ(reader.readDouble(d), nullptr);
    ASSERT_EQ(reader.readInt8(i8), nullptr);
    EXPECT_EQ(u8, 0xFE);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i32, 0x12345678);
    EXPECT_EQ(minusOne, -1);
    EXPECT_EQ(u64, 0x0102030405060708u);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, 44100.0);
    EXPECT_EQ(i8, -128);
    // All 32 bytes are used up by now. The value 7 is a marker that shows whether the failing read
    // writes to its target.
    std::int32_t past = 7;
    EXPECT_NE(takeMessage(reader.readInt32(past)), "");
    EXPECT_EQ(past, 7) << "a failed read leaves the value alone";
}

// A stored string is a four-byte count of bytes followed by that many bytes of UTF-8. A count that
// is refused has still been read itself, so the position is then 4.
TEST(CInputStream, ReadStringHandlesCountsAndUtf8) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;      // empty: success
        std::int32_t consumed;    // bytes taken from the stream
        // These are code points, not bytes: C3 A9 counts as two bytes in the stream but gives the
        // single character E9.
        std::vector<std::int32_t> chars;
    };
    Bytes full = bytesOf({0x00, 0xF0, 0x00, 0x00});  // 61440
    full.resize(4 + 61440, 'x');
    // All 61441 bytes are really present, so the refusal comes from the limit and not from missing
    // data.
    Bytes over = bytesOf({0x01, 0xF0, 0x00, 0x00});  // 61441
    over.resize(4 + 61441, 'x');
    const Case cases[] = {
        {"zero count", bytesOf({0, 0, 0, 0, 'a'}), "", 4, {}},
        {"ascii", bytesOf({3, 0, 0, 0, 'a', 'b', 'c', 'z'}), "", 7, {'a', 'b', 'c'}},
        {"two-byte UTF-8 stays 8-bit", bytesOf({2, 0, 0, 0, 0xC3, 0xA9}), "", 6, {0xE9}},
        {"four-byte UTF-8 widens", bytesOf({4, 0, 0, 0, 0xF0, 0x9F, 0x98, 0x80}), "", 8, {0x1F600}},
        {"61440 accepted", full, "", 4 + 61440, std::vector<std::int32_t>(61440, 'x')},
        {"61441 refused unread", over, "String length 61441 too long in readString().", 4, {}},
        {"top bit set refused", bytesOf({0, 0, 0, 0x80, 'a'}), "Invalid string length -2147483648 in readString().", 4, {}},
        {"count beyond the data", bytesOf({9, 0, 0, 0, 'a'}),
         "Premature end of memory resource while reading (pos 4, count 9, size 5).", 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CString text("previous");
        text.appendCodePoint(0x1F600);  // a 32-bit target must come back 8-bit
        EXPECT_EQ(takeMessage(reader.readString(text)), c.message);
        EXPECT_EQ(reader.position(), c.consumed);
        // The refused cases expect no characters, so a failure must also clear the previous text.
        ASSERT_EQ(text.length(), static_cast<std::int32_t>(c.chars.size()));
        for (std::size_t i = 0; i < c.chars.size(); ++i) ASSERT_EQ(text[static_cast<std::int32_t>(i)], c.chars[i]);
        if (c.message.empty()) {
            // Only a character above 255 needs the wide form. E9 is 233 and stays in 8 bits, while
            // 1F600 does not fit.
            EXPECT_EQ(text.isWide(), c.chars.size() == 1 && c.chars[0] > 255);
        }
    }
}

// The count says how many bytes leave the stream, whatever the text length: six bytes are taken
// for "abc", including the zero and the two letters after it, so the next read starts at "fg".
TEST(CInputStream, ReadFixedStringCutsAtFirstZero) {
    const Bytes bytes = bytesOf({'a', 'b', 'c', 0, 'd', 'e', 'f', 'g'});
    CMemoryReader reader(bytes.data(), 8);
    CString text;
    ASSERT_EQ(reader.readFixedString(6, text), nullptr);
    EXPECT_STREQ(text.c_str(), "abc");
    EXPECT_EQ(reader.position(), 6);
    ASSERT_EQ(reader.readFixedString(2, text), nullptr);
    EXPECT_STREQ(text.c_str(), "fg");
    EXPECT_EQ(takeMessage(reader.readFixedString(4, text)), "Invalid string length 4 in readFixedString().");
    EXPECT_EQ(reader.position(), 8) << "refused before reading";

    // Without a position the read itself fails; the string keeps the count characters.
    CPieceStream unpositioned(bytes);
    EXPECT_EQ(takeMessage(unpositioned.readFixedString(9, text)), "Out of test bytes.");
    EXPECT_EQ(text.length(), 9);
    CPieceStream huge(bytes);
    // INT32_MAX - 1 is accepted as a count and gets as far as reading, while INT32_MAX is refused
    // by its value alone, even on a stream without a position. The bound of 1 << 20 keeps a large
    // claimed count from turning into an equally large allocation.
    EXPECT_EQ(takeMessage(huge.readFixedString(INT32_MAX - 1, text)), "Out of test bytes.");
    EXPECT_LE(huge.largestRequest, 1 << 20) << "storage follows the bytes that arrive";
    EXPECT_EQ(takeMessage(huge.readFixedString(INT32_MAX, text)),
              "Invalid string length 2147483647 in readFixedString().");
}

TEST(CInputStream, ReadFloat80BigEndian) {
    struct Case {
        Bytes bytes;
        double expected;
        bool negativeZero;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Each value has a sign bit, a 15-bit exponent with bias 16383 and a 64-bit mantissa with an
    // explicit leading bit. For 44100 the exponent 0x400E is 16398, giving 2 to the power 15, and
    // the mantissa starts with 0xAC44, so the value is 0xAC44 / 0x8000 * 32768 = 44100. An
    // exponent of 0x7FFF gives infinity whatever the mantissa holds, with the sign kept.
    const Case cases[] = {
        {bytesOf({0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}), 44100.0, false},
        {bytesOf({0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}), 48000.0, false},
        {bytesOf({0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}), 1.0, false},
        {bytesOf({0xBF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}), -1.5, false},
        {bytesOf({0x3F, 0xBF, 0x80, 0, 0, 0, 0, 0, 0, 1}), std::ldexp(1.0, -64) + std::ldexp(1.0, -127), false},
        {bytesOf({0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), inf, false},
        {bytesOf({0x7F, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}), inf, false},
        {bytesOf({0xFF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}), -inf, false},
        {bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0.0, false},
        {bytesOf({0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::hexOf(c.bytes));
        CMemoryReader reader(c.bytes.data(), 10);
        double value = 123;
        ASSERT_EQ(reader.readFloat80BE(value), nullptr);
        EXPECT_EQ(value, c.expected);
        // Zero and negative zero compare equal, so the sign bit has to be checked separately.
        EXPECT_EQ(std::signbit(value), c.negativeZero || c.expected < 0);
    }
    // Nine bytes are one short of a complete value.
    CMemoryReader shortReader(cases[0].bytes.data(), 9);
    double value = 0;
    EXPECT_NE(takeMessage(shortReader.readFloat80BE(value)), "");
}

TEST(CInputStream, DefaultSkipReadsInBoundedPieces) {
    CPieceStream stream(Bytes(100005, 0));
    ASSERT_EQ(stream.skip(100000), nullptr);
    // 100000 is three pieces of 32768 plus 1696. The pieces bound the memory a skip needs, however
    // large its count.
    EXPECT_EQ(stream.exactReads, (std::vector<std::int32_t>{32768, 32768, 32768, 1696}));
    // Zero and negative counts succeed without reading, which the unchanged total of 100000
    // confirms.
    EXPECT_EQ(stream.skip(0), nullptr);
    EXPECT_EQ(stream.skip(-5), nullptr);
    EXPECT_EQ(stream.consumed(), 100000u);
    EXPECT_NE(takeMessage(stream.skip(6)), "") << "only 5 bytes are left";
}

// A stream with nothing but the exact read, as the adapters of other libraries are.
class CExactOnlyStream : public CInputStream {
public:
    explicit CExactOnlyStream(std::int32_t size) : mLeft(size) {}
    // Overriding this overload hides the other read of the base class, so the using line below is
    // needed for calls that pass a pointer to the count.
    CError* read(void*, std::int32_t count) override {
        // The check comes before the subtraction, so a refused read takes nothing. The first word
        // of the text, starting with @, is a key and does not appear in the message the tests
        // compare.
        if (count > mLeft)
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@qorstr_Test_read_EOF Out of test bytes.");
        mLeft -= count;
        return nullptr;
    }
    using CInputStream::read;

private:
    std::int32_t mLeft;
};

TEST(CInputStream, DefaultInOutReadFailsShort) {
    char buffer[16];
    CExactOnlyStream stream(10);
    std::int32_t count = 6;
    ASSERT_EQ(stream.read(buffer, &count), nullptr);
    EXPECT_EQ(count, 6);
    // Four bytes are left. An in-out read could deliver them and set the count to 4, but the
    // default one asks the exact read for all six and fails.
    count = 6;
    EXPECT_EQ(takeMessage(stream.read(buffer, &count)), "Out of test bytes.");
    EXPECT_EQ(count, 6) << "the count is left as it was";
}

// The size is a signed four-byte number that must be neither negative nor larger than what
// remains. In the last case it says 3 while two bytes follow. A refusal leaves the position at 4,
// just after the size.
TEST(CInputStream, DataBlockSizesAreCheckedFirst) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
        Bytes content;
    };
    const Case cases[] = {
        {"empty block", bytesOf({0, 0, 0, 0}), "", {}},
        {"three bytes", bytesOf({3, 0, 0, 0, 7, 8, 9, 10}), "", bytesOf({7, 8, 9})},
        {"negative size", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 1}), "Invalid data block size -1 in readDataBlock().", {}},
        {"size beyond the stream", bytesOf({0xFF, 0xFF, 0xFF, 0x7F, 1, 2}),
         "Invalid data block size 2147483647 in readDataBlock().", {}},
        {"one byte short", bytesOf({3, 0, 0, 0, 1, 2}), "Invalid data block size 3 in readDataBlock().", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CByteBuffer buffer;
        // The old content shows both outcomes: success replaces it instead of appending, and a
        // refusal leaves its three bytes in place.
        buffer.assign("old", 3);
        EXPECT_EQ(takeMessage(reader.readDataBlock(buffer)), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(Bytes(buffer.data(), buffer.data() + buffer.size()), c.content);
        } else {
            EXPECT_EQ(buffer.size(), 3) << "refused before the buffer is touched";
            EXPECT_EQ(reader.position(), 4);
        }
    }
}

TEST(CInputStream, DataBlockOnUnpositionedStreamAllocatesOnlyWhatArrives) {
    // A host-like stream that claims 2 GB but holds 100 bytes: the read
    // fails after asking for at most the first storage step.
    Bytes bytes = bytesOf({0xFF, 0xFF, 0xFF, 0x7F});
    // Four bytes of size plus the 100 bytes of content that really exist.
    bytes.resize(104, 1);
    CPieceStream stream(bytes);
    CByteBuffer buffer;
    EXPECT_EQ(takeMessage(stream.readDataBlock(buffer)), "Out of test bytes.");
    EXPECT_LE(stream.largestRequest, 1 << 20);

    // A real block larger than the first step still reads whole.
    Bytes big = bytesOf({0x00, 0x00, 0x30, 0x00});  // 3 MiB
    // i * 7 alone repeats every 256 bytes. Adding i >> 12 shifts the pattern by one every 4096
    // bytes, so neighbouring pieces of that size differ and a mix-up between them shows.
    for (int i = 0; i < 3 << 20; ++i) big.push_back(static_cast<unsigned char>(i * 7 + (i >> 12)));
    CPieceStream bigStream(big);
    ASSERT_EQ(bigStream.readDataBlock(buffer), nullptr);
    ASSERT_EQ(buffer.size(), 3 << 20);
    EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + buffer.size(), big.begin() + 4));
    // The same block also goes through a reader that can check the size beforehand. Both ways must
    // give the same bytes.
    CMemoryReader bigReader(big.data(), static_cast<std::int32_t>(big.size()));
    CByteBuffer fromMemory;
    ASSERT_EQ(bigReader.readDataBlock(fromMemory), nullptr);
    ASSERT_EQ(fromMemory.size(), 3 << 20);
    EXPECT_TRUE(std::equal(fromMemory.data(), fromMemory.data() + fromMemory.size(), big.begin() + 4));
}

// Counts within every limit can still ask for more than the heap gives: the
// read ends with an error record, not with a write through a missing block.
TEST(CInputStream, ReadsTheHeapCannotHoldFailWithAnError) {
    Bytes block = bytesOf({0x00, 0x00, 0x01, 0x00});  // 64 KiB
    block.resize(4 + (1 << 16), 'a');
    Bytes text = bytesOf({0x00, 0xF0, 0x00, 0x00});  // 61440 bytes
    text.resize(4 + 61440, 'b');
    struct Case {
        const char* what;
        // A reference avoids copying the large arrays into the table. Both arrays are declared
        // above and outlive it.
        const Bytes& bytes;
        CError* (*read)(CMemoryReader&);
        std::string message;
    };
    const Case cases[] = {
        {"data block", block, [](CMemoryReader& r) { CByteBuffer b; return r.readDataBlock(b); },
         "Not enough memory for 65536 bytes."},
        {"stored string", text, [](CMemoryReader& r) { CString t; return r.readString(t); },
         "Not enough memory for 61440 bytes."},
        {"fixed string", block, [](CMemoryReader& r) -> CError* {
             CString t;
             // Steps over the size field, which leaves exactly the 65536 bytes the next call asks
             // for. The count therefore passes the check against the remaining data, and the
             // allocation is what fails.
             if (CError* e = r.skip(4)) return e;
             return r.readFixedString(1 << 16, t);
         },
         "Not enough memory for a string of 65536 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        // Declared after the reader and the test data, so the failing heap is in place just for
        // the read being tested.
        test::CFailingSystemHeap failing;
        EXPECT_EQ(takeMessage(c.read(reader)), c.message);
    }
}

// Skipping must end exactly behind the block, so the byte 5 comes next. The size -1 after it is
// refused, and the message names skipDataBlock rather than readDataBlock.
TEST(CInputStream, SkipDataBlock) {
    const Bytes bytes = bytesOf({2, 0, 0, 0, 9, 9, 5, 0xFF, 0xFF, 0xFF, 0xFF});
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(reader.skipDataBlock(), nullptr);
    std::uint8_t next = 0;
    ASSERT_EQ(reader.readUInt8(next), nullptr);
    EXPECT_EQ(next, 5);
    EXPECT_EQ(takeMessage(reader.skipDataBlock()), "Invalid data block size -1 in skipDataBlock().");
}

// The first letter goes into the lowest byte: a is 0x61 and t is 0x74, giving 0x74616461. A
// little-endian read of the four letters therefore yields the same number and can be compared
// directly.
TEST(CInputStream, StreamTagKeepsReadingOrder) {
    EXPECT_EQ(streamTag("adat"), 0x74616461u);
    const Bytes bytes = bytesOf({'a', 'p', 'r', 's'});
    CMemoryReader reader(bytes.data(), 4);
    std::uint32_t id = 0;
    ASSERT_EQ(reader.readUInt32(id), nullptr);
    EXPECT_EQ(id, streamTag("aprs"));
}

}  // namespace
}  // namespace qor
