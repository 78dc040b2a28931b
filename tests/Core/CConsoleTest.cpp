/*
 * Exercises the log that the whole process shares: a printed text goes to the installed console
 * and to the chosen log file, and with neither set it goes nowhere. Choosing a file or clearing
 * the log does not touch the file at once; it decides whether the next print starts the file over
 * or appends. The path and the console are static state, so the fixture resets both after each
 * test. Standard error must stay out of all this, so several tests point it at a scratch file and
 * read that back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/CConsole.h"
#include "Core/CString.h"

namespace qor {
namespace {

class ClearCountingConsole : public CConsole {
public:
    void clear() override { ++clears; }
    // Receives the bare text: the newline asked for in print goes to the file only, so recorded
    // texts have none.
    void write(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
    int clears = 0;
};

// A file that cannot be opened reads as an empty text, so a result of "" covers both an empty and
// a missing file.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A private folder for this test's files, under QOR_TEST_TMP when set.
std::string makeTempDir() {
    std::string base = "/tmp";
    // An empty variable counts as unset. The mkdir result is not needed: an existing folder is
    // fine, and if there is no usable folder, mkdtemp fails below.
    if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
        ::mkdir(env, 0755);
        base = env;
    }
    std::string pattern = base + "/qor-console-XXXXXX";
    // mkdtemp writes the chosen name over the XXXXXX, so it needs a writable buffer with a
    // terminating zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    const char* dir = ::mkdtemp(buffer.data());
    // Failure becomes an empty string, which SetUp turns into a failed test.
    return dir ? std::string(dir) : std::string();
}

// Tests point standard error at scratch files; the fixture puts it back and
// leaves the log state as it found it (no file, no console).
class CConsoleLog : public ::testing::Test {
protected:
    void SetUp() override {
        std::fflush(stderr);
        // The duplicate keeps the original target open while a test replaces descriptor 2, so
        // TearDown can put it back.
        savedStderr = ::dup(STDERR_FILENO);
        ASSERT_GE(savedStderr, 0);
        dir = makeTempDir();
        ASSERT_FALSE(dir.empty());
        logPath = dir + "/log.txt";
    }
    void TearDown() override {
        CConsole::setLogFilePath("");
        // The consoles are local to the test bodies and are gone by now, so the installed pointer
        // has to be dropped.
        CConsole::install(nullptr);
        // Flushed while descriptor 2 still leads to the scratch file, so that buffered text does
        // not end up in the real standard error.
        std::fflush(stderr);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
        // rmdir removes only an empty folder, so the log goes first; tests delete their own
        // scratch files for the same reason.
        std::remove(logPath.c_str());
        ::rmdir(dir.c_str());
    }

    int savedStderr = -1;
    std::string dir;
    std::string logPath;
};

TEST_F(CConsoleLog, WithoutFileOrConsolePrintTouchesNothing) {
    // Standard error goes to a scratch file; print must not write to it or
    // move it anywhere else.
    const std::string scratch = dir + "/stderr.txt";
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);

    EXPECT_FALSE(CConsole::hasLogFile());
    CConsole::print("nobody hears this", true);
    CConsole::printAboutObject("nor this", CString("plugin.a"));
    CConsole::printLine("nor %s", "that");
    CConsole::clearLog();

    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    // An unchanged inode number means that descriptor 2 still leads to the same file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(fileText(scratch), "");
    ::close(fd);
    std::remove(scratch.c_str());
}

TEST_F(CConsoleLog, FirstWriteTruncatesLaterOnesAppend) {
    writeFile(logPath, "old content\n");
    CConsole::setLogFilePath(logPath.c_str());
    EXPECT_TRUE(CConsole::hasLogFile());

    CConsole::print("one", true);
    EXPECT_EQ(fileText(logPath), "one\n");
    CConsole::print("two", true);
    CConsole::print("three", false);
    // An empty text with a newline adds only the line end that "three" was printed without.
    CConsole::print("", true);
    EXPECT_EQ(fileText(logPath), "one\ntwo\nthree\n");

    // clearLog makes the next write start the file over.
    CConsole::clearLog();
    EXPECT_EQ(fileText(logPath), "one\ntwo\nthree\n");
    CConsole::print("fresh", true);
    EXPECT_EQ(fileText(logPath), "fresh\n");

    // So does choosing a log file again.
    CConsole::setLogFilePath(logPath.c_str());
    CConsole::print("again", true);
    EXPECT_EQ(fileText(logPath), "again\n");
}

TEST_F(CConsoleLog, AppendingLogFileKeepsWhatTheFileHeld) {
    struct Case {
        const char* what;
        const char* before;  // null: no file
        const char* after;
    };
    const Case cases[] = {
        {"no file yet", nullptr, "one\ntwo\n"},
        {"a file with content", "old content\n", "old content\none\ntwo\n"},
        {"an empty file", "", "one\ntwo\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so nothing is left from the case before.
        std::remove(logPath.c_str());
        if (c.before) writeFile(logPath, c.before);
        CConsole::appendToLogFile(logPath.c_str());
        EXPECT_TRUE(CConsole::hasLogFile());
        if (c.before) {
            EXPECT_EQ(fileText(logPath), c.before) << "choosing the file changed it";
        }
        CConsole::print("one", true);
        CConsole::print("two", true);
        // Both lines must be there: the second print may not start the file over either.
        EXPECT_EQ(fileText(logPath), c.after);
    }
    // Starting over is still asked for explicitly.
    CConsole::clearLog();
    // clearLog also overrides the append choice, so this write discards the old content along with
    // "one" and "two".
    CConsole::print("fresh", true);
    EXPECT_EQ(fileText(logPath), "fresh\n");
}

TEST_F(CConsoleLog, LogFileLeavesStandardErrorWhereItWas) {
    // A host's standard error goes to its own file; our log file must get
    // only our lines, and the host's lines must stay in the host's file.
    const std::string scratch = dir + "/stderr.txt";
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
    ::close(fd);
    struct stat before {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &before), 0);

    CConsole::setLogFilePath(logPath.c_str());
    CConsole::print("first", true);
    // The host's lines alternate with the log's, and each is flushed, so a log that borrowed
    // descriptor 2 even for a while would risk mixing the two files.
    std::fputs("host one\n", stderr);
    std::fflush(stderr);
    CConsole::printLine("second %d", 2);
    std::fputs("host two\n", stderr);
    std::fflush(stderr);
    CConsole::clearLog();
    CConsole::print("third", true);

    struct stat after {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "standard error was moved";
    EXPECT_EQ(fileText(scratch), "host one\nhost two\n");
    // "first" and "second 2" were written and then discarded, because clearLog made "third" start
    // the file over.
    EXPECT_EQ(fileText(logPath), "third\n");
    std::remove(scratch.c_str());
}

TEST_F(CConsoleLog, LogFilePathCanBeReadBackAndCleared) {
    char path[8];
    CConsole::setLogFilePath(logPath.c_str());
    // The full length is returned even though the buffer holds only 7 characters and the
    // terminating zero, so a caller can tell that the path was cut.
    EXPECT_EQ(CConsole::getLogFilePath(path, sizeof path), static_cast<std::int32_t>(logPath.size()));
    EXPECT_EQ(std::string(path), logPath.substr(0, sizeof path - 1));

    CConsole::setLogFilePath("");
    EXPECT_FALSE(CConsole::hasLogFile());
    EXPECT_EQ(CConsole::getLogFilePath(path, sizeof path), 0);
    EXPECT_STREQ(path, "");
    CConsole::print("not written", true);
    // The path was cleared before anything was printed, so the file was never created and reads as
    // empty.
    EXPECT_EQ(fileText(logPath), "");
}

TEST_F(CConsoleLog, UnopenableFileLeavesStandardErrorAlone) {
    const std::string scratch = dir + "/stderr.txt";
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
    ::close(fd);

    // The folder does not exist, so the file cannot be created. The line is then dropped and must
    // not fall back to standard error.
    const std::string missing = dir + "/no-such-folder/log.txt";
    CConsole::setLogFilePath(missing.c_str());
    CConsole::print("lost", true);
    std::fputs("still here\n", stderr);
    std::fflush(stderr);
    EXPECT_EQ(fileText(scratch), "still here\n");
    std::remove(scratch.c_str());
}

TEST_F(CConsoleLog, InstalledConsoleReceivesTextsAndClear) {
    ClearCountingConsole console;
    CConsole::install(&console);
    EXPECT_EQ(CConsole::installed(), &console);
    CConsole::setLogFilePath(logPath.c_str());

    CConsole::print("alpha", true);
    CConsole::print("beta", false);
    EXPECT_EQ(console.texts, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(fileText(logPath), "alpha\nbeta");

    CConsole::clearLog();
    EXPECT_EQ(console.clears, 1);
    CConsole::print("gamma", true);
    EXPECT_EQ(fileText(logPath), "gamma\n");

    CConsole::install(nullptr);
    CConsole::print("delta", true);
    // The three are "alpha", "beta" and "gamma"; "delta" came after the console was removed.
    EXPECT_EQ(console.texts.size(), 3u);
}

// Two limits apply: the text is cut to 1023 characters first, then the joined line to 1279. With
// both parts 3000 long, 1023 and the 4 of " // " leave 252 characters of the name. A short text
// leaves the name more room: after "short // " 1270 characters fit.
TEST_F(CConsoleLog, ObjectLinesAreBoundedAndJoinedToTheName) {
    ClearCountingConsole console;
    CConsole::install(&console);

    CString wideName("plugin.");
    wideName.appendCodePoint(0x4E2D);  // narrowed to its low byte '-'

    const std::string longText(3000, 't');
    const std::string longName(3000, 'n');
    struct Case {
        std::string text;
        CString name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Creating CObject 'a' (tag 'x')", CString("plugin.modMain"), "Creating CObject 'a' (tag 'x') // plugin.modMain"},
        {"no name", CString(), "no name"},
        {"wide", wideName, "wide // plugin.-"},
        {longText, CString(), longText.substr(0, 1023)},
        {longText, CString("n"), longText.substr(0, 1023) + " // n"},
        {"short", CString(longName.c_str()), ("short // " + longName).substr(0, 1279)},
        {longText, CString(longName.c_str()), (longText.substr(0, 1023) + " // " + longName).substr(0, 1279)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 40));
        console.texts.clear();
        CConsole::printAboutObject(c.text.c_str(), c.name);
        ASSERT_EQ(console.texts.size(), 1u);
        EXPECT_EQ(console.texts[0], c.expected);
    }

    console.texts.clear();
    CConsole::printAboutObject("plain", "ui.main");
    // A null name acts like an empty one: no " // " is added.
    CConsole::printAboutObject("plain", static_cast<const char*>(nullptr));
    CConsole::printLine("Color not found: '%s'", longText.c_str());
    CConsole::printLineAbout(CString("ui.knob"), "Target not found: '%s' (command %s)", "x", "press");
    CConsole::printLineAbout(CString(longName.c_str()), "%s", longText.c_str());
    ASSERT_EQ(console.texts.size(), 5u);
    EXPECT_EQ(console.texts[0], "plain // ui.main");
    EXPECT_EQ(console.texts[1], "plain");
    // The opening words and the quote take 18 characters, so 1005 of the 3000 t's fit and the
    // closing quote is cut off.
    EXPECT_EQ(console.texts[2], ("Color not found: '" + longText).substr(0, 1023));
    EXPECT_EQ(console.texts[3], "Target not found: 'x' (command press) // ui.knob");
    EXPECT_EQ(console.texts[4].size(), 1279u);
}

TEST_F(CConsoleLog, ConcurrentLinesStayWhole) {
    CConsole::setLogFilePath(logPath.c_str());
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t) + " " + std::string(100, static_cast<char>('a' + t));
            // The text and its newline have to reach the file as one step; if another thread could
            // write between them, lines would run together and fail the length check below.
            for (int i = 0; i < kLines; ++i) CConsole::print(line.c_str(), true);
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream in(fileText(logPath));
    std::vector<int> perThread(kThreads, 0);
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        // 7 characters for "thread ", 1 digit, 1 space and 100 letters make 109. The digit sits at
        // index 7, which holds only while kThreads is at most 10.
        ASSERT_EQ(line.size(), 109u) << line;
        const int t = line[7] - '0';
        // Stops the test on a damaged digit, which would otherwise index outside perThread.
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(line, "thread " + std::to_string(t) + " " + std::string(100, static_cast<char>('a' + t)));
        ++perThread[t];
    }
    EXPECT_EQ(total, kThreads * kLines);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(perThread[t], kLines);
}

TEST_F(CConsoleLog, LogLockIsRecursive) {
    CConsole::setLogFilePath(logPath.c_str());
    CConsole::lockLog();
    // With a lock that is not recursive, the same thread would typically hang here. Each lockLog
    // needs its own unlockLog, or other threads stay shut out.
    CConsole::lockLog();
    CConsole::print("inside", true);  // takes the lock a third time
    CConsole::clearLog();
    CConsole::unlockLog();
    CConsole::unlockLog();
    CConsole::print("after", true);
    // "inside" is gone because clearLog, called with the lock held, still made the next print
    // start the file over.
    EXPECT_EQ(fileText(logPath), "after\n");
}

}  // namespace
}  // namespace qor
