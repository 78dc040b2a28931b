/*
 * Tests how lines are read from files and from streams in several encodings. Whole files go
 * through CTextReaderLine itself, while the refill tests attach one of its inner readers to a
 * stream that hands out few bytes at a time and to a small buffer. In both cases lines are read
 * until the terminator is 0, which marks the end of the input, and are then compared as code
 * points. Text after the last line feed, even when empty, therefore counts as one more line.
 */
#include "Core/CTextReaderLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "ServicesTestSupport.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::Bytes;
using test::takeAll;

// A line as code points, and how it ended.
struct Line {
    std::vector<std::int32_t> chars;
    // 10 when a line feed ended the line, 0 when the input ended.
    std::int32_t terminator;
    bool operator==(const Line&) const = default;
};

// Lets a failed comparison print the code points and the terminator instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    os << "{";
    for (std::int32_t c : l.chars) os << c << " ";
    return os << "/" << l.terminator << "}";
}

Line line(const std::string& text, std::int32_t terminator) {
    Line l{{}, terminator};
    // Going through unsigned char keeps a byte such as 0xE9 at 233; as a signed char it would turn
    // negative.
    for (unsigned char c : text) l.chars.push_back(c);
    return l;
}

std::vector<Line> readAllLines(CTextReaderLine::CLineReaderBase& reader) {
    std::vector<Line> out;
    // The bound keeps a reader that never reports the end from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        CString text;
        // A value no reader should return, so a terminator that was left unset shows up in the
        // comparison.
        std::int32_t terminator = -1;
        EXPECT_EQ(takeAll(reader.readLine(text, terminator)), "");
        Line l{{}, terminator};
        for (std::int32_t i = 0; i < text.length(); ++i) l.chars.push_back(text[i]);
        out.push_back(l);
        if (terminator == 0) break;
    }
    return out;
}

