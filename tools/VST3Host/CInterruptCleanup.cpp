#include "CInterruptCleanup.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>

namespace qorhost {

namespace {

// The path the handler removes: the main thread writes the buffer while the
// handler cannot see it, then publishes it; the handler takes it.
std::unique_ptr<char[]> gBuffer;  // main thread
std::atomic<const char*> gArmed{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void onInterrupt(int signal) {
    if (const char* path = gArmed.exchange(nullptr)) ::unlink(path);
    static const char kNote[] = "qorvst3host: interrupted; nothing written\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    ::_exit(128 + signal);
}

}  // namespace

void CInterruptCleanup::install() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void CInterruptCleanup::track(const std::string& path) {
    untrack();
    gBuffer = std::make_unique<char[]>(path.size() + 1);
    std::memcpy(gBuffer.get(), path.c_str(), path.size() + 1);
    gArmed.store(gBuffer.get());
}

void CInterruptCleanup::untrack() {
    // Taken by a handler on another thread: it may still read the path
    // before it exits, so the buffer stays.
    if (gArmed.exchange(nullptr) == nullptr && gBuffer) {
        (void)gBuffer.release();
        return;
    }
    gBuffer.reset();
}

}  // namespace qorhost
