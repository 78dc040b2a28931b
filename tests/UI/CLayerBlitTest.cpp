#include "UI/CLayerBlit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CLinearBitmap.h"
#include "UI/PixelReferenceSupport.h"

namespace qor {
namespace {

using test::CPixel;
using test::pixelAt;

// 32-bit input pixel: blue (or index), green, red, alpha.
void put(std::vector<std::uint8_t>& input, std::int32_t index, std::uint8_t b, std::uint8_t g, std::uint8_t r,
         std::uint8_t a) {
    input[static_cast<std::size_t>(index) * 4 + 0] = b;
    input[static_cast<std::size_t>(index) * 4 + 1] = g;
    input[static_cast<std::size_t>(index) * 4 + 2] = r;
    input[static_cast<std::size_t>(index) * 4 + 3] = a;
}

TEST(CLayerBlit, PrepareTurnsOpacityIntoAlphaAndBlend) {
    CImageLayer layer;
    std::vector<std::uint8_t> input(4 * 4, 255);
    test::encodeLayer(layer, 1, 2, 2, input);
    const CColor full = test::linearColor(255, 255, 255, 1.0);
    const CColor half = test::linearColor(255, 255, 255, 0.5);
    const struct {
        const CColor* color;
        bool ignoreColorOpacity;
        double opacity;
        std::int32_t alpha;
        bool blend;
    } cases[] = {
        {&full, false, 0.0049, 0, false},
        {&full, false, 0.005, 164, true},
        {&half, false, 1.0, 16384, true},
        {&half, true, 1.0, 32768, false},
        {&full, false, 0.99609375, 32640, false},
        {&full, false, 0.9960784, 32639, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.opacity) + (c.ignoreColorOpacity ? " ignoring" : ""));
        CLayerBlit blit;
        blit.prepare(layer, *c.color, c.ignoreColorOpacity, c.opacity);
        EXPECT_EQ(blit.alpha, c.alpha);
        if (c.alpha > 0) {
            EXPECT_EQ(blit.blend, c.blend);
        }
    }

    // Nothing to draw: an empty layer, or raw pixels that are no run stream.
    CImageLayer empty;
    test::encodeLayer(empty, 1, 0, 3, {});
    CImageLayer raw;
    raw.initFromPixels(0, 1.0, 2, 2, 0, 0, 0, 0, 0, 0.0, 1, 0, input.data(), 32);
    for (const CImageLayer* nothing : {&empty, &raw}) {
        CLayerBlit blit;
        blit.prepare(*nothing, full, false, 1.0);
        EXPECT_EQ(blit.alpha, 0);
    }
}

TEST(CLayerBlit, KernelsGiveTheirDocumentedPixels) {
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(3, 1, true), nullptr);
    const CColor white = test::linearColor(255, 255, 255);

    // Depth 1, coverage 128 on black, opaque: floor(255 · 128 / 256) = 127.
    CImageLayer coverage;
    std::vector<std::uint8_t> input(3 * 4, 0);
    put(input, 0, 0, 0, 0, 128);
    test::encodeLayer(coverage, 1, 1, 1, input);
    CLayerBlit blit;
    blit.prepare(coverage, white, false, 1.0);
    test::fillAll(bitmap, {0, 0, 0, 9});
    bitmap.blitLayer(blit, 0, 0, {0, 0, 3, 1});
    EXPECT_EQ(test::str(pixelAt(bitmap, 0, 0)), test::str({127, 127, 127, 9})) << "X stays with a truncating blend";

    // Depth 4, solid run of (10, 20, 30) whose stored fourth byte is 0:
    // the opaque kernel stores (10, 20, 30, 255).
    CImageLayer solid;
    put(input, 0, 30, 20, 10, 255);
    put(input, 1, 30, 20, 10, 255);
    test::encodeLayer(solid, 4, 2, 1, input);
    std::uint8_t* value = solid.pixels.data() + 2 + 4 + 1;  // past the row table and the run header
    ASSERT_EQ(value[0], 10);
    value[3] = 0;
    blit.prepare(solid, white, false, 1.0);
    test::fillAll(bitmap, {1, 1, 1, 1});
    bitmap.blitLayer(blit, 1, 0, {0, 0, 3, 1});
    EXPECT_EQ(test::str(pixelAt(bitmap, 1, 0)), test::str({10, 20, 30, 255}));
    EXPECT_EQ(test::str(pixelAt(bitmap, 0, 0)), test::str({1, 1, 1, 1}));
}

