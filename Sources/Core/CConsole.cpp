/*
 * Sends log text to the installed console object and, when a path is set, to a log file. The
 * formatting functions fill bounded stack buffers and end in print, which calls the console before
 * it takes the log lock, then opens, writes and closes the file. One process-wide state holds the
 * lock, the path and the flag that makes the next write truncate. The console pointer and the
 * has-path flag are atomics, so print needs no lock when no file is set.
 */
#include "Core/CConsole.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Core/CClassicLocale.h"
#include "Core/CMutexGuard.h"
#include "Core/CString.h"

namespace qor {

namespace {

// Lives for the whole process: no destructor, so a line logged by another
// static object's destructor still finds the lock.
struct LogState {
    LogState() {
        initRecursiveMutex(&mutex);
    }

    pthread_mutex_t mutex;
    char* path = nullptr;          // malloc'd, null when no log file; under mutex
    bool rewritePending = true;    // under mutex
    // Mirrors path != nullptr for readers without the mutex; print tests path again under the
    // lock, because it may have changed in between.
    std::atomic<bool> hasPath{false};
    std::atomic<CConsole*> console{nullptr};
};

// Built on first use, so a line logged from another static object's constructor already finds the
// state.
LogState& logState() {
    static LogState state;
    return state;
}

class LogLock {
public:
    explicit LogLock(LogState& state) : mState(state) { pthread_mutex_lock(&mState.mutex); }
    ~LogLock() { pthread_mutex_unlock(&mState.mutex); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    LogState& mState;
};

// Copies at most room − 1 bytes of a NUL-terminated text and terminates.
void copyCut(char* out, std::size_t room, const char* text) {
    // room must be at least 1: with 0, room - 1 wraps to the largest size_t and the copy is no
    // longer bounded.
    const std::size_t n = strnlen(text, room - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

// The low byte of each character, cut to room − 1 characters.
void narrowCut(char* out, std::size_t room, const CString& text) {
    std::size_t n = static_cast<std::size_t>(text.length());
    if (n > room - 1) n = room - 1;
    if (text.isWide()) {
        const std::int32_t* chars = text.data32();
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(chars[i] & 0xFF);
    } else {
        std::memcpy(out, text.data8(), n);
    }
    out[n] = 0;
}

// Writes every part, resuming after short writes and interruptions; a
// failing write drops the rest (a log line has nowhere to report it).
void writeAll(int fd, iovec* parts, int count) {
    // Leading empty parts are passed over first, so a 0 from writev means no progress and ends the
    // loop.
    for (;;) {
        while (count > 0 && parts->iov_len == 0) ++parts, --count;
        if (count == 0) return;
        const ssize_t n = ::writev(fd, parts, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Steps over the parts this write finished, then into the one where it stopped: with parts
        // of 5 and 1 bytes and n = 3, the base moves by 3 and 2 bytes of the first part remain.
        auto done = static_cast<std::size_t>(n);
        while (done >= parts->iov_len) {
            done -= parts->iov_len;
            ++parts;
            if (--count == 0) return;
        }
        parts->iov_base = static_cast<char*>(parts->iov_base) + done;
        parts->iov_len -= done;
    }
}

void printJoined(const char* text, const char* fullName) {
    char line[CConsole::kLineBytes];
    copyCut(line, sizeof line, text);
    if (!fullName || !fullName[0]) {
        CConsole::print(line, true);
        return;
    }
    // "%s // %s", cut to the room (truncation is the point, so no snprintf).
    char joined[CConsole::kObjectLineBytes];
    std::size_t n = 0;
    // Each part gets the room the earlier ones left, less one byte for the NUL: after 1023 bytes
    // of text and 4 of separator, 252 remain for the name.
    for (const char* part : {static_cast<const char*>(line), " // ", fullName}) {
        const std::size_t k = strnlen(part, sizeof joined - 1 - n);
        std::memcpy(joined + n, part, k);
        n += k;
    }
    joined[n] = 0;
    CConsole::print(joined, true);
}

}  // namespace

CConsole::~CConsole() = default;

void CConsole::print(const char* text, bool newline) {
    if (!text) text = "";
    LogState& state = logState();
    if (CConsole* console = state.console.load(std::memory_order_acquire)) console->write(text);
    if (!state.hasPath.load(std::memory_order_acquire)) return;

    LogLock lock(state);
    if (!state.path) return;
    // Opened per line through a descriptor of our own: standard error stays
    // where the host put it, and a log file removed meanwhile comes back.
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (state.rewritePending ? O_TRUNC : O_APPEND);
    const int fd = ::open(state.path, mode, 0644);
    if (fd < 0) return;
    // Cleared once the open has succeeded, so a failed open leaves the truncation to the next
    // line.
    state.rewritePending = false;
    iovec parts[2] = {{const_cast<char*>(text), std::strlen(text)}, {const_cast<char*>("\n"), newline ? 1u : 0u}};
    writeAll(fd, parts, 2);
    ::close(fd);
}

void CConsole::clearLog() {
    LogState& state = logState();
    if (CConsole* console = state.console.load(std::memory_order_acquire)) console->clear();
    LogLock lock(state);
    state.rewritePending = true;
}

void CConsole::printAboutObject(const char* text, const CString& fullName) {
    if (fullName.isEmpty()) {
        printJoined(text ? text : "", nullptr);
        return;
    }
    // As large as the joined line, so the final cut of the name is left to printJoined, which
    // knows how much room the text took.
    char name[kObjectLineBytes];
    narrowCut(name, sizeof name, fullName);
    printJoined(text ? text : "", name);
}

void CConsole::printAboutObject(const char* text, const char* fullName) {
    printJoined(text ? text : "", fullName);
}

void CConsole::printLine(const char* format, ...) {
    char line[kLineBytes];
    std::va_list args;
    va_start(args, format);
    {
        // The inner scope gives the thread its own locale back before print runs the console's
        // write.
        const CClassicLocale classic;
        std::vsnprintf(line, sizeof line, format, args);
    }
    va_end(args);
    print(line, true);
}

void CConsole::printLineAbout(const CString& fullName, const char* format, ...) {
    char line[kLineBytes];
    std::va_list args;
    va_start(args, format);
    {
        const CClassicLocale classic;
        std::vsnprintf(line, sizeof line, format, args);
    }
    va_end(args);
    printAboutObject(line, fullName);
}

// Swaps the pointer without waiting for a print or clearLog on another thread that has already
// loaded the old console; the owner must rule that out before destroying it.
void CConsole::install(CConsole* console) {
    logState().console.store(console, std::memory_order_release);
}

CConsole* CConsole::installed() {
    return logState().console.load(std::memory_order_acquire);
}

namespace {

// Keeps a copy, so the caller's string need not outlive the call. A null or empty path, or a
// failed allocation, turns file output off.
void chooseLogFile(const char* path, bool rewrite) {
    LogState& state = logState();
    LogLock lock(state);
    std::free(state.path);
    state.path = nullptr;
    if (path && path[0]) {
        const std::size_t n = std::strlen(path);
        state.path = static_cast<char*>(std::malloc(n + 1));
        if (state.path) std::memcpy(state.path, path, n + 1);
    }
    state.rewritePending = rewrite;
    state.hasPath.store(state.path != nullptr, std::memory_order_release);
}

}  // namespace

void CConsole::setLogFilePath(const char* path) {
    chooseLogFile(path, true);
}

void CConsole::appendToLogFile(const char* path) {
    chooseLogFile(path, false);
}

bool CConsole::hasLogFile() {
    return logState().hasPath.load(std::memory_order_acquire);
}

std::int32_t CConsole::getLogFilePath(char* out, std::int32_t room) {
    LogState& state = logState();
    LogLock lock(state);
    const char* path = state.path ? state.path : "";
    if (out && room > 0) copyCut(out, static_cast<std::size_t>(room), path);
    return static_cast<std::int32_t>(std::strlen(path));
}

// The mutex is recursive, so print can take it again on the holding thread. It orders file output
// only, since console objects are called outside it.
void CConsole::lockLog() {
    pthread_mutex_lock(&logState().mutex);
}

void CConsole::unlockLog() {
    pthread_mutex_unlock(&logState().mutex);
}

}  // namespace qor
