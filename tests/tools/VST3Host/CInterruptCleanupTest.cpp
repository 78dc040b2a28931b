// An interrupted job, as Ctrl-C, a kill or a closed terminal leave it: the
// program removes its hidden temporary output and exits with 128 + the
// signal's number; IN and an earlier OUT keep their bytes.
#include "CInterruptCleanup.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostProgramSupport.h"
#include "TempFolderSupport.h"

namespace qorhost {
namespace {

using testsupport::bytesOf;

class CInterruptCleanupTest : public testsupport::CTempFolderTest {
protected:
    CInterruptCleanupTest() : CTempFolderTest("qor-interrupt") {}

    // The hidden temporary files in the folder.
    std::vector<std::string> partFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) names.push_back(name);
        }
        return names;
    }

    // Long enough, oversampled 8 times, that the job is still running when
    // its temporary output appears.
    static constexpr int kLongSeconds = 60;
    static constexpr long kTestSignalFrames = 18 * 48000;  // what --generate writes
    std::string longInput() const {
        const std::string in = dir + "/long.wav";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(in.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (!file) return in;
        std::vector<float> second(2 * 48000);
        for (std::size_t i = 0; i < second.size(); ++i) second[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
        for (int s = 0; s < kLongSeconds; ++s) sf_writef_float(file, second.data(), 48000);
        sf_close(file);
        return in;
    }
    // -1 when there is no sample file.
    static long framesOf(const std::string& file) {
        SF_INFO info{};
        SNDFILE* opened = sf_open(file.c_str(), SFM_READ, &info);
        if (!opened) return -1;
        sf_close(opened);
        return static_cast<long>(info.frames);
    }
    // The job on the long input, once its temporary output is there.
    pid_t startJob(const std::string& in, const std::string& out, const std::string& printed) const {
        const pid_t pid = testsupport::startHost({QOR_PRODUCT_BUNDLE, in, out, "--param", "Oversmp=8x"}, printed);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (pid > 0 && partFiles().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(partFiles().size(), 1u) << "the job's temporary output, before the signal";
        return pid;
    }
};

TEST_F(CInterruptCleanupTest, AnInterruptedJobLeavesNoTemporaryFileAndExitsWith128PlusTheSignal) {
    const std::string in = longInput();
    const std::string original = bytesOf(in);
    const std::string out = dir + "/out.wav";
    const std::string older = "an earlier output";
    struct CCase {
        const char* name;
        int signal;
    } cases[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"QUIT", SIGQUIT}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out, std::ios::binary) << older;
        const std::string printed = dir + "/printed.txt";
        const pid_t pid = startJob(in, out, printed);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 128 + c.signal) << bytesOf(printed);
        EXPECT_EQ(partFiles(), std::vector<std::string>{});
        EXPECT_TRUE(bytesOf(in) == original) << "IN keeps its bytes";
        EXPECT_TRUE(bytesOf(out) == older) << "OUT keeps its bytes";
        EXPECT_NE(bytesOf(printed).find("interrupted; nothing written"), std::string::npos) << bytesOf(printed);
        ::unlink(printed.c_str());
    }
}

// A report piped into `head` closes early: that is no failed job, and the
// output is written whole.
TEST_F(CInterruptCleanupTest, AClosedReportIsNoFailure) {
    const std::string in = longInput();
    const std::string out = dir + "/out.wav";
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const std::string printed = dir + "/printed.txt";
    const pid_t pid =
        testsupport::startHost({QOR_PRODUCT_BUNDLE, in, out, "--param", "Oversmp=8x"}, printed, report[1]);
    ::close(report[1]);
    ASSERT_GT(pid, 0);
    // The first three lines, as `head -3` reads them, then the pipe closes.
    std::string lines;
    char c = 0;
    while (std::count(lines.begin(), lines.end(), '\n') < 3 && ::read(report[0], &c, 1) == 1) lines += c;
    ::close(report[0]);
    EXPECT_EQ(testsupport::waitForHost(pid), 0) << bytesOf(printed);
    EXPECT_EQ(partFiles(), std::vector<std::string>{});
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, kLongSeconds * 48000);
    sf_close(file);
}

// kill -9 (or the OOM killer, or a power cut) gives no chance to clean up:
// the next job that writes the same OUT removes what the dead one left.
TEST_F(CInterruptCleanupTest, AKilledJobsTemporaryGoesWithTheNextJobOnTheSameOutput) {
    const std::string in = longInput();
    const std::string out = dir + "/out.wav";
    const std::string printed = dir + "/printed.txt";
    const pid_t pid = startJob(in, out, printed);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(testsupport::waitForHost(pid), -1);
    EXPECT_EQ(partFiles().size(), 1u) << "what kill -9 leaves";
    EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, out}, printed), 0) << bytesOf(printed);
    EXPECT_EQ(partFiles(), std::vector<std::string>{});
}