TEST(CLayerBlit, ClippedRunsStartAtTheirFirstVisiblePixel) {
    // One row: 40 pixels with alpha (a two-byte header), then a 30-pixel
    // solid run, then 10 transparent; a second, empty row.
    const std::int32_t width = 80;
    std::vector<std::uint8_t> input(static_cast<std::size_t>(width) * 2 * 4, 0);
    for (std::int32_t x = 0; x < 40; ++x) put(input, x, 0, 0, static_cast<std::uint8_t>(x * 5), 100);
    for (std::int32_t x = 40; x < 70; ++x) put(input, x, 9, 8, 7, 255);
    CImageLayer layer;
    test::encodeLayer(layer, 4, width, 2, input, -3, 1);
    const CColor white = test::linearColor(255, 255, 255);
    CLayerBlit blit;
    blit.prepare(layer, white, false, 1.0);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(100, 4, true), nullptr);
    CLinearBitmap expected;
    expected.copyFrom(bitmap);
    const CRect clips[] = {{20, 0, 40, 4}, {50, 1, 5, 1}, {0, 0, 100, 4}, {39, 0, 2, 2}};
    for (const CRect& clip : clips) {
        SCOPED_TRACE(std::to_string(clip.x) + "+" + std::to_string(clip.w));
        bitmap.blitLayer(blit, 5, 0, clip);
        test::referenceBlitLayer(expected, blit, 5, 0, clip);
        ASSERT_EQ(test::firstDifference(bitmap, expected), "");
    }
    // Columns 2.. hold layer columns from 0 on (5 - 3); row 2 is empty.
    EXPECT_EQ(pixelAt(bitmap, 2 + 50, 1)[0], 7) << "the solid run";
    EXPECT_EQ(test::str(pixelAt(bitmap, 10, 2)), test::str({0, 0, 0, 0})) << "an empty row stays untouched";
}

TEST(CLayerBlit, ALayerOutsideTheClipReadsNoRun) {
    // Row offsets that point far outside the block: reading a run would be
    // out of bounds, which the sanitizer builds catch.
    CImageLayer layer;
    layer.width = 4;
    layer.height = 4;
    layer.depth = 1;
    layer.encoded = 1;
    layer.pixels.alloc(2 + 16);
    std::memset(layer.pixels.data(), 0x7F, 18);
    CLayerBlit blit;
    blit.prepare(layer, test::linearColor(255, 255, 255), false, 1.0);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(8, 8, true), nullptr);
    bitmap.blitLayer(blit, 10, 0, {0, 0, 8, 8});
    bitmap.blitLayer(blit, 0, 0, {4, 4, 4, 4});
    bitmap.blitLayer(blit, 0, 0, {0, 0, 0, 8});
    EXPECT_EQ(test::str(pixelAt(bitmap, 3, 3)), test::str({0, 0, 0, 0}));
}

// Every depth, opaque and blended, random layers with every run kind and
// random clips: the kernels agree with the per-pixel reference.
TEST(CLayerBlit, EveryDepthKindAndBlendMatchesThePerPixelReference) {
    std::mt19937 random(2024);
    const struct {
        std::int32_t depth;
        double opacity;
    } cases[] = {{1, 1.0}, {1, 0.37}, {2, 1.0}, {2, 0.61}, {4, 1.0}, {4, 0.23}, {4, 0.9960784}};
    for (const auto& c : cases) {
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE("depth " + std::to_string(c.depth) + ", opacity " + std::to_string(c.opacity) + ", round " +
                         std::to_string(round));
            const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 90);
            const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 6);
            CImageLayer layer;
            test::encodeLayer(layer, c.depth, w, h, test::randomLayerInput(w, h, random),
                              static_cast<std::int32_t>(random() % 7) - 3, static_cast<std::int32_t>(random() % 5) - 2);
            const CColor color = test::randomColor(random);
            CLayerBlit blit;
            blit.prepare(layer, color, false, c.opacity);
            ASSERT_EQ(blit.blend, c.opacity < 0.99609375);
            CLinearBitmap bitmap;
            ASSERT_EQ(bitmap.resize(100, 10, false), nullptr);
            test::fillRandom(bitmap, random);
            CLinearBitmap expected;
            expected.copyFrom(bitmap);
            const std::int32_t cx = static_cast<std::int32_t>(random() % 100);
            const std::int32_t cy = static_cast<std::int32_t>(random() % 10);
            const CRect clip{cx, cy, 1 + static_cast<std::int32_t>(random() % (100 - cx)),
                             1 + static_cast<std::int32_t>(random() % (10 - cy))};
            const std::int32_t x = static_cast<std::int32_t>(random() % 20);
            const std::int32_t y = static_cast<std::int32_t>(random() % 5);
            bitmap.blitLayer(blit, x, y, clip);
            test::referenceBlitLayer(expected, blit, x, y, clip);
            ASSERT_EQ(test::firstDifference(bitmap, expected), "");
        }
    }
}

