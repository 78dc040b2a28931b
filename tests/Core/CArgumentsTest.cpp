/*
 * Checks how a command line is matched against declared positional arguments and options, how
 * values are converted, and which text each mistake or usage request gives. The fixture tests
 * share one route: SetUp() builds a parser with its declarations, run() hands it an argument list,
 * and check() either fills in positions and values or returns an error whose text is compared.
 * Table-driven tests call SetUp() again for each case, because a parser keeps what it has parsed.
 * The tests outside the fixture skip parsing and drive the printing calls directly, reading the
 * result back from a recording stream.
 */
#include "Core/CArguments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "StreamTestSupport.h"

namespace qor {
namespace {

using test::takeAll;
using test::takeMessage;

// A tool with two positional arguments and one option of every type.
class CArgumentsTool : public ::testing::Test {
protected:
    // Tests also call this by hand to start over in mid-test, so it must reset everything: a new
    // parser replaces the old one, and the recorded output is emptied because the stream itself is
    // reused.
    void SetUp() override {
        fresh = std::make_unique<CArguments>();
        output.bytes.clear();
        CArguments& args = *fresh;
        args.setProgramName("tool");
        args.setOutput(&output);
        args.addRequired("source", CArguments::kText, "source: what to read.");
        args.addRequired("target", CArguments::kText, "target: where to write.");
        args.addOptional('v', "verbose", CArguments::kBool, "-v, --verbose: talks more.", "false");
        args.addOptional('o', "output", CArguments::kText, "-o, --output: a text.", "");
        args.addOptional('l', "level", CArguments::kInt, "-l, --level: a number.", "1");
        args.addOptional('g', "gain", CArguments::kDouble, "-g, --gain: a ratio.", "0");
        args.addOptional('f', "folder", CArguments::kFolderName, "-f, --folder: a folder.", "");
        args.addOptional('p', "path", CArguments::kFileNameOrNone, "-p, --path: a file or nothing.", "");
        args.addOptional('n', "name", CArguments::kIdentifier, "-n, --name: a C identifier.", "x");
        args.addOptional('q', "quiet", CArguments::kBool, "-q: says nothing.", "0");
        // From here on "--quiet" is rejected while "-q" stays usable. The long name still works
        // for lookups through option("quiet").
        args.refuseLongName("quiet");
    }

    // Puts the program name at index 0, so the first list entry has position 1, the second
    // position 2, and so on. The argv pointers borrow from the list, which outlives the check()
    // call. A successful parse gives an empty string.
    std::string run(const std::vector<std::string>& list) {
        std::vector<const char*> argv = {"tool"};
        for (const std::string& a : list) argv.push_back(a.c_str());
        fresh->setArguments(static_cast<int>(argv.size()), argv.data());
        return takeMessage(fresh->check());
    }
    std::string printed() const { return std::string(output.bytes.begin(), output.bytes.end()); }
    // Accepts the letter or the long name. The name must be one declared in SetUp(), since the
    // result is dereferenced without a check.
    const CArguments::COptional& option(const char* name) const { return *fresh->optional(name); }

