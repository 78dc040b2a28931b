#include "UI/CKeyFocusHolder.h"

#include <gtest/gtest.h>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessSurface;
using platform::HeadlessWindowSystem;
using test::CServicesTree;
using test::windowViewXml;

HeadlessSurface* newSurface(HeadlessWindowSystem& system) {
    return static_cast<HeadlessSurface*>(system.createSurface(platform::SurfaceOptions{}, nullptr));
}

TEST(CKeyFocusHolder, OneWindowHoldsTheFocusAtATime) {
    HeadlessWindowSystem system;
    HeadlessSurface* surfaceA = newSurface(system);
    HeadlessSurface* surfaceB = newSurface(system);
    CServicesTree tree(windowViewXml("a") + windowViewXml("b"));
    CKeyFocusHolder& holder = tree.sharedData()->keyFocusHolder;
    CWindowRenderer* a = tree.window("a");
    CWindowRenderer* b = tree.window("b");
    EXPECT_EQ(holder.getHolder(), nullptr);

    holder.acquire(a, surfaceA);
    EXPECT_TRUE(holder.holds(a));
    EXPECT_TRUE(surfaceA->hasKeyFocus());
    holder.acquire(b, surfaceB);
    EXPECT_EQ(holder.getHolder(), b);
    EXPECT_TRUE(surfaceB->hasKeyFocus());

    holder.release(a);
    EXPECT_EQ(holder.getHolder(), b) << "only the holder lets go";
    // The holder acquiring again does not take the desktop's focus again.
    surfaceA->takeKeyFocus();
    holder.acquire(b, surfaceB);
    EXPECT_TRUE(surfaceA->hasKeyFocus());
    holder.release(b);
    EXPECT_EQ(holder.getHolder(), nullptr);
}

// A window that lets go gives the desktop's key focus back (to the host's
// window, for an embedded editor); one that no longer holds it gives nothing.
TEST(CKeyFocusHolder, LettingGoGivesTheDesktopsFocusBack) {
    HeadlessWindowSystem system;
    HeadlessSurface* surfaceA = newSurface(system);
    HeadlessSurface* surfaceB = newSurface(system);
    CServicesTree tree(windowViewXml("a") + windowViewXml("b"));
    CKeyFocusHolder& holder = tree.sharedData()->keyFocusHolder;
    CWindowRenderer* a = tree.window("a");
    CWindowRenderer* b = tree.window("b");
    a->contentSurface = surfaceA;
    b->contentSurface = surfaceB;

    holder.acquire(a, surfaceA);
    ASSERT_TRUE(surfaceA->hasKeyFocus());
    holder.release(a);
    EXPECT_FALSE(surfaceA->hasKeyFocus()) << "given back";

    holder.acquire(a, surfaceA);
    holder.acquire(b, surfaceB);
    EXPECT_TRUE(surfaceB->hasKeyFocus()) << "the second window took it after the first gave it back";
    holder.release(a);
    EXPECT_TRUE(surfaceB->hasKeyFocus()) << "a window that no longer holds it gives nothing";
    holder.release(b);
    EXPECT_FALSE(surfaceB->hasKeyFocus());
    a->contentSurface = nullptr;
    b->contentSurface = nullptr;
}

TEST(CKeyFocusHolder, EachEditorHasItsOwnHolder) {
    CServicesTree first(windowViewXml("main"));
    CServicesTree second(windowViewXml("main"));
    first.sharedData()->keyFocusHolder.acquire(first.window("main"), nullptr);
    EXPECT_EQ(second.sharedData()->keyFocusHolder.getHolder(), nullptr);
    EXPECT_FALSE(second.sharedData()->keyFocusHolder.holds(second.window("main")))
        << "a window of the same name in another instance";
    EXPECT_TRUE(first.sharedData()->keyFocusHolder.holds(first.window("main")));
}

TEST(CKeyFocusHolder, AReleasedWindowLetsGoAndItsNamesakeIsAnotherWindow) {
    HeadlessWindowSystem system;
    HeadlessSurface* surface = newSurface(system);
    CServicesTree tree(windowViewXml("main"));
    CKeyFocusHolder& holder = tree.sharedData()->keyFocusHolder;
    holder.acquire(tree.window("main"), nullptr);
    tree.window("main")->release();
    EXPECT_EQ(holder.getHolder(), nullptr);

    CObject* view = tree.object("main");
    CObject* again = nullptr;
    CError* error = view->createChild(again, "test:closing-window", "window");
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    ASSERT_EQ(again, tree.window("main"));
    EXPECT_EQ(holder.getHolder(), nullptr);
    holder.acquire(tree.window("main"), surface);
    EXPECT_TRUE(surface->hasKeyFocus()) << "the new window takes the focus";
}

}  // namespace
}  // namespace qor
