#pragma once
// A test desktop whose links and file dialogs go to the real desktop
// helpers, which the tests replace with stub programs on PATH; its loop
// polls the dialogs' pipes.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/DesktopFileDialogs.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "Platform/StubProgramSupport.h"
#include "Core/CMutexGuard.h"
#include "UI/CFileDialog.h"

namespace qor::test {

class CDesktopWindowSystem : public platform::HeadlessWindowSystem {
public:
    void runFileDialog(const platform::FileDialogRequest& request, platform::FileDialogDone done,
                       void* context) override {
        dialogs.start(request, done, context);
    }
    std::string fileDialogsUnavailable() override { return platform::DesktopFileDialogs::unavailableReason(); }

    // Runs queued calls and open dialogs until both are done (at most
    // `seconds`); false when something was still pending.
    bool pump(double seconds = 5.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            drainPosts();
            if (dialogs.pendingCount() == 0 && pendingPosts() == 0) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            dialogs.poll(0.02);
        }
    }

    platform::DesktopFileDialogs dialogs;

protected:
    bool launchUrl(const std::string& url) override {
        std::string error;
        return platform::openUrlOnDesktop(url, error);
    }
};

// Forgets the file dialogs a test left open: their requests are process-wide
// and would count in the next test's checks.
inline void forgetFileDialogRequests() {
    CFileDialogState& state = CFileDialog::state();
    CMutexGuard guard(&state.mutex);
    state.requests.destroy();
}

// An editor's file commands answered by the stub "zenity" on a test
// desktop. Once the editor uses the desktop, the desktop's clock drives its
// main loop, so settling moves that clock on before the editor's own tick.
class DialogRoundTrip {
public:
    using Texts = std::vector<std::string>;

    DialogRoundTrip(std::function<void(const char*)> run, std::function<void()> tick)
        : mRun(std::move(run)), mTick(std::move(tick)) {}

    void settle() {
        desktop.advance(20);
        mTick();
    }

    // Runs `command` with the dialog answering `answer`; the dialog's
    // arguments, or none when no dialog ran.
    Texts viaDialog(const char* command, const std::string& answer, int status = 0) {
        zenity.setAnswer(answer, status);
        const int before = zenity.runCount();
        mRun(command);
        EXPECT_TRUE(desktop.pump());
        settle();
        return zenity.runCount() > before ? zenity.waitForRun(before) : Texts{};
    }

    static bool has(const Texts& args, const std::string& arg) {
        return std::find(args.begin(), args.end(), arg) != args.end();
    }

    StubProgram zenity{"zenity"};
    CDesktopWindowSystem desktop;

private:
    std::function<void(const char*)> mRun;
    std::function<void()> mTick;
};

}  // namespace qor::test
