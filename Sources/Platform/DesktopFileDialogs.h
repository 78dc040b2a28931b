#pragma once
// File dialogs through the desktop's dialog program (zenity, else kdialog,
// found on PATH), started without a shell. Each dialog's output comes back
// through a pipe that the owner's loop watches, so the UI thread never waits
// for the user: start() returns at once and poll() hands finished answers to
// their callbacks. One object per window system, used on its UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qor::platform {

class DesktopFileDialogs {
public:
    // More output than this is no answer of a dialog.
    static constexpr std::size_t kMaxOutputBytes = 1 << 20;

    DesktopFileDialogs();
    DesktopFileDialogs(const DesktopFileDialogs&) = delete;
    DesktopFileDialogs& operator=(const DesktopFileDialogs&) = delete;
    // Ends dialogs still open; their callbacks never run.
    ~DesktopFileDialogs();

    // "zenity" or "kdialog" when one is on PATH, else empty.
    static std::string findProgram();
    // Why no dialog can run (neither program found), or empty.
    static std::string unavailableReason();
    // The argument vector (program first) that shows `request`.
    static std::vector<std::string> arguments(const std::string& program, const FileDialogRequest& request);
    // A dialog's standard output as paths, one a line; false with a reason
    // for a line holding a control character. A final line feed is no line.
    static bool parseOutput(std::string_view output, std::vector<std::string>& paths, std::string& error);

    // Starts the dialog; `done` runs from a later poll(), also when the
    // dialog could not start (not accepted, with the reason in `message`).
    void start(const FileDialogRequest& request, FileDialogDone done, void* context);
    // Read ends of the running dialogs' pipes, for the loop to watch.
    std::vector<int> fileDescriptors() const;
    // Reads what the dialogs wrote, waiting up to `waitSeconds` for output,
    // and runs the callbacks of those that finished. The number finished.
    std::int32_t poll(double waitSeconds);
    std::int32_t pendingCount() const { return static_cast<std::int32_t>(mDialogs.size()); }

private:
    struct Dialog;
    // Reads what waits; true once the dialog is over and its answer made.
    static bool advance(Dialog& dialog);

    std::vector<std::unique_ptr<Dialog>> mDialogs;
};

}  // namespace qor::platform
