/*
 * Checks CSystem's static functions: path text, wildcards, UUIDs, file calls, folder scans,
 * preference folders, module location and error output. Text rules are tested by tables of cases,
 * and the wildcard matcher also against a slow reference on random input. File tests work on real
 * files in a scratch folder that the fixtures hold, and results are turned into UTF-8 strings
 * before they are compared. Calls that can fail with a reason return a CError pointer: null means
 * success, and otherwise the test must destroy it or hand it to an end point that frees it.
 * Environment variables, the working folder and the module folder belong to the whole process, so
 * tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CSystem.h"
#include "ServicesTestSupport.h"

namespace qor {
namespace {

using qor::testing::ScopedConsole;
using qor::testing::utf8;
using qor::testing::ScratchFolder;

CString fromUtf8(const std::string& text) {
    CString s;
    s.assignUTF8(text.c_str());
    return s;
}

CStringList listOf(std::initializer_list<const char*> texts) {
    CStringList list;
    for (const char* t : texts) list.appendCString(t);
    return list;
}

// Gives the form CSystem uses for folders, with a slash at the end. The root is "/" already and
// gets no second one.
std::string cwdWithSlash() {
    char buffer[4096];
    EXPECT_NE(::getcwd(buffer, sizeof buffer), nullptr);
    std::string cwd(buffer);
    if (cwd.back() != '/') cwd.push_back('/');
    return cwd;
}

// Truncation replaces an older file of that name. The stream closes when the function returns, so
// the content is on file for the next call.
void touch(const std::string& path, const std::string& content = "x") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Restores an environment variable when the scope ends.
class ScopedEnv {
public:
    // The old value is copied before setenv or unsetenv runs, because the pointer from getenv may
    // not outlive such a change. A null value removes the variable, while "" sets it to an empty
    // text; the preference tests use both.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = std::getenv(name)) {
            mHad = true;
            mOld = old;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // mHad tells a variable that was unset from one that was set but empty; mOld is "" in both
    // cases, and only the former may be removed here.
    ~ScopedEnv() {
        if (mHad)
            ::setenv(mName.c_str(), mOld.c_str(), 1);
        else
            ::unsetenv(mName.c_str());
    }
    // A copy would restore the variable a second time, at the end of some other scope.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
    std::string mOld;
    bool mHad = false;
};

// ---- Paths ------------------------------------------------------------------

TEST(CSystemPaths, MakeAbsolutePathFoldsDotsAndStopsAtTheRoot) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Folding repeats until no pair is left: "/a/b/../../../c/" loses "b/..", then "a/..", and the
    // third ".." has nothing above it and is dropped, which leaves "/c/". "..b" is an ordinary
    // name because the dots are not followed by a separator.
    const Case cases[] = {
        {"/a/./b/../c", "/a/c"},
        {"", ""},
        {"/../x", "/x"},  // nothing above the root: must end, and stay there
        {"/../../x", "/x"},
        {"/a/../../x", "/x"},
        {"/a/b/../../../c/", "/c/"},
        {"/a/././b", "/a/b"},
        {"\\a\\.\\b\\..\\c", "/a/c"},
        {"/a/..b/c", "/a/..b/c"},
        {"/a/b/..", "/a/b/.."},  // only "/../" between names folds
        {"/", "/"},
    };
    for (const Case& c : cases) {
        // EXPECT goes on with the next row after a failure, so the trace is needed to tell which
        // path failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(utf8(CSystem::makeAbsolutePath(c.path)), c.expected);
    }
}

TEST(CSystemPaths, MakeAbsolutePathStartsRelativePathsAtTheWorkingFolder) {
    const std::string cwd = cwdWithSlash();
    EXPECT_EQ(utf8(CSystem::getCurrentFolder()), cwd);
    EXPECT_EQ(utf8(CSystem::makeAbsolutePath("x/./y")), cwd + "x/y");
    // Going up from the working folder removes its last name.
    const std::string parent = cwd.size() > 1 ? cwd.substr(0, cwd.rfind('/', cwd.size() - 2) + 1) : "/";
    // The parent was cut by searching backwards from size - 2, which skips the final slash. For
    // "/home/u/" the search starts at index 6 and finds the slash at 5, so the first 6 characters,
    // "/home/", remain.
    EXPECT_EQ(utf8(CSystem::makeAbsolutePath("../z")), parent + "z");
}

TEST(CSystemPaths, NormalizeFolderPathCases) {
    struct Case {
        const char* path;
        // True asks for a slash at the end. False does not take away one that is there:
        // "//a///b//" still gives "/a/b/".
        bool trailing;
        const char* expected;
    };
    // In "  a b/ c" the blanks before the first separator go, which leaves "ab", a slash is put in
    // front, and the blank in " c" stays: "/ab/ c". Runs of separators shrink to one, and an empty
    // path becomes the root whatever the flag says.
    const Case cases[] = {
        {"C:\\Data\\\\x", true, "C:/Data/x/"},
        {"", false, "/"},
        {"", true, "/"},
        {"  a b/ c", false, "/ab/ c"},  // blanks go only before the first separator
        {"C:", false, "C:/"},
        {"C:x", false, "C:/x"},
        {"//a///b//", false, "/a/b/"},
        {"a", true, "/a/"},
        {"/a/", true, "/a/"},
        {"x/C:y", false, "x/C:/y"},  // a drive name leaves the text unrooted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The call rewrites its argument in place, so each row needs a string of its own.
        CString path(c.path);
        CSystem::normalizeFolderPath(path, c.trailing);
        EXPECT_EQ(utf8(path), c.expected);
    }
}

TEST(CSystemPaths, NormalizeFolderPathKeepsWideCharacters) {
    // The euro sign (U+20AC) does not fit in 8 bits while "ä" (U+00E4) does, so the text mixes
    // both kinds around a separator.
    CString path = fromUtf8("\xE2\x82\xAC\\\xC3\xA4");  // "€\ä"
    CSystem::normalizeFolderPath(path, true);
    EXPECT_EQ(utf8(path), "/\xE2\x82\xAC/\xC3\xA4/");
}

TEST(CSystemPaths, NativePathIsTerminatedUtf8WithForwardSlashes) {
    const CByteBuffer native = CSystem::getNativePath(fromUtf8("a\\b/\xE2\x82\xAC"));
    ASSERT_EQ(native.size(), 8);  // a / b / three bytes of the euro sign, terminator
    // Comparing 8 bytes takes in the zero that ends the literal: 4 for "a/b/", 3 for the euro
    // sign, 1 terminator.
    EXPECT_EQ(std::memcmp(native.data(), "a/b/\xE2\x82\xAC", 8), 0);
}

// ---- Wildcards and file names ------------------------------------------------

TEST(CSystemWildcards, MatchCases) {
    struct Case {
        const char* text;
        const char* pattern;
        // Index where matching starts. The pattern must cover the whole rest of the text from
        // there, so "bc" matches "abc" at 1. The text's length is still a valid start and leaves
        // an empty rest; 4 or -1 for "abc" is refused even with "*".
        std::int32_t pos;
        bool expected;
    };
    // Two rows need a star to try again. For "*abd" on "abcabd" the "ab" at 0 is followed by 'c',
    // so the star must grow to take "abc". "m*iss*pi?" fails because the sole "pi" in
    // "mississippi" ends the text and leaves nothing for '?'.
    const Case cases[] = {
        {"file.txt", "*.txt", 0, true},
        {"file.txt", "*.TXT", 0, false},
        {"file.txt", "f?le.txt", 0, true},
        {"file.txt", "file.txt?", 0, false},
        {"", "**", 0, true},
        {"anything", "**", 0, true},
        {"", "", 0, true},
        {"abc", "", 0, false},
        {"abc", "", 3, true},
        {"abc", "c", 2, true},
        {"abc", "bc", 1, true},
        {"abc", "*", 4, false},  // past the end
        {"abc", "*", -1, false},
        {"", "*?", 0, false},
        {"aXbXc", "a*b*c", 0, true},
        {"abcabd", "*abd", 0, true},
        {"mississippi", "m*iss*ppi", 0, true},
        {"mississippi", "m*iss*pi?", 0, false},
        {"a.b.c", "*.c", 0, true},
        {"ab", "a*?", 0, true},
        {"a", "a*?", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern + " @" + std::to_string(c.pos));
        EXPECT_EQ(CSystem::matchWildcard(c.text, c.pattern, c.pos), c.expected);
    }
}

TEST(CSystemWildcards, WideTextsAndPatternsMatchAlike) {
    const CString text = fromUtf8("\xE2\x82\xAC-file.txt");  // "€-file.txt"
    // '?' stands for one character, not one byte: the euro sign takes three bytes in UTF-8 but a
    // single '?' covers it.
    EXPECT_TRUE(CSystem::matchWildcard(text, "?-*.txt"));
    EXPECT_TRUE(CSystem::matchWildcard(text, fromUtf8("\xE2\x82\xAC*")));
    EXPECT_FALSE(CSystem::matchWildcard("a-file.txt", fromUtf8("\xE2\x82\xAC*")));
    // 32-bit strings that hold only ASCII behave as their 8-bit twins.
    CString widePattern("*.t?t");
    // Widening changes how the text is stored, not what it says. The assertion below makes sure
    // the wide case is really tested; the calls after it pair narrow with wide, wide with wide and
    // wide with narrow.
    widePattern.widen(widePattern.length());
    ASSERT_TRUE(widePattern.isWide());
    EXPECT_TRUE(CSystem::matchWildcard("a-file.txt", widePattern));
    CString wideText("a-file.txt");
    wideText.widen(wideText.length());
    EXPECT_TRUE(CSystem::matchWildcard(wideText, widePattern));
    EXPECT_TRUE(CSystem::matchWildcard(wideText, "a-*", 0));
    EXPECT_FALSE(CSystem::matchWildcard(wideText, "*.TXT", 0));
}

// Tries every split of every '*', the slow and obviously right way.
bool referenceMatch(const std::string& t, const std::string& p, std::size_t pos, std::size_t pi) {
    // pos walks through the text and pi through the pattern. Both move together until a star is
    // met, and the loop ends by a return.
    for (;;) {
        // With the pattern used up, the answer is yes only if the text is used up too.
        if (pi == p.size()) return pos == t.size();
        if (p[pi] == '*') {
            while (pi < p.size() && p[pi] == '*') ++pi;
            // Stars at the end take whatever is left, even nothing.
            if (pi == p.size()) return true;
            // The next pattern character is not a star and so needs a character of the text, which
            // is why q stops before the end. For "*ab" on "aab", q = 0 fits 'a' but fails on the
            // second 'a'; q = 1 then matches to the end.
            for (std::size_t q = pos; q < t.size(); ++q)
                if ((p[pi] == '?' || t[q] == p[pi]) && referenceMatch(t, p, q, pi)) return true;
            return false;
        }
        if (pos >= t.size() || (p[pi] != '?' && p[pi] != t[pos])) return false;
        ++pos;
        ++pi;
    }
}

TEST(CSystemWildcards, AgreesWithTryingEverySplit) {
    // The fixed seed makes each run test the same cases. Plain remainders are used because the
    // results of the standard distributions may differ between libraries, while the numbers of
    // mt19937 do not.
    std::mt19937 random(20240611);
    const char textLetters[] = "ab";
    const char patternLetters[] = "ab*?";
    for (int round = 0; round < 20000; ++round) {
        std::string text, pattern;
        // Texts have 0 to 8 letters and patterns 0 to 6. Short strings over two letters give many
        // repeats and near misses, and keep the reference fast.
        const int textLength = static_cast<int>(random() % 9);
        const int patternLength = static_cast<int>(random() % 7);
        for (int i = 0; i < textLength; ++i) text.push_back(textLetters[random() % 2]);
        for (int i = 0; i < patternLength; ++i) pattern.push_back(patternLetters[random() % 4]);
        // The + 1 lets pos reach the text's length, the last valid start, and keeps the divisor
        // above zero for an empty text.
        const int pos = static_cast<int>(random() % static_cast<unsigned>(textLength + 1));
        // ASSERT stops at the first disagreement, and the message holds all that is needed to
        // repeat it as a row of MatchCases.
        ASSERT_EQ(CSystem::matchWildcard(text.c_str(), pattern.c_str(), pos),
                  referenceMatch(text, pattern, static_cast<std::size_t>(pos), 0))
            << text << " ~ " << pattern << " @" << pos;
    }
}

TEST(CSystemWildcards, ManyStarsDoNotTakeExponentialTime) {
    const std::string text(3000, 'a');
    // Trying every split would run for ages; the answer is plain no.
    EXPECT_FALSE(CSystem::matchWildcard(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"));
    // With one 'b' at the end the same pattern fits: the last star takes every letter left before
    // it. This shows that the quick "no" above is not simply a search given up early.
    EXPECT_TRUE(CSystem::matchWildcard((text + "b").c_str(), "*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(CSystemWildcards, FileFiltersLowerCaseTheNameOnly) {
    struct Case {
        const char* name;
        // The lists in these rows stay valid as long as the cases array: building the struct
        // directly with braces extends the life of the arrays behind them. A Case filled by later
        // assignment would be left with dangling lists.
        std::initializer_list<const char*> include;
        std::initializer_list<const char*> exclude;
        bool accepted;
    };
    // An empty include list accepts all names, an empty exclude list refuses none. "A.CPF" is
    // compared as "a.cpf", so the pattern "*.CPF" cannot match it.
    const Case cases[] = {
        {"A.CPF", {"*.cpf"}, {}, true},
        {"A.CPF", {"*.CPF"}, {}, false},  // patterns are taken as written
        {"a.cpf", {}, {}, true},
        {"a.cpf", {"*.cbf", "*.cpf"}, {}, true},
        {"a.cpf", {"*.cpf"}, {"a.*"}, false},  // exclusion wins
        {"b.txt", {"*.cpf"}, {"a.*"}, false},
        {"b.txt", {}, {"a.*"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSystem::matchFileFilters(c.name, listOf(c.include), listOf(c.exclude)), c.accepted);
    }
}

TEST(CSystemWildcards, FileExtensionCases) {
    // The extension is the text after the last dot, in lower case. A leading dot counts like any
    // other, so ".profile" gives "profile".
    const std::pair<const char*, const char*> cases[] = {
        {"Archive.TAR.Gz", "gz"}, {"README", ""}, {"name.", ""}, {".profile", "profile"}, {"a.CPF", "cpf"},
    };
    for (const auto& [name, extension] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(utf8(CSystem::getFileExtension(name)), extension);
    }
}

// ---- Identifiers ------------------------------------------------------------

TEST(CSystemIds, ParseUUIDReadsDigitPairsInTextOrder) {
    // Bytes follow the text from left to right, with no swapping inside the first three groups:
    // "01234567" starts with 0x01, not 0x67.
    const std::uint8_t expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                       0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // Separators stand at indexes 8, 13, 18 and 23 and are skipped whatever they are. Text after
    // the 36th character is ignored.
    const char* texts[] = {
        "01234567-89ab-cdef-fedc-ba9876543210",
        "01234567-89AB-CDEF-FEDC-BA9876543210",
        "01234567x89ABycdefzFEDC_ba9876543210",  // separators are not examined
        "01234567-89ab-cdef-fedc-ba9876543210 and more",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::uint8_t bytes[16];
        // The filler differs from every expected byte, so one that was not written shows up in the
        // comparison.
        std::memset(bytes, 0xEE, sizeof bytes);
        ASSERT_TRUE(CSystem::parseUUID(text, bytes));
        EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    }
}

TEST(CSystemIds, ParseUUIDRefusesShortTextsAndStrayCharacters) {
    std::uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_FALSE(CSystem::parseUUID("01234567-89ab-cdef-fedc-ba987654321", bytes));  // 35 characters
    // The array held 0xEE before the call, so zeros here mean that the output is cleared even when
    // the text is refused.
    for (std::uint8_t b : bytes) EXPECT_EQ(b, 0);

    // A 'g' where the 4th group starts: the first eight bytes are read already.
    EXPECT_FALSE(CSystem::parseUUID("01234567-89ab-cdef-gedc-ba9876543210", bytes));
    // Bytes are stored as they are read. The 'g' is at index 19, after 16 good digits, so 8 bytes
    // are filled and the rest stay zero; callers must not use the array after a false result.
    const std::uint8_t head[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(bytes, head, 8), 0);
    for (int i = 8; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(CSystemIds, CreatedUUIDsAreVersion4AndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string text = utf8(CSystem::createUUID());
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[14], '4');
        // Index 14 opens the third group and holds the version. Index 19 opens the fourth, whose
        // top two bits are fixed to 10, which leaves 8, 9, a or b as its digit.
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        std::uint8_t bytes[16];
        EXPECT_TRUE(CSystem::parseUUID(text.c_str(), bytes));
        seen.insert(text);
    }
    // The set drops duplicates, so 64 entries mean that no two UUIDs were equal.
    EXPECT_EQ(seen.size(), 64u);
}

// ---- Files and folders -----------------------------------------------------

class CSystemFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    // Paths for CSystem calls go through here; the C++ library and POSIX calls take dir / name
    // directly.
    CString at(const std::string& name) const { return fromUtf8(dir / name); }
    // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
    ScratchFolder dir{"system"};
};

TEST_F(CSystemFiles, ExistenceTellsFilesFromFolders) {
    touch(dir / "file");
    EXPECT_TRUE(CSystem::fileExists(at("file")));
    EXPECT_TRUE(CSystem::fileExists(dir.path().c_str()));  // folders exist as files too
    EXPECT_TRUE(CSystem::folderExists(dir.path().c_str()));
    EXPECT_FALSE(CSystem::folderExists(at("file")));
    EXPECT_FALSE(CSystem::fileExists(at("missing")));
    EXPECT_FALSE(CSystem::folderExists(at("missing")));
    // An empty path counts as existing for both questions, though createFolder refuses it.
    EXPECT_TRUE(CSystem::fileExists(CString()));
    EXPECT_TRUE(CSystem::folderExists(CString()));
    // Backslashes reach the system as slashes.
    CString backslashed = at("file");
    backslashed.replaceAll("/", "\\");
    EXPECT_TRUE(CSystem::fileExists(backslashed));
}

TEST_F(CSystemFiles, CreateFolderMakesEveryMissingLevel) {
    EXPECT_FALSE(CSystem::createFolder(CString()));
    // One call has to make four levels, with both kinds of separator, a doubled one and one at the
    // end.
    EXPECT_TRUE(CSystem::createFolder(at("a/b\\c//d/")));
    EXPECT_TRUE(CSystem::folderExists(at("a/b/c/d")));
    EXPECT_TRUE(CSystem::createFolder(at("a/b/c/d")));  // all there already

    // A file in the way stops the walk; what was made before stays.
    touch(dir / "a/blocker");
    EXPECT_FALSE(CSystem::createFolder(at("a/blocker/x")));
    EXPECT_FALSE(CSystem::folderExists(at("a/blocker/x")));
}

// The steps build on each other: the second rename fails because "one" has moved away, and the
// second removal because "two" is gone.
TEST_F(CSystemFiles, RemoveAndRename) {
    touch(dir / "one");
    ASSERT_TRUE(CSystem::createFolder(at("folder")));
    EXPECT_TRUE(CSystem::renameFile(at("one"), at("two")));
    EXPECT_FALSE(CSystem::fileExists(at("one")));
    EXPECT_TRUE(CSystem::fileExists(at("two")));
    EXPECT_FALSE(CSystem::renameFile(at("one"), at("three")));
    EXPECT_TRUE(CSystem::removeFile(at("two")));
    EXPECT_FALSE(CSystem::removeFile(at("two")));
    EXPECT_TRUE(CSystem::removeFolder(at("folder")));
    EXPECT_FALSE(CSystem::folderExists(at("folder")));
}

TEST_F(CSystemFiles, FileTimesCompareBySeconds) {
    touch(dir / "old");
    touch(dir / "new");
    const timeval oldTimes[2] = {{1000, 0}, {1000, 0}};
    // utimes takes the access time first, then the modification time. The latter is 2000.999999 s,
    // so reading 2000 shows that the fraction is cut off, not rounded.
    const timeval newTimes[2] = {{2000, 0}, {2000, 999999}};
    ASSERT_EQ(::utimes((dir / "old").c_str(), oldTimes), 0);
    ASSERT_EQ(::utimes((dir / "new").c_str(), newTimes), 0);

    // -7 is a marker that no file here has as its time; it shows whether the call wrote to the
    // variable.
    std::int64_t seconds = -7;
    EXPECT_TRUE(CSystem::getFileTime(at("new"), seconds));
    EXPECT_EQ(seconds, 2000);
    seconds = -7;
    EXPECT_FALSE(CSystem::getFileTime(at("missing"), seconds));
    EXPECT_EQ(seconds, -7);  // untouched

    EXPECT_TRUE(CSystem::isFileOlder(at("old"), at("new")));
    EXPECT_FALSE(CSystem::isFileOlder(at("new"), at("old")));
    // Equal times do not count as older, but a missing file on either side gives true, as the next
    // two checks show.
    EXPECT_FALSE(CSystem::isFileOlder(at("new"), at("new")));
    EXPECT_TRUE(CSystem::isFileOlder(at("missing"), at("old")));
    EXPECT_TRUE(CSystem::isFileOlder(at("new"), at("missing")));
}

using Listing = std::vector<std::tuple<std::string, std::string, bool>>;

// Flattens the list in its own order into path, name and folder flag, so that comparing two
// listings checks the order as well as the content.
Listing listingOf(const CSystem::CFileList& list) {
    Listing out;
    for (const auto& node : list) out.emplace_back(utf8(node.key), utf8(node.value.name), node.value.isFolder);
    return out;
}

// Adds a fixed tree to the scratch folder for the scan tests. It mixes entries that must be listed
// with some that must be left out: names with a leading dot, links and a pipe.
class CSystemCollect : public CSystemFiles {
protected:
    void SetUp() override {
        CSystemFiles::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(dir / "sub/deeper");
        touch(dir / "b.txt");
        touch(dir / "A.CPF");
        touch(dir / ".hidden");
        touch(dir / "sub/c.txt");
        touch(dir / "sub/deeper/d.cpf");
        fs::create_directories(dir / ".git");
        // An ordinary file in a dot folder: it would turn up in a recursive scan that hid ".git"
        // but still went into it.
        touch(dir / ".git/e.txt");
        // None of these is a regular file or a folder.
        fs::create_symlink(dir / "b.txt", dir / "link-to-file");
        // Were links followed, the files of "sub" would appear a second time under
        // "link-to-folder".
        fs::create_directory_symlink(dir / "sub", dir / "link-to-folder");
        fs::create_symlink(dir / "missing", dir / "dangling");
        ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    }
    std::string root() const { return dir.path() + "/"; }
};

TEST_F(CSystemCollect, FlatScanListsOnlyRegularFilesInPathOrder) {
    CSystem::CFileList list;
    // Folders are asked for, but the scan is not recursive, so "sub" is not listed. The path has
    // no slash at the end; the keys get one all the same.
    CError* error = CSystem::collectFiles(dir.path().c_str(), false, true, list, CStringList(), CStringList());
    // The text after << is evaluated only when the assertion fails, so the error is read and freed
    // just in that case.
    ASSERT_EQ(error, nullptr) << utf8(CSystem::takeErrorText(error));
    const Listing expected = {
        {root() + "A.CPF", "A.CPF", false},
        {root() + "b.txt", "b.txt", false},
    };
    EXPECT_EQ(listingOf(list), expected);
}

TEST_F(CSystemCollect, RecursiveScanAddsFoldersWhenAskedAndNeverFollowsLinks) {
    CSystem::CFileList list;
    CError* error = CSystem::collectFiles(root().c_str(), true, true, list, CStringList(), CStringList());
    ASSERT_EQ(error, nullptr) << utf8(CSystem::takeErrorText(error));
    // A folder comes right before its content because "sub" is a prefix of "sub/c.txt", and
    // capitals sort before small letters. The path given here ends in a slash, and the keys show
    // no doubled one.
    const Listing expected = {
        {root() + "A.CPF", "A.CPF", false},
        {root() + "b.txt", "b.txt", false},
        {root() + "sub", "sub", true},
        {root() + "sub/c.txt", "c.txt", false},
        {root() + "sub/deeper", "deeper", true},
        {root() + "sub/deeper/d.cpf", "d.cpf", false},
    };
    EXPECT_EQ(listingOf(list), expected);

    CSystem::CFileList filesOnly;
    error = CSystem::collectFiles(root().c_str(), true, false, filesOnly, CStringList(), CStringList());
    ASSERT_EQ(error, nullptr);
    // The four files are A.CPF, b.txt, sub/c.txt and sub/deeper/d.cpf.
    EXPECT_EQ(filesOnly.count(), 4);
}

TEST_F(CSystemCollect, FiltersApplyToFilesAndNeverToFolders) {
    struct Case {
        std::initializer_list<const char*> include;
        std::initializer_list<const char*> exclude;
        std::vector<std::string> names;  // relative to the root
    };
    // In the last row "a.*" removes A.CPF, seen as "a.cpf", and "d.*" removes d.cpf. The folder
    // "deeper" stays and is still searched, as in the row where no file matches at all.
    const Case cases[] = {
        {{"*.cpf"}, {}, {"A.CPF", "sub", "sub/deeper", "sub/deeper/d.cpf"}},
        {{"*.CPF"}, {}, {"sub", "sub/deeper"}},
        {{}, {"*.txt"}, {"A.CPF", "sub", "sub/deeper", "sub/deeper/d.cpf"}},
        {{"*"}, {"d.*", "a.*"}, {"b.txt", "sub", "sub/c.txt", "sub/deeper"}},
    };
    for (const Case& c : cases) {
        CSystem::CFileList list;
        CError* error = CSystem::collectFiles(dir.path().c_str(), true, true, list, listOf(c.include), listOf(c.exclude));
        ASSERT_EQ(error, nullptr);
        std::vector<std::string> names;
        for (const auto& node : list) names.push_back(utf8(node.key).substr(root().size()));
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(CSystemCollect, MissingFolderIsAnErrorNamingTheCompletedPath) {
    CSystem::CFileList list;
    CError* error = CSystem::collectFiles(at("nowhere"), true, false, list, CStringList(), CStringList());
    ASSERT_NE(error, nullptr);
    ASSERT_GE(error->lineCount(), 2);
    // '/' binds tighter than '+', so the path is joined first. The message shows the slash that
    // the call added to the name it was given.
    EXPECT_EQ(utf8(error->line(0)), "Folder '" + dir / "nowhere/" + "' cannot be opened");
    EXPECT_NE(utf8(error->line(1)).find("CSystem.cpp( "), std::string::npos);
    EXPECT_EQ(list.count(), 0);
    CError::destroy(error);
}

TEST_F(CSystemCollect, EmptyFolderMeansTheWorkingFolder) {
    const std::string saved = cwdWithSlash();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    CSystem::CFileList list;
    CError* error = CSystem::collectFiles(CString(), false, false, list, CStringList(), CStringList());
    // The working folder is put back before the result is checked, because a failed ASSERT leaves
    // the test at once and later tests would run in the wrong folder.
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    ASSERT_EQ(error, nullptr);
    // The keys start with "./" and are not made absolute, so they hold only while the working
    // folder stays the same.
    const Listing expected = {{"./A.CPF", "A.CPF", false}, {"./b.txt", "b.txt", false}};
    EXPECT_EQ(listingOf(list), expected);
}

TEST_F(CSystemCollect, ExistingKeysAreOverwrittenNotDuplicated) {
    CSystem::CFileList list;
    // Plants an entry under the very key that the scan will build. Afterwards the count is 2,
    // A.CPF and b.txt, and the stale name is gone.
    list.findOrInsert(CString((root() + "b.txt").c_str()))->value.name = "stale";
    CError* error = CSystem::collectFiles(dir.path().c_str(), false, false, list, CStringList(), CStringList());
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(utf8(list.find(CString((root() + "b.txt").c_str()))->value.name), "b.txt");
}

// ---- Preferences ------------------------------------------------------------

TEST(CSystemPreferences, UserFolderFollowsTheOverrideThenXdgThenHome) {
    {
        // The override wins although XDG_CONFIG_HOME is set too, and a slash is added at its end.
        ScopedEnv over("QOR_PREFERENCES_DIR", "/tmp/qor-prefs");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/elsewhere");
        EXPECT_EQ(utf8(CSystem::getUserLibraryFolder()), "/tmp/qor-prefs/");
    }
    {
        ScopedEnv over("QOR_PREFERENCES_DIR", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config/");
        EXPECT_EQ(utf8(CSystem::getUserLibraryFolder()), "/xdg/config/");
    }
    {
        // An empty override counts as not set, and a relative XDG_CONFIG_HOME is passed over, so
        // the result falls back to ".config" under HOME.
        ScopedEnv over("QOR_PREFERENCES_DIR", "");
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/is/ignored");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(utf8(CSystem::getUserLibraryFolder()), "/home/someone/.config/");
    }
}

TEST(CSystemPreferences, LocalFolderIsTheFirstSystemConfigFolder) {
    {
        // The variable is a list split at colons; the first entry is taken and closed with a
        // slash.
        ScopedEnv dirs("XDG_CONFIG_DIRS", "/opt/conf:/etc/other");
        EXPECT_EQ(utf8(CSystem::getLocalLibraryFolder()), "/opt/conf/");
    }
    {
        ScopedEnv dirs("XDG_CONFIG_DIRS", nullptr);
        EXPECT_EQ(utf8(CSystem::getLocalLibraryFolder()), "/etc/xdg/");
    }
}

// ---- Module location --------------------------------------------------------

TEST(CSystemModule, InitFindsTheFileThatHoldsThisCode) {
    CError* error = CSystem::init();
    ASSERT_EQ(error, nullptr) << utf8(CSystem::takeErrorText(error));
    const std::string path = utf8(CSystem::getModulePath());
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    // The framework is linked into this test program.
    char self[4096];
    // readlink does not end the text with a zero, so the string below is built from the returned
    // length.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // Both sides are resolved first, so a link or another spelling of the same file does not
    // matter.
    EXPECT_EQ(std::filesystem::canonical(path), std::filesystem::canonical(std::string(self, static_cast<std::size_t>(n))));

    const std::string folder = utf8(CSystem::getModuleFolder());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(path.compare(0, folder.size(), folder), 0);
}

TEST(CSystemModule, AModuleThatCannotBeFoundIsAnErrorAndChangesNothing) {
    // A successful init gives a known path, against which the failed call is compared later.
    CError* error = CSystem::init();
    ASSERT_EQ(error, nullptr);
    const std::string before = utf8(CSystem::getModulePath());

    // No loaded module holds a heap block.
    int* block = new int(0);
    error = CSystem::initFromAddress(block);
    // The address is no longer needed after the lookup, and freeing it before the assertions
    // avoids a leak if one of them fails.
    delete block;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(utf8(error->line(0)), "Module bundle cannot be found.");
    CError::destroy(error);
    EXPECT_EQ(utf8(CSystem::getModulePath()), before);

    error = CSystem::initFromAddress(nullptr);
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
}

TEST(CSystemModule, ModuleFolderSetBeforeInitIsKept) {
    const CString saved = CSystem::getModuleFolder();
    CSystem::setModuleFolder("/settings/elsewhere/");
    CError* error = CSystem::init();
    // EXPECT, not ASSERT: the test must reach its last line, which gives the module folder back to
    // the rest of the process.
    EXPECT_EQ(error, nullptr);
    CError::destroy(error);
    EXPECT_EQ(utf8(CSystem::getModuleFolder()), "/settings/elsewhere/");
    CSystem::setModuleFolder(saved);
}

// ---- Error end points -----------------------------------------------------------

CError* twoLineError() {
    // The leading "@qorstr_..." key does not show in the output, and %1 becomes "7". The error has
    // two lines, "Value 7 too big." and "Core/Thing.cpp( 42 )", and belongs to the caller.
    return CError::add(nullptr, "Core/Thing.cpp", 42, CString::empty, CString("@qorstr_CThing_doIt_SizeError Value %1 too big."),
                       CString("7"));
}

TEST(CSystemErrors, ShowErrorLogsEveryLineFreesAndNulls) {
    ScopedConsole log;
    CError* error = twoLineError();
    CSystem::showError(error);
    // The end points take the pointer by reference and set it to null after freeing, so a second
    // call with the same variable does no harm.
    EXPECT_EQ(error, nullptr);
    const std::vector<std::string> expected = {"Value 7 too big.", "Core/Thing.cpp( 42 )"};
    EXPECT_EQ(log.console.texts(), expected);

    CSystem::showError(error);  // null: nothing at all
    EXPECT_EQ(log.console.texts().size(), 2u);
}

TEST(CSystemErrors, TakeErrorTextJoinsLinesAndFrees) {
    CError* error = twoLineError();
    EXPECT_EQ(utf8(CSystem::takeErrorText(error)), "Value 7 too big.\nCore/Thing.cpp( 42 )\n");
    EXPECT_EQ(error, nullptr);
    // The pointer is null by now, which gives an empty text.
    EXPECT_TRUE(CSystem::takeErrorText(error).isEmpty());
}

TEST(CSystemErrors, ShowErrorStdoutPrintsOnlyRecordsWithAMessage) {
    CError* error = twoLineError();
    ::testing::internal::CaptureStdout();
    CSystem::showErrorStdout(error);
    // The output opens with a blank line, then has one line for each line of the error.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nValue 7 too big.\nCore/Thing.cpp( 42 )\n");
    EXPECT_EQ(error, nullptr);

    // An error made from a place alone has no message to print. It must still be freed, which the
    // null check at the end looks for.
    error = CError::add(nullptr, "Core/Thing.cpp", 1);  // empty first line
    ::testing::internal::CaptureStdout();
    CSystem::showErrorStdout(error);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(error, nullptr);
}

TEST(CSystemErrors, NoticesOnlyLog) {
    ScopedConsole log;
    CSystem::showNotice("Title", "Body", 2);
    // The question is logged as "title: text" and answered with false at once; the button texts do
    // not appear in the log.
    EXPECT_FALSE(CSystem::askQuestion("Ask", "Really?", "Yes", "No"));
    const std::vector<std::string> expected = {"Title: Body", "Ask: Really?"};
    EXPECT_EQ(log.console.texts(), expected);
}

}  // namespace
}  // namespace qor
