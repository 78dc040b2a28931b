/*
 * Runs zenity or kdialog as a child process and turns what it prints into a file dialog answer.
 * start() spawns the program with its standard output on a pipe and stores a Dialog; poll() drains
 * the pipes through advance(), reaps ended children and hands over the answers. A dialog is
 * finished only when its pipe has closed and its process has been reaped, in that order. Failures
 * to start become Dialogs that are already finished, so they take the same way out through poll().
 */
#include "Platform/DesktopFileDialogs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/DesktopLauncher.h"

namespace qor::platform {

// State of one child from start() to its callback. A pid or fd of -1 means there is nothing left
// to reap or close, which the destructor and advance() rely on.
struct DesktopFileDialogs::Dialog {
    FileDialogDone done = nullptr;
    void* context = nullptr;
    pid_t pid = -1;
    int fd = -1;
    bool eof = false;
    bool overflow = false;
    std::string output;
    FileDialogAnswer answer;
    bool finished = false;

    // Does real work only for a dialog dropped while running: advance() has already reset pid and
    // fd on a finished one.
    ~Dialog() {
        if (fd >= 0) ::close(fd);
        if (pid > 0) {
            // The dialog outlives its owner only as long as it takes to end.
            ::kill(pid, SIGTERM);
            // Waits for the child to end so that no zombie stays behind; a signal that interrupts
            // the wait only restarts it.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

namespace {

// Walks the PATH entries in order and stops at the first hit.
bool isExecutableOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    const std::string_view list(path);
    std::size_t start = 0;
    // The comparison includes the end of the list so that a trailing empty entry counts: in
    // "/bin:" the second entry starts at 5, which equals the size.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string_view::npos) end = list.size();
        // An empty entry is the current folder.
        const std::string file =
            (end > start ? std::string(list.substr(start, end - start)) : std::string(1, '.')) + "/" + name;
        struct stat info {};
        // Folders can carry execute permission too, so the regular-file test is needed beside
        // access().
        if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The start of the dialog: the folder, with the proposed name in it.
std::string startPath(const FileDialogRequest& request) {
    // Folder "/home/u" and name "a.wav" give "/home/u/a.wav"; without a folder the bare name is
    // left. A folder chooser ignores the name and ends in a slash.
    std::string path = request.folder;
    if (!path.empty() && path.back() != '/') path += '/';
    if (request.kind != FileDialogKind::kChooseFolder) path += request.fileName;
    return path;
}

// Filter texts must not carry the programs' own separators.
std::string cleanLabel(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '|' || c == '\n' || c == '(' || c == ')') ? ' ' : c;
    return out;
}

// Falls back to the pattern itself, such as "*.wav", when the label is missing or empty. The index
// must be valid for extensions; typeNames may be shorter.
std::string typeName(const FileDialogRequest& request, std::size_t i) {
    const std::string name = i < request.typeNames.size() ? cleanLabel(request.typeNames[i]) : std::string();
    return name.empty() ? "*." + request.extensions[i] : name;
}

std::vector<std::string> zenityArguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    switch (request.kind) {
        case FileDialogKind::kSaveFile:
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
            break;
        case FileDialogKind::kChooseFolder:
            args.push_back("--directory");
            break;
        case FileDialogKind::kOpenFiles:
            args.push_back("--multiple");
            // One path a line is the form parseOutput() splits; kdialog gets --separate-output for
            // the same reason.
            args.push_back("--separator=\n");
            break;
        case FileDialogKind::kOpenFile:
            break;
    }
    const std::string start = startPath(request);
    if (!start.empty()) args.push_back("--filename=" + start);
    if (request.kind != FileDialogKind::kChooseFolder) {
        for (std::size_t i = 0; i < request.extensions.size(); ++i) {
            // Label first, then the pattern: "Audio | *.wav". The label has lost any "|" of its
            // own in cleanLabel(), so the separator stays unambiguous.
            args.push_back("--file-filter=" + typeName(request, i) + " | *." + request.extensions[i]);
        }
    }
    return args;
}

std::vector<std::string> kdialogArguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {"kdialog"};
    if (!request.title.empty()) {
        args.push_back("--title");
        args.push_back(request.title);
    }
    switch (request.kind) {
        case FileDialogKind::kSaveFile:
            args.push_back("--getsavefilename");
            break;
        case FileDialogKind::kChooseFolder:
            args.push_back("--getexistingdirectory");
            break;
        case FileDialogKind::kOpenFiles:
            args.push_back("--multiple");
            args.push_back("--separate-output");
            args.push_back("--getopenfilename");
            break;
        case FileDialogKind::kOpenFile:
            args.push_back("--getopenfilename");
            break;
    }
    const std::string start = startPath(request);
    // The start path is a positional argument here, and the filter follows it. The "." holds its
    // place when there is no start path, or the filter would be taken for the path.
    args.push_back(start.empty() ? "." : start);
    if (request.kind != FileDialogKind::kChooseFolder && !request.extensions.empty()) {
        std::string filter;
        for (std::size_t i = 0; i < request.extensions.size(); ++i) {
            if (i > 0) filter += '\n';
            // Pattern first, the reverse of zenity's order, with one filter a line: "*.wav|Audio",
            // line feed, "*.aif|AIFF".
            filter += "*." + request.extensions[i] + "|" + typeName(request, i);
        }
        args.push_back(filter);
    }
    return args;
}

}  // namespace

DesktopFileDialogs::DesktopFileDialogs() = default;
// Defaulted here rather than in the header because destroying the unique_ptr elements needs the
// complete Dialog type.
DesktopFileDialogs::~DesktopFileDialogs() = default;

std::string DesktopFileDialogs::findProgram() {
    // The order is the preference: kdialog is used only when zenity is not found.
    for (const char* name : {"zenity", "kdialog"}) {
        if (isExecutableOnPath(name)) return name;
    }
    return {};
}

std::string DesktopFileDialogs::unavailableReason() {
    return findProgram().empty() ? "no file dialog program found (zenity or kdialog)" : std::string();
}

std::vector<std::string> DesktopFileDialogs::arguments(const std::string& program, const FileDialogRequest& request) {
    // Any name other than "kdialog" gets zenity's arguments.
    return program == "kdialog" ? kdialogArguments(request) : zenityArguments(request);
}

bool DesktopFileDialogs::parseOutput(std::string_view output, std::vector<std::string>& paths, std::string& error) {
    paths.clear();
    // Drops one final line feed only, so "/a\n/b\n" gives two paths and not a third, empty one.
    // Output that is empty after this is valid and yields no paths.
    if (!output.empty() && output.back() == '\n') output.remove_suffix(1);
    if (output.empty()) return true;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = output.find('\n', start);
        const std::string_view line = output.substr(start, end == std::string_view::npos ? output.npos : end - start);
        // The bytes are compared as unsigned, so those of UTF-8 sequences, 0x80 and up, pass. One
        // bad byte discards the paths already collected as well.
        for (unsigned char c : line) {
            if (c < 0x20 || c == 0x7F) {
                paths.clear();
                error = "dialog output holds a control character";
                return false;
            }
        }
        paths.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

void DesktopFileDialogs::start(const FileDialogRequest& request, FileDialogDone done, void* context) {
    auto dialog = std::make_unique<Dialog>();
    dialog->done = done;
    dialog->context = context;
    // A dialog that cannot start still answers, from the next poll.
    const auto fail = [&](const std::string& why) {
        dialog->answer.message = why;
        dialog->finished = true;
        mDialogs.push_back(std::move(dialog));
    };
    const std::string program = findProgram();
    if (program.empty()) return fail(unavailableReason());
    const std::vector<std::string> argv = arguments(program, request);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must stay alive and unchanged until the
    // spawn returns. posix_spawnp does not write to them despite the cast.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both ends out of other programs the host may start; the child gets its
    // copy of the write end as standard output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return fail(std::string("no pipe for the dialog: ") + std::strerror(errno));
    pid_t pid = -1;
    // The parent's write end is closed right after the spawn, whether it worked or not. While it
    // stayed open, read() would never report the end of the output.
    const int rc = spawnFromPath(args.data(), pipeFds[1], false, pid);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        return fail("could not start " + program + ": " + std::strerror(rc));
    }
    ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    // Ownership of the child and the read end passes to the Dialog here. The read end is
    // non-blocking by now, which lets advance() drain it without stalling the UI thread.
    dialog->pid = pid;
    dialog->fd = pipeFds[0];
    mDialogs.push_back(std::move(dialog));
}

std::vector<int> DesktopFileDialogs::fileDescriptors() const {
    std::vector<int> fds;
    for (const auto& dialog : mDialogs) {
        if (dialog->fd >= 0) fds.push_back(dialog->fd);
    }
    return fds;
}

// Safe to call repeatedly: it resumes where the last call stopped, first reading to the end of the
// pipe, then checking for the exit. False means that the dialog still runs.
bool DesktopFileDialogs::advance(Dialog& dialog) {
    if (dialog.finished) return true;
    char buffer[4096];
    while (dialog.fd >= 0) {
        const ssize_t n = ::read(dialog.fd, buffer, sizeof buffer);
        if (n > 0) {
            if (dialog.output.size() + static_cast<std::size_t>(n) > kMaxOutputBytes) {
                // Reading goes on after the limit, with the data dropped, so that the child does
                // not block on a full pipe and can still exit.
                dialog.overflow = true;
            } else {
                dialog.output.append(buffer, static_cast<std::size_t>(n));
            }
            continue;
        }
        // An interrupted read is retried and an empty pipe ends this round; end of file and other
        // errors both close the pipe and move on to reaping.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        ::close(dialog.fd);
        dialog.fd = -1;
    }
    int status = 0;
    // The program may close its output before it exits, so a result of 0 leaves the dialog for a
    // later poll.
    const pid_t waited = ::waitpid(dialog.pid, &status, WNOHANG);
    if (waited == 0) return false;
    // The child is reaped or cannot be waited for; clearing the pid keeps the destructor from
    // signalling a number the system may have reused.
    dialog.pid = -1;
    FileDialogAnswer& answer = dialog.answer;
    if (waited < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // Cancelled, closed or failed: no answer, nothing to report.
    } else if (dialog.overflow) {
        answer.message = "dialog output too long";
    } else if (!parseOutput(dialog.output, answer.paths, answer.message)) {
        answer.paths.clear();
    } else {
        // A successful exit without any path counts as not accepted.
        answer.accepted = !answer.paths.empty();
    }
    dialog.finished = true;
    return true;
}

std::int32_t DesktopFileDialogs::poll(double waitSeconds) {
    bool anyFinished = false;
    // The call stands left of the || so that advance() runs for every dialog, even after one has
    // finished.
    for (const auto& dialog : mDialogs) anyFinished = advance(*dialog) || anyFinished;
    if (!anyFinished && waitSeconds > 0) {
        std::vector<pollfd> fds;
        for (const auto& dialog : mDialogs) {
            if (dialog->fd >= 0) fds.push_back({dialog->fd, POLLIN, 0});
        }
        // A dialog whose pipe is closed is only waiting to be reaped: look
        // again soon rather than sleep through the whole wait.
        const bool reaping = fds.size() < mDialogs.size();
        // Rounds up so that a short wait does not become a busy loop: 0.0004 s gives 1 ms, not 0.
        int timeout = static_cast<int>(std::ceil(waitSeconds * 1000.0));
        if (reaping) timeout = std::min(timeout, 5);
        if (!fds.empty() || reaping) ::poll(fds.data(), fds.size(), timeout);
        // Picks up what arrived during the wait, so the answer need not wait for the next poll.
        for (const auto& dialog : mDialogs) advance(*dialog);
    }
    // Callbacks may start new dialogs: take the finished ones out first.
    std::vector<std::unique_ptr<Dialog>> finished;
    for (auto it = mDialogs.begin(); it != mDialogs.end();) {
        if ((*it)->finished) {
            finished.push_back(std::move(*it));
            it = mDialogs.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& dialog : finished) {
        // The Dialogs are owned by the local list now, so the answer stays valid during its
        // callback even if that callback changes mDialogs.
        if (dialog->done) dialog->done(dialog->context, dialog->answer);
    }
    return static_cast<std::int32_t>(finished.size());
}

}  // namespace qor::platform
