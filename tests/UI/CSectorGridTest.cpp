/*
 * Checks how a window size and a display scale are turned into a grid of sectors, and how the
 * tiles at the right and bottom edges are cut. The grid is a plain value returned by one call, so
 * the cases share no state.
 */
#include "UI/CSectorGrid.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

TEST(CSectorGrid, StepSectorsAndGridFollowTheScaleAndShape) {
    // In these rows the step is the scale without its decimal point, and sector sides are rounded
    // up to a multiple of it: at 1.5 the step is 15, so 144 becomes 150, and 615 / 150 gives 5
    // rows.
    const struct {
        double width, height, scale;
        std::int32_t step, sectorWidth, sectorHeight, columns, rows, presentWidth, presentHeight;
        const char* why;
    } cases[] = {
        {500, 300, 1.0, 1, 240, 144, 3, 3, 500, 300, "last column 20 wide, last row 12 high"},
        {300, 500, 1.0, 1, 144, 240, 3, 3, 300, 500, "taller than wide: sectors turned"},
        {400, 400, 1.0, 1, 240, 144, 2, 3, 400, 400, "a square window takes wide sectors"},
        {1001, 601, 1.5, 15, 240, 150, 5, 5, 1005, 615, "step 15; the area rounded up to it"},
        {1000, 500, 1.25, 125, 250, 250, 4, 2, 1000, 500, "step 125"},
        {800, 600, 2.0, 2, 240, 144, 4, 5, 800, 600, "step 2"},
        {10.4, 0.4, 1.0, 1, 240, 144, 1, 0, 10, 0, "a window rounding to no height has no rows"},
        {100, 100, 0.0, 1, 240, 144, 1, 1, 100, 100, "no scale: each pixel stands alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CSectorGrid grid = CSectorGrid::compute(c.width, c.height, c.scale);
        EXPECT_EQ(grid.pixelStep, c.step);
        EXPECT_EQ(grid.sectorWidth, c.sectorWidth);
        EXPECT_EQ(grid.sectorHeight, c.sectorHeight);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_EQ(grid.presentWidth, c.presentWidth);
        EXPECT_EQ(grid.presentHeight, c.presentHeight);
    }
}

TEST(CSectorGrid, EdgeTilesAreCutToTheWindow) {
    const CSectorGrid wide = CSectorGrid::compute(500, 300, 1.0);
    EXPECT_EQ(wide.tileRect(0, 0), (CRect{0, 0, 240, 144}));
    EXPECT_EQ(wide.tileRect(2, 1), (CRect{480, 144, 20, 144}));
    EXPECT_EQ(wide.tileRect(1, 2), (CRect{240, 288, 240, 12}));
    const CSectorGrid tall = CSectorGrid::compute(300, 500, 1.0);
    // Turned sectors are 144 by 240, so tile (2, 2) starts at 288, 480 and keeps 300 - 288 = 12 by
    // 500 - 480 = 20.
    EXPECT_EQ(tall.tileRect(2, 2), (CRect{288, 480, 12, 20}));
}

}  // namespace
}  // namespace qor
