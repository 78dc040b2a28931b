#pragma once
// The software pixel buffer every view draws into: tiles of the window's
// sector map, the presentation bitmap and controls' scratch bitmaps. Rows
// of width × 4 bytes R, G, B, X from the pool; fills, lines, copies, blends
// and layer blits with 1/32768 alpha. Only copyRectAt clips; every other
// operation takes rectangles inside the bitmap (the views clip first). No
// operation locks or allocates, except resize and the copies that resize.
// Drawn by one thread at a time; owned by whoever made it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CQorMemAllocator.h"
#include "UI/CRect.h"

namespace qor {

class CColor;
class CError;
struct CCoverageBuffer;
struct CCurveDrawInfo;
struct CLayerBlit;

class CLinearBitmap : public CQorMemAllocator {
public:
    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    virtual ~CLinearBitmap();

    // New pixels of width × height (their content undefined unless
    // `clear`); the same size keeps them. A side of 0 or below leaves an
    // empty 0 × 0 bitmap. Always null here.
    [[nodiscard]] virtual CError* resize(std::int32_t newWidth, std::int32_t newHeight, bool clear);

    // Entry k of the colour's ramp (white for k outside 0..255 or no ramp),
    // at opacity × the colour's opacity: stored from alpha 32640, rounded
    // blend from 129, nothing below.
    void fillRect(const CRect& rect, const CColor& color, std::int32_t k, double opacityValue);
    // XORs every pixel with the bytes (r, g, b, x).
    void xorRect(const CRect& rect, std::uint8_t x, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // Inclusive runs x0..x1 of row y and y0..y1 of column x in (r, g, b,
    // 255): stored from alpha 32640, else rounded blend without a lower limit.
    void drawHLine(std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::int32_t alpha);
    void drawVLine(std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::int32_t alpha);

    // This bitmap becomes a copy (resized without clearing when the sizes differ).
    void copyFrom(const CLinearBitmap& source);
    // The rectangle from the same place of the source (resized as copyFrom).
    void copyRectFrom(const CLinearBitmap& source, const CRect& rect);
    // The source rectangle to (px + rect.x, py + rect.y), clipped to this
    // bitmap and to the source.
    void copyRectAt(const CLinearBitmap& source, std::int32_t px, std::int32_t py, const CRect& rect);
    // The source over this bitmap (same size only) at an opacity: copied
    // from alpha 32640, rounded blend from 129, nothing below.
    void blendFrom(const CLinearBitmap& source, double opacityValue);
    void blendRectFrom(const CLinearBitmap& source, const CRect& rect, double opacityValue);
    // Raises every byte below 240 by 16.
    void brighten();

    // Draws a prepared layer with its top-left at (x, y) plus the layer's
    // offsets, clipped to `clip`. Any thread, on its own bitmap.
    void blitLayer(const CLayerBlit& blit, std::int32_t x, std::int32_t y, const CRect& clip);

    // Curve renderers (the record's points in view coordinates, moved by
    // the offsets, drawn inside `clip`).
    void drawCurveNone(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset, const CRect& clip);
    // The polyline stamped with the record's brush, each pixel at the
    // largest coverage of any stamp.
    void drawCurveBrush(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset, const CRect& clip);
    // The same for curves of one point per pixel column, limited to the
    // columns that can reach the clip.
    void drawCurveBrushColumns(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset,
                               const CRect& clip);
    // One-pixel polyline.
    void drawCurveThin(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset, const CRect& clip);
    // One-pixel line through column spans, one point per pixel column.
    void drawCurveColumns(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset, const CRect& clip);
    // The area under (or between) column curves, shaded by a vertical
    // gradient of alpha or of colour evaluated once per clip row.
    void fillCurveGradient(const CCurveDrawInfo& info, std::int32_t xOffset, std::int32_t yOffset, const CRect& clip);
    // Bresenham lines without their end pixel (unless it lies on the
    // bitmap's edge): stored, or blended with truncation over 2^15.
    void drawLineStore(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                       std::uint8_t g, std::uint8_t b);
    void drawLineBlend(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                       std::uint8_t g, std::uint8_t b, std::int32_t alpha);
    // The coverage buffer's pixels of the clip blended toward ramp entry k
    // (white outside 0..255), coverage below 3 leaving a pixel as it is.
    void blendCoverage(CCoverageBuffer& buffer, const CRect& clip, const CColor* color, std::int32_t k,
                       double opacityValue);

    std::uint8_t* row(std::int32_t y) { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
    const std::uint8_t* row(std::int32_t y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }

    std::uint8_t* pixels = nullptr;  // null while 0 × 0
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // bytes per row, width × 4
    // Made by the first brush curve drawn here.
    CCoverageBuffer* coverage = nullptr;
    // One value per clip row of a gradient fill.
    CPoolArray<std::uint32_t> rowValues;

protected:
    void freePixels();
};

// round(opacity × 32768), half away from zero, as the renderer's alpha.
std::int32_t alphaFromOpacity(double opacity);

}  // namespace qor
