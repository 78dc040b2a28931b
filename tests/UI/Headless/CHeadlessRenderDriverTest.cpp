/*
 * Drives the headless render driver with a fixed scene and checks both the picture and the error
 * path. A scene object builds its colours, layers and blits in its constructor, then serves as the
 * context pointer of a static callback, which clips window-space shapes to the tile it is given.
 * The golden test renders at four scales, compares the single-threaded frame with a stored image,
 * and the eight-thread frame with the single-threaded one. A second test makes a tile fail and
 * counts the frames that still reach the surface.
 */
#include "UI/Headless/CHeadlessRenderDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CLayerBlit.h"
#include "UI/Headless/GoldenTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessSurface;
using platform::HeadlessWindowSystem;

// Layers drawn procedurally: a disc with a soft edge and ramp indices rising
// to the right, so every run kind and depth shows.
std::vector<std::uint8_t> discInput(std::int32_t side) {
    std::vector<std::uint8_t> input(static_cast<std::size_t>(side * side) * 4);
    // With 40 pixels a side c is 19.5, between the two middle pixels, which keeps the disc
    // symmetric.
    const double c = (side - 1) / 2.0;
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t x = 0; x < side; ++x) {
            // The depth inside the disc's edge in pixels, zero outside. The fourth byte is 64
            // times this, so it climbs over about four pixels and then stays at 255.
            const double d = std::max(0.0, c + 0.5 - std::hypot(x - c, y - c));
            std::uint8_t* p = &input[static_cast<std::size_t>(y * side + x) * 4];
            // Dividing by side - 1 makes the last pixel reach exactly 255, so side must be at
            // least 2.
            p[0] = static_cast<std::uint8_t>(x * 255 / (side - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / (side - 1));
            p[2] = static_cast<std::uint8_t>(255 - x * 255 / (side - 1));
            p[3] = static_cast<std::uint8_t>(std::min(255.0, d * 64.0));
        }
    }
    return input;
}

// Fills, lines, blended fills, an XOR and blits of each depth, laid out in
// window pixels and scaled with the window so every scale shows the same
// picture.
class CGoldenScene {
public:
    // All colours, layers and blits are prepared here, before a tile is drawn. draw assigns no
    // member, which matters because tiles drawn on several threads share this one object.
    explicit CGoldenScene(double scale) : mScale(scale) {
        mBack = test::linearColor(30, 60, 90);
        mWarm.buildRamp(255, 128, 0, 1.0, 1.0, 0.0);
        mCool = test::linearColor(40, 200, 160, 0.5);
        for (std::int32_t i = 0; i < 3; ++i) {
            // The depths are 1, 2 and 4 for i = 0, 1 and 2.
            const std::int32_t depth = i == 2 ? 4 : i + 1;
            test::encodeLayer(mLayers[i], depth, 40, 40, discInput(40), 2, 3);
            mBlits[i].prepare(mLayers[i], mWarm, false, i == 1 ? 0.6 : 1.0);
        }
    }

    static CError* drawTile(void* context, CLinearBitmapDC& tile, const CRect& area) {
        static_cast<CGoldenScene*>(context)->draw(tile, area);
        return nullptr;
    }

private:
    // Rounds to the nearest pixel by truncating after adding a half, which holds only for values
    // that are not negative. At scale 1.25, px(130) is 162.5 + 0.5 = 163.
    std::int32_t px(double v) const { return static_cast<std::int32_t>(v * mScale + 0.5); }

    // The part of a window rectangle inside the tile, in tile pixels.
    static CRect clip(const CRect& r, const CRect& area) {
        // A rectangle that misses the tile comes out with a zero or negative width or height, so
        // callers test isEmpty before drawing. For x 120 to 340 and a tile starting at 256 with
        // width 144, the result starts at 0 and is 84 wide.
        const std::int32_t left = std::max(r.x, area.x);
        const std::int32_t top = std::max(r.y, area.y);
        const std::int32_t right = std::min(r.x + r.w, area.x + area.w);
        const std::int32_t bottom = std::min(r.y + r.h, area.y + area.h);
        return {left - area.x, top - area.y, right - left, bottom - top};
    }

    void fill(CLinearBitmapDC& tile, const CRect& area, const CRect& r, const CColor& c, std::int32_t k, double o) {
        const CRect inside = clip(r, area);
        if (!inside.isEmpty()) tile.fillRect(inside, c, k, o);
    }

