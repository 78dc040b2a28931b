#include "Platform/DesktopLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "Platform/WindowSystem.h"

extern char** environ;

namespace qor::platform {

namespace {

constexpr int kSpawnFailed = 127;

}  // namespace

int spawnFromPath(char* const* argv, int stdoutFd, bool newSession, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions)) return rc;
    posix_spawnattr_t attr;
    if (int rc = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // The host's descriptors (audio devices, its display connection) stay
    // with the host, and its signal set-up with its own threads.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc;
}

bool spawnDetached(const std::vector<std::string>& argv, std::string& error) {
    if (argv.empty() || argv[0].empty()) {
        error = "no program to start";
        return false;
    }
    // Built before the fork: the child only spawns and exits.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Double fork: the short-lived middle child starts the helper in a
    // session of its own and exits at once, so init reaps the helper and the
    // caller waits only for the spawn itself, never for the helper.
    const pid_t middle = fork();
    if (middle == 0) {
        pid_t helper = 0;
        _exit(spawnFromPath(args.data(), -1, true, helper) == 0 ? 0 : kSpawnFailed);
    }
    if (middle < 0) {
        error = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(middle, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != middle || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "could not start " + argv[0];
        return false;
    }
    return true;
}

bool openUrlOnDesktop(const std::string& url, std::string& error) {
    // xdg-open takes a leading "-" as an option of its own.
    if (url.empty() || url[0] == '-' || !WindowSystem::isOpenableUrl(url)) {
        error = "refused link: " + url;
        return false;
    }
    return spawnDetached({"xdg-open", url}, error);
}

}  // namespace qor::platform
