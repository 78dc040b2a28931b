#pragma once
// The X display of the tests that need a real window: $QOR_TEST_DISPLAY when
// set (scripts/test.sh starts one Xvfb they share), else an Xvfb of the test
// program's own, started at first use on a free display number (Xvfb picks
// it) and stopped at exit; without Xvfb an existing $DISPLAY; else none, and
// the tests skip. DISPLAY is set to it, so code that opens the default
// display lands there.
#include <sys/types.h>

#include <string>

#include <gtest/gtest.h>

namespace qor::test {

// ":N", or empty when no display can be had.
const std::string& testDisplay();

// An Xvfb of its own with a window manager on it (`manager`, found on
// PATH), which DISPLAY names while this lives; the name DISPLAY had comes
// back after. Not ok() when the manager is not installed or never takes
// the screen. For tests of what a real window manager does to our windows.
class CWindowManagerDisplay {
public:
    explicit CWindowManagerDisplay(const char* manager);
    ~CWindowManagerDisplay();
    CWindowManagerDisplay(const CWindowManagerDisplay&) = delete;
    CWindowManagerDisplay& operator=(const CWindowManagerDisplay&) = delete;

    bool ok() const { return mReady; }

private:
    pid_t mXvfb = -1;
    pid_t mManager = -1;
    bool mSwitched = false;  // DISPLAY names this one
    bool mHadDisplay = false;
    std::string mSavedDisplay;
    bool mReady = false;
};

}  // namespace qor::test

#define QOR_REQUIRE_X_DISPLAY()                                                       \
    do {                                                                              \
        if (::qor::test::testDisplay().empty()) GTEST_SKIP() << "no X display (Xvfb)"; \
    } while (false)