    void draw(CLinearBitmapDC& tile, const CRect& area) {
        // Reaching from the window origin to the tile's far corner, this clips to exactly the
        // whole tile wherever the tile lies.
        fill(tile, area, {0, 0, area.x + area.w, area.y + area.h}, mBack, 255, 1.0);
        fill(tile, area, {px(20), px(20), px(200), px(120)}, mWarm, 200, 1.0);
        fill(tile, area, {px(120), px(60), px(220), px(140)}, mCool, 255, 1.0);
        fill(tile, area, {px(60), px(150), px(300), px(30)}, mWarm, 90, 0.25);
        const CRect x = clip({px(300), px(10), px(60), px(60)}, area);
        if (!x.isEmpty()) tile.xorRect(x, 0, 255, 255, 255);
        for (std::int32_t i = 0; i < 12; ++i) {
            const std::int32_t y = px(10 + i * 20) - area.y;
            const std::int32_t x0 = std::max(px(10), area.x) - area.x;
            // Line ends are inclusive, hence the - 1. A tile the line does not reach gets x0 > x1
            // and is skipped.
            const std::int32_t x1 = std::min(px(380), area.x + area.w - 1) - area.x;
            if (y >= 0 && y < area.h && x0 <= x1) tile.drawHLine(x0, x1, y, 250, 250, 250, i % 2 ? 16384 : 32768);
            const std::int32_t vx = px(10 + i * 30) - area.x;
            const std::int32_t y0 = std::max(px(5), area.y) - area.y;
            const std::int32_t y1 = std::min(px(250), area.y + area.h - 1) - area.y;
            if (vx >= 0 && vx < area.w && y0 <= y1) tile.drawVLine(vx, y0, y1, 255, 0, 80, 24000);
        }
        // The blits are not clipped beforehand: their position is negative when they start in an
        // earlier tile, and the whole tile rectangle goes with them.
        const CRect all{0, 0, area.w, area.h};
        for (std::int32_t i = 0; i < 3; ++i) {
            // Across tile edges at every scale.
            tile.blitLayer(mBlits[i], px(230 + i * 45) - area.x, px(130) - area.y, all);
        }
    }

    double mScale;
    CColor mBack, mWarm, mCool;
    CImageLayer mLayers[3];
    CLayerBlit mBlits[3];
};

TEST(CHeadlessRenderDriver, GoldenSceneIsTheSameAtEveryScaleWithOneOrEightThreads) {
    for (const double scale : {1.0, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        std::vector<std::uint8_t> frames[2];
        // The calling thread draws too, so 0 and 7 workers mean one and eight threads.
        for (const std::int32_t workers : {0, 7}) {
            HeadlessWindowSystem system;
            platform::SurfaceOptions options;
            options.frame = {0, 0, 400, 260};
            auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, nullptr));
            // The scale must be set before layout, so that the tiles are laid out for the scaled
            // surface.
            surface->setBackingScale(scale);
            CHeadlessRenderDriver driver(*surface);
            driver.layout();
            ASSERT_GT(driver.tileCount(), 1) << "the scene must cross tile edges";
            CGoldenScene scene(scale);
            CError* error = driver.renderFrame(&CGoldenScene::drawTile, &scene, workers);
            ASSERT_EQ(error, nullptr);
            frames[workers ? 1 : 0] = surface->pixels();
            // Only the single-threaded frame meets the golden; the comparison after the loop
            // covers the other.
            if (!workers) test::expectMatchesGolden(*surface, "scene-" + std::to_string(static_cast<int>(scale * 100)));
        }
        EXPECT_TRUE(frames[0] == frames[1]) << "eight drawing threads give another frame than one";
    }
}

TEST(CHeadlessRenderDriver, ATileErrorIsReturnedAndTheFrameStillPresented) {
    HeadlessWindowSystem system;
    platform::SurfaceOptions options;
    options.frame = {0, 0, 500, 300};
    auto* surface = static_cast<HeadlessSurface*>(system.createSurface(options, nullptr));
    CHeadlessRenderDriver driver(*surface);
    driver.layout();
    const auto failSecond = [](void*, CLinearBitmapDC& tile, const CRect& area) -> CError* {
        tile.xorRect({0, 0, area.w, area.h}, 255, 255, 255, 255);
        // Tiles in the top row fail unless they start at the left edge, so good and failing tiles
        // mix in one frame.
        if (area.x == 0 || area.y != 0) return nullptr;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, CString("@qorstr_test_Tile Broken tile."));
    };
    for (const std::int32_t workers : {0, 3}) {
        SCOPED_TRACE(workers);
        // Drops the frames of the previous pass, so the count below belongs to this render alone.
        surface->clearFrames();
        CError* error = driver.renderFrame(failSecond, nullptr, workers);
        EXPECT_NE(error, nullptr);
        // The caller owns the returned error and has to destroy it.
        CError::destroy(error);
        // One presented frame per tile, the failing ones included.
        EXPECT_EQ(surface->frames().size(), static_cast<std::size_t>(driver.tileCount()));
    }
}

}  // namespace
}  // namespace qor