TEST(CTextReaderLine, SplitsLinesInEveryEncoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t encoding;
        std::vector<Line> expected;
    };
    // Inputs with embedded NULs pass their length, since a plain literal would stop at the first
    // one. Wide units have their low byte first: 34 92 is read as 0x9234, and 00 F6 01 00 as
    // 0x1F600. In the 32-bit row the last three bytes do not fill a unit, so the 'z' is dropped.
    const std::vector<Case> cases = {
        {"LF lines and a last line without one", "one\ntwo\n\nend", CTextReaderLine::kEncodingASCII,
         {line("one", 10), line("two", 10), line("", 10), line("end", 0)}},
        {"CR LF lines read like LF lines", "one\r\ntwo\r\n", CTextReaderLine::kEncodingASCII,
         {line("one", 10), line("two", 10), line("", 0)}},
        {"carriage returns vanish wherever they stand", "a\rb\n", CTextReaderLine::kEncodingASCII,
         {line("ab", 10), line("", 0)}},
        {"bytes above 127 are characters of their own", "caf\xE9\n", CTextReaderLine::kEncodingASCII,
         {line("caf\xE9", 10), line("", 0)}},
        {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC\n", CTextReaderLine::kEncodingUTF8,
         {Line{{'c', 'a', 'f', 0xE9, ' ', 0x20AC}, 10}, line("", 0)}},
        {"a single NUL is skipped, two end the input", std::string("a\0b\n\0\0c\n", 9),
         CTextReaderLine::kEncodingUTF8, {line("ab", 10), line("", 0)}},
        {"16-bit units", std::string("a\0\x34\x92\n\0b\0", 8), CTextReaderLine::kEncoding16,
         {Line{{'a', 0x9234}, 10}, line("b", 0)}},
        {"a final odd byte is ignored", std::string("a\0b", 3), CTextReaderLine::kEncoding16, {line("a", 0)}},
        {"32-bit units", std::string("\x00\xF6\x01\0\n\0\0\0z\0\0", 11), CTextReaderLine::kEncoding32,
         {Line{{0x1F600}, 10}, line("", 0)}},
        {"any other code reads 32-bit units", std::string("x\0\0\0", 4), 7, {line("x", 0)}},
        {"an empty file", "", CTextReaderLine::kEncodingUTF8, {line("", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchFolder folder("readerline");
        const std::string path = folder / "lines.txt";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the reader opens the file.
        std::ofstream(path, std::ios::binary) << c.bytes;
        CTextReaderLine reader;
        ASSERT_EQ(takeAll(reader.open(path.c_str(), c.encoding, 64)), "");
        std::vector<Line> lines;
        for (int guard = 0; guard < 100; ++guard) {
            CString text;
            std::int32_t terminator = -1;
            ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
            Line l{{}, terminator};
            for (std::int32_t i = 0; i < text.length(); ++i) l.chars.push_back(text[i]);
            lines.push_back(l);
            if (terminator == 0) break;
        }
        EXPECT_EQ(lines, c.expected);
    }
}

// A small buffer that is refilled many times, from a stream that hands out
// a few bytes per read: characters cut at a refill arrive whole.
TEST(CTextReaderLine, CharactersCutByARefillArriveWhole) {
    std::string text;
    std::vector<Line> expected;
    for (int i = 0; i < 40; ++i) {
        Line l{{}, 10};
        // Line i holds i % 7 + 1 groups of 10 bytes, made of characters 3, 4, 2 and 1 bytes long.
        // The longest lines have 70 bytes and so span several refills of any buffer used below.
        for (int k = 0; k <= i % 7; ++k) {
            text += "\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9x";
            for (std::int32_t c : {0x20AC, 0x1F600, 0xE9, static_cast<std::int32_t>('x')}) l.chars.push_back(c);
        }
        text += "\r\n";
        expected.push_back(l);
    }
    expected.push_back(line("", 0));
    for (std::int32_t piece : {1, 3, 7, 1000}) {
        // Sizes that differ by a byte or two move the point where a refill cuts into a character.
        for (std::int32_t size : {16, 17, 19}) {
            SCOPED_TRACE(std::to_string(piece) + " per read, buffer " + std::to_string(size));
            test::CPieceStream stream(Bytes(text.begin(), text.end()), piece);
            CByteBuffer buffer;
            buffer.alloc(size);
            CTextReaderLine::CLineReaderUTF8 reader;
            reader.attach(&stream, &buffer);
            EXPECT_EQ(readAllLines(reader), expected);
        }
    }
}

TEST(CTextReaderLine, ShortReadsNeverEndTheInputEarly) {
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
        std::vector<Line> expected;
    };
    const std::vector<Case> cases = {
        {"a single NUL is skipped wherever a refill falls", std::string("x\0y\0\0z", 6), true,
         {line("xy", 0)}},
        {"16-bit units arrive byte by byte", std::string("a\0\x34\x92\n\0", 6), false,
         {Line{{'a', 0x9234}, 10}, line("", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With one byte per read, the two NULs that end the input arrive separately and still have
        // to be recognised as a pair; the 'z' behind them must not appear.
        test::CPieceStream stream(Bytes(c.bytes.begin(), c.bytes.end()), 1);
        CByteBuffer buffer;
        buffer.alloc(16);
        CTextReaderLine::CLineReaderUTF8 utf8;
        CTextReaderLine::CLineReader16 wide;
        CTextReaderLine::CLineReaderBase& reader =
            c.utf8 ? static_cast<CTextReaderLine::CLineReaderBase&>(utf8) : wide;
        reader.attach(&stream, &buffer);
        EXPECT_EQ(readAllLines(reader), c.expected);
    }
}

TEST(CTextReaderLine, LinesWidenAtTheFirstCharacterAbove255) {
    test::CPieceStream stream(Bytes{'a', 0xE2, 0x82, 0xAC, 'b', '\n', 'c'});
    CByteBuffer buffer;
    buffer.alloc(32);
    CTextReaderLine::CLineReaderUTF8 reader;
    reader.attach(&stream, &buffer);
    CString text;
    std::int32_t terminator = 0;
    ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
    EXPECT_TRUE(text.isWide());
    // Six bytes make three characters: 'a', 0x20AC from E2 82 AC, and 'b'; the line feed is not
    // part of the text.
    ASSERT_EQ(text.length(), 3);
    EXPECT_EQ(text[1], 0x20AC);
    // The same string is passed again on purpose, to show that the reader resets the wide text
    // left in it.
    ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
    EXPECT_FALSE(text.isWide()) << "each line starts 8-bit again";
    EXPECT_EQ(terminator, 0);
}

TEST(CTextReaderLine, OpenFailuresAndReadingUnopenedAreErrors) {
    testing::ScratchFolder folder("readerline");
    CTextReaderLine reader;
    CString text;
    std::int32_t terminator = -1;
    EXPECT_NE(takeAll(reader.readLine(text, terminator)).find("No file is open for reading lines."),
              std::string::npos);
    const std::string all = takeAll(reader.open((folder / "missing.csv").c_str(), 0, 64));
    EXPECT_NE(all.find("Unable to open file"), std::string::npos);
    EXPECT_NE(all.find("Sources/Core/CTextReaderLine.cpp( "), std::string::npos) << all;
    // After a failed open the reader must still refuse to read.
    EXPECT_NE(takeAll(reader.readLine(text, terminator)), "");

    // Opening again with the same encoding starts over on the new file.
    const std::string a = folder / "a.txt";
    const std::string b = folder / "b.txt";
    std::ofstream(a, std::ios::binary) << "first\nrest";
    std::ofstream(b, std::ios::binary) << "other";
    ASSERT_EQ(takeAll(reader.open(a.c_str(), 0, 64)), "");
    ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
    EXPECT_EQ(std::string(text.c_str()), "first");
    // "rest" from the first file has not been read yet; it must not leak into the first line of
    // the second.
    ASSERT_EQ(takeAll(reader.open(b.c_str(), 0, 64)), "");
    ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
    EXPECT_EQ(std::string(text.c_str()), "other");
    EXPECT_EQ(terminator, 0);
    ASSERT_EQ(takeAll(reader.open(a.c_str(), CTextReaderLine::kEncoding16, 64)), "");
    EXPECT_EQ(reader.getEncoding(), CTextReaderLine::kEncoding16);
    ASSERT_EQ(takeAll(reader.readLine(text, terminator)), "");
    // Read as 16-bit units, the first two bytes merge into one character: 'f' is 0x66 and 'i' is
    // 0x69, which gives 0x6966.
    EXPECT_EQ(text[0], 'f' | 'i' << 8);
}

}  // namespace
}  // namespace qor