// A temporary is abandoned when no job holds its lock, whatever its name
// says: a job of another pid namespace (a container, another machine on a
// shared folder) sees no process with the pid in the name, yet the job
// lives. The first job stops with its temporary in place while a second
// writes the same OUT; then it goes on: both succeed and the last stands.
// A temporary nobody holds whose name's pid lives (pid 1, a pid used again
// after a reboot) is abandoned all the same.
TEST_F(CInterruptCleanupTest, OnlyATemporaryNoJobHoldsIsRemovedWhateverPidItsNameHolds) {
    const std::string first = longInput();
    const std::string second = dir + "/short.wav";
    ASSERT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, second, dir + "/unused.wav", "--generate"}, dir + "/p.txt"), 0);
    const std::string out = dir + "/out.wav";
    const std::string printed = dir + "/printed.txt", printedSecond = dir + "/printed-second.txt";
    const bool mayUnshare = ::geteuid() == 0 && std::system("unshare -p -f true >/dev/null 2>&1") == 0;
    struct CCase {
        const char* what;
        std::vector<std::string> wrapper;  // runs the second job
    } cases[] = {{"the same pid namespace", {}}, {"its own pid namespace", {"unshare", "-p", "-f"}}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.wrapper.empty() && !mayUnshare) {
            std::printf("skipped: %s needs root and unshare -p\n", c.what);
            continue;
        }
        ::setenv("QOR_TEST_STOP_AT", "temporary", 1);
        const pid_t pid = testsupport::startHost({QOR_PRODUCT_BUNDLE, first, out}, printed);
        ::unsetenv("QOR_TEST_STOP_AT");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(testsupport::waitUntilStopped(pid, status)) << bytesOf(printed);
        const std::vector<std::string> held = partFiles();
        ASSERT_EQ(held.size(), 1u);

        EXPECT_EQ(testsupport::waitForHost(testsupport::startHost({QOR_PRODUCT_BUNDLE, second, out}, printedSecond,
                                                                  -1, c.wrapper)),
                  0)
            << bytesOf(printedSecond);
        EXPECT_EQ(partFiles(), held) << "the stopped job's temporary stays";
        EXPECT_EQ(framesOf(out), kTestSignalFrames) << "the second job's output";

        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 0) << bytesOf(printed);
        EXPECT_EQ(framesOf(out), kLongSeconds * 48000) << "the first job's output, written last";
        EXPECT_EQ(partFiles(), std::vector<std::string>{});
    }

    const std::string abandoned = dir + "/.out.wav.1.part";
    std::ofstream(abandoned, std::ios::binary) << "left by a job of an earlier boot";
    EXPECT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, second, out}, printed), 0) << bytesOf(printed);
    EXPECT_EQ(partFiles(), std::vector<std::string>{});
}

// A signal that comes once OUT has taken its name finds the job done: OUT
// is the new render, and the run ends with its own result, not "nothing
// written". A test file --generate made stays with it.
TEST_F(CInterruptCleanupTest, ASignalRightAfterTheRenameLeavesTheJobsOwnResult) {
    const std::string out = dir + "/out.wav";
    const std::string printed = dir + "/printed.txt";
    struct CCase {
        const char* name;
        int signal;
        bool generate;
    } cases[] = {{"INT", SIGINT, false}, {"TERM", SIGTERM, false}, {"HUP", SIGHUP, true}, {"QUIT", SIGQUIT, true}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir + "/in-" + c.name + ".wav";
        if (!c.generate) {
            ASSERT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, out, "--generate"}, printed), 0);
        }
        std::ofstream(out, std::ios::binary) << "an earlier output";
        std::vector<std::string> args{QOR_PRODUCT_BUNDLE, in, out};
        if (c.generate) args.push_back("--generate");
        ::setenv("QOR_TEST_STOP_AT", "renamed", 1);
        const pid_t pid = testsupport::startHost(args, printed);
        ::unsetenv("QOR_TEST_STOP_AT");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(testsupport::waitUntilStopped(pid, status)) << bytesOf(printed);
        ASSERT_EQ(::kill(pid, c.signal), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 0) << bytesOf(printed);
        const std::string text = bytesOf(printed);
        EXPECT_NE(text.find("Wrote " + out), std::string::npos) << text;
        EXPECT_EQ(text.find("nothing written"), std::string::npos) << text;
        EXPECT_EQ(framesOf(out), kTestSignalFrames);
        EXPECT_TRUE(std::filesystem::exists(in)) << "IN, also when this run made it";
        EXPECT_EQ(partFiles(), std::vector<std::string>{});
    }
}

