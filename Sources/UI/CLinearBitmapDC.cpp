/*
 * Sends dirty rectangles of a bitmap to a platform surface. A rectangle in window pixels is cut to
 * the presented area, snapped outward to the pixel step, converted to view points, then cut again
 * to the pixels held. Presenting before resize has made pixels does nothing.
 */
#include "UI/CLinearBitmapDC.h"

#include <algorithm>

#include "Other/ColorConversion.h"
#include "Platform/WindowSystem.h"

namespace qor {

namespace {

// Integer division truncates toward zero, so a negative v off the grid needs one step more: with
// step 4, -5 gives q = -1, then -8.
std::int64_t floorToStep(std::int64_t v, std::int64_t step) {
    const std::int64_t q = v / step;
    return (q * step > v ? q - 1 : q) * step;
}

// Negating turns floor into ceiling: 5 with step 4 gives -(-8) = 8.
std::int64_t ceilToStep(std::int64_t v, std::int64_t step) { return -floorToStep(-v, step); }

}  // namespace

// Ignores the caller's flag: new pixels are cleared even when it is false.
CError* CLinearBitmapDC::resize(std::int32_t newWidth, std::int32_t newHeight, bool) {
    return CLinearBitmap::resize(newWidth, newHeight, true);
}

void CLinearBitmapDC::release() { freePixels(); }

void CLinearBitmapDC::presentRect(platform::Surface* surface, const CRect& rect) {
    if (!pixels) return;
    std::int64_t left = std::max<std::int64_t>(rect.x, originX);
    std::int64_t top = std::max<std::int64_t>(rect.y, originY);
    std::int64_t right = std::min<std::int64_t>(std::int64_t{rect.x} + rect.w, std::int64_t{originX} + presentWidth);
    std::int64_t bottom = std::min<std::int64_t>(std::int64_t{rect.y} + rect.h, std::int64_t{originY} + presentHeight);
    if (right <= left || bottom <= top) return;
    // A step below 1 counts as 1, so floorToStep cannot divide by zero.
    const std::int64_t step = std::max(pixelStep, 1);
    left = floorToStep(left, step);
    top = floorToStep(top, step);
    right = ceilToStep(right, step);
    bottom = ceilToStep(bottom, step);

    platform::PresentedPixels block;
    if (scale == 1.0) {
        block.points = {static_cast<double>(left), static_cast<double>(top), static_cast<double>(right - left),
                        static_cast<double>(bottom - top)};
    } else {
        block.points = {static_cast<double>(roundHalfAway(left / scale)), static_cast<double>(roundHalfAway(top / scale)),
                        static_cast<double>(roundHalfAway((right - left) / scale)),
                        static_cast<double>(roundHalfAway((bottom - top) / scale))};
    }
    // The snapped rectangle may reach past the pixels of a bitmap smaller
    // than its area or off the step grid; only pixels it holds go out.
    const std::int64_t copyLeft = std::max<std::int64_t>(left, originX);
    const std::int64_t copyTop = std::max<std::int64_t>(top, originY);
    // With step 4, origin 0 and width 10, a dirty 5..9 snaps to 4..12 and is copied as 4..10.
    const std::int64_t copyRight = std::min<std::int64_t>(right, std::int64_t{originX} + width);
    const std::int64_t copyBottom = std::min<std::int64_t>(bottom, std::int64_t{originY} + height);
    if (!surface || copyRight <= copyLeft || copyBottom <= copyTop) return;
    block.rect = {static_cast<std::int32_t>(copyLeft), static_cast<std::int32_t>(copyTop),
                  static_cast<std::int32_t>(copyRight - copyLeft), static_cast<std::int32_t>(copyBottom - copyTop)};
    // The block points into this bitmap's own memory, so its stride stays that of the full row.
    block.pixels = row(static_cast<std::int32_t>(copyTop - originY)) + (copyLeft - originX) * 4;
    block.stride = stride;
    surface->present(block);
}

}  // namespace qor
