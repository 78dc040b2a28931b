/*
 * Tests file dialogs that run as a child program, with shell scripts standing in for zenity. A
 * request passes through start(), which launches the program, and then poll(), which delivers the
 * answer through a callback with a context pointer. The tests check that neither call blocks, that
 * no answer arrives inside start(), and that no child process remains after an answer or after the
 * owner is destroyed. The parsing of the program's output is tested on its own.
 */
#include "Platform/DesktopFileDialogs.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "StubProgramSupport.h"

namespace qor::platform {
namespace {

TEST(DesktopFileDialogs, OutputIsSplitByLinesAndControlCharactersRefused) {
    struct Case {
        std::string output;
        bool ok;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"", true, {}},
        {"\n", true, {}},
        {"/a/b\n", true, {"/a/b"}},
        {"/a/b", true, {"/a/b"}},
        {"/a/one\n/a/two\n", true, {"/a/one", "/a/two"}},
        {"/a/\xF0\x9F\x8E\xB5\n", true, {"/a/\xF0\x9F\x8E\xB5"}},
        {"/a/b\r\n", false, {}},
        {"/a/\tb\n", false, {}},
        {std::string("/a/\0b\n", 6), false, {}},
        {"/a/one\n/a/\x7F\n", false, {}},
        {"/a/b\n\n", true, {"/a/b", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // Starting with a stale entry shows that the result is replaced and not appended to, and
        // that a refused output leaves the list empty even if an earlier line was good, as in the
        // /a/one case.
        std::vector<std::string> paths = {"left over"};
        std::string error;
        EXPECT_EQ(DesktopFileDialogs::parseOutput(c.output, paths, error), c.ok);
        EXPECT_EQ(paths, c.paths);
        EXPECT_EQ(error.empty(), c.ok);
    }
}

// The callback is a plain function, so the object collecting the answers travels as the context
// pointer and must outlive the dialogs that hold it.
struct Answers {
    std::vector<FileDialogAnswer> list;
    static void done(void* context, const FileDialogAnswer& answer) {
        static_cast<Answers*>(context)->list.push_back(answer);
    }
};

TEST(DesktopFileDialogs, TheLoopNeverWaitsForTheUserAndNothingIsLeftToReap) {
    test::StubProgram stub("zenity");
    // The dialog answers only once the test lets it.
    std::ofstream(stub.folder + "/zenity") << "#!/bin/sh\n"
                                              "while [ ! -f '" + stub.folder + "/go' ]; do sleep 0.01; done\n"
                                              "printf '/a/chosen.cpf\\n'\n";
    DesktopFileDialogs dialogs;
    Answers answers;
    FileDialogRequest request;
    dialogs.start(request, &Answers::done, &answers);
    EXPECT_TRUE(answers.list.empty()) << "never inside start()";
    ASSERT_EQ(dialogs.fileDescriptors().size(), 1u);
    const auto before = std::chrono::steady_clock::now();
    // The script is still waiting for the go file, so a poll with no wait time must return at once
    // with nothing delivered.
    EXPECT_EQ(dialogs.poll(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    std::ofstream(stub.folder + "/go") << "";
    // Polls for at most 500 times 0.02 s, about ten seconds, so a dialog that never answers fails
    // the test instead of hanging it.
    for (int i = 0; i < 500 && dialogs.pendingCount() > 0; ++i) dialogs.poll(0.02);
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_TRUE(answers.list[0].accepted);
    EXPECT_EQ(answers.list[0].paths, std::vector<std::string>{"/a/chosen.cpf"});
    int status = 0;
    // With WNOHANG a child still running would give 0 and a dead one its pid; -1 with ECHILD means
    // that no child exists at all.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(DesktopFileDialogs, ADialogStillOpenEndsWithItsOwner) {
    test::StubProgram stub("zenity");
    // The exec makes sleep take over the shell's process, so ending the started process ends the
    // sleep too.
    std::ofstream(stub.folder + "/zenity") << "#!/bin/sh\nexec sleep 30\n";
    Answers answers;
    {
        DesktopFileDialogs dialogs;
        dialogs.start(FileDialogRequest{}, &Answers::done, &answers);
        dialogs.poll(0);
    }
    EXPECT_TRUE(answers.list.empty());
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "killed and reaped";
}

TEST(DesktopFileDialogs, WithoutAProgramTheAnswerSaysSoLater) {
    test::StubProgram stub("neither");
    // PATH is narrowed to the stub folder, so a real dialog program on the machine cannot be
    // found.
    setenv("PATH", stub.folder.c_str(), 1);
    EXPECT_EQ(DesktopFileDialogs::findProgram(), "");
    EXPECT_FALSE(DesktopFileDialogs::unavailableReason().empty());
    DesktopFileDialogs dialogs;
    Answers answers;
    dialogs.start(FileDialogRequest{}, &Answers::done, &answers);
    EXPECT_TRUE(answers.list.empty());
    // The failure is held back like a real answer: start() stays silent and the next poll delivers
    // it.
    EXPECT_EQ(dialogs.poll(0), 1);
    ASSERT_EQ(answers.list.size(), 1u);
    EXPECT_FALSE(answers.list[0].accepted);
    EXPECT_NE(answers.list[0].message.find("zenity or kdialog"), std::string::npos);
}

}  // namespace
}  // namespace qor::platform
