#include "UI/CSectorGrid.h"

#include "Other/ColorConversion.h"

namespace qor {

namespace {

std::int32_t roundUpTo(std::int32_t value, std::int32_t step) { return (value + step - 1) / step * step; }

// Sizes beyond this many pixels are no window; they are held there so the
// grid arithmetic stays in range.
constexpr std::int32_t kMaxSide = 1 << 20;

std::int32_t windowSide(double pixels) {
    const std::int32_t side = roundHalfAway(pixels);
    return side < 0 ? 0 : side > kMaxSide ? kMaxSide : side;
}

}  // namespace

CSectorGrid CSectorGrid::compute(double width, double height, double scale) {
    CSectorGrid grid;
    grid.pixelScale = scale;
    std::int32_t step = roundHalfAway(100.0 * scale);
    if (step % 100 == 0) {
        step /= 100;
    } else if (step % 10 == 0) {
        step /= 10;
    }
    // A scale of 0 or less (or not a number) has no grid of points, nor has
    // an absurdly large one; there each pixel stands alone.
    if (step < 1 || step > kLongSide * 100) step = 1;
    grid.pixelStep = step;
    const bool tall = height > width;
    grid.sectorWidth = roundUpTo(tall ? kShortSide : kLongSide, step);
    grid.sectorHeight = roundUpTo(tall ? kLongSide : kShortSide, step);
    grid.windowWidth = windowSide(width);
    grid.windowHeight = windowSide(height);
    grid.columns = (grid.sectorWidth + grid.windowWidth - 1) / grid.sectorWidth;
    grid.rows = (grid.sectorHeight + grid.windowHeight - 1) / grid.sectorHeight;
    grid.presentWidth = roundUpTo(grid.windowWidth, step);
    grid.presentHeight = roundUpTo(grid.windowHeight, step);
    return grid;
}

CRect CSectorGrid::tileRect(std::int32_t column, std::int32_t row) const {
    CRect rect;
    rect.x = column * sectorWidth;
    rect.y = row * sectorHeight;
    rect.w = column == columns - 1 ? windowWidth - rect.x : sectorWidth;
    rect.h = row == rows - 1 ? windowHeight - rect.y : sectorHeight;
    return rect;
}

}  // namespace qor
