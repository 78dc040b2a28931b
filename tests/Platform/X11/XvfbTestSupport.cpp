#include "Platform/X11/XvfbTestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace qor::test {

namespace {

class CXvfb {
public:
    CXvfb() {
        // scripts/test.sh runs one Xvfb for every test program.
        if (const char* shared = std::getenv("QOR_TEST_DISPLAY"); shared && shared[0]) {
            mDisplay = shared;
        } else {
            // Low numbers are what every Xvfb on the machine tries first; a
            // number of our own keeps other programs' servers apart. Without
            // -noreset the server resets, refusing connections for a moment,
            // whenever a test's last client goes.
            std::string own(":");
            own += std::to_string(100 + ::getpid() % 20000);
            start(own);
            if (mDisplay.empty()) start("");
        }
        if (mDisplay.empty())
            if (const char* existing = std::getenv("DISPLAY"); existing && existing[0]) mDisplay = existing;
        if (!mDisplay.empty()) ::setenv("DISPLAY", mDisplay.c_str(), 1);
    }
    ~CXvfb() {
        if (mPid <= 0) return;
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
    }
    const std::string& display() const { return mDisplay; }

private:
    // `display` empty: the first free number.
    void start(const std::string& display) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // No reset when the last client goes: a test connecting meanwhile would be refused.
            if (display.empty()) {
                ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x1024x24",
                         static_cast<char*>(nullptr));
            } else {
                ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
                         "1280x1024x24", static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(fds[1]);
        mPid = pid;
        // Xvfb writes its display number once it takes connections.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (::poll(&wait, 1, 10000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        ::close(fds[0]);
        if (!number.empty()) {
            mDisplay = ":" + number;
            return;
        }
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
        mPid = -1;
    }

    pid_t mPid = -1;
    std::string mDisplay;
};

}  // namespace

const std::string& testDisplay() {
    static CXvfb xvfb;
    return xvfb.display();
}

}  // namespace qor::test
