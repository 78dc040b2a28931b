#pragma once
// The X display of the tests that need a real window: $QOR_TEST_DISPLAY when
// set (scripts/test.sh starts one Xvfb they share), else an Xvfb of the test
// program's own, started at first use on a free display number (Xvfb picks
// it) and stopped at exit; without Xvfb an existing $DISPLAY; else none, and
// the tests skip. DISPLAY is set to it, so code that opens the default
// display lands there.
#include <string>

#include <gtest/gtest.h>

namespace qor::test {

// ":N", or empty when no display can be had.
const std::string& testDisplay();

}  // namespace qor::test

#define QOR_REQUIRE_X_DISPLAY()                                                       \
    do {                                                                              \
        if (::qor::test::testDisplay().empty()) GTEST_SKIP() << "no X display (Xvfb)"; \
    } while (false)
