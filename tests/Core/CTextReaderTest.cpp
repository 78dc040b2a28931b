/*
 * Feeds short texts to a CTextReader and compares the characters, positions, tokens and error
 * messages that come back. Most tests walk a table: each row gets a reader of its own, and
 * SCOPED_TRACE puts the row's description into a failure. In-memory texts are opened as notes.txt,
 * the name the expected messages quote. The token tests follow parseId or parseStr with one more
 * readChar, because what a token reader leaves behind matters as much as what it returns. An error
 * pointer goes through takeAll or takeMessage, whose result is empty when the call succeeded.
 */
#include "Core/CTextReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CString.h"
#include "ServicesTestSupport.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeAll;
using test::takeMessage;

// One character as a reader delivered it. The position is taken after the read, so it is the place
// of the character itself and not of the one that follows. The defaulted comparison lets EXPECT_EQ
// compare whole vectors.
struct Seen {
    std::int32_t c;
    std::uint32_t line;
    std::uint32_t column;
    bool operator==(const Seen&) const = default;
};

// Googletest finds this operator by argument lookup and prints a mismatch as {code @line:column}
// instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.c << " @" << s.line << ":" << s.column << "}";
}

// The order of the last two parameters differs from openText, which takes raw before encoding. The
// size is passed along with the data, so texts with NUL bytes inside reach the reader whole.
void openOn(CTextReader& reader, const std::string& text, std::int32_t encoding = CTextReader::kEncodingUTF8,
            bool raw = false) {
    reader.openText("notes.txt", text.data(), static_cast<std::int32_t>(text.size()), raw, encoding);
}

// Every character readChar gives up to the end, with its position; the
// error's message line, when one ends the reading.
std::vector<Seen> readAll(CTextReader& reader, std::string* error = nullptr) {
    std::vector<Seen> out;
    // The bound ends the loop even if a reader never reports its end; the texts here are far
    // shorter than 10000 characters.
    for (int guard = 0; guard < 10000; ++guard) {
        std::int32_t c = -1;
        if (CError* err = reader.readChar(c)) {
            // Characters read before the error stay in the result, so a test can check both what
            // came through and why the reading stopped.
            if (error) *error = takeMessage(err);
            return out;
        }
        // Character 0 marks the end of the input and is not recorded.
        if (c == 0) break;
        out.push_back({c, reader.getLine(), reader.getColumn()});
    }
    return out;
}

// Codes from 128 up become question marks, so this suits comparisons of plain ASCII text only.
std::string charsOf(const std::vector<Seen>& seen) {
    std::string s;
    for (const Seen& x : seen) s += x.c < 128 ? static_cast<char>(x.c) : '?';
    return s;
}

// Same mapping as charsOf, for a CString: a wide character shows as a question mark and cannot
// pass for an ASCII one.
std::string narrow(const CString& s) {
    std::string out;
    for (std::int32_t i = 0; i < s.length(); ++i) out += s[i] < 128 ? static_cast<char>(s[i]) : '?';
    return out;
}

