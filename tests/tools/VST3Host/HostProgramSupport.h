#pragma once
// Runs the built test host as a user's shell does: each argument passed as
// it is, everything printed into one file, and INT, TERM, HUP, QUIT and
// PIPE at their defaults (a test runner started in the background may
// ignore INT and QUIT).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace qorhost::testsupport {

// Runs `words` (the first searched in PATH), or -1 when it could not start.
// `report` (when not -1) takes the standard output instead; `ownGroup`
// puts it in a process group of its own, as a terminal's foreground job.
inline pid_t startProgram(std::vector<std::string> words, const std::string& printed, int report = -1,
                          bool ownGroup = false) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    if (report >= 0) posix_spawn_file_actions_adddup2(&files, report, 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&signals, s);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), environ) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return pid;
}

// The test host's process, or -1 when it could not start. `wrapper`
// (searched in PATH) runs the program, as `unshare -p -f` does.
inline pid_t startHost(const std::vector<std::string>& args, const std::string& printed, int report = -1,
                       const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> words = wrapper;
    words.push_back(QOR_HOST_PROGRAM);
    words.insert(words.end(), args.begin(), args.end());
    return startProgram(std::move(words), printed, report);
}

// The exit status; -1 when it did not exit (killed, or never started).
inline int waitForHost(pid_t pid) {
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the program stops itself (QOR_TEST_STOP_AT); false when it
// ended instead, with its exit status in `status`.
inline bool waitUntilStopped(pid_t pid, int& status) {
    int raw = 0;
    while (::waitpid(pid, &raw, WUNTRACED) < 0)
        if (errno != EINTR) return status = -1, false;
    if (WIFSTOPPED(raw)) return true;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return false;
}

inline int runHost(const std::vector<std::string>& args, const std::string& printed) {
    return waitForHost(startHost(args, printed));
}

}  // namespace qorhost::testsupport
