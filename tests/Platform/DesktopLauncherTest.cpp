/*
 * Tests handing links to the desktop through xdg-open, using a stub that records its arguments. An
 * accepted link must arrive unchanged as a single argument, and a refused one must start no
 * program. The lower-level spawn call is checked for a missing program and an empty command.
 */
#include "Platform/DesktopLauncher.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "StubProgramSupport.h"

namespace qor::platform {
namespace {

TEST(DesktopLauncher, LinksReachXdgOpenAsOneArgumentWithoutAShell) {
    test::StubProgram stub("xdg-open");
    const std::string links[] = {
        "https://a%20b?x=1&y=2",
        "http://example.org/$(touch pwned);`id`|'q\"",
        "mailto:someone@example.org?subject=a&body=b",
    };
    int run = 0;
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        std::string error;
        ASSERT_TRUE(openUrlOnDesktop(link, error)) << error;
        // Each link starts one run of the stub, so the run index moves in step with the loop.
        const std::vector<std::string> args = stub.waitForRun(run++);
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0], "xdg-open");
        EXPECT_EQ(args[1], link);
    }
    // The helper belongs to init, not to us: nothing left to reap, running
    // or dead.
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(DesktopLauncher, RefusesOtherSchemesAndOptions) {
    test::StubProgram stub("xdg-open");
    // The list covers other schemes, text that would read as an option, an empty string, and an
    // allowed scheme with nothing after it.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "-x", "--help", "", "ftp://h/f",
                             "https:"}) {
        SCOPED_TRACE(link);
        std::string error;
        EXPECT_FALSE(openUrlOnDesktop(link, error));
        EXPECT_NE(error.find("refused"), std::string::npos);
    }
    // The stub never ran, so the refusal comes before any program is started.
    EXPECT_EQ(stub.runCount(), 0);
}

TEST(DesktopLauncher, AMissingProgramIsAFailure) {
    std::string error;
    EXPECT_FALSE(spawnDetached({"qor-no-such-program-here"}, error));
    EXPECT_NE(error.find("qor-no-such-program-here"), std::string::npos);
    EXPECT_FALSE(spawnDetached({}, error));
}

}  // namespace
}  // namespace qor::platform
