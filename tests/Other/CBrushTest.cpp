/*
 * Builds brushes for several pen widths and compares their coverage tables with the area of a
 * disc, sampled on a fine grid. A table value is addressed by horizontal and vertical sub-pixel
 * shift, then by row, then by column. Cached brushes are compared with directly built ones, and a
 * brush written to a stream is read back both in place and as a copy. A pointer taken from the
 * cache must not be used after releaseCache().
 */
#include "Other/CBrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

// Area of the disc (centre cx, cy, radius r) inside the unit pixel (c, k),
// on a fine grid.
double exactCoverage(double cx, double cy, double r, int c, int k) {
    constexpr int kGrid = 200;
    int inside = 0;
    for (int i = 0; i < kGrid; ++i) {
        for (int j = 0; j < kGrid; ++j) {
            const double x = c + (i + 0.5) / kGrid - cx, y = k + (j + 0.5) / kGrid - cy;
            inside += x * x + y * y < r * r;
        }
    }
    return double(inside) / (kGrid * kGrid);
}

TEST(CBrush, SizesRadiiAndTheSmallestPen) {
    struct Case {
        double width;
        std::int32_t size;
        double offset;
    };
    // The expected offsets follow (width - 1) / 2: 15 gives 7 and 2.5 gives 0.75. Width 20 expects
    // the numbers of width 15, so the size is capped.
    for (const Case& c : {Case{1, 2, 0.0}, Case{15, 16, 7.0}, Case{20, 16, 7.0}, Case{2.5, 4, 0.75}}) {
        CBrush brush;
        brush.build(4, c.width);
        EXPECT_EQ(brush.size, c.size) << c.width;
        EXPECT_EQ(brush.offset, c.offset) << c.width;
        // Four sub-pixel bits give 16 shifts each way, hence 16 · 16 = 256 tables of size · size
        // bytes.
        EXPECT_EQ(brush.tableBytes(), c.size * c.size * 256);
    }
    CBrush one;
    one.build(4, 1.0);
    // A disc of diameter 1 covers π/4 of its pixel, 255 · 0.785 = 200.3. The value 201 pins the
    // result of the build, not the exact area.
    EXPECT_EQ(one.at(0, 0, 0, 0), 201);
    EXPECT_EQ(one.at(0, 0, 0, 1), 0);
    EXPECT_EQ(one.at(0, 0, 1, 0), 0);
    EXPECT_EQ(one.at(0, 0, 1, 1), 0);
    CBrush wide;
    wide.build(4, 15.0);
    EXPECT_EQ(wide.at(0, 0, 7, 7), 255);  // a fully covered pixel
}

TEST(CBrush, CoverageFollowsTheExactDiscArea) {
    for (double width : {1.5, 3.0, 6.25}) {
        CBrush brush;
        brush.build(2, width);
        const double r = width / 2;
        int worst = 0;
        for (int py = 0; py < 4; ++py) {
            for (int px = 0; px < 4; ++px) {
                for (int k = 0; k < brush.size; ++k) {
                    for (int c = 0; c < brush.size; ++c) {
                        // At shift 0 the disc touches the left and top edges of the table. For
                        // width 3, px = 1 moves its centre from 1.5 to 1.75.
                        const double want = 255 * exactCoverage(r + px / 4.0, r + py / 4.0, r, c, k);
                        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(brush.at(px, py, k, c) - want))));
                    }
                }
            }
        }
        // Forty sample lines a pixel: a chord's error is at most 1/80 of a
        // row on each side of it.
        EXPECT_LE(worst, 5) << width;
    }
}

TEST(CBrush, CacheAndWidthsThatDrawNothing) {
    const CBrush* a = CBrush::getCached(2.25);
    EXPECT_EQ(CBrush::getCached(2.25), a);
    EXPECT_NE(CBrush::getCached(2.5), a);
    // The first pointer is read after a second width was cached, so adding a brush must not move
    // those already there.
    EXPECT_EQ(a->subPixelBits, 4);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_EQ(CBrush::getCached(bad)->size, 0) << bad;
    }
}

// The cache is freed at unload; a request that comes later (from a static
// object's destructor) builds its brush again, and the cache serves it on.
TEST(CBrush, ReleasedCacheBuildsItsBrushesAgain) {
    const double widths[] = {1.5, 2.25, 7.0, 15.0};
    for (double width : widths) (void)CBrush::getCached(width);
    CBrush::releaseCache();
    for (double width : widths) {
        SCOPED_TRACE(width);
        CBrush fresh;
        // Uses the cache's own sub-pixel bits, since another count would give tables of another
        // size.
        fresh.build(CBrush::kCacheSubPixelBits, width);
        const CBrush* again = CBrush::getCached(width);
        ASSERT_EQ(again->size, fresh.size);
        ASSERT_EQ(again->tableBytes(), fresh.tableBytes());
        EXPECT_EQ(std::vector<std::uint8_t>(again->tables(), again->tables() + again->tableBytes()),
                  std::vector<std::uint8_t>(fresh.tables(), fresh.tables() + fresh.tableBytes()));
        EXPECT_EQ(CBrush::getCached(width), again) << "cached again";
    }
    CBrush::releaseCache();
    EXPECT_EQ(CBrush::getCached(std::nan(""))->size, 0) << "the empty brush is not the cache's";
}

TEST(CBrush, StreamFormInPlaceAndCopied) {
    CBrush brush;
    brush.build(2, 3.0);
    CWriteSeqBuffer out;
    ASSERT_EQ(brush.write(out), nullptr);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);

    CBrush inPlace;
    CMemoryReaderStatic reader(bytes.data(), bytes.size());
    ASSERT_EQ(inPlace.read(reader), nullptr);
    // A set externalFootprint marks the in-place form, which needs the static reader; the plain
    // reader below must leave it null.
    EXPECT_NE(inPlace.externalFootprint, nullptr);
    CBrush copied;
    CMemoryReader plain(bytes.data(), bytes.size());
    ASSERT_EQ(copied.read(plain), nullptr);
    EXPECT_EQ(copied.externalFootprint, nullptr);
    for (const CBrush* b : {&inPlace, &copied}) {
        EXPECT_EQ(b->size, brush.size);
        EXPECT_EQ(b->offset, brush.offset);
        EXPECT_EQ(std::memcmp(b->tables(), brush.tables(), brush.tableBytes()), 0);
    }

    // A footprint that does not match its size is refused.
    bytes.data()[16] = 9;  // size 9 with 2 bits wants 1296 bytes
    CBrush bad;
    CMemoryReader wrong(bytes.data(), bytes.size());
    CError* error = bad.read(wrong);
    ASSERT_NE(error, nullptr);
    CError::destroy(error);
    // A refused read leaves the brush empty, without the size 9 found in the stream.
    EXPECT_EQ(bad.size, 0);
}

}  // namespace
}  // namespace qor