    std::unique_ptr<CArguments> fresh;
    test::CRecordingStream output;
};

TEST_F(CArgumentsTool, MatchesPositionalArgumentsAndOptions) {
    ASSERT_EQ(run({"a", "-v", "b"}), "");
    // Positions count every entry, options included: tool is 0, a is 1, -v is 2 and b is 3. That
    // is why the second positional argument has position 3 and not 2.
    EXPECT_EQ(fresh->required(0).position, 1);
    EXPECT_EQ(fresh->required(1).position, 3);
    EXPECT_EQ(option("v").position, 2);
    EXPECT_TRUE(option("verbose").value.b);
    EXPECT_EQ(std::string(fresh->required(0).text.c_str()), "a");
    EXPECT_EQ(std::string(fresh->required(1).text.c_str()), "b");
    ASSERT_EQ(fresh->arguments().count(), 2) << "only the positional entries remain";
    EXPECT_EQ(option("level").value.i, 1) << "defaults are converted as well";
    // An option that was not given keeps position -1, which tells a default from a typed value
    // even when both are equal.
    EXPECT_EQ(option("level").position, -1);
}

TEST_F(CArgumentsTool, ConvertsValuesByType) {
    struct Case {
        const char* what;
        std::vector<std::string> list;
        const char* option;
        std::string text;  // the value text afterwards
    };
    // The expected text is the one left after normalising, not always the typed one: "  --level =
    // 7 " is trimmed as a whole and again on both sides of the equals sign, giving "7", and
    // backslashes in a folder turn into slashes. The comma in "1,5" is accepted as a decimal point
    // but stays in the text. After "-l" the next entry is taken as the value even when it starts
    // with a dash, as "-3" does.
    const std::vector<Case> cases = {
        {"value glued to the letter", {"a", "b", "-ofile"}, "o", "file"},
        {"value as the next entry", {"-o", "file", "a", "b"}, "o", "file"},
        {"long form with a value", {"a", "b", "--level=5"}, "l", "5"},
        {"entries and pieces are trimmed", {" a ", "b", "  --level = 7 "}, "l", "7"},
        {"negative numbers after a letter", {"a", "b", "-l", "-3"}, "l", "-3"},
        {"a folder gets slashes and a final one", {"a", "b", "-f", "C:\\data"}, "f", "C:/data/"},
        {"an empty folder stays empty", {"a", "b", "--folder="}, "f", ""},
        {"a file or nothing may be empty", {"a", "b", "--path="}, "p", ""},
        {"bools are lower-cased", {"a", "b", "--verbose=TRUE"}, "v", "true"},
        {"a comma is a decimal point", {"a", "b", "-g", "1,5"}, "g", "1,5"},
        {"an identifier", {"a", "b", "-n", "_ab9"}, "n", "_ab9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case needs an unused parser, or values and positions of the previous case would
        // still be set.
        SetUp();
        ASSERT_EQ(run(c.list), "");
        EXPECT_EQ(std::string(option(c.option).valueText.c_str()), c.text);
    }
    SetUp();
    // Reads the converted values, where the table above compares only texts. "2.5e1" shows that
    // exponents are accepted, and "1" counts as true just as "true" does.
    ASSERT_EQ(run({"a", "b", "--level=5", "-g", "2.5e1", "--verbose=1"}), "");
    EXPECT_EQ(option("level").value.i, 5);
    EXPECT_DOUBLE_EQ(option("gain").value.d, 25.0);
    EXPECT_TRUE(option("verbose").value.b);
    // This option was not given, so its default "0" went through the same bool conversion and
    // became false.
    EXPECT_FALSE(option("quiet").value.b);
}

TEST_F(CArgumentsTool, ReportsEveryMistakeWithItsPosition) {
    struct Case {
        const char* what;
        std::vector<std::string> list;
        std::string message;
    };
    // Messages name an option the way it was typed: "g" after "-gx", but "level" after
    // "--level=abc". The redefinition case says "v" although the repeat was typed "--verbose", so
    // both spellings count as one option. A bool takes a value only in the long form:
    // "--verbose=yes" fails on the value itself, while "-vx" fails because a value is there at
    // all. Too few positionals is the one mistake reported without a position, as there is no
    // entry to point at.
    const std::vector<Case> cases = {
        {"a letter option at the end", {"a", "b", "-o"}, "No argument value specified in \"-o\" at command line position 3."},
        {"a long option without value", {"a", "b", "--level"},
         "No argument value specified in \"--level\" at command line position 3."},
        {"two equals signs", {"a", "b", "--level=5=6"},
         "No argument value specified in \"--level=5=6\" at command line position 3."},
        {"the same option twice", {"a", "-v", "b", "--verbose"},
         "Redefining argument \"v\"'s value at command line position 4 is not allowed."},
        {"a value after a bool letter", {"a", "b", "-vx"},
         "Unexpected argument value specified in \"-vx\" at command line position 3."},
        {"an unknown letter", {"-z", "a", "b"}, "Invalid argument name in \"-z\" specified at command line position 1."},
        {"an unknown long name", {"a", "b", "--nope"},
         "Invalid argument name in \"--nope\" specified at command line position 3."},
        {"a short name in the long form", {"a", "b", "--v"},
         "Invalid argument name in \"--v\" specified at command line position 3."},
        {"a refused long name", {"a", "b", "--quiet"},
         "Invalid argument name in \"--quiet\" specified at command line position 3."},
        {"a lone dash", {"a", "-", "b"}, "Invalid argument \"-\" specified at command line position 2."},
        {"one positional too many", {"a", "b", "c"}, "Too many arguments specified in the command line at position 3."},
        {"too few positionals", {"a", "-v"}, "Not enough required arguments specified in the command line."},
        {"a bad integer", {"a", "b", "--level=abc"},
         "Invalid argument \"level\"'s integer value \"abc\" specified at the command line position 3."},
        {"a bad bool", {"a", "b", "--verbose=yes"},
         "Invalid argument \"verbose\"'s boolean value \"yes\" specified at the command line position 3."},
        {"a bad double", {"a", "b", "-gx"},
         "Invalid argument \"g\"'s floating point value \"x\" specified at the command line position 3."},
        {"a file name ending in a slash", {"a", "b", "-p", "out/"},
         "File name argument \"p\" specified at the command line position 3 cannot end with a slash."},
        {"a control character in a file name", {"a", "b", "--path=a\tb"},
         "Argument \"path\" specified at the command line position 3 contains unallowed characters."},
        {"an identifier starting with a digit", {"a", "b", "-n", "9abc"},
         "C identifier \"9abc\" specified in the \"n\" argument at the command line position 3 cannot begin with a "
         "non-alpha character."},
        {"an identifier with a dash", {"a", "b", "--name=ab-c"},
         "C identifier \"ab-c\" specified in the \"name\" argument at the command line position 3 contains "
         "unallowed character(s)."},
        {"an empty identifier", {"a", "b", "--name="},
         "Argument \"name\" specified at the command line position 3 contains an empty C identifier."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // EXPECT lets the remaining cases run after a mismatch, and the trace names the case that
        // failed.
        EXPECT_EQ(run(c.list), c.message);
    }
}

TEST_F(CArgumentsTool, ErrorsCarryTheirLocation) {
    std::vector<const char*> argv = {"tool", "a", "b", "--level=x"};
    fresh->setArguments(4, argv.data());
    // Takes the whole error text rather than the message alone, because the location is kept apart
    // from the message. The search stops at the opening parenthesis, so the test does not depend
    // on what follows it.
    const std::string all = takeAll(fresh->check());
    EXPECT_NE(all.find("Sources/Core/CArguments.cpp( "), std::string::npos) << all;
}

TEST_F(CArgumentsTool, AnEmptyCommandLineOrHelpPrintsTheUsage) {
    CError* err = nullptr;
    std::vector<const char*> argv = {"tool"};
    // A count of 1 means that only the program name is present, which asks for the usage instead
    // of being reported as missing arguments.
    fresh->setArguments(1, argv.data());
    err = fresh->check();
    ASSERT_NE(err, nullptr);
    ASSERT_EQ(err->lineCount(), 2);
    EXPECT_TRUE(err->line(0).isEmpty()) << "the caller only stops";
    EXPECT_TRUE(err->line(1).startsWith("Sources/Core/CArguments.cpp( "));
    // The error is inspected directly here instead of going through takeMessage(), so the test has
    // to destroy it, after the last use of its lines.
    CError::destroy(err);
    EXPECT_EQ(printed(),
              "tool\n\nUsage: tool <source> <target> [options]\n\n\n\n"
              "Please specify --help or -h to get the command line information.\n");

    SetUp();
    // run() gives an empty string for a plain successful parse too, so the printed text has to
    // show that the help was recognised between the two positionals.
    EXPECT_EQ(run({"a", "--help", "b"}), "");
    EXPECT_NE(printed().find("* Optional arguments (can be defined anywhere in the command line):\n"),
              std::string::npos);
    EXPECT_NE(printed().find("-h, --help: prints this information.\n"), std::string::npos);
}

TEST(CArguments, PrintsAWordWrappedUsage) {
    CArguments args;
    test::CRecordingStream output;
    args.setOutput(&output);
    args.setProgramName("packer");
    args.setBanner("version 2.1");
    args.setDescription("Packs images. Each file becomes one block.");
    args.addRequired("input", CArguments::kFileName, "input: the image set to pack.");
    // Needs no setArguments() or check() before it. The expected text has no "[options]" because
    // no option was declared, yet the built-in help option is still listed. The description is
    // laid out word by word, which is why its single blank after "images." comes out as two.
    args.printUsage(true);
    EXPECT_EQ(std::string(output.bytes.begin(), output.bytes.end()),
              "packer (version 2.1)\n\n"
              "Usage: packer <input>\n\n"
              "Packs images.  Each file becomes one block.\n\n"
              "* Required argument:\n"
              "input: the image set to pack.\n\n"
              "* Optional arguments (can be defined anywhere in the command line):\n"
              "-h, --help: prints this information.\n");
}

TEST(CArguments, WrapsBeforeColumn80) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool indent;
        std::string text;
    };
    // Widths chosen around the limit: 39 + 1 blank + 40 = 80 must wrap, while 39 + 1 + 39 = 79
    // still fits on the line.
    const std::string w39(39, 'a');
    const std::string w40(40, 'b');
    // Separators belong to the following word: a wrapped line ends without trailing blanks, and an
    // empty word adds neither text nor a blank. The indent applies to lines begun by wrapping, not
    // to the first one.
    const std::vector<Case> cases = {
        {"a word that would reach column 80 starts a new line", {w39, w40}, false, w39 + "\n" + w40},
        {"a word ending at column 79 stays", {w39, w39}, false, w39 + " " + w39},
        {"wrapped lines are indented", {w39, w40, "c"}, true, w39 + "\n  " + w40 + " c"},
        {"two blanks after a sentence", {"One.", "Two", "three."}, false, "One.  Two three."},
        {"the two blanks after a sentence count towards the width", {std::string(76, 'x') + ".", "ab"}, false,
         std::string(76, 'x') + ".\nab"},
        {"empty words print nothing", {"", "a", ""}, false, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CArguments args;
        test::CRecordingStream output;
        args.setOutput(&output);
        // The caller keeps the column between calls and printWord() updates it by reference. It
        // has to start at 0 for each new text, or the first word would be placed as if something
        // stood before it.
        std::int32_t column = 0;
        for (const std::string& w : c.words) args.printWord(w.c_str(), column, c.indent);
        EXPECT_EQ(std::string(output.bytes.begin(), output.bytes.end()), c.text);
    }
}

}  // namespace
}  // namespace qor
