/*
 * Drives X11Window against a live X server: one test takes a child window through open, resize,
 * close and reopen inside a host window, the other tries parents and a display that have to be
 * refused with a message.
 */
#include "Platform/X11/X11Window.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/XvfbTestSupport.h"

namespace qor::platform {
namespace {

TEST(X11Window, ChildSitsInItsParentFollowsResizesAndGoesOnClose) {
    // This also sets DISPLAY on first use, so it comes before a window is opened; its skip returns
    // from the test body.
    QOR_REQUIRE_X_DISPLAY();
    std::string error;
    X11Window host;
    ASSERT_TRUE(host.openTopLevel(640, 480, "host", error)) << error;
    X11Window child;
    ASSERT_TRUE(child.openChild(host.id(), 300, 200, error)) << error;
    EXPECT_GE(child.fileDescriptor(), 0);

    EXPECT_EQ(host.children(host.id()), std::vector<std::uint32_t>{child.id()});
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(host.geometry(child.id(), w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);

    child.resize(410, 250);
    ASSERT_TRUE(host.geometry(child.id(), w, h));
    EXPECT_EQ(w, 410);
    EXPECT_EQ(h, 250);
    EXPECT_GE(child.processEvents(), 1) << "mapping and resizing report to the window";

    child.close();
    EXPECT_FALSE(child.isOpen());
    EXPECT_EQ(child.fileDescriptor(), -1);
    EXPECT_TRUE(host.children(host.id()).empty()) << "the child is gone once close returns";
    // A window is made again on the same object.
    ASSERT_TRUE(child.openChild(host.id(), 10, 10, error)) << error;
    EXPECT_EQ(host.children(host.id()).size(), 1u);
}

TEST(X11Window, RefusesAMissingParentOrDisplayWithAReason) {
    QOR_REQUIRE_X_DISPLAY();
    std::string error;
    X11Window host;
    ASSERT_TRUE(host.openTopLevel(100, 100, "host", error)) << error;
    // Saved before close, so that the second case below has an id that once named a window.
    const std::uint32_t gone = host.id();
    host.close();

    struct Case {
        const char* what;
        std::uint32_t parent;
        const char* display;
    };
    // Parent 1 is non-zero, which keeps the last row from repeating the missing parent of the
    // first.
    const Case cases[] = {
        {"no parent", 0, nullptr},
        {"a parent that was destroyed", gone, nullptr},
        {"a display nobody serves", 1, ":4093"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X11Window child;
        // The rows share one string; without clearing, an earlier row's message would satisfy the
        // non-empty check.
        error.clear();
        EXPECT_FALSE(child.openChild(c.parent, 50, 50, error, c.display));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(child.isOpen()) << "a refused window leaves no connection behind";
        EXPECT_EQ(child.id(), 0u);
    }
}

}  // namespace
}  // namespace qor::platform
