/*
 * Pins down the pixel arithmetic, clipping and memory behaviour of CLinearBitmap. Small cases with
 * hand-computed results cover fills, lines, copies, blends and brightening, and a randomized test
 * compares fills and rectangle blends with a slower per-pixel reference. Weights are fixed point
 * with 32768 as one, and a pixel is four bytes with X last. The tests size a bitmap before drawing
 * into it, since the drawing calls do not resize; copyFrom and copyRectFrom do.
 */
#include "UI/CLinearBitmap.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/AllocationCounterSupport.h"
#include "Other/CColor.h"
#include "UI/BitmapTestSupport.h"
#include "UI/PixelReferenceSupport.h"

namespace qor {
namespace {

using test::CPixel;
using test::pixelAt;

// The caller owns the returned bitmap and must delete it. The size check uses EXPECT because a
// gtest ASSERT can only be used in a function returning void.
CLinearBitmap* makeBitmap(std::int32_t w, std::int32_t h, const CPixel& p) {
    auto* bitmap = new CLinearBitmap;
    EXPECT_EQ(bitmap->resize(w, h, false), nullptr);
    test::fillAll(*bitmap, p);
    return bitmap;
}

TEST(CLinearBitmap, FillAppliesTheAlphaRules) {
    const CColor white = test::linearColor(255, 255, 255);
    // The weight a is opacity times 32768, rounded: 0.0039 gives 127.8, so 128, and 0.004 gives
    // 131. These two sit on either side of the lower limit. The last case tells a plain store from
    // a blend, because blending at 32640 would give 100 + ((155 · 32640 + 16384) >> 15) = 254, not
    // 255.
    const struct {
        double opacity;
        CPixel expected;
        const char* why;
    } cases[] = {
        {0.0039, {100, 100, 100, 0}, "a = 128: below the limit, nothing"},
        // (155 · 131 + 16384) >> 15 = 1; X moves from 0 by (255 · 131 + 16384) >> 15 = 1
        {0.004, {101, 101, 101, 1}, "a = 131: rounded blend"},
        {0.5, {178, 178, 178, 128}, "a = 16384"},
        {0.99609375, {255, 255, 255, 255}, "a = 32640: stored plainly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(3, 2, false), nullptr);
        test::fillAll(bitmap, {100, 100, 100, 0});
        bitmap.fillRect({0, 0, 3, 2}, white, 255, c.opacity);
        EXPECT_EQ(test::str(pixelAt(bitmap, 2, 1)), test::str(c.expected));
    }
    // The colour's own opacity multiplies: 0.5 · 0.5 is a = 8192.
    CLinearBitmap bitmap;
    // Starting from zero, each byte becomes (255 · 8192 + 16384) >> 15 = 64, X included.
    ASSERT_EQ(bitmap.resize(1, 1, true), nullptr);
    bitmap.fillRect({0, 0, 1, 1}, test::linearColor(255, 255, 255, 0.5), 255, 0.5);
    EXPECT_EQ(test::str(pixelAt(bitmap, 0, 0)), test::str({64, 64, 64, 64}));
}

TEST(CLinearBitmap, BlendingBlackTowardWhiteAtHalfGivesMidGrey) {
    std::unique_ptr<CLinearBitmap> black(makeBitmap(4, 1, {0, 0, 0, 255}));
    std::unique_ptr<CLinearBitmap> white(makeBitmap(4, 1, {255, 255, 255, 255}));
    // Both bitmaps are 4 by 1 because blendFrom does nothing when the sizes differ.
    black->blendFrom(*white, 0.5);
    // (255 · 16384 + 16384) >> 15 = 128
    EXPECT_EQ(test::str(pixelAt(*black, 3, 0)), test::str({128, 128, 128, 255}));
}

TEST(CLinearBitmap, StoresWriteTheRampEntryWithXAndWhiteOutsideTheRamp) {
    CColor color = test::linearColor(200, 100, 50);
    CColor noRamp;
    // k picks an entry of the colour's ramp: 255 is the full colour and 0 is black. An index just
    // past either end, or a colour without a ramp, gives white instead of reading outside the
    // table.
    const struct {
        const CColor* color;
        std::int32_t k;
        CPixel expected;
    } cases[] = {
        {&color, 255, {200, 100, 50, 255}},
        {&color, 0, {0, 0, 0, 255}},
        {&color, -1, {255, 255, 255, 255}},
        {&color, 256, {255, 255, 255, 255}},
        {&noRamp, 10, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(5, 3, true), nullptr);
        EXPECT_EQ(bitmap.stride, 20);
        // Covers columns 1..3 of row 1, so the checks look at the last covered pixel, its right
        // neighbour and the row below.
        bitmap.fillRect({1, 1, 3, 1}, *c.color, c.k, 1.0);
        EXPECT_EQ(test::str(pixelAt(bitmap, 3, 1)), test::str(c.expected));
        EXPECT_EQ(test::str(pixelAt(bitmap, 4, 1)), test::str({0, 0, 0, 0})) << "outside the rectangle";
        EXPECT_EQ(test::str(pixelAt(bitmap, 1, 2)), test::str({0, 0, 0, 0})) << "outside the rectangle";
    }
}

TEST(CLinearBitmap, XorTwiceRestoresAndLinesCoverTheirInclusiveRuns) {
    std::mt19937 random(7);
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(9, 5, false), nullptr);
    test::fillRandom(bitmap, random);
    CLinearBitmap before;
    // The copy takes its size from the source, so an empty bitmap will do as the target.
    before.copyFrom(bitmap);
    bitmap.xorRect({1, 1, 7, 3}, 255, 255, 255, 64);
    EXPECT_EQ(pixelAt(bitmap, 1, 1)[2], pixelAt(before, 1, 1)[2] ^ 64);
    bitmap.xorRect({1, 1, 7, 3}, 255, 255, 255, 64);
    EXPECT_EQ(test::firstDifference(bitmap, before), "");

    CLinearBitmap lines;
    ASSERT_EQ(lines.resize(6, 6, true), nullptr);
    // Horizontal lines take first column, last column and row; vertical ones take column, first
    // row and last row. Both ends are drawn, so equal ends give one pixel and a last before the
    // first gives none.
    lines.drawHLine(2, 2, 0, 10, 20, 30, 32768);  // one pixel
    lines.drawHLine(4, 3, 1, 10, 20, 30, 32768);  // none
    // At half weight from black, 10 becomes (10 · 16384 + 16384) >> 15 = 5, and X becomes 128.
    lines.drawVLine(5, 2, 4, 10, 20, 30, 16384);
    lines.drawHLine(0, 5, 5, 10, 20, 30, 0);  // no lower limit, but weight 0 moves nothing
    EXPECT_EQ(test::str(pixelAt(lines, 2, 0)), test::str({10, 20, 30, 255}));
    EXPECT_EQ(test::str(pixelAt(lines, 1, 0)), test::str({0, 0, 0, 0}));
    EXPECT_EQ(test::str(pixelAt(lines, 3, 1)), test::str({0, 0, 0, 0}));
    EXPECT_EQ(test::str(pixelAt(lines, 5, 4)), test::str({5, 10, 15, 128}));
    // This pixel is just below the vertical line's last row and also on the weight 0 line, so it
    // checks both.
    EXPECT_EQ(test::str(pixelAt(lines, 5, 5)), test::str({0, 0, 0, 0}));
}

TEST(CLinearBitmap, CopyRectAtClipsToBothBitmaps) {
    CLinearBitmap source;
    ASSERT_EQ(source.resize(12, 3, false), nullptr);
    for (std::int32_t y = 0; y < 3; ++y) {
        // Each pixel stores its own column and row, so a copied pixel tells where it came from.
        for (std::int32_t x = 0; x < 12; ++x) test::setPixel(source, x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
    }
    // px and py shift source coordinates; they do not place the rectangle's corner. In the third
    // case source column 8 lands on 8 - 4 = 4 although the rectangle starts at 8. Of its columns
    // 8..15 only 8..11 exist in the source, which leaves four.
    const struct {
        std::int32_t px, py;
        CRect rect;
        // The destination column and row of the first copied pixel, its
        // source column and row, and how many columns and rows arrive.
        std::int32_t dx, dy, sx, sy, columns, rows;
        const char* why;
    } cases[] = {
        {-5, 0, {0, 0, 10, 3}, 0, 0, 5, 0, 5, 3, "left edge: from the source rectangle's sixth column on"},
        {0, 0, {-3, 0, 6, 2}, 0, 0, 0, 0, 3, 2, "source left of its bitmap: its column 0 stays at 0"},
        {-4, 0, {8, 1, 8, 5}, 4, 1, 8, 1, 4, 2, "source past its right and bottom"},
        {4, 2, {0, 0, 12, 3}, 4, 2, 0, 0, 4, 2, "past this bitmap's right and bottom"},
        {0, 0, {20, 0, 4, 2}, 0, 0, 0, 0, 0, 0, "source wholly outside"},
        {-12, 0, {0, 0, 12, 3}, 0, 0, 0, 0, 0, 0, "destination wholly outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CLinearBitmap target;
        ASSERT_EQ(target.resize(8, 4, true), nullptr);
        target.copyRectAt(source, c.px, c.py, c.rect);
        std::int32_t copied = 0;
        for (std::int32_t y = 0; y < 4; ++y) {
            for (std::int32_t x = 0; x < 8; ++x) {
                const CPixel p = pixelAt(target, x, y);
                // The target starts at zero and the source has X at 255, so a nonzero X marks a
                // copied pixel.
                if (p[3] == 0) continue;
                ++copied;
                EXPECT_EQ(p[0], x - c.dx + c.sx) << "column of pixel " << x << "," << y;
                EXPECT_EQ(p[1], y - c.dy + c.sy) << "row of pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(copied, c.columns * c.rows);
        // An empty copy has no first pixel to look at; its 0,0 entries are only fillers.
        if (c.columns > 0) {
            EXPECT_NE(pixelAt(target, c.dx, c.dy)[3], 0);
        }
    }
}

TEST(CLinearBitmap, ResizeToNothingLeavesAnEmptyBitmap) {
    for (const auto& size : std::vector<std::pair<int, int>>{{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {-2, -2}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.resize(4, 4, true), nullptr);
        // One side of zero or less is enough to drop the old 4 by 4 pixels and zero both sides. It
        // counts as success, not as an error.
        ASSERT_EQ(bitmap.resize(size.first, size.second, true), nullptr);
        EXPECT_EQ(bitmap.pixels, nullptr);
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_EQ(bitmap.height, 0);
        EXPECT_EQ(bitmap.stride, 0);
    }
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.resize(4, 4, true), nullptr);
    std::uint8_t* const kept = bitmap.pixels;
    ASSERT_EQ(bitmap.resize(4, 4, true), nullptr);
    EXPECT_EQ(bitmap.pixels, kept) << "the same size keeps the pixels";
}

TEST(CLinearBitmap, CopiesResizeAndBlendsNeedEqualSizes) {
    std::mt19937 random(3);
    CLinearBitmap source;
    ASSERT_EQ(source.resize(7, 5, false), nullptr);
    test::fillRandom(source, random);
    CLinearBitmap copy;
    copy.copyFrom(source);
    EXPECT_EQ(test::firstDifference(copy, source), "");

    CLinearBitmap part;
    // The target takes the source's full size, not the rectangle's, and the pixels keep their
    // coordinates. Pixel 4,2 is the rectangle's last one.
    part.copyRectFrom(source, {2, 1, 3, 2});
    ASSERT_EQ(part.width, 7);
    EXPECT_EQ(pixelAt(part, 4, 2), pixelAt(source, 4, 2));

    CLinearBitmap other;
    ASSERT_EQ(other.resize(6, 5, true), nullptr);
    other.blendRectFrom(source, {0, 0, 6, 5}, 0.5);
    other.blendFrom(source, 1.0);
    EXPECT_EQ(test::str(pixelAt(other, 5, 4)), test::str({0, 0, 0, 0})) << "different sizes blend nothing";

    CLinearBitmap bright;
    ASSERT_EQ(bright.resize(5, 1, false), nullptr);
    const std::uint8_t values[] = {200, 220, 239, 240, 255};
    // Bytes below 240 gain 16, so 239 just reaches 255. From 240 on they stay as they are, which
    // avoids wrapping past 255.
    const std::uint8_t expected[] = {216, 236, 255, 240, 255};
    for (std::int32_t x = 0; x < 5; ++x) test::setPixel(bright, x, 0, {values[x], values[x], values[x], values[x]});
    bright.brighten();
    for (std::int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(test::str(pixelAt(bright, x, 0)), test::str({expected[x], expected[x], expected[x], expected[x]}));
    }
}

// Random rectangles, weights and colours: the vector code agrees with the
// per-pixel reference, also in the lanes left over after whole vectors.
TEST(CLinearBitmap, FillsAndBlendsMatchThePerPixelReference) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        // Widths of 1..19 give rows shorter than a vector as well as rows with pixels left over.
        const std::int32_t w = 1 + static_cast<std::int32_t>(random() % 19);
        const std::int32_t h = 1 + static_cast<std::int32_t>(random() % 5);
        CLinearBitmap bitmap;
        CLinearBitmap expected;
        CLinearBitmap source;
        ASSERT_EQ(bitmap.resize(w, h, false), nullptr);
        ASSERT_EQ(source.resize(w, h, false), nullptr);
        test::fillRandom(bitmap, random);
        test::fillRandom(source, random);
        expected.copyFrom(bitmap);
        // The corner is drawn first because the size depends on it: 1 up to what remains to the
        // right and below. The rectangle is therefore never empty and stays inside the bitmap.
        const CRect rect{static_cast<std::int32_t>(random() % w), static_cast<std::int32_t>(random() % h), 0, 0};
        const CRect r{rect.x, rect.y, 1 + static_cast<std::int32_t>(random() % (w - rect.x)),
                      1 + static_cast<std::int32_t>(random() % (h - rect.y))};
        // Reaches 32999 / 32768, slightly above 1, so weights past full are compared too.
        const double opacity = (random() % 33000) / 32768.0;
        SCOPED_TRACE("round " + std::to_string(round) + ", opacity " + std::to_string(opacity));
        if (round % 2 == 0) {
            const CColor color = test::randomColor(random);
            // Runs from -2 to 257, which includes indexes outside the ramp at both ends.
            const std::int32_t k = static_cast<std::int32_t>(random() % 260) - 2;
            bitmap.fillRect(r, color, k, opacity);
            test::referenceFillRect(expected, r, color, k, opacity);
        } else {
            bitmap.blendRectFrom(source, r, opacity);
            test::referenceBlendRectFrom(expected, source, r, opacity);
        }
        ASSERT_EQ(test::firstDifference(bitmap, expected), "");
    }
}

TEST(CLinearBitmap, FillsLinesAndBlendsAllocateNothing) {
    if (!test::CAllocationCounter::isAvailable()) GTEST_SKIP() << "no allocation counting in this build";
    CLinearBitmap bitmap;
    CLinearBitmap source;
    ASSERT_EQ(bitmap.resize(64, 32, true), nullptr);
    ASSERT_EQ(source.resize(64, 32, true), nullptr);
    const CColor color = test::linearColor(10, 200, 30);
    // Created after the bitmaps and the colour are set up, so that their allocations stay out of
    // the count. The two fills that follow take the store path and the blend path.
    test::CAllocationCounter counter;
    bitmap.fillRect({1, 1, 60, 30}, color, 200, 1.0);
    bitmap.fillRect({1, 1, 60, 30}, color, 100, 0.3);
    bitmap.xorRect({0, 0, 64, 32}, 255, 255, 255, 64);
    bitmap.drawHLine(0, 63, 5, 1, 2, 3, 20000);
    bitmap.drawVLine(5, 0, 31, 1, 2, 3, 32768);
    bitmap.blendRectFrom(source, {0, 0, 64, 32}, 0.25);
    bitmap.blendFrom(source, 1.0);
    bitmap.copyRectAt(source, 3, 3, {0, 0, 64, 32});
    bitmap.brighten();
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace qor
