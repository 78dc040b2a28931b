#pragma once
// Per-pixel coverage of the brush stamps of one curve, kept as the largest
// coverage any stamp gave, so overlaps never darken twice. A 16-pixel
// margin on every side lets stamps run without bounds checks; each row
// records the columns it covers. Owned by its tile bitmap, used by the one
// thread rendering that tile.
#include <cstdint>

#include "Core/CQorMemAllocator.h"

namespace qor {

class CBrush;

struct CCoverageBuffer {
    static constexpr std::int32_t kMargin = 16;

    CCoverageBuffer() = default;
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;
    ~CCoverageBuffer() {
        if (block) CQorMemAllocator::free(block);
    }

    // Sizes the buffer for a bitmap of width × height; false without memory.
    bool ensure(std::int32_t bitmapWidth, std::int32_t bitmapHeight);
    void clearRows();

    std::int32_t* rowBounds(std::int32_t r) { return reinterpret_cast<std::int32_t*>(data + std::int64_t{r} * rowStride); }
    std::uint8_t* rowBytes(std::int32_t r) { return data + std::int64_t{r} * rowStride + 8; }

    const std::uint8_t* table = nullptr;
    std::int32_t tableRowStride = 0;
    std::int32_t size = 0;
    std::int32_t subPixelBits = 0;
    std::int32_t phaseMask = 0;
    std::int32_t fractionShift = 20;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t* block = nullptr;
    std::uint8_t* data = nullptr;
    std::int32_t rowStride = 0;
};

// Cohen–Sutherland: moves the ends onto the bounds; true when the segment
// lies wholly outside.
bool clipSegment(double xmin, double ymin, double xmax, double ymax, double& x0, double& y0, double& x1, double& y1);
// `steps` stamps from (x, y), advancing by (dx, dy); 20-bit fixed point.
void stampBrushSegment(CCoverageBuffer& buffer, std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy,
                       std::int32_t steps);
// Resets the buffer and stamps the polyline (points as x, y pairs) moved by
// the offsets.
void drawBrushPolyline(CCoverageBuffer& buffer, const double* points, std::int32_t count, const CBrush& brush,
                       double xOffset, double yOffset);

}  // namespace qor
