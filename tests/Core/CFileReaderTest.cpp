/*
 * Checks how a reader opens, reads, skips, locks and closes, using real files in a temporary
 * folder and a named pipe. A refused call returns a CError pointer, which most tests turn into
 * text and compare as a whole message; an empty text means success. In the pipe tests the reader
 * runs in a second thread, while the main thread writes the data and sends signals. An atomic flag
 * shows when the reader is past its open, and join() comes before the results are compared.
 */
#include "Core/CFileReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Core/CError.h"
#include "Core/CString.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using testsupport::failureText;
using testsupport::firstLine;

using CFileReaderFile = testsupport::CTempFolderTest;

TEST_F(CFileReaderFile, BackslashesBecomeSlashesInThePathAndTheMessages) {
    std::filesystem::create_directories(dir + "/a/b");
    put(dir + "/a/b/c.txt", "abc");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open((dir + "/a\\b\\c.txt").c_str())), "");
    EXPECT_EQ(std::string(reader.getName().c_str()), dir + "/a/b/c.txt");
    char text[3];
    EXPECT_EQ(failureText(reader.read(text, 3)), "");
    EXPECT_EQ(std::string(text, 3), "abc");

    // c.txt is still open here, so this call also has to let it go: afterwards the descriptor is
    // -1 and the name is already the refused path.
    EXPECT_EQ(firstLine(reader.open((dir + "\\a\\b\\missing.txt").c_str())),
              "Unable to open file '" + dir + "/a/b/missing.txt' for reading (error 2).");
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_EQ(std::string(reader.getName().c_str()), dir + "/a/b/missing.txt") << "the name stays after a refusal";
}

TEST_F(CFileReaderFile, OpenErrorCarriesTheReadersLocation) {
    CFileReader reader;
    CError* error = reader.open(path("none.bin").c_str());
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lineCount(), 2);
    EXPECT_NE(std::string(error->line(1).c_str()).find("Core/CFileReader.cpp( "), std::string::npos)
        << error->line(1).c_str();
    CError::destroy(error);
}

TEST_F(CFileReaderFile, WritableOpenCreatesAMissingFile) {
    const std::string file = path("created.bin");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(file.c_str(), true)), "");
    EXPECT_TRUE(reader.isWritable());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);
    // Only the owner's bits are compared, since the umask of the process may take away those of
    // group and others.
    EXPECT_EQ(info.st_mode & 0600, 0600u);
}

TEST_F(CFileReaderFile, OpeningAgainClosesTheFirstFile) {
    put(path("one"), "1");
    put(path("two"), "2");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("one").c_str())), "");
    const int first = reader.getDescriptor();
    ASSERT_EQ(failureText(reader.open(path("two").c_str())), "");
    char c = 0;
    ASSERT_EQ(failureText(reader.read(&c, 1)), "");
    EXPECT_EQ(c, '2');
    // The system gives out the lowest free descriptor, so the second file may well get the first
    // one's number. fcntl() would then look at the second file, so the check makes sense only when
    // the numbers differ.
    if (reader.getDescriptor() != first) {
        errno = 0;
        EXPECT_EQ(::fcntl(first, F_GETFD), -1);
        EXPECT_EQ(errno, EBADF);
    }
}

// The first file's descriptor is closed behind the reader's back, so its own
// close is refused: the second file must not be opened then.
TEST_F(CFileReaderFile, RefusedCloseStopsTheNextOpen) {
    put(path("one"), "1");
    put(path("two"), "2");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("one").c_str())), "");
    ASSERT_EQ(::close(reader.getDescriptor()), 0);
    CError* error = reader.open(path("two").c_str());
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(error->lineCount(), 4);
    EXPECT_EQ(std::string(error->line(0).c_str()), "Unable to close file '" + path("one") + "' (error 9).");
    EXPECT_NE(std::string(error->line(3).c_str()).find("Core/CFileReader.cpp( "), std::string::npos);
    CError::destroy(error);
    // The number is given up although the close was refused: if kept, it could later belong to
    // another file, and the next close would hit that one.
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_EQ(std::string(reader.getName().c_str()), path("one")) << "a failed close keeps the name";
}