// Rows that open with the same run header but hold other pixels, between
// rows that open otherwise (a short run, an empty row, a two-byte header
// of the same low byte): each row draws its own pixels.
TEST(CLayerBlit, RowsOpeningWithTheSameRunDrawTheirOwnPixels) {
    const std::int32_t width = 72;
    const std::int32_t height = 7;
    // Per row: the first run's length (the rest of the row is another kind)
    // and the alpha of its pixels (255 opaque, 0 empty); colours vary by row.
    const struct {
        std::int32_t firstRun;
        std::uint8_t alpha;
    } rows[height] = {{72, 200}, {72, 200}, {10, 200}, {72, 0}, {72, 200}, {40, 200}, {72, 200}};
    const struct {
        std::int32_t depth;
        double opacity;
        bool solid;  // one colour per row (a solid run) instead of a gradient
    } cases[] = {{1, 1.0, false}, {2, 1.0, false}, {2, 0.61, false}, {4, 1.0, false},
                 {4, 0.23, false}, {4, 1.0, true}, {4, 0.5, true}};
    const CRect clips[] = {{0, 0, 80, 10}, {13, 0, 20, 10}, {60, 2, 20, 4}};
    std::mt19937 random(46);
    for (const auto& c : cases) {
        for (const std::uint8_t opaque : {std::uint8_t{255}, std::uint8_t{0}}) {
            std::vector<std::uint8_t> input(static_cast<std::size_t>(width) * height * 4, 0);
            for (std::int32_t y = 0; y < height; ++y) {
                // 0 turns the runs' alpha into 255: opaque copy, index or solid runs.
                const std::uint8_t a = rows[y].alpha == 0 ? 0 : opaque == 0 ? 255 : rows[y].alpha;
                for (std::int32_t x = 0; x < width; ++x) {
                    const auto v = static_cast<std::uint8_t>(c.solid ? 30 * y : 5 * x + 7 * y);
                    const bool first = x < rows[y].firstRun;
                    put(input, y * width + x, v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2),
                        first ? a : static_cast<std::uint8_t>(a == 255 ? 99 : 255));
                }
            }
            CImageLayer layer;
            test::encodeLayer(layer, c.depth, width, height, input, 2, 1);
            const CColor color = test::randomColor(random);
            CLayerBlit blit;
            blit.prepare(layer, color, false, c.opacity);
            for (const CRect& clip : clips) {
                SCOPED_TRACE("depth " + std::to_string(c.depth) + ", opacity " + std::to_string(c.opacity) +
                             (c.solid ? ", solid" : "") + (opaque ? "" : ", opaque runs") + ", clip x " +
                             std::to_string(clip.x));
                CLinearBitmap bitmap;
                ASSERT_EQ(bitmap.resize(80, 10, false), nullptr);
                test::fillRandom(bitmap, random);
                CLinearBitmap expected;
                expected.copyFrom(bitmap);
                bitmap.blitLayer(blit, 3, 1, clip);
                test::referenceBlitLayer(expected, blit, 3, 1, clip);
                ASSERT_EQ(test::firstDifference(bitmap, expected), "");
            }
        }
    }
}

TEST(CLayerBlit, BlittingAllocatesNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    std::mt19937 random(5);
    CImageLayer layers[3];
    const std::int32_t depths[3] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) test::encodeLayer(layers[i], depths[i], 50, 20, test::randomLayerInput(50, 20, random));
    const CColor color = test::randomColor(random);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(64, 32, true), nullptr);
    CLayerBlit blits[6];
    for (int i = 0; i < 6; ++i) blits[i].prepare(layers[i % 3], color, false, i < 3 ? 1.0 : 0.4);
    test::CAllocationCounter counter;
    for (const CLayerBlit& blit : blits) bitmap.blitLayer(blit, 3, 4, {0, 0, 64, 32});
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
