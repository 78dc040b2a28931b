/*
 * Tests what file readers and writers share through CFileBase: position and size, the exclusive
 * lock, truncation, closing, and passing an open file from one object to another. Most tests put a
 * file in a temporary folder and drive it through CFileReader or CFileWriter. Descriptor, name and
 * lock belong together: close drops them and inherit moves them to the writer. Standard streams
 * differ, as an object uses the process's descriptor and lets go of it without closing it.
 */
#include "Core/CFileBase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CString.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using testsupport::failureText;
using testsupport::firstLine;

using FileFolder = testsupport::CTempFolderTest;

using CFileBaseFile = FileFolder;

TEST_F(CFileBaseFile, SizeLeavesThePositionWhereItWas) {
    const std::string file = path("data.bin");
    put(file, std::string(100, 'x'));
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(file.c_str())), "");
    // A position in the middle shows whether finding the size disturbs it: 100 must be reported
    // while 30 stays.
    ASSERT_EQ(failureText(reader.setPosition(30)), "");
    std::int64_t size = 0;
    std::int64_t position = 0;
    EXPECT_EQ(failureText(reader.getSize(size)), "");
    EXPECT_EQ(size, 100);
    EXPECT_EQ(failureText(reader.getPosition(position)), "");
    EXPECT_EQ(position, 30);
    // Reached through the positioned-stream base as the stream users do.
    CPosStream& stream = reader;
    EXPECT_EQ(failureText(stream.getSize(size)), "");
    EXPECT_EQ(size, 100);
}

TEST_F(CFileBaseFile, OperationsWithoutAFileReportTheSystemRefusal) {
    // It is never opened, so the name in the messages is empty and the system refuses each request
    // with error 9, EBADF.
    CFileReader reader;
    std::int64_t value = 0;
    struct Case {
        const char* what;
        CError* error;
        const char* message;
    };
    const Case cases[] = {
        {"getPosition", reader.getPosition(value), "Unable to get file's '' position (error 9)."},
        {"setPosition", reader.setPosition(12), "Unable to set file's '' position to 12 (error 9)."},
        {"getSize", reader.getSize(value), "Unable to get file's '' size (error 9)."},
        {"skip", reader.skip(-3), "Unable to increment file's '' position by -3 (error 9)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(firstLine(c.error), c.message);
    }
    // Starts as true, so the false expected below must have been written by the failing call.
    bool locked = true;
    EXPECT_EQ(firstLine(reader.tryLock(locked)), "Unable to lock file '' (error 9).");
    EXPECT_FALSE(locked);
}

TEST_F(CFileBaseFile, SecondOpenOfALockedFileIsRefusedWithoutError) {
    const std::string file = path("locked.bin");
    put(file, "0123456789");
    CFileReader holder;
    CFileReader other;
    ASSERT_EQ(failureText(holder.open(file.c_str())), "");
    // The lock belongs to one open of the file and not to the process, so two readers in the same
    // test can compete for it.
    ASSERT_EQ(failureText(other.open(file.c_str())), "");
    ASSERT_EQ(failureText(other.setPosition(5)), "");

    bool locked = false;
    ASSERT_EQ(failureText(holder.tryLock(locked)), "");
    EXPECT_TRUE(locked);
    EXPECT_TRUE(holder.isLocked());

    locked = true;
    // A lock held elsewhere is a normal answer here: no error record, just locked set to false.
    EXPECT_EQ(failureText(other.tryLock(locked)), "");
    EXPECT_FALSE(locked);
    locked = true;
    // This also gives no error, unlike a positive time-out, which ends in a "Lock wait timeout"
    // message when it runs out.
    EXPECT_EQ(failureText(other.lock(locked, 0, 10)), "") << "time-out 0 is one attempt";
    EXPECT_FALSE(locked);
    EXPECT_FALSE(other.isLocked());
    std::int64_t position = 0;
    EXPECT_EQ(failureText(other.getPosition(position)), "");
    EXPECT_EQ(position, 5);
}

TEST_F(CFileBaseFile, LockWaitTimesOutWithTheTimeOutInSeconds) {
    const std::string file = path("held.bin");
    put(file, "x");
    CFileReader holder;
    ASSERT_EQ(failureText(holder.open(file.c_str())), "");
    bool locked = false;
    ASSERT_EQ(failureText(holder.tryLock(locked)), "");
    ASSERT_TRUE(locked);

    struct Case {
        std::int32_t timeoutMs;
        std::int32_t pollMs;
        const char* message;
    };
    // Milliseconds are shown as seconds with three decimals, so 250 becomes 0.250. The cases also
    // cover a poll time of 0 and one longer than the whole time-out, 10 against 1.
    const Case cases[] = {
        {1500, 10, "Lock wait timeout after 1.500 seconds."},
        {250, 0, "Lock wait timeout after 0.250 seconds."},
        {1, 10, "Lock wait timeout after 0.001 seconds."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        CFileReader waiter;
        ASSERT_EQ(failureText(waiter.open(file.c_str())), "");
        const auto start = std::chrono::steady_clock::now();
        locked = true;
        CError* error = waiter.lock(locked, c.timeoutMs, c.pollMs);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->lineCount(), 2) << "the message and the location of lock";
        EXPECT_EQ(firstLine(error), c.message);
        EXPECT_FALSE(locked);
        // The wait may not end early. The 3 extra seconds allowed above the time-out leave room
        // for a busy machine.
        EXPECT_GE(elapsed, c.timeoutMs * 0.001);
        EXPECT_LT(elapsed, c.timeoutMs * 0.001 + 3.0);
    }
}

TEST_F(CFileBaseFile, LockWaitEndsWhenTheHolderCloses) {
    const std::string file = path("handover.bin");
    put(file, "x");
    CFileReader holder;
    CFileReader waiter;
    ASSERT_EQ(failureText(holder.open(file.c_str())), "");
    ASSERT_EQ(failureText(waiter.open(file.c_str())), "");
    bool locked = false;
    ASSERT_EQ(failureText(holder.tryLock(locked)), "");
    ASSERT_TRUE(locked);

    // The holder closes on another thread while this one waits in lock. The lambda uses the test's
    // locals by reference, so the thread must be joined before they go.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(failureText(holder.close()), "");
    });
    const auto start = std::chrono::steady_clock::now();
    locked = false;
    EXPECT_EQ(failureText(waiter.lock(locked, 5000, 5)), "");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The join also has to come before holder is read again, so that the two threads do not use it
    // at once.
    releaser.join();
    EXPECT_TRUE(locked);
    // The clock starts after the thread does, so part of the 100 ms may already be over; hence
    // 0.05 and not 0.1. The upper bound of 4 stays below the 5-second time-out.
    EXPECT_GE(elapsed, 0.05);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_FALSE(holder.isLocked());
}

