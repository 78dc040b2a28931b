#include "UI/CCoverageBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Other/CBrush.h"

namespace qor {

bool CCoverageBuffer::ensure(std::int32_t bitmapWidth, std::int32_t bitmapHeight) {
    if (block && bitmapWidth == width && bitmapHeight == height) return true;
    if (block) CQorMemAllocator::free(block);
    block = data = nullptr;
    width = bitmapWidth;
    height = bitmapHeight;
    // Each row opens with its i32 column bounds, so rows start 4-aligned.
    rowStride = (bitmapWidth + 40 + 3) & ~3;
    const std::size_t bytes = static_cast<std::size_t>(rowStride) * static_cast<std::size_t>(bitmapHeight + 32);
    block = static_cast<std::uint8_t*>(CQorMemAllocator::alloc(bytes));
    data = block;
    if (!block) width = height = 0;
    return block != nullptr;
}

void CCoverageBuffer::clearRows() {
    for (std::int32_t r = 0; r < height + 32; ++r) rowBounds(r)[0] = -1;
}

namespace {

std::int32_t outcode(double x, double y, double xmin, double ymin, double xmax, double ymax) {
    return (x < xmin ? 8 : 0) | (x > xmax ? 4 : 0) | (y < ymin ? 2 : 0) | (y > ymax ? 1 : 0);
}

// Moves one end to the first edge it violates, in the order 8, 4, 2, 1.
void moveEnd(std::int32_t code, double& x, double& y, double ox, double oy, double xmin, double ymin, double xmax,
             double ymax) {
    if (code & 8) {
        y += (oy - y) * (xmin - x) / (ox - x);
        x = xmin;
    } else if (code & 4) {
        y += (oy - y) * (xmax - x) / (ox - x);
        x = xmax;
    } else if (code & 2) {
        x += (ox - x) * (ymin - y) / (oy - y);
        y = ymin;
    } else {
        x += (ox - x) * (ymax - y) / (oy - y);
        y = ymax;
    }
}

}  // namespace

bool clipSegment(double xmin, double ymin, double xmax, double ymax, double& x0, double& y0, double& x1, double& y1) {
    std::int32_t c0 = outcode(x0, y0, xmin, ymin, xmax, ymax);
    std::int32_t c1 = outcode(x1, y1, xmin, ymin, xmax, ymax);
    // Each move settles one axis; rounding can never need more than a few.
    for (std::int32_t moves = 0; c0 | c1; ++moves) {
        if ((c0 & c1) || moves == 8) return true;
        if (c0) {
            const bool movedX = (c0 & 12) != 0;
            moveEnd(c0, x0, y0, x1, y1, xmin, ymin, xmax, ymax);
            // Only the other axis can still be violated.
            c0 = outcode(x0, y0, xmin, ymin, xmax, ymax) & (movedX ? 3 : 12);
        } else {
            const bool movedX = (c1 & 12) != 0;
            moveEnd(c1, x1, y1, x0, y0, xmin, ymin, xmax, ymax);
            c1 = outcode(x1, y1, xmin, ymin, xmax, ymax) & (movedX ? 3 : 12);
        }
    }
    return false;
}

namespace {

// Merges one footprint row of n bytes at column w into a coverage row.
// Columns inside the row's old bounds keep the larger byte, the others take
// the stamp as is; a gap between the old bounds and the stamp is zeroed.
// A non-zero N is the brush size known at compile time, so the column loop
// unrolls.
template <std::int32_t N>
inline void stampRow(std::int32_t* bounds, std::uint8_t* bytes, const std::uint8_t* src, std::int32_t w,
                     std::int32_t n) {
    if constexpr (N > 0) n = N;
    const std::int32_t end = w + n;
    std::int32_t left = bounds[0];
    std::int32_t right = bounds[1];
    if (left < 0) left = right = w;
    if (w > right) std::memset(bytes + right, 0, static_cast<std::size_t>(w - right));
    if (end < left) std::memset(bytes + end, 0, static_cast<std::size_t>(left - end));
    const auto span = static_cast<std::uint32_t>(right - left);
    for (std::int32_t c = 0; c < n; ++c) {
        const std::int32_t at = w + c;
        const std::uint8_t old = bytes[at];
        const bool inside = static_cast<std::uint32_t>(at - left) < span;
        bytes[at] = inside && old > src[c] ? old : src[c];
    }
    bounds[0] = std::min(left, w);
    bounds[1] = std::max(right, end);
}

template <std::int32_t N>
void stampSteps(CCoverageBuffer& buffer, std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy,
                std::int32_t steps) {
    const std::int32_t n = N > 0 ? N : buffer.size;
    const std::int64_t stride = buffer.rowStride;
    const std::int64_t tableStride = buffer.tableRowStride;
    for (std::int32_t step = 0; step < steps; ++step, x += dx, y += dy) {
        const auto w = static_cast<std::int32_t>(x >> 20);
        const auto px = static_cast<std::int32_t>(x >> buffer.fractionShift) & buffer.phaseMask;
        const auto py = static_cast<std::int32_t>(y >> buffer.fractionShift) & buffer.phaseMask;
        const std::uint8_t* src = buffer.table + n * px + tableStride * n * py;
        std::uint8_t* row = buffer.data + (y >> 20) * stride;
        for (std::int32_t k = 0; k < n; ++k, src += tableStride, row += stride) {
            stampRow<N>(reinterpret_cast<std::int32_t*>(row), row + 8, src, w, n);
        }
    }
}

// Clipped coordinates and lengths are positive and far below 2^52, so the
// roundings need no library calls: truncation is the floor, and a value's
// fraction v - trunc(v) is exact.
std::int64_t truncated(double v) { return static_cast<std::int64_t>(v); }

std::int64_t ceiling(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return t + (static_cast<double>(t) < v);
}

// std::llround for either sign.
std::int64_t roundedHalfAway(double v) {
    const auto t = static_cast<std::int64_t>(v);
    const double fraction = v - static_cast<double>(t);
    return t + (fraction >= 0.5) - (fraction <= -0.5);
}

}  // namespace

void stampBrushSegment(CCoverageBuffer& buffer, std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy,
                       std::int32_t steps) {
    // The editor's pens are 3 and 4 bytes wide at every scale.
    switch (buffer.size) {
        case 3: return stampSteps<3>(buffer, x, y, dx, dy, steps);
        case 4: return stampSteps<4>(buffer, x, y, dx, dy, steps);
        default: return stampSteps<0>(buffer, x, y, dx, dy, steps);
    }
}

void drawBrushPolyline(CCoverageBuffer& buffer, const double* points, std::int32_t count, const CBrush& brush,
                       double xOffset, double yOffset) {
    const std::int32_t n = brush.size;
    buffer.table = brush.tables();
    buffer.size = n;
    buffer.subPixelBits = brush.subPixelBits;
    buffer.phaseMask = (1 << brush.subPixelBits) - 1;
    buffer.tableRowStride = n << brush.subPixelBits;
    buffer.fractionShift = 20 - brush.subPixelBits;
    buffer.clearRows();
    if (n < 1 || count < 2) return;  // an empty brush draws nothing
    const double xmin = 0.00001, ymin = 0.00001;
    const double xmax = (buffer.width + 32 - n) - 0.00001;
    const double ymax = (buffer.height + 32 - n) - 0.00001;
    xOffset += 16 - brush.offset;
    yOffset += 16 - brush.offset;
    constexpr double kOne = 1 << 20;
    bool lastAccepted = false;
    double endX = 0, endY = 0;
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        double x0 = points[2 * i] + xOffset, y0 = points[2 * i + 1] + yOffset;
        double x1 = points[2 * i + 2] + xOffset, y1 = points[2 * i + 3] + yOffset;
        lastAccepted = false;
        // Most of a tile's segments lie wholly above or below it: skip them
        // before the clipping's call.
        if ((y0 > ymax && y1 > ymax) || (y0 < ymin && y1 < ymin) || (x0 > xmax && x1 > xmax) || (x0 < xmin && x1 < xmin)) {
            continue;
        }
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
        if (clipSegment(xmin, ymin, xmax, ymax, x0, y0, x1, y1)) continue;
        const double dx = x1 - x0, dy = y1 - y0;
        const double length = std::sqrt(dx * dx + dy * dy);
        // A hair-thin pen would ask for millions of stamps; past 16 a pixel
        // the sub-pixel phases repeat.
        const double most = static_cast<double>(ceiling(length * 16) + 1);
        const std::int64_t wanted = truncated(std::min(length * 3.7 / brush.width, most));
        const auto steps = static_cast<std::int32_t>(std::max<std::int64_t>(1, wanted));
        // Halving is exact, so the common two-stamp segment needs no division.
        const double stepX = steps == 2 ? dx * kOne * 0.5 : dx * kOne / steps;
        const double stepY = steps == 2 ? dy * kOne * 0.5 : dy * kOne / steps;
        stampBrushSegment(buffer, truncated(x0 * kOne), truncated(y0 * kOne), roundedHalfAway(stepX),
                          roundedHalfAway(stepY), steps);
        lastAccepted = true;
        endX = x1;
        endY = y1;
    }
    if (lastAccepted) {
        stampBrushSegment(buffer, truncated(endX * kOne), truncated(endY * kOne), 0, 0, 1);
    }
}

}  // namespace qor
