#pragma once
// A test desktop whose links and file dialogs go to the real desktop
// helpers, which the tests replace with stub programs on PATH; its loop
// polls the dialogs' pipes.
#include <chrono>
#include <string>

#include "Platform/DesktopFileDialogs.h"
#include "Platform/DesktopLauncher.h"
#include "Platform/Headless/HeadlessWindowSystem.h"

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

}  // namespace qor::test