// The lock keeps another process out, and the wait ends when it lets go.
TEST_F(CFileBaseFile, LockExcludesAnotherProcess) {
    const std::string file = path("shared.bin");
    put(file, "x");
    // One pipe for each direction: the child reports its lock through toParent, then waits on
    // toChild until it may go.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    // Each side opens the file for itself after the fork. A descriptor opened before it would be
    // shared, and a flock lock with it, so nothing would be excluded.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, which runs no destructors or exit handlers of the copied test
    // program. Its end closes the descriptor and so releases the lock.
    if (child == 0) {
        // Only system calls here: lock, report, wait for the word, exit.
        const int fd = ::open(file.c_str(), O_RDONLY);
        const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'L' : 'F';
        (void)!::write(toParent[1], &ok, 1);
        char word = 0;
        (void)!::read(toChild[0], &word, 1);
        ::_exit(0);
    }
    char reply = 0;
    // Blocks until the child has reported, so the parent does not try the file before the lock is
    // taken.
    ASSERT_EQ(::read(toParent[0], &reply, 1), 1);
    ASSERT_EQ(reply, 'L');

    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(file.c_str())), "");
    bool locked = true;
    EXPECT_EQ(failureText(reader.tryLock(locked)), "");
    EXPECT_FALSE(locked);
    EXPECT_EQ(firstLine(reader.lock(locked, 200, 10)), "Lock wait timeout after 0.200 seconds.");

    const char word = 'q';
    ASSERT_EQ(::write(toChild[1], &word, 1), 1);
    int status = 0;
    // Once waitpid returns, the child is gone and its lock with it, so the next attempt does not
    // depend on timing.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(failureText(reader.lock(locked, 2000, 10)), "");
    EXPECT_TRUE(locked);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST_F(CFileBaseFile, CloseReleasesTheLockAndCanBeRepeated) {
    const std::string file = path("release.bin");
    put(file, "0123456789");
    CFileReader first;
    ASSERT_EQ(failureText(first.open(file.c_str())), "");
    ASSERT_EQ(failureText(first.setPosition(7)), "");
    bool locked = false;
    ASSERT_EQ(failureText(first.tryLock(locked)), "");
    ASSERT_TRUE(locked);
    EXPECT_EQ(failureText(first.close()), "");
    EXPECT_EQ(first.getDescriptor(), -1);
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(first.getName().isEmpty());
    EXPECT_EQ(failureText(first.close()), "") << "closing a closed object succeeds";

    CFileReader second;
    // A fresh open can take the lock only if the closed reader no longer holds it.
    ASSERT_EQ(failureText(second.open(file.c_str())), "");
    EXPECT_EQ(failureText(second.tryLock(locked)), "");
    EXPECT_TRUE(locked);
}

