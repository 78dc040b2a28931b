#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/BitmapTestSupport.h"
#include "UI/CCoverageBuffer.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CLinearBitmap.h"

namespace qor {
namespace {

using test::CPixel;

// A black bitmap of w × h.
struct CBlack : CLinearBitmap {
    CBlack(std::int32_t w, std::int32_t h) {
        EXPECT_EQ(resize(w, h, true), nullptr);
        test::fillAll(*this, {0, 0, 0, 255});
    }
};

CCurveDrawInfo curve(const std::vector<double>& points, const CBrush* brush = nullptr) {
    CCurveDrawInfo info;
    info.points = points.data();
    info.pointCount = static_cast<std::int32_t>(points.size() / 2);
    info.brush = brush;
    info.rampEntry = -1;  // white
    return info;
}

TEST(CCoverageBuffer, RowBoundsAreAlignedForEveryWidth) {
    for (const std::int32_t width : {240, 250, 251, 253, 1}) {
        SCOPED_TRACE(width);
        CCoverageBuffer buffer;
        ASSERT_TRUE(buffer.ensure(width, 3));
        for (std::int32_t r = 0; r < 3 + 32; ++r) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.rowBounds(r)) % alignof(std::int32_t), 0u) << "row " << r;
        }
        EXPECT_GE(buffer.rowStride, width + 40);
    }
}

TEST(CCoverageBuffer, ClipSegmentMovesEndsOntoTheBounds) {
    struct Case {
        double x0, y0, x1, y1;
        bool rejected;
        double cx0, cy0, cx1, cy1;
    };
    const Case cases[] = {
        {1, 1, 5, 5, false, 1, 1, 5, 5},
        {-5, 5, 15, 5, false, 0, 5, 10, 5},
        {-5, -5, -1, 20, true, 0, 0, 0, 0},
        {5, -10, 5, 20, false, 5, 0, 5, 10},
        {-10, 0, 10, 20, false, 0, 10, 0, 10},  // touches a corner only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1);
        double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
        ASSERT_EQ(clipSegment(0, 0, 10, 10, x0, y0, x1, y1), c.rejected);
        if (c.rejected) continue;
        EXPECT_DOUBLE_EQ(x0, c.cx0);
        EXPECT_DOUBLE_EQ(y0, c.cy0);
        EXPECT_DOUBLE_EQ(x1, c.cx1);
        EXPECT_DOUBLE_EQ(y1, c.cy1);
    }
}

TEST(CurveRenderers, BrushCurvesNeverDarkenTwice) {
    const CBrush* pen = CBrush::getCached(3.0);
    // Stamping the same run twice leaves the coverage of one run.
    CCoverageBuffer once, twice;
    for (CCoverageBuffer* buffer : {&once, &twice}) {
        ASSERT_TRUE(buffer->ensure(40, 24));
        const std::vector<double> none = {0, 0};
        drawBrushPolyline(*buffer, none.data(), 1, *pen, 0, 0);  // sets the pen, clears the rows
        stampBrushSegment(*buffer, std::int64_t{20} << 20, std::int64_t{20} << 20, 300000, 70000, 40);
    }
    stampBrushSegment(twice, std::int64_t{20} << 20, std::int64_t{20} << 20, 300000, 70000, 40);
    for (std::int32_t r = 0; r < 24 + 32; ++r) {
        ASSERT_EQ(once.rowBounds(r)[0], twice.rowBounds(r)[0]) << r;
        if (once.rowBounds(r)[0] < 0) continue;
        ASSERT_EQ(once.rowBounds(r)[1], twice.rowBounds(r)[1]) << r;
        for (std::int32_t c = once.rowBounds(r)[0]; c < once.rowBounds(r)[1]; ++c) {
            ASSERT_EQ(once.rowBytes(r)[c], twice.rowBytes(r)[c]) << r << "," << c;
        }
    }

    // At half opacity a crossing is no brighter than the middle of one line.
    CBlack x(40, 40);
    const std::vector<double> cross = {5, 5, 35, 35, 35, 5, 5, 35};
    CCurveDrawInfo info = curve(cross, pen);
    info.opacity = 0.5;
    x.drawCurveBrush(info, 0, 0, CRect{0, 0, 40, 40});
    EXPECT_EQ(test::pixelAt(x, 20, 20)[0], 127);  // (255 · 255 · 64 + 16384) >> 15
    EXPECT_EQ(test::pixelAt(x, 20, 20), test::pixelAt(x, 10, 10));
    EXPECT_EQ(test::pixelAt(x, 20, 2)[0], 0);
}

