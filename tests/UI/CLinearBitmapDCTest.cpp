/*
 * Checks how CLinearBitmapDC puts its pixels on a window surface, using a headless surface that
 * records the presented frames and exposes its own pixels. The tests size the bitmap, place it in
 * the window through the origin and present fields, call presentRect with a dirty rectangle in
 * window pixels and then read the surface back. The last test follows the pixel memory through
 * resize and release and ends with a present that must do nothing.
 */
#include "UI/CLinearBitmapDC.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/BitmapTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessSurface;
using platform::HeadlessWindowSystem;

std::string str(const platform::PixelRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

// The casts drop any fraction, so point rectangles are compared by their whole parts; the expected
// values below are whole anyway.
std::string str(const platform::PointRect& r) {
    return std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + "," +
           std::to_string(static_cast<int>(r.w)) + "," + std::to_string(static_cast<int>(r.h));
}

TEST(CLinearBitmapDC, PresentSnapsToThePixelStepAndKeepsThePointRectangle) {
    // The dirty rectangle is cut to the present area and its edges move outward to multiples of
    // step. In the first case x runs 3..13 and becomes 0..16, y runs 5..15 and becomes 4..16,
    // which gives 0,4,16,12. Points are pixels divided by scale: 30,15,15,15 at 1.5 is
    // 20,10,10,10.
    const struct {
        double scale;
        std::int32_t step, originX, originY, presentWidth, presentHeight;
        CRect dirty;
        const char* pixels;  // "" when nothing is presented
        const char* points;
    } cases[] = {
        {1.0, 4, 0, 0, 32, 32, {3, 5, 10, 10}, "0,4,16,12", "0,4,16,12"},
        {2.0, 2, 0, 0, 32, 32, {2, 2, 4, 4}, "2,2,4,4", "1,1,2,2"},
        {2.0, 2, 0, 0, 32, 32, {3, 3, 2, 2}, "2,2,4,4", "1,1,2,2"},
        {1.5, 15, 30, 15, 30, 30, {31, 20, 4, 4}, "30,15,15,15", "20,10,10,10"},
        {1.0, 1, 10, 10, 8, 8, {0, 0, 12, 12}, "10,10,2,2", "10,10,2,2"},
        {1.0, 1, 0, 0, 32, 32, {40, 0, 5, 5}, "", ""},
        {1.0, 1, 0, 0, 32, 32, {4, 4, 0, 5}, "", ""},
    };
    HeadlessWindowSystem system;
    platform::SurfaceOptions options;
    options.frame = {0, 0, 64, 64};
    auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.dirty.x) + "," + std::to_string(c.dirty.y));
        CLinearBitmapDC dc;
        ASSERT_EQ(dc.resize(32, 32), nullptr);
        dc.scale = c.scale;
        dc.pixelStep = c.step;
        dc.originX = c.originX;
        dc.originY = c.originY;
        dc.presentWidth = c.presentWidth;
        dc.presentHeight = c.presentHeight;
        // The cases share one surface, so earlier frames must go first or the count of one below
        // would fail.
        surface->clearFrames();
        dc.presentRect(surface, c.dirty);
        if (*c.pixels == 0) {
            EXPECT_TRUE(surface->frames().empty());
            continue;
        }
        ASSERT_EQ(surface->frames().size(), 1u);
        EXPECT_EQ(str(surface->frames()[0].rect), c.pixels);
        EXPECT_EQ(str(surface->frames()[0].points), c.points);
    }
}

TEST(CLinearBitmapDC, PresentCopiesThePixelsToTheSamePlace) {
    HeadlessWindowSystem system;
    platform::SurfaceOptions options;
    options.frame = {0, 0, 40, 30};
    auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, nullptr));
    CLinearBitmapDC dc;
    ASSERT_EQ(dc.resize(16, 16), nullptr);
    dc.originX = 16;
    dc.originY = 8;
    dc.presentWidth = 16;
    dc.presentHeight = 16;
    test::fillAll(dc, {9, 8, 7, 255});
    // With the origin 16,8 added, bitmap pixel 2,3 lands on window pixel 18,11, in the last
    // presented row.
    test::setPixel(dc, 2, 3, {1, 2, 3, 4});
    dc.presentRect(surface, {0, 0, 20, 12});  // window pixels 16..19 × 8..11
    auto at = [&](std::int32_t x, std::int32_t y) {
        // Surface rows follow one another without padding, at four bytes a pixel.
        const std::uint8_t* p = &surface->pixels()[static_cast<std::size_t>(y * surface->pixelWidth() + x) * 4];
        return test::CPixel{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(test::str(at(18, 11)), test::str({1, 2, 3, 4}));
    EXPECT_EQ(test::str(at(19, 8)), test::str({9, 8, 7, 255}));
    EXPECT_EQ(test::str(at(20, 8)), test::str({0, 0, 0, 0})) << "right of the dirty rectangle";
    EXPECT_EQ(test::str(at(16, 12)), test::str({0, 0, 0, 0})) << "below the dirty rectangle";
}

TEST(CLinearBitmapDC, ResizeAndReleaseManageThePixels) {
    CLinearBitmapDC dc;
    ASSERT_EQ(dc.resize(8, 4), nullptr);
    std::uint8_t* const pixels = dc.pixels;
    test::fillAll(dc, {5, 5, 5, 5});
    ASSERT_EQ(dc.resize(8, 4), nullptr);
    EXPECT_EQ(dc.pixels, pixels) << "the current size keeps the pixels";
    EXPECT_EQ(test::pixelAt(dc, 7, 3)[0], 5);
    // Column 15 lies beyond the old width of 8, so this reads memory that the fill with 5 did not
    // reach.
    ASSERT_EQ(dc.resize(16, 4, false), nullptr);
    EXPECT_EQ(test::str(test::pixelAt(dc, 15, 3)), test::str({0, 0, 0, 0})) << "new pixels start black";
    ASSERT_EQ(dc.resize(0, 4), nullptr);
    EXPECT_EQ(dc.pixels, nullptr);
    ASSERT_EQ(dc.resize(2, 2), nullptr);
    dc.release();
    EXPECT_EQ(dc.pixels, nullptr);
    EXPECT_EQ(dc.width, 0);
    HeadlessWindowSystem system;
    platform::SurfaceOptions options;
    options.frame = {0, 0, 8, 8};
    auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, nullptr));
    // A present area of 8 by 8 makes the missing pixels, not an empty area, the reason that no
    // frame arrives.
    dc.presentWidth = dc.presentHeight = 8;
    dc.presentRect(surface, {0, 0, 8, 8});
    EXPECT_TRUE(surface->frames().empty()) << "a released bitmap presents nothing";
}

}  // namespace
}  // namespace qor