// A signal that comes after the temporary got its name but before the
// handler knows of it (a busy machine can hold the job there) waits until
// it does, and the temporary goes with it.
TEST_F(CInterruptCleanupTest, ASignalWhileTheTemporaryIsMadeLeavesNoTemporaryFile) {
    const std::string in = dir + "/in.wav", out = dir + "/out.wav", printed = dir + "/printed.txt";
    ASSERT_EQ(testsupport::runHost({QOR_PRODUCT_BUNDLE, in, out, "--generate"}, printed), 0);
    std::filesystem::remove(out);
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        ::setenv("QOR_TEST_STOP_AT", "named", 1);
        const pid_t pid = testsupport::startHost({QOR_PRODUCT_BUNDLE, in, out}, printed);
        ::unsetenv("QOR_TEST_STOP_AT");
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(testsupport::waitUntilStopped(pid, status)) << bytesOf(printed);
        EXPECT_EQ(partFiles().size(), 1u) << "named while stopped";
        ASSERT_EQ(::kill(pid, signal), 0);
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 128 + signal) << bytesOf(printed);
        EXPECT_EQ(partFiles(), std::vector<std::string>{});
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Ctrl-C and Ctrl-\\ reach the whole foreground group of scripts/run.sh:
// the job, tee and the script. The job's own last line still reaches the
// screen and job.log, and the script repeats it as its result.
TEST_F(CInterruptCleanupTest, CtrlCThroughTheRunScriptEndsWithTheJobsOwnLine) {
    const std::string in = longInput();
    const std::string out = dir + "/out.wav", printed = dir + "/printed.txt", joblog = dir + "/job.log";
    const std::string note = "qorvst3host: interrupted; nothing written";
    struct CCase {
        const char* keys;
        int signal;
    } cases[] = {{"Ctrl-C", SIGINT}, {"Ctrl-\\", SIGQUIT}};
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.keys);
        std::vector<std::string> words{"bash",          QOR_SCRIPTS_DIR "/run-job.sh", QOR_HOST_PROGRAM,
                                       QOR_PRODUCT_BUNDLE, dir + "/module.log",        joblog,
                                       in,               out};
        ::setenv("QOR_TEST_STOP_AT", "temporary", 1);
        // stdbuf preloads its library ahead of a sanitizer's runtime.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const std::string kept = sanitizer ? sanitizer : "";
        ::setenv("ASAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
        // Its own group, as a terminal's foreground job.
        const pid_t pid = testsupport::startProgram(words, printed, -1, true);
        ::unsetenv("QOR_TEST_STOP_AT");
        if (sanitizer) ::setenv("ASAN_OPTIONS", kept.c_str(), 1);
        else ::unsetenv("ASAN_OPTIONS");
        ASSERT_GT(pid, 0);
        // The job stops itself with its temporary in place: the keys come
        // while it runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (partFiles().empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(partFiles().size(), 1u) << bytesOf(printed);
        ASSERT_EQ(::kill(-pid, c.signal), 0);
        ASSERT_EQ(::kill(-pid, SIGCONT), 0);
        EXPECT_EQ(testsupport::waitForHost(pid), 128 + c.signal) << bytesOf(printed);
        const std::string text = bytesOf(printed);
        EXPECT_NE(text.find(note + "\nModule log"), std::string::npos) << "on the screen: " << text;
        EXPECT_EQ(text.substr(text.rfind("Result:")), "Result: " + note + "\n") << text;
        const std::string log = bytesOf(joblog);
        EXPECT_EQ(log.substr(log.rfind("qorvst3host:")), note + "\n") << log;
        EXPECT_EQ(partFiles(), std::vector<std::string>{});
    }
}

// The test file --generate made in this run goes too: an interrupted run
// has written nothing.
TEST_F(CInterruptCleanupTest, AnInterruptedGenerateRunRemovesTheTestFileItMade) {
    const std::string in = dir + "/made.wav";
    const std::string out = dir + "/out.wav";
    const std::string printed = dir + "/printed.txt";
    const pid_t pid =
        testsupport::startHost({QOR_PRODUCT_BUNDLE, in, out, "--generate", "--param", "Oversmp=8x"}, printed);
    ASSERT_GT(pid, 0);
    // The test file is in place and the output's temporary is there.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(std::filesystem::exists(in) && partFiles().size() == 1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int status = testsupport::waitForHost(pid);
    if (status == 0) GTEST_SKIP() << "the job ended before the signal came";
    EXPECT_EQ(status, 128 + SIGTERM) << bytesOf(printed);
    EXPECT_FALSE(std::filesystem::exists(in)) << "the test file this run made";
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(partFiles(), std::vector<std::string>{});
}

// Without a handler installed (a library caller), tracking only keeps the
// path: the process's own signal handling stays as it was.
TEST_F(CInterruptCleanupTest, TrackingAloneLeavesTheSignalsAsTheyWere) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    CInterruptCleanup::track(dir + "/x.part");
    CInterruptCleanup::untrack();
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace qorhost