// Stamps in any order (rightward runs, leftward runs, jumps over gaps and
// back) leave every row holding the largest byte any stamp gave each of its
// columns, zero in the gaps between stamps, and bounds spanning exactly the
// stamped columns.
TEST(CCoverageBuffer, StampsKeepTheLargestCoverageOfEveryColumn) {
    constexpr std::int32_t kWidth = 70, kHeight = 30;
    for (const double width : {0.6, 1.5, 2.25, 3.0, 4.5, 7.0, 12.0, 15.0}) {
        SCOPED_TRACE(width);
        const CBrush* pen = CBrush::getCached(width);
        const std::int32_t n = pen->size;
        ASSERT_GT(n, 0);
        CCoverageBuffer buffer;
        ASSERT_TRUE(buffer.ensure(kWidth, kHeight));
        const double none[2] = {0, 0};
        drawBrushPolyline(buffer, none, 1, *pen, 0, 0);  // sets the pen, clears the rows
        const std::int32_t rows = kHeight + 32, columns = kWidth + 32;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(rows * columns), 0);
        std::vector<std::int32_t> left(rows, -1), right(rows, -1);
        std::mt19937 random(static_cast<std::uint32_t>(width * 100));
        // Fixed-point positions whose stamps stay inside the margins.
        std::uniform_int_distribution<std::int64_t> xs(0, (std::int64_t{columns - n} << 20) - 1);
        std::uniform_int_distribution<std::int64_t> ys(0, (std::int64_t{rows - n} << 20) - 1);
        std::uniform_int_distribution<std::int32_t> stepCounts(1, 12);
        for (std::int32_t segment = 0; segment < 60; ++segment) {
            const std::int64_t x0 = xs(random), y0 = ys(random);
            // Mostly short runs near the last one, now and then a jump.
            const std::int64_t reach = segment % 7 == 0 ? (std::int64_t{40} << 20) : (std::int64_t{3} << 20);
            const std::int64_t x1 = std::clamp<std::int64_t>(x0 + (xs(random) % (2 * reach)) - reach, 0, xs.max());
            const std::int64_t y1 = std::clamp<std::int64_t>(y0 + (ys(random) % (2 * reach)) - reach, 0, ys.max());
            const std::int32_t steps = stepCounts(random);
            const std::int64_t dx = (x1 - x0) / steps, dy = (y1 - y0) / steps;
            stampBrushSegment(buffer, x0, y0, dx, dy, steps);
            for (std::int32_t step = 0; step < steps; ++step) {
                const std::int64_t x = x0 + step * dx, y = y0 + step * dy;
                const auto w = static_cast<std::int32_t>(x >> 20), top = static_cast<std::int32_t>(y >> 20);
                const auto px = static_cast<std::int32_t>(x >> (20 - pen->subPixelBits)) & ((1 << pen->subPixelBits) - 1);
                const auto py = static_cast<std::int32_t>(y >> (20 - pen->subPixelBits)) & ((1 << pen->subPixelBits) - 1);
                for (std::int32_t k = 0; k < n; ++k) {
                    const std::int32_t r = top + k;
                    left[r] = left[r] < 0 ? w : std::min(left[r], w);
                    right[r] = std::max(right[r], w + n);
                    for (std::int32_t c = 0; c < n; ++c) {
                        std::uint8_t& e = expected[static_cast<std::size_t>(r * columns + w + c)];
                        e = std::max(e, pen->at(px, py, k, c));
                    }
                }
            }
        }
        for (std::int32_t r = 0; r < rows; ++r) {
            ASSERT_EQ(buffer.rowBounds(r)[0], left[r]) << "row " << r;
            if (left[r] < 0) continue;
            ASSERT_EQ(buffer.rowBounds(r)[1], right[r]) << "row " << r;
            for (std::int32_t c = left[r]; c < right[r]; ++c) {
                ASSERT_EQ(buffer.rowBytes(r)[c], expected[static_cast<std::size_t>(r * columns + c)]) << r << "," << c;
            }
        }
    }
}

TEST(CurveRenderers, BrushCurvesThatDrawNothing) {
    const std::vector<double> line = {2, 2, 18, 9};
    struct Case {
        const char* what;
        const CBrush* brush;
        std::int32_t points;
        double opacity;
    };
    const Case cases[] = {
        {"one point", CBrush::getCached(2.0), 1, 1.0},
        {"zero width", CBrush::getCached(0.0), 2, 1.0},
        {"negative width", CBrush::getCached(-3.0), 2, 1.0},
        {"opacity below one step", CBrush::getCached(2.0), 2, 0.003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBlack b(20, 12);
        CBlack untouched(20, 12);
        CCurveDrawInfo info = curve(line, c.brush);
        info.pointCount = c.points;
        info.opacity = c.opacity;
        b.drawCurveBrush(info, 0, 0, CRect{0, 0, 20, 12});
        EXPECT_EQ(test::firstDifference(b, untouched), "");
    }
}

TEST(CurveRenderers, ThinLineAndColumnSpans) {
    CBlack thin(10, 3);
    const std::vector<double> line = {0.5, 0.5, 5.5, 0.5};
    thin.drawCurveThin(curve(line), 0, 0, CRect{0, 0, 10, 3});
    for (int x = 0; x < 10; ++x) EXPECT_EQ(test::pixelAt(thin, x, 0)[0], x <= 5 ? 255 : 0) << x;
    EXPECT_EQ(test::pixelAt(thin, 2, 1)[0], 0);

    CBlack columns(4, 20);
    const std::vector<double> rows = {1, 10, 2, 14};
    columns.drawCurveColumns(curve(rows), 0, 0, CRect{0, 0, 4, 20});
    auto lit = [&](int x) {
        std::vector<int> out;
        for (int y = 0; y < 20; ++y) {
            if (test::pixelAt(columns, x, y)[0]) out.push_back(y);
        }
        return out;
    };
    EXPECT_EQ(lit(1), (std::vector<int>{10, 11}));
    EXPECT_EQ(lit(2), (std::vector<int>{12, 13, 14}));
    EXPECT_TRUE(lit(0).empty());

    // Equal rows give one-pixel spans; a curve starting right of the clip draws nothing.
    CBlack flat(6, 6);
    const std::vector<double> level = {0, 3, 1, 3, 2, 3};
    flat.drawCurveColumns(curve(level), 0, 0, CRect{0, 0, 6, 6});
    EXPECT_EQ(test::pixelAt(flat, 1, 3)[0], 255);
    EXPECT_EQ(test::pixelAt(flat, 1, 2)[0], 0);
    EXPECT_EQ(test::pixelAt(flat, 1, 4)[0], 0);
    CBlack right(6, 6), same(6, 6);
    right.drawCurveColumns(curve(level), 7, 0, CRect{0, 0, 6, 6});
    EXPECT_EQ(test::firstDifference(right, same), "");
}

}  // namespace
}  // namespace qor
