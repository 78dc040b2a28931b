/*
 * Tests how error records are built level by level, turned into text and sent to the log or to
 * standard output. CError::add creates a record when given null and otherwise extends the one
 * passed in, so the first message stays on top and each level that passes the failure on adds its
 * location. A record lives until destroy or takeText frees it; getText, print and printToStdout
 * leave it intact.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CString.h"

namespace qor {
namespace {

// Copies the lines and leaves the record alone, so the caller still has to destroy it. The record
// must not be null.
std::vector<std::string> linesIn(const CError* error) {
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < error->lineCount(); ++i) lines.emplace_back(error->line(i).c_str());
    return lines;
}

// Collects what reaches the log through an installed console.
class ErrorLogConsole : public CConsole {
public:
    void clear() override { texts.clear(); }
    void write(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// Routes the log into the collecting console for one test. TearDown takes it out while the console
// member still exists; left installed, it would dangle once the fixture is destroyed.
class CErrorLog : public ::testing::Test {
protected:
    void SetUp() override { CConsole::install(&console); }
    void TearDown() override { CConsole::install(nullptr); }
    ErrorLogConsole console;
};

TEST(CError, AddFormatsMessageAndLocation) {
    struct Case {
        const char* message;
        std::vector<CString> args;
        const char* firstLine;
    };
    const std::vector<Case> cases = {
        {"@qorstr_CThing_doIt_SizeError Value %1 too big.", {"7"}, "Value 7 too big."},
        {"@qorstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') at %3.",
         {"knob", "plugin.knob", "plugin"},
         "Unable to find object 'knob' ('plugin.knob') at plugin."},
        // Only a leading '@' marks an identifier.
        {"Plain text %1", {"x"}, "Plain text x"},
        {"mail@host is down", {}, "mail@host is down"},
        // An identifier without a blank is formatted whole.
        {"@qorstr_NoBlank%1", {"!"}, "@qorstr_NoBlank!"},
        // Only the first blank ends the identifier.
        {"@id  two blanks", {}, " two blanks"},
        {"@id ", {}, ""},
        // Five arguments; %6 to %9 give nothing, %% gives '%'.
        {"@id %1%2%3%4%5|%6%7%8%9|%%", {"a", "b", "c", "d", "e"}, "abcde||%"},
        {"@id Missing '%2'", {"a"}, "Missing ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CString& e = CString::empty;
        // The call below passes five arguments whatever the case supplies. Those it leaves out
        // become the empty string, which is why '%2' with one argument gives ''.
        const auto arg = [&](std::size_t i) -> const CString& { return i < c.args.size() ? c.args[i] : e; };
        CError* error = CError::add(nullptr, "P", 42, e, CString(c.message), arg(0), arg(1), arg(2), arg(3), arg(4));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(linesIn(error), (std::vector<std::string>{c.firstLine, "P( 42 )"}));
        CError::destroy(error);
    }
}

TEST(CError, LevelsStackLocationLines) {
    // The record grows to six lines: two on creation, one from Q, two from R, which brings a
    // message of its own, and one from S.
    CError* error = CError::add(nullptr, "P", 42, CString::empty,
                                CString("@qorstr_CThing_doIt_SizeError Value %1 too big."), CString("7"));
    // Passing the record on adds only a location line.
    CError* same = CError::add(error, "Q", 10, CString("plugin.a"));
    EXPECT_EQ(same, error);
    // A level with its own message keeps the cause on top.
    error = CError::add(error, "R", -3, CString("plugin"), CString("@qorstr_CUpper_run_Failed Cannot run."));
    error = CError::add(error, "S", 2147483647);
    EXPECT_EQ(linesIn(error), (std::vector<std::string>{"Value 7 too big.", "P( 42 )", "Q( 10 ) // plugin.a",
                                                        "Cannot run.", "R( -3 ) // plugin", "S( 2147483647 )"}));
    CError::destroy(error);
}

TEST(CError, RecordWithoutMessageStartsWithEmptyLine) {
    CError* error = CError::add(nullptr, "P", 1);
    EXPECT_EQ(linesIn(error), (std::vector<std::string>{"", "P( 1 )"}));
    // Only the first line is ever made up.
    error = CError::add(error, "Q", 2);
    EXPECT_EQ(linesIn(error), (std::vector<std::string>{"", "P( 1 )", "Q( 2 )"}));
    CError::destroy(error);
}

TEST(CError, LocationMacroGivesRepositoryRelativePath) {
    // Both statements share one source line so that __LINE__ and the macro see the same number;
    // splitting them would make the expected text wrong.
    CError* error = CError::add(nullptr, QOR_ERR_LOC); const int line = __LINE__;
    const std::string expected = "tests/Core/CErrorTest.cpp( " + std::to_string(line) + " )";
    EXPECT_EQ(linesIn(error), (std::vector<std::string>{"", expected}));
    CError::destroy(error);
}

TEST(CError, ContextAndArgumentsKeepWideCharacters) {
    CString name("plugin.");
    // A code point that does not fit in a byte makes the name wide, so both the message and the
    // location have to take it over without narrowing.
    name.appendCodePoint(0x4E2D);
    CError* error = CError::add(nullptr, "P", 5, name, CString("@id Bad %1"), name);
    CString expectedMessage("Bad ");
    expectedMessage += name;
    EXPECT_TRUE(error->line(0).isWide());
    EXPECT_EQ(error->line(0), expectedMessage);
    CString expectedLocation("P( 5 ) // ");
    expectedLocation += name;
    EXPECT_EQ(error->line(1), expectedLocation);
    CError::destroy(error);
}

TEST(CError, GetTextJoinsEveryLineWithLineFeeds) {
    EXPECT_TRUE(CError::getText(nullptr).isEmpty());
    CError* error = CError::add(nullptr, "P", 1, CString::empty, CString("@id First"));
    error = CError::add(error, "Q", 2, CString("ctx"));
    EXPECT_STREQ(CError::getText(error).c_str(), "First\nP( 1 )\nQ( 2 ) // ctx\n");
    EXPECT_EQ(error->lineCount(), 3);  // the record stays
    CError::destroy(error);
}

TEST(CError, TakeTextFreesRecordAndHonoursAllLinesFlag) {
    struct Case {
        bool makeRecord;
        bool allLines;
        bool result;
        const char* text;
    };
    // With allLines false only the message comes out. Without a record the result is false and the
    // text empty, whatever the flag says.
    const Case cases[] = {
        {true, false, true, "Value 7 too big.\n"},
        {true, true, true, "Value 7 too big.\nP( 42 )\nQ( 10 ) // plugin.a\n"},
        {false, false, false, ""},
        {false, true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "record " << c.makeRecord << " allLines " << c.allLines);
        CError* error = nullptr;
        if (c.makeRecord) {
            error = CError::add(nullptr, "P", 42, CString::empty, CString("@id Value %1 too big."), CString("7"));
            error = CError::add(error, "Q", 10, CString("plugin.a"));
        }
        // The out string is cleared first, also when it held 32-bit text.
        CString out("left over");
        out.appendCodePoint(0x4E2D);
        EXPECT_EQ(CError::takeText(error, out, c.allLines), c.result);
        EXPECT_STREQ(out.c_str(), c.text);
        EXPECT_FALSE(out.isWide());
        // The record is gone: the sanitizer build reports a leak otherwise.
    }
}

TEST_F(CErrorLog, PrintWritesEveryLineAndKeepsRecord) {
    CError* error = CError::add(nullptr, "P", 42, CString::empty, CString("@id Value %1 too big."), CString("7"));
    error = CError::add(error, "Q", 10, CString("plugin.a"));
    CError::print(error);
    EXPECT_EQ(console.texts, (std::vector<std::string>{"Value 7 too big.", "P( 42 )", "Q( 10 ) // plugin.a"}));
    EXPECT_EQ(error->lineCount(), 3);
    CError::print(nullptr);
    EXPECT_EQ(console.texts.size(), 3u);
    CError::destroy(error);
}

TEST_F(CErrorLog, PrintCutsLongLinesTo1023Bytes) {
    // At most 1023 bytes of a line are printed: 1022 and 1023 pass whole, 1024 loses its last byte
    // and 5000 keeps the first 1023.
    const struct {
        std::int32_t length;
        std::size_t printed;
    } cases[] = {{1022, 1022}, {1023, 1023}, {1024, 1023}, {5000, 1023}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        console.texts.clear();
        std::string text(static_cast<std::size_t>(c.length), 'x');
        // Every seventh byte becomes a letter that depends on its position, such as 'h' at 7 and
        // 'o' at 14, so a shifted copy does not match as it would in a plain run of 'x'.
        for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
        CError* error = CError::add(nullptr, "P", 1, CString::empty, CString(text.c_str()));
        CError::print(error);
        // Only the message and the location arrive: the part cut off is not carried on into
        // another line.
        ASSERT_EQ(console.texts.size(), 2u);
        EXPECT_EQ(console.texts[0], text.substr(0, c.printed));
        CError::destroy(error);
    }
}

TEST_F(CErrorLog, PrintNarrowsWideLines) {
    CString message("@id A");
    message.appendCodePoint(0x4E2D);  // low byte 0x2D is '-'
    message.appendCodePoint(0x141);   // low byte 0x41 is 'A'
    std::string longWide(1100, 'w');
    CString longMessage(longWide.c_str());
    // This character sits at index 1100, beyond the cut, yet it makes the whole string wide, so
    // the 1023 limit is also met by a wide line.
    longMessage.appendCodePoint(0x263A);
    CError* error = CError::add(nullptr, "P", 1, CString::empty, message);
    error = CError::add(error, "P", 2, CString::empty, longMessage);
    ASSERT_TRUE(error->line(0).isWide());
    CError::print(error);
    // Each of the two levels gives a message and a location, which puts the long message at index
    // 2.
    ASSERT_EQ(console.texts.size(), 4u);
    EXPECT_EQ(console.texts[0], "A-A");
    EXPECT_EQ(console.texts[2], longWide.substr(0, 1023));
    CError::destroy(error);
}

TEST(CError, PrintToStdoutWritesUtf8Lines) {
    CString message("@id Caf");
    message.appendCodePoint(0xE9);
    message.appendCodePoint(0x4E2D);
    CError* error = CError::add(nullptr, "P", 3, CString::empty, message);
    ::testing::internal::CaptureStdout();
    CError::printToStdout(error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The output opens with a line feed and, unlike print, keeps the characters whole as UTF-8:
    // 0xE9 becomes C3 A9 and 0x4E2D becomes E4 B8 AD.
    EXPECT_EQ(out, "\nCaf\xC3\xA9\xE4\xB8\xAD\nP( 3 )\n");
    CError::destroy(error);
}

}  // namespace
}  // namespace qor
