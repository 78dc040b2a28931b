#include "Platform/X11/XvfbTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qor::test {

namespace {

// Starts Xvfb on `display` (empty: the first free number); ":N" with its
// process in `pid` once it takes connections, else empty.
std::string startXvfb(const std::string& display, pid_t& pid) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        // A test program that dies takes its server with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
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
    // Xvfb writes its display number once it takes connections.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) return ":" + number;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    return {};
}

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
            mDisplay = startXvfb(own, mPid);
            if (mDisplay.empty()) mDisplay = startXvfb("", mPid);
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
    pid_t mPid = -1;
    std::string mDisplay;
};

}  // namespace

const std::string& testDisplay() {
    static CXvfb xvfb;
    return xvfb.display();
}

namespace {

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string file = dirs.substr(at, end - at) + "/" + program;
        if (::access(file.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// Whether a window manager holds the screen's WM_S0 selection.
bool managed(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool owned = false;
    if (!xcb_connection_has_error(connection)) {
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 5, "WM_S0"), nullptr);
        if (atom) {
            xcb_get_selection_owner_reply_t* owner =
                xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
            owned = owner && owner->owner != XCB_NONE;
            std::free(owner);
            std::free(atom);
        }
    }
    xcb_disconnect(connection);
    return owned;
}

}  // namespace

CWindowManagerDisplay::CWindowManagerDisplay(const char* manager) {
    if (!onPath(manager) || !onPath("Xvfb")) return;
    const std::string display = startXvfb("", mXvfb);
    if (display.empty()) return;
    // The manager's environment, made before the fork.
    const std::string name = "DISPLAY=" + display;
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    }
    env.push_back(const_cast<char*>(name.c_str()));
    env.push_back(nullptr);
    mManager = ::fork();
    if (mManager == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvpe(manager, std::vector<char*>{const_cast<char*>(manager), nullptr}.data(), env.data());
        ::_exit(127);
    }
    if (mManager < 0) return;
    // A bound far beyond a manager's start-up on a busy machine.
    for (int i = 0; i < 400 && !mReady; ++i) {
        mReady = managed(display);
        if (!mReady) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (const char* before = std::getenv("DISPLAY")) {
        mHadDisplay = true;
        mSavedDisplay = before;
    }
    mSwitched = true;
    ::setenv("DISPLAY", display.c_str(), 1);
}

CWindowManagerDisplay::~CWindowManagerDisplay() {
    for (pid_t pid : {mManager, mXvfb}) {
        if (pid <= 0) continue;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    if (!mSwitched) return;
    if (mHadDisplay) {
        ::setenv("DISPLAY", mSavedDisplay.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace qor::test