TEST_F(CFileBaseFile, TruncateCutsAtThePositionOfAWritableFile) {
    const std::string file = path("cut.bin");
    put(file, "0123456789");
    {
        CFileReader reader;
        // The second argument makes the file writable; without it truncate refuses, as the
        // read-only reader below shows.
        ASSERT_EQ(failureText(reader.open(file.c_str(), true)), "");
        // Cutting at position 4 keeps bytes 0 to 3. The reader is destroyed at the end of the
        // block, before the file is read back.
        ASSERT_EQ(failureText(reader.setPosition(4)), "");
        EXPECT_EQ(failureText(reader.truncate()), "");
    }
    EXPECT_EQ(get(file), "0123");

    CFileReader readOnly;
    ASSERT_EQ(failureText(readOnly.open(file.c_str())), "");
    EXPECT_EQ(firstLine(readOnly.truncate()), "Unable to truncate file '" + file + "' - file is not writable.");
    EXPECT_EQ(get(file), "0123");
}

TEST_F(CFileBaseFile, InheritRefusesClosedAndReadOnlyFiles) {
    const std::string file = path("source.bin");
    put(file, "abc");
    CFileReader closed;
    CFileReader readOnly;
    // The other source stays unopened on purpose, while this one is open but not writable, so each
    // case meets a different refusal.
    ASSERT_EQ(failureText(readOnly.open(file.c_str())), "");
    struct Case {
        const char* what;
        CFileBase* source;
        std::string message;
    };
    const Case cases[] = {
        {"closed", &closed, "Unable to inherit file - file not open."},
        {"read-only", &readOnly, "Unable to inherit file '" + file + "' - file is not writable."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CFileWriter writer;
        EXPECT_EQ(firstLine(writer.inherit(*c.source)), c.message);
        EXPECT_EQ(writer.getDescriptor(), -1);
    }
    EXPECT_GE(readOnly.getDescriptor(), 0) << "a refused hand-over leaves the source open";
}

TEST_F(CFileBaseFile, InheritHandsOverDescriptorNameAndLock) {
    const std::string file = path("list.txt");
    put(file, "old content that is long");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(file.c_str(), true)), "");
    bool locked = false;
    ASSERT_EQ(failureText(reader.lock(locked, 1000, 10)), "");
    ASSERT_TRUE(locked);
    char head[3];
    // Reading moves the position off the start, so the 0 found after the hand-over shows that
    // inherit went back to the beginning.
    ASSERT_EQ(failureText(reader.read(head, 3)), "");
    const int descriptor = reader.getDescriptor();

    CFileWriter writer;
    ASSERT_EQ(failureText(writer.inherit(reader)), "");
    EXPECT_EQ(writer.getDescriptor(), descriptor);
    EXPECT_EQ(std::string(writer.getName().c_str()), file);
    EXPECT_TRUE(writer.isLocked());
    EXPECT_TRUE(writer.isWritable());
    std::int64_t position = -1;
    EXPECT_EQ(failureText(writer.getPosition(position)), "");
    EXPECT_EQ(position, 0);
    EXPECT_EQ(reader.getDescriptor(), -1);
    EXPECT_TRUE(reader.getName().isEmpty());
    EXPECT_EQ(failureText(reader.close()), "") << "the source has nothing left to close";

    // Still locked against other opens while the writer rewrites the file.
    CFileReader other;
    ASSERT_EQ(failureText(other.open(file.c_str())), "");
    EXPECT_EQ(failureText(other.tryLock(locked)), "");
    EXPECT_FALSE(locked);

    ASSERT_EQ(failureText(writer.write("new", 3)), "");
    // The three new bytes cover only the start of the 24 old ones; without this call the file
    // would read "new content that is long".
    ASSERT_EQ(failureText(writer.truncate()), "");
    ASSERT_EQ(failureText(writer.close()), "");
    EXPECT_EQ(get(file), "new");
    EXPECT_EQ(failureText(other.tryLock(locked)), "");
    EXPECT_TRUE(locked) << "the writer's close released the lock";
}