// Same trick with the file locked: the refused unlock leaves the file open.
TEST_F(CFileReaderFile, RefusedUnlockLeavesTheFileOpen) {
    put(path("one"), "1");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("one").c_str())), "");
    bool locked = false;
    ASSERT_EQ(failureText(reader.tryLock(locked)), "");
    ASSERT_TRUE(locked);
    const int descriptor = reader.getDescriptor();
    ASSERT_EQ(::close(descriptor), 0);
    EXPECT_EQ(firstLine(reader.close()), "Unable to unlock file '" + path("one") + "' (error 9).");
    EXPECT_EQ(reader.getDescriptor(), descriptor);
    // The refused unlock ends close() early but still clears the lock flag. So the next close()
    // skips the unlock and gets as far as closing; with the flag set it would stop at the unlock
    // again.
    EXPECT_FALSE(reader.isLocked());
    // Nothing has been opened since, so the number is still free.
    EXPECT_EQ(firstLine(reader.close()), "Unable to close file '" + path("one") + "' (error 9).");
    EXPECT_EQ(reader.getDescriptor(), -1);
}

TEST_F(CFileReaderFile, ExactReadPastTheEndKeepsWhatWasThere) {
    std::string content(60, '\0');
    for (int i = 0; i < 60; ++i) content[i] = static_cast<char>('A' + i % 26);
    put(path("sixty"), content);
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("sixty").c_str())), "");
    char buffer[100] = {};
    EXPECT_EQ(firstLine(reader.read(buffer, 100)),
              "Unable to read from file '" + path("sixty") + "' (required 100 bytes, read 60 bytes).");
    EXPECT_EQ(std::string(buffer, 60), content);
    std::int64_t position = 0;
    EXPECT_EQ(failureText(reader.getPosition(position)), "");
    // The 60 bytes are used up although the read failed, so a caller that wants them again has to
    // move back.
    EXPECT_EQ(position, 60);
}

TEST_F(CFileReaderFile, ZeroCountsSucceedWithoutTouchingTheFile) {
    CFileReader closed;  // any system call would be refused: no descriptor
    char byte = 0;
    struct Case {
        std::int32_t count;
    };
    // Both forms of read treat a negative count like zero and succeed without a descriptor.
    for (const Case c : {Case{0}, Case{-5}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(failureText(closed.read(&byte, c.count)), "");
        std::int32_t inOut = c.count;
        EXPECT_EQ(failureText(closed.read(&byte, &inOut)), "");
        EXPECT_EQ(inOut, c.count) << "the count is left as it was";
    }
    // One byte is enough to reach the system, which refuses the missing descriptor with EBADF. The
    // count stays 1 on failure, so it must not be taken as bytes read.
    std::int32_t one = 1;
    EXPECT_EQ(firstLine(closed.read(&byte, &one)), "Error reading from file '', required 1 bytes (error 9).");
    EXPECT_EQ(one, 1);
    EXPECT_EQ(firstLine(closed.read(&byte, 1)), "Error reading from file '', required 1 bytes (error 9).");
}

TEST_F(CFileReaderFile, AtMostReadGivesWhatIsLeftThenZero) {
    put(path("ten"), "0123456789");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("ten").c_str())), "");
    ASSERT_EQ(failureText(reader.skip(7)), "");
    char buffer[16] = {};
    struct Step {
        std::int32_t asked;
        std::int32_t got;
    };
    // After skip(7) three of the ten bytes are left, so asking for 16 gives 3. At the end of the
    // file the count becomes 0 without an error.
    for (const Step s : {Step{16, 3}, Step{16, 0}, Step{1, 0}}) {
        std::int32_t count = s.asked;
        EXPECT_EQ(failureText(reader.read(buffer, &count)), "");
        EXPECT_EQ(count, s.got);
    }
    EXPECT_EQ(std::string(buffer, 3), "789");
}

