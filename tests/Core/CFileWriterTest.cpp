/*
 * Checks how a writer opens, writes, flushes and reports refusals, by comparing the bytes that
 * arrive and the exact error messages. Most tests write to a file in a temporary folder and read
 * it back. Two tests force the system to take a write in parts, one with a file size limit and one
 * with a full pipe drained by the main thread. Both change settings of the whole process, which
 * are put back before the results are compared.
 */
#include "Core/CFileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "FileTestSupport.h"

namespace qor {
namespace {

using testsupport::failureText;
using testsupport::firstLine;

using CFileWriterFile = testsupport::CTempFolderTest;

TEST_F(CFileWriterFile, RewritingCutsAndAppendingExtends) {
    struct Case {
        bool append;
        const char* expected;
    };
    const Case cases[] = {{false, "new"}, {true, "old content|new"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.append);
        const std::string file = path("target.txt");
        // Each case needs the old content again; otherwise appending would start from the "new"
        // left by the first case.
        put(file, "old content|");
        {
            CFileWriter writer;
            ASSERT_EQ(failureText(writer.open(file.c_str(), c.append)), "");
            EXPECT_TRUE(writer.isWritable());
            if (c.append) {
                // Every write goes to the end, wherever the position was put.
                ASSERT_EQ(failureText(writer.setPosition(0)), "");
            }
            ASSERT_EQ(failureText(writer.write("new", 3)), "");
        }
        EXPECT_EQ(get(file), c.expected);
    }
}

TEST_F(CFileWriterFile, CreatesAMissingFileReadableByOthers) {
    const std::string file = path("fresh.bin");
    // The result depends on the umask, so it is fixed here: 022 leaves others their read bit,
    // while an inherited 077 would give 0600.
    const mode_t oldMask = ::umask(022);
    {
        CFileWriter writer;
        ASSERT_EQ(failureText(writer.open(file.c_str(), false)), "");
    }
    ::umask(oldMask);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(CFileWriterFile, OpenErrorNamesTheMode) {
    struct Case {
        bool append;
        const char* mode;
    };
    for (const Case c : {Case{false, "rewriting"}, Case{true, "appending"}}) {
        SCOPED_TRACE(c.mode);
        CFileWriter writer;
        // The folder "missing" does not exist, and opening for writing creates files but no
        // folders, hence error 2 (ENOENT) in both modes.
        EXPECT_EQ(firstLine(writer.open((dir + "/missing\\dir.txt").c_str(), c.append)),
                  "Unable to open file '" + dir + "/missing/dir.txt' for " + c.mode + " (error 2).");
        EXPECT_EQ(writer.getDescriptor(), -1);
    }
}

TEST_F(CFileWriterFile, FailuresWithoutAFileReportTheSystemRefusal) {
    CFileWriter writer;
    EXPECT_EQ(failureText(writer.write("x", 0)), "") << "nothing to write, no system call";
    EXPECT_EQ(firstLine(writer.write("x", 1)), "Unable to write to file '' (error 9).");
    EXPECT_EQ(firstLine(writer.flush()), "Unable to flush data to file '' (error 9).");
}

TEST_F(CFileWriterFile, FlushForcesAnOpenFile) {
    CFileWriter writer;
    ASSERT_EQ(failureText(writer.open(path("sync.bin").c_str(), false)), "");
    ASSERT_EQ(failureText(writer.write("abc", 3)), "");
    EXPECT_EQ(failureText(writer.flush()), "");
    EXPECT_EQ(get(path("sync.bin")), "abc");
}

TEST_F(CFileWriterFile, StandardOutputAndErrorAreStarNames) {
    struct Case {
        const char* name;
        int descriptor;
        const char* shownAs;
    };
    for (const Case c : {Case{"*", 1, "stdout"}, Case{"*e", 2, "stderr"}}) {
        SCOPED_TRACE(c.shownAs);
        CFileWriter writer;
        ASSERT_EQ(failureText(writer.open(c.name, true)), "");
        EXPECT_EQ(writer.getDescriptor(), c.descriptor);
        EXPECT_EQ(std::string(writer.getName().c_str()), c.shownAs);
    }
}

// A file size limit makes the system take part of a write, then refuse the
// rest: the writer reports the refusal and the file keeps what fitted.
TEST_F(CFileWriterFile, RefusalAfterAShortWriteIsReported) {
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < 1000) GTEST_SKIP() << "file size already limited";
    // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard limit again.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    const std::string file = path("limited.bin");
    // The result is kept as text and compared after the limit is lifted, so that no failed check
    // can leave the test early with the limit in force.
    std::string error;
    {
        CFileWriter writer;
        error = failureText(writer.open(file.c_str(), false));
        // The system takes 1000 of the 3000 bytes; the attempt to write the other 2000 is what
        // brings EFBIG.
        if (error.empty()) error = firstLine(writer.write(std::string(3000, 'z').data(), 3000));
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(error, "Unable to write to file '" + file + "' (error " + std::to_string(EFBIG) + ").");
    EXPECT_EQ(get(file), std::string(1000, 'z'));
}

// A blocked write to a pipe that is interrupted returns what it had passed on
// so far, or nothing and EINTR; the writer carries on with the rest.
TEST_F(CFileWriterFile, WriteFinishesAcrossInterruptions) {
    const std::string fifo = path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = testsupport::onInterruptingSignal;
    sigemptyset(&action.sa_mask);
    // The flags are zero, so SA_RESTART is off and an interrupted write comes back to the writer.
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);

    std::vector<unsigned char> payload(1 << 20);
    // The term i * 7 alone repeats after 256 bytes, so i / 251 shifts the pattern. Byte 0 is 0,
    // but byte 65536, the first of the second piece, is 261 % 256 = 5, so lost or swapped pieces
    // show up.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i * 7 + i / 251);
    std::string failure;
    std::atomic<bool> done{false};
    std::thread writerThread([&] {
        CFileWriter writer;
        failure = failureText(writer.open(fifo.c_str(), false));
        // Pieces as large as the pipe: most of them find it full and wait.
        for (std::size_t at = 0; failure.empty() && at < payload.size(); at += 65536)
            failure = failureText(writer.write(payload.data() + at, 65536));
        done = true;
    });
    const int in = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(in, 0);
    // The first piece fills the pipe; the second waits with nothing passed
    // on, so the signal makes it return EINTR.
    for (int i = 0; i < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        ::pthread_kill(writerThread.native_handle(), SIGUSR1);
    }
    std::vector<unsigned char> received;
    unsigned char chunk[4096];
    // Grows only until done is set, since && then skips the increment. Signals go out on rounds 8,
    // 16 and so on.
    int round = 0;
    for (;;) {
        // Drain slowly, so the writer blocks, and interrupt it now and then.
        if (!done && ++round % 8 == 0) ::pthread_kill(writerThread.native_handle(), SIGUSR1);
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: the writer is local to the thread's lambda, so the pipe's write
        // end closes when the lambda returns.
        if (n <= 0) break;
        received.insert(received.end(), chunk, chunk + n);
        if (round % 32 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writerThread.join();
    ::close(in);
    ::sigaction(SIGUSR1, &saved, nullptr);
    EXPECT_EQ(failure, "");
    // Compared inside EXPECT_TRUE, so that a mismatch prints the size and not a megabyte of
    // values.
    EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
}

}  // namespace
}  // namespace qor