TEST_F(CFileBaseFile, InheritClosesTheFileTheTargetHadOpen) {
    const std::string file = path("a.bin");
    const std::string mine = path("b.bin");
    put(file, "a");
    CFileReader reader;
    ASSERT_EQ(failureText(reader.open(file.c_str(), true)), "");
    CFileWriter writer;
    ASSERT_EQ(failureText(writer.open(mine.c_str(), false)), "");
    const int own = writer.getDescriptor();
    ASSERT_EQ(failureText(writer.inherit(reader)), "");
    EXPECT_NE(writer.getDescriptor(), own);
    errno = 0;
    // F_GETFD only asks about a descriptor and fails with EBADF when it is closed. The check comes
    // before anything else is opened, because the system may give the same number out again.
    EXPECT_EQ(::fcntl(own, F_GETFD), -1) << "the writer's own descriptor was closed";
    EXPECT_EQ(errno, EBADF);
}

// Closing (or destroying) a file on a standard stream lets go of it without
// closing the process's descriptor.
TEST_F(CFileBaseFile, StandardStreamsStayOpen) {
    struct Case {
        const char* name;
        bool reader;
        int descriptor;
        const char* shownAs;
    };
    const Case cases[] = {
        {"*", true, 0, "stdin"},
        {"*", false, 1, "stdout"},
        {"*e", false, 2, "stderr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownAs);
        if (::fcntl(c.descriptor, F_GETFD) == -1) continue;  // not open in this run
        {
            CFileReader reader;
            CFileWriter writer;
            // Only the object that suits the case is opened; the other stays closed. The cast
            // gives both branches the common base type, so that the conditional yields a reference
            // to the object itself.
            CFileBase& file = c.reader ? static_cast<CFileBase&>(reader) : writer;
            ASSERT_EQ(failureText(c.reader ? reader.open(c.name) : writer.open(c.name, false)), "");
            EXPECT_EQ(file.getDescriptor(), c.descriptor);
            EXPECT_EQ(std::string(file.getName().c_str()), c.shownAs);
            EXPECT_TRUE(file.isStandardStream());
            EXPECT_EQ(failureText(file.close()), "");
            EXPECT_NE(::fcntl(c.descriptor, F_GETFD), -1) << "close kept the descriptor";
            // Opened again so that the end of the block destroys an object still attached to the
            // stream; after the close above, the destructor would have no stream to let go of.
            ASSERT_EQ(failureText(c.reader ? reader.open(c.name) : writer.open(c.name, false)), "");
        }
        EXPECT_NE(::fcntl(c.descriptor, F_GETFD), -1) << "destruction kept the descriptor";
    }
}

TEST_F(CFileBaseFile, StandardInputHandedOverStaysOpen) {
    if (::fcntl(0, F_GETFD) == -1) GTEST_SKIP() << "standard input is closed in this run";
    {
        CFileReader reader;
        // Opened as writable because inherit refuses a read-only source.
        ASSERT_EQ(failureText(reader.open("*", true)), "");
        CFileWriter writer;
        // Standard input is rarely seekable; only the hand-over matters here.
        CError::destroy(writer.inherit(reader));
        // Holds whatever inherit returned: the descriptor must have moved even if going back to
        // the start failed.
        EXPECT_EQ(writer.getDescriptor(), 0);
        EXPECT_TRUE(writer.isStandardStream());
    }
    // The writer that took over descriptor 0 was destroyed with the block, so its being a standard
    // stream must have been handed over too.
    EXPECT_NE(::fcntl(0, F_GETFD), -1);
}

}  // namespace
}  // namespace qor