// Columns start at 1 and a tab moves to the next multiple of 4: after d in column 4 it lands on 8,
// so e is in 9. Dropped characters still count. In the block comment case the second line's
// comment ends in column 8, the blank in 9 is dropped as a leading one, and b is reported in 10. A
// carriage return takes a column too, which puts the line feed after a in column 3, and a line
// feed belongs to the line it ends.
TEST(CTextReader, TracksLinesAndColumnsOfEveryCharacter) {
    struct Case {
        const char* what;
        std::string text;
        bool lineFeedsVisible;
        std::vector<Seen> expected;
    };
    const std::vector<Case> cases = {
        {"a slash that starts no comment", "a/b", false, {{'a', 1, 1}, {'/', 1, 2}, {'b', 1, 3}}},
        {"a line comment and its line feed vanish", "x // note\ny", false, {{'x', 1, 1}, {' ', 1, 2}, {'y', 2, 1}}},
        {"a line comment's line feed vanishes even when line feeds show", "x// note\ny", true,
         {{'x', 1, 1}, {'y', 2, 1}}},
        {"a leading tab is dropped but moves the column to 4", "\tz", false, {{'z', 1, 5}}},
        {"a tab after four letters moves the column from 5 to 8", "abcd\te", false,
         {{'a', 1, 1}, {'b', 1, 2}, {'c', 1, 3}, {'d', 1, 4}, {'\t', 1, 8}, {'e', 1, 9}}},
        {"leading blanks of every line are dropped", "  a\n   b", true, {{'a', 1, 3}, {'\n', 1, 4}, {'b', 2, 4}}},
        {"carriage returns leave the same characters and lines", "a\r\nb\r\n\r\nc", true,
         {{'a', 1, 1}, {'\n', 1, 3}, {'b', 2, 1}, {'\n', 2, 3}, {'\n', 3, 2}, {'c', 4, 1}}},
        {"a block comment over two lines", "a/* one\n two **/ b", true, {{'a', 1, 1}, {'b', 2, 10}}},
        {"a directive's line is dropped by default", "//$include x\nq", true, {{'q', 2, 1}}},
        {"line feeds hidden after opening", "a\nb\n", false, {{'a', 1, 1}, {'b', 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextReader reader;
        openOn(reader, c.text);
        // Set after opening, since a freshly opened reader hides line feeds; the last row checks
        // that default.
        if (c.lineFeedsVisible) reader.setLineFeedsVisible(true);
        EXPECT_EQ(readAll(reader), c.expected);
    }
}

// Messages about a bad escape give the position of its backslash: in the text ab\x@ that is column
// 3. An unfinished comment is likewise reported where it starts, not where the text ran out. The
// rejected characters sit right beside the valid ranges in ASCII: the colon follows 9, the at sign
// precedes A, and g follows f. Nine digits keep their low 32 bits, so 123456789 becomes
// 0x23456789.
TEST(CTextReader, ResolvesEscapes) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::int32_t> expected;  // characters, with -1 for an escaped one following
        std::string error;
    };
    const std::vector<Case> cases = {
        {"hexadecimal of any length stops at a non-digit", "\\x41G", {65, 'G'}, ""},
        {"fixed 4 digits", "\\u00e9", {233}, ""},
        {"fixed 8 digits", "\\U0001F600z", {0x1F600, 'z'}, ""},
        {"more than 8 digits wrap in 32 bits", "\\x123456789", {0x23456789}, ""},
        {"named escapes", "\\b\\n\\r\\t", {8, 10, 13, 9}, ""},
        {"anything else stands for itself", "\\\\\\\"\\/\\q", {'\\', '"', '/', 'q'}, ""},
        {"a colon is no hexadecimal digit", "\\x:", {}, "Empty hexadecimal value (file 'notes.txt', line 1, pos 1)."},
        {"nor is an at sign", "ab\\x@", {'a', 'b'}, "Empty hexadecimal value (file 'notes.txt', line 1, pos 3)."},
        {"a letter past f", "\\xg", {}, "Empty hexadecimal value (file 'notes.txt', line 1, pos 1)."},
        {"fixed digits cut by the end", "\n\\u12", {},
         "Invalid hexadecimal value (file 'notes.txt', line 2, pos 1)."},
        {"a backslash at the end", "ab\\", {'a', 'b'}, "Premature end of file (file 'notes.txt', line 1, pos 3)."},
        {"an unfinished block comment names its start", "/* open", {},
         "Unfinished comment (file 'notes.txt', line 1, pos 1)."},
        {"an unfinished block comment further on", "x\n  /* open\n", {'x'},
         "Unfinished comment (file 'notes.txt', line 2, pos 3)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextReader reader;
        openOn(reader, c.text);
        std::string error;
        std::vector<std::int32_t> chars;
        for (const Seen& s : readAll(reader, &error)) chars.push_back(s.c);
        EXPECT_EQ(chars, c.expected);
        EXPECT_EQ(error, c.error);
    }
}

TEST(CTextReader, EscapedFlagTellsEscapesFromPlainCharacters) {
    CTextReader reader;
    // The reader sees three characters: a backslash and two quotes. Both reads return a quote, so
    // the flag is the only thing that separates the escaped one from the plain one, and it must be
    // reset by the second read.
    openOn(reader, "\\\"\"");
    std::int32_t c = 0;
    ASSERT_EQ(takeAll(reader.readChar(c)), "");
    EXPECT_EQ(c, '"');
    EXPECT_TRUE(reader.isEscaped());
    ASSERT_EQ(takeAll(reader.readChar(c)), "");
    EXPECT_EQ(c, '"');
    EXPECT_FALSE(reader.isEscaped());
}

// Multi-byte units are little-endian: the bytes 34 92 give 0x9234. A unit cut short is dropped
// without an error, as with the last three bytes of the 11-byte text for 32-bit input. Rows with
// NUL bytes inside pass an explicit length, because a std::string built from the bare literal
// would stop at the first NUL. The literal before b is split so that the compiler does not take b
// as another digit of the hexadecimal escape.
TEST(CTextReader, DecodesTheFourEncodings) {
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t encoding;
        std::vector<std::int32_t> expected;
    };
    const std::vector<Case> cases = {
        {"UTF-8 of 1 to 4 bytes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", CTextReader::kEncodingUTF8,
         {'a', 0xE9, 0x20AC, 0x1F600}},
        {"stray UTF-8 bytes are skipped", "a\x80\xBF\xF8" "b", CTextReader::kEncodingUTF8, {'a', 'b'}},
        {"a sequence cut by the end ends the input", "ab\xE2\x82", CTextReader::kEncodingUTF8, {'a', 'b'}},
        {"8-bit", "a\xE9", CTextReader::kEncoding8, {'a', 0xE9}},
        {"16-bit units above 0x7FFF stay positive", std::string("a\0\x34\x92\xFF\xFF", 6), CTextReader::kEncoding16,
         {'a', 0x9234, 0xFFFF}},
        {"a final odd byte ends 16-bit input", std::string("a\0b", 3), CTextReader::kEncoding16, {'a'}},
        {"unknown codes read 16-bit units", std::string("a\0b\0", 4), 9, {'a', 'b'}},
        {"32-bit", std::string("a\0\0\0\x00\xF6\x01\0z\0\0", 11), CTextReader::kEncoding32, {'a', 0x1F600}},
        {"NUL ends UTF-8", std::string("a\0b", 3), CTextReader::kEncodingUTF8, {'a'}},
        {"NUL ends 8-bit", std::string("a\0b", 3), CTextReader::kEncoding8, {'a'}},
        {"NUL ends 16-bit", std::string("a\0\0\0b\0", 6), CTextReader::kEncoding16, {'a'}},
        {"NUL ends 32-bit", std::string("a\0\0\0\0\0\0\0b\0\0\0", 12), CTextReader::kEncoding32, {'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextReader reader;
        openOn(reader, c.bytes, c.encoding);
        std::vector<std::int32_t> chars;
        for (const Seen& s : readAll(reader)) chars.push_back(s.c);
        EXPECT_EQ(chars, c.expected);
        // Starting from -1 shows that the extra read really stores 0, and it must do so without an
        // error.
        std::int32_t c2 = -1;
        EXPECT_EQ(takeAll(reader.readChar(c2)), "");
        EXPECT_EQ(c2, 0) << "the end stays the end";
    }
}

// The 57 in the first message is the character code of the digit 9. Punctuation, blanks up to the
// end and a leading line feed share one message, so that wording does not prove the text has run
// out.
TEST(CTextReader, ParsesIdentifiers) {
    struct Case {
        const char* what;
        std::string text;
        std::string name;
        std::int32_t next;  // what readChar gives afterwards
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a digit first", "9abc", "", 0, "Invalid character '57' encountered (file 'notes.txt', line 1, pos 1)."},
        {"punctuation first", "=x", "", 0, "Premature end of file (file 'notes.txt', line 1, pos 1)."},
        {"nothing at all", "   ", "", 0, "Premature end of file (file 'notes.txt', line 1, pos 3)."},
        {"a line feed first", "\nx", "", 0, "Premature end of file (file 'notes.txt', line 1, pos 1)."},
        {"ends before an equals sign, which stays", "ab_1=", "ab_1", '=', ""},
        {"leading blanks and comments are skipped", "  /* c */ name ", "name", ' ', ""},
        {"the caller's extra characters", "a.b:c d", "a.b:c", ' ', ""},
        {"escapes count as their character", "\\x41_b", "A_b", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextReader reader;
        openOn(reader, c.text);
        // The old content must be replaced, not appended to. The dot and colon passed below are
        // the extra characters the name may contain.
        CString name("junk");
        CTextReader::CPos pos;
        const std::string error = takeMessage(reader.parseId(name, &pos, '.', ':'));
        EXPECT_EQ(error, c.error);
        // After an error, neither the name nor the next character is checked, so those columns of
        // a failing row carry no meaning.
        if (!c.error.empty()) continue;
        EXPECT_EQ(narrow(name), c.name);
        // The character that ended the name must still be in the reader: after ab_1 the next read
        // gives the equals sign.
        std::int32_t next = -1;
        ASSERT_EQ(takeAll(reader.readChar(next)), "");
        EXPECT_EQ(next, c.next);
    }
}

TEST(CTextReader, IdentifierNamesItsPosition) {
    CTextReader reader;
    openOn(reader, "first\n   second");
    CString name;
    CTextReader::CPos pos;
    ASSERT_EQ(takeAll(reader.parseId(name, &pos, 0, 0)), "");
    EXPECT_EQ(narrow(name), "first");
    EXPECT_EQ(pos.line, 1u);
    ASSERT_EQ(takeAll(reader.parseId(name, &pos, 0, 0)), "");
    EXPECT_EQ(narrow(name), "second");
    EXPECT_EQ(pos.line, 2u);
    EXPECT_EQ(pos.column, 4u);
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(pos.file, nullptr);
    EXPECT_EQ(narrow(*pos.file), "notes.txt");
}

// Adjacent pieces with the same kind of quote join into one string, and the search for another
// piece consumes the blanks between: after "ab" "cd" the next read gives the single quote
// directly. A line feed inside quotes is an error even while line feeds are hidden; for a blank, a
// quote and abc it is reported in column 6, where the line feed stands. The text that simply stops
// is reported at its last character, column 4 of "abc.
TEST(CTextReader, ParsesQuotedStrings) {
    struct Case {
        const char* what;
        std::string text;
        bool lineFeedsVisible;
        bool allowWord;
        std::string result;
        std::int32_t next;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a plain string", "  \"a b\"", false, false, "a b", 0, ""},
        {"a slash inside is text", "\"http://x/*y*/\"", false, false, "http://x/*y*/", 0, ""},
        {"escapes inside, an escaped quote does not close", "\"a\\\"b\\\\\"", false, false, "a\"b\\", 0, ""},
        {"the other quote inside is text", "'say \"hi\"'", false, false, "say \"hi\"", 0, ""},
        {"pieces of one quote join", "\"ab\" \"cd\" 'x'", false, false, "abcd", '\'', ""},
        {"a single-quoted piece ends before a double quote", "'one' \"two\"", false, false, "one", '"', ""},
        {"pieces join across lines while line feeds are hidden", "\"one\"\n  \"two\"", false, false, "onetwo", 0, ""},
        {"a visible line feed ends the string", "\"one\"\n\"two\"", true, false, "one", '\n', ""},
        {"a continued line joins without its leading blanks", "\"abc\\ \n     def\"", true, false, "abcdef", 0, ""},
        {"an unquoted word when allowed", "key-name_2=v", false, true, "key-name_2", '=', ""},
        {"no quote and no word", "key", false, false, "", 0,
         "String's starting quote expected (file 'notes.txt', line 1, pos 1)."},
        {"the line ends inside", " \"abc\nx\"", false, false, "", 0,
         "Unfinished line when reading string (file 'notes.txt', line 1, pos 6)."},
        {"a value must start on the line of its key", "\n\"abc\"", false, false, "", 0,
         "String's starting quote expected (file 'notes.txt', line 1, pos 1)."},
        {"the text ends inside", "\"abc", false, false, "", 0,
         "Premature end of file when reading string (file 'notes.txt', line 1, pos 4)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTextReader reader;
        openOn(reader, c.text);
        if (c.lineFeedsVisible) reader.setLineFeedsVisible(true);
        CString text("junk");
        // The position argument may be null when the caller does not need it.
        const std::string error = takeMessage(reader.parseStr(text, nullptr, c.allowWord));
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(narrow(text), c.result);
        EXPECT_EQ(reader.lineFeedsHidden(), !c.lineFeedsVisible) << "the caller's line-feed state comes back";
        std::int32_t next = -1;
        ASSERT_EQ(takeAll(reader.readChar(next)), "");
        EXPECT_EQ(next, c.next);
    }
}

// Callers find the start of a token with readChar (hidden line feeds
// vanish), push it back and let the token reader take it from there.
void skipTo(CTextReader& reader, std::int32_t wanted) {
    // Stops after the wanted character, which is consumed, or at the end of the input. The limit
    // of 100 keeps a wrong result from looping on.
    for (int i = 0; i < 100; ++i) {
        std::int32_t c = 0;
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(takeAll(reader.readChar(c)), "");
        if (c == wanted || c == 0) return;
    }
}

// The string mixes an escaped character with one encoded in UTF-8. The code 0x20AC does not fit in
// 8 bits, so the result has to be wide, and its length counts three characters, not bytes. The
// reported column 5 is the opening quote, after x, a blank, the equals sign and another blank.
TEST(CTextReader, StringTakesWideCharactersAndNamesItsOpeningQuote) {
    CTextReader reader;
    openOn(reader, "\n\nx = \"\\u20AC \xC3\xA9\"");
    std::int32_t first = 0;
    ASSERT_EQ(takeAll(reader.readChar(first)), "");
    ASSERT_EQ(first, 'x');
    reader.pushBackChar(first);
    CString name;
    CTextReader::CPos namePos;
    ASSERT_EQ(takeAll(reader.parseId(name, &namePos, 0, 0)), "");
    EXPECT_EQ(namePos.line, 3u);
    skipTo(reader, '=');
    CString text;
    CTextReader::CPos pos;
    ASSERT_EQ(takeAll(reader.parseStr(text, &pos, false)), "");
    ASSERT_TRUE(text.isWide());
    ASSERT_EQ(text.length(), 3);
    EXPECT_EQ(text[0], 0x20AC);
    EXPECT_EQ(text[2], 0xE9);
    EXPECT_EQ(pos.line, 3u);
    EXPECT_EQ(pos.column, 5u);
}

// A derived reader reads its own directive text.
class CDirectiveReader : public CTextReader {
public:
    std::string directive;
    // The reader calls this once it has consumed the slashes and the dollar sign, so the text
    // starts with the d of define. Raw reads keep the second pair of slashes from being taken as a
    // comment. The loop also consumes the line feed, so reading resumes on the next line, and null
    // reports success.
    CError* onDirective() override {
        for (std::int32_t c = readCharRaw(); c != 0 && c != '\n'; c = readCharRaw())
            directive += static_cast<char>(c);
        return nullptr;
    }
};

TEST(CTextReader, HandsDirectivesToTheDerivedReader) {
    CDirectiveReader reader;
    const std::string text = "a //$define x // not a comment\nb";
    reader.openText("d.txt", text.data(), static_cast<std::int32_t>(text.size()), false, CTextReader::kEncodingUTF8);
    EXPECT_EQ(charsOf(readAll(reader)), "a b");
    EXPECT_EQ(reader.directive, "define x // not a comment");
}

// With raw set, neither kind of comment is recognised, and the text comes back unchanged.
TEST(CTextReader, RawModeKeepsSlashes) {
    CTextReader reader;
    openOn(reader, "a//b/*c*/", CTextReader::kEncodingUTF8, true);
    EXPECT_EQ(charsOf(readAll(reader)), "a//b/*c*/");
}

TEST(CTextReader, OpensAFileAndNamesItInMessages) {
    testing::ScratchFolder folder("textreader");
    const std::string path = folder / "settings.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary) << "name = \"value\";\nother = \"unfinished";
    CFileReader file;
    ASSERT_EQ(takeAll(file.open(path.c_str())), "");
    CTextReader reader;
    ASSERT_EQ(takeAll(reader.open(file, false, CTextReader::kEncodingUTF8)), "");
    EXPECT_EQ(std::string(reader.getFileName().c_str()), path);
    CString name, value;
    ASSERT_EQ(takeAll(reader.parseId(name, nullptr, 0, 0)), "");
    skipTo(reader, '=');
    ASSERT_EQ(takeAll(reader.parseStr(value, nullptr, false)), "");
    EXPECT_EQ(narrow(value), "value");
    skipTo(reader, ';');
    // A line feed stands before the next name, and parseId fails on a leading line feed. Reading
    // one character skips it while line feeds are hidden, and pushing that character back leaves
    // parseId at the o of other.
    std::int32_t next = 0;
    ASSERT_EQ(takeAll(reader.readChar(next)), "");
    reader.pushBackChar(next);
    ASSERT_EQ(takeAll(reader.parseId(name, nullptr, 0, 0)), "");
    EXPECT_EQ(narrow(name), "other");
    skipTo(reader, '=');
    const std::string all = takeAll(reader.parseStr(value, nullptr, false));
    // The first line of the error is the message; the source location follows in later lines.
    // Column 19 is the last letter of the file: the quote is in column 9 and the ten letters of
    // unfinished fill 10 to 19.
    EXPECT_EQ(all.substr(0, all.find('\n')),
              "Premature end of file when reading string (file '" + path + "', line 2, pos 19).");
    EXPECT_NE(all.find("Sources/Core/CTextReader.cpp( "), std::string::npos) << all;

    // The file reader stays open and usable: the reader never closes it.
    EXPECT_GE(file.getDescriptor(), 0);
}

TEST(CTextReader, PushedBackCharactersComeBackWithTheirPositions) {
    CTextReader reader;
    openOn(reader, "ab\ncd");
    reader.setLineFeedsVisible(true);
    std::int32_t c = 0;
    ASSERT_EQ(takeAll(reader.readChar(c)), "");
    ASSERT_EQ(takeAll(reader.readChar(c)), "");
    reader.pushBackChar(c);
    for (int i = 0; i < 6; ++i) reader.pushBackChar('x');  // beyond the inline room
    for (int i = 0; i < 6; ++i) EXPECT_EQ(reader.readCharRaw(), 'x');
    EXPECT_EQ(reader.readCharRaw(), 'b');
    EXPECT_EQ(reader.getColumn(), 2u);
    EXPECT_EQ(reader.readCharRaw(), '\n');
    EXPECT_EQ(reader.readCharRaw(), 'c');
    EXPECT_EQ(reader.getLine(), 2u);
    EXPECT_EQ(reader.getColumn(), 1u);
    EXPECT_TRUE(reader.isFirstOnLine());
}

}  // namespace
}  // namespace qor