TEST_F(CFileReaderFile, SkipMovesBothWaysWithoutCheckingTheLength) {
    put(path("ten"), "0123456789");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(path("ten").c_str())), "");
    struct Step {
        std::int32_t by;
        std::int64_t at;
    };
    // From 0 the position goes to 4, back to 1, on to 21, past the ten bytes, and back to 2. Each
    // step starts where the last one ended.
    for (const Step s : {Step{4, 4}, Step{-3, 1}, Step{20, 21}, Step{-19, 2}}) {
        SCOPED_TRACE(s.by);
        EXPECT_EQ(failureText(reader.skip(s.by)), "");
        std::int64_t position = -1;
        EXPECT_EQ(failureText(reader.getPosition(position)), "");
        EXPECT_EQ(position, s.at);
    }
    // From position 2 this step would lead to -3, and the system refuses a negative offset with
    // EINVAL.
    EXPECT_EQ(firstLine(reader.skip(-5)),
              "Unable to increment file's '" + path("ten") + "' position by -5 (error 22).");
}

TEST_F(CFileReaderFile, StandardInputIsStar) {
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open("*")), "");
    EXPECT_EQ(reader.getDescriptor(), 0);
    EXPECT_EQ(std::string(reader.getName().c_str()), "stdin");
}

// Adds a FIFO and a SIGUSR1 handler, so that a signal can interrupt a read that waits for data.
// Signal settings belong to the whole process, so TearDown() puts the old ones back.
class CFileReaderPipe : public CFileReaderFile {
protected:
    void SetUp() override {
        CFileReaderFile::SetUp();
        fifo = path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        struct sigaction action {};
        action.sa_handler = testsupport::onInterruptingSignal;
        sigemptyset(&action.sa_mask);
        // Without SA_RESTART the system does not resume a blocked read by itself: the call returns
        // EINTR and the reader has to retry.
        action.sa_flags = 0;
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
        // A reader that gave up must show as a failure, not end the program.
        savedPipe = std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        std::signal(SIGPIPE, savedPipe);
        ::sigaction(SIGUSR1, &saved, nullptr);
        CFileReaderFile::TearDown();
    }

    std::string fifo;
    struct sigaction saved {};
    void (*savedPipe)(int) = nullptr;
};

// A pipe hands over what has been written so far; the exact read gathers
// the pieces, and a signal during the wait does not end it.
TEST_F(CFileReaderPipe, ExactReadGathersPiecesAcrossInterruptions) {
    const std::string message = "first piece|second piece|third and last piece";
    std::atomic<bool> reading{false};
    std::string received;
    std::string failure;
    std::thread reader([&] {
        CFileReader file;
        failure = failureText(file.open(fifo.c_str()));
        if (!failure.empty()) return;
        std::string buffer(message.size(), '\0');
        reading = true;
        failure = failureText(file.read(buffer.data(), static_cast<std::int32_t>(buffer.size())));
        received = buffer;
    });
    const int out = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    while (!reading) std::this_thread::yield();
    std::size_t sent = 0;
    // The message has 45 bytes, so these cuts make pieces of 11, 14 and 20 bytes, and one system
    // read may return just the first.
    for (std::size_t cut : {std::size_t{11}, std::size_t{25}, message.size()}) {
        // This pause gives the reader time to start waiting before the signal, the next one to
        // wait again before data arrive. Timing decides only which path is tested: a reader that
        // retries passes either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (::write(out, message.data() + sent, cut - sent) != static_cast<ssize_t>(cut - sent)) break;
        sent = cut;
    }
    // The write end is still open, so no end of file can stop the reader: it has to return once it
    // has its 45 bytes.
    reader.join();
    ::close(out);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(received, message);
}

TEST_F(CFileReaderPipe, AtMostReadReturnsWhatOneReadGives) {
    std::string failure;
    std::int32_t count = 64;
    char buffer[64] = {};
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        CFileReader file;
        failure = failureText(file.open(fifo.c_str()));
        // Set even when the open failed, so that the main thread's wait loop ends in both cases.
        opened = true;
        if (failure.empty()) failure = failureText(file.read(buffer, &count));
    });
    const int out = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(out, 0);
    while (!opened) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    (void)!::write(out, "hello", 5);
    // Only 5 of the 64 bytes were sent and the write end is open, so a read that insisted on a
    // full buffer would never return.
    reader.join();
    ::close(out);
    EXPECT_EQ(failure, "") << "an interrupted wait is retried";
    EXPECT_EQ(count, 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

}  // namespace
}  // namespace qor
