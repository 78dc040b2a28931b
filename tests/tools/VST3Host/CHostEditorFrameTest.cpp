/*
 * Opens a top-level X11 window served by the host's run loop, puts a plug-in style child window
 * into it from a second connection, resizes it and closes it again. The inner block destroys the
 * frame while the host lives on, so the counts after it show whether the frame took its
 * descriptors and timer off the loop.
 */
#include "CHostEditorFrame.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/X11/X11Window.h"
#include "Platform/X11/XvfbTestSupport.h"

namespace qorhost {
namespace {

TEST(CHostEditorFrame, ATopLevelWindowRunByTheHostsLoopThatLeavesItWhenGone) {
    QOR_REQUIRE_X_DISPLAY();
    CHostContext host;
    {
        CHostEditorFrame frame(host);
        std::string error;
        EXPECT_FALSE(frame.open(0, 100, "no width", error));
        EXPECT_EQ(frame.id(), 0u);
        ASSERT_TRUE(frame.open(320, 200, "frame", error)) << error;
        EXPECT_NE(frame.id(), 0u);
        EXPECT_EQ(host.eventHandlerCount(), 2u) << "the connection and the wake-up descriptor";
        EXPECT_EQ(host.timerCount(), 1u);

        // An editor's child window on a connection of its own, as a plug-in makes it.
        qor::platform::X11Window editor;
        ASSERT_TRUE(editor.openChild(frame.id(), 320, 200, error)) << error;
        EXPECT_EQ(frame.children(frame.id()), std::vector<std::uint32_t>{editor.id()});
        host.runFor(std::chrono::milliseconds(30));

        frame.resize(400, 260);
        std::int32_t w = 0, h = 0;
        // The size is asked for over the editor's own connection, so the resize must already have
        // reached the X server and not wait in the frame's request buffer.
        ASSERT_TRUE(editor.geometry(frame.id(), w, h)) << "the other client sees the new size at once";
        EXPECT_EQ(w, 400);
        EXPECT_EQ(h, 260);
        editor.close();
        host.runFor(std::chrono::milliseconds(30));
        EXPECT_TRUE(frame.children(frame.id()).empty());
    }
    EXPECT_EQ(host.eventHandlerCount(), 0u);
    EXPECT_EQ(host.timerCount(), 0u);
}

}  // namespace
}  // namespace qorhost
