#pragma once
// Starts desktop helper programs (browser opener, file dialogs) without a
// shell: the program is found on PATH and gets its arguments as a vector,
// so no byte of them is ever parsed. A detached helper is reaped by init,
// so a plug-in leaves no zombie in its host. Any thread; the calls return
// once the helper was started, without waiting for it to finish.
#include <sys/types.h>

#include <string>
#include <vector>

namespace qor::platform {

// posix_spawnp of argv[0] (null-terminated vector) with stdin from
// /dev/null, stdout onto `stdoutFd` (-1: inherited), every descriptor above
// stderr closed, an empty signal mask, and with `newSession` a session of
// its own. 0, or the errno value of the failure.
int spawnFromPath(char* const* argv, int stdoutFd, bool newSession, pid_t& pid);

// Runs argv[0] (found on PATH) with `argv` in a new session, its descriptors
// above stderr closed. False with a reason when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv, std::string& error);

// Hands a link to the desktop's default handler (`xdg-open`). Only links
// WindowSystem::isOpenableUrl accepts; anything that could read as an
// option is refused.
bool openUrlOnDesktop(const std::string& url, std::string& error);

}  // namespace qor::platform
