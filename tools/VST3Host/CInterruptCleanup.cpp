#include "CInterruptCleanup.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

namespace qorhost {

namespace {

// A path the handler removes: the main thread writes the buffer while the
// handler cannot see it, then publishes it; the handler takes it.
struct CSlot {
    std::unique_ptr<char[]> buffer;  // main thread
    std::atomic<const char*> armed{nullptr};
};
static_assert(std::atomic<const char*>::is_always_lock_free);
CSlot gTemporary, gMade, gRenameTarget;
std::string gMadeByRename;  // main thread

enum ERenaming : int { kNone, kToMade, kToOutput };
std::atomic<int> gRenaming{kNone};  // main thread writes, the handler reads
std::atomic<bool> gDone{false};     // the output took its name; main thread or handler writes
std::atomic<pid_t> gMainThread{0};  // install() writes, the handler reads

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void disarm(CSlot& slot) {
    // Taken by a handler on another thread: it may still read the path
    // before it exits, so the buffer stays.
    if (slot.armed.exchange(nullptr) == nullptr && slot.buffer) {
        (void)slot.buffer.release();
        return;
    }
    slot.buffer.reset();
}

void arm(CSlot& slot, const std::string& path) {
    disarm(slot);
    slot.buffer = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(slot.buffer.get(), path.c_str(), path.size() + 1);
    slot.armed.store(slot.buffer.get());
}

extern "C" void onInterrupt(int signal) {
    if (gDone.load()) return;
    const int savedErrno = errno;
    // Handled on the main thread, which then prints nothing after the note:
    // a plug-in thread that took the signal passes it on.
    if (const pid_t main = gMainThread.load(); main != 0 && ::gettid() != main) {
        ::syscall(SYS_tgkill, ::getpid(), main, signal);
        errno = savedErrno;
        return;
    }
    const int renaming = gRenaming.load();
    // The rename and this unlink exclude each other: a temporary that is
    // gone while it is being renamed has taken its name.
    const char* temporary = gTemporary.armed.exchange(nullptr);
    const bool renamed = temporary && ::unlink(temporary) != 0 && errno == ENOENT && renaming != kNone;
    if (renamed && renaming == kToOutput) {
        gDone.store(true);
        gTemporary.armed.store(temporary);  // untrack() frees it as usual
        errno = savedErrno;
        return;
    }
    if (renamed)
        if (const char* made = gRenameTarget.armed.exchange(nullptr)) ::unlink(made);
    if (const char* made = gMade.armed.exchange(nullptr)) ::unlink(made);
    static const char kNote[] = "qorvst3host: interrupted; nothing written\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    ::_exit(128 + signal);
}

}  // namespace

void CInterruptCleanup::install() {
    gMainThread.store(::gettid());
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // The handler returns once the job is done: its last writes go on.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
    for (const int signal : kSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

CInterruptCleanup::CHeld::CHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : kSignals) sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &mBefore);
}

CInterruptCleanup::CHeld::~CHeld() { ::pthread_sigmask(SIG_SETMASK, &mBefore, nullptr); }

void CInterruptCleanup::track(const std::string& path) {
    // A new temporary is a new job, not done yet.
    gDone.store(false);
    arm(gTemporary, path);
}

void CInterruptCleanup::untrack() { disarm(gTemporary); }

void CInterruptCleanup::trackMade(const std::string& path) { arm(gMade, path); }

void CInterruptCleanup::untrackMade() { disarm(gMade); }

void CInterruptCleanup::renaming(const std::string& target, bool final) {
    if (!final) arm(gRenameTarget, target), gMadeByRename = target;
    gRenaming.store(final ? kToOutput : kToMade);
}

void CInterruptCleanup::renamed(bool done) {
    const int renaming = gRenaming.load();
    if (done && renaming == kToOutput) gDone.store(true);
    // Made before the rename's own slot goes, so no moment lacks either.
    if (done && renaming == kToMade) trackMade(gMadeByRename);
    gRenaming.store(kNone);
    disarm(gRenameTarget);
    if (done) untrack();
}

}  // namespace qorhost
