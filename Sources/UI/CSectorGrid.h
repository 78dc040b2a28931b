#pragma once
// The tile grid of a window: the pixel step of its display scale (so every
// tile edge falls on a whole screen point), the nominal sector size, the
// number of columns and rows, and the area the window presents. The sector
// map lays out its tiles by it; the headless render driver too. A value.
#include <cstdint>

#include "UI/CRect.h"

namespace qor {

struct CSectorGrid {
    // Nominal sector size at scale 1, wider than high (turned for windows
    // taller than wide).
    static constexpr std::int32_t kLongSide = 240;
    static constexpr std::int32_t kShortSide = 144;

    // The grid of a window of width × height pixels at `scale` (device
    // pixels per point).
    static CSectorGrid compute(double width, double height, double scale);

    // Window pixels of the tile at (column, row): its origin and size, the
    // last column and row cut to the window.
    CRect tileRect(std::int32_t column, std::int32_t row) const;

    double pixelScale = 1.0;
    // Pixels from one whole point to the next on the grid: 1 at scale 1, 2
    // at 2, 15 at 1.5, 125 at 1.25.
    std::int32_t pixelStep = 1;
    std::int32_t sectorWidth = kLongSide;
    std::int32_t sectorHeight = kShortSide;
    std::int32_t windowWidth = 0;  // rounded window size in pixels
    std::int32_t windowHeight = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    // The window size rounded up to the pixel step.
    std::int32_t presentWidth = 0;
    std::int32_t presentHeight = 0;
};

}  // namespace qor
