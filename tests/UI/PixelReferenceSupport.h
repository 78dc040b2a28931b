#pragma once
// Per-pixel reference forms of the bitmap's fills, blends and layer blits,
// written straight from the formulas, one channel and one pixel at a time
// (a row is decoded into one record per pixel before anything is drawn).
// The tests hold the vector code against them and the benchmarks measure
// it against them.
#include <cstdint>

#include "UI/CRect.h"

namespace qor {
class CColor;
class CLinearBitmap;
struct CLayerBlit;
}  // namespace qor

namespace qor::test {

// d + ((s - d)·w + 16384) >> 15 per byte, saturated.
std::uint8_t referenceRounded(std::uint8_t d, std::uint8_t s, std::int64_t w);
// d + floor((s - d)·w / 2^k).
std::uint8_t referenceTruncated(std::uint8_t d, std::uint8_t s, std::int64_t w, int k);

void referenceFillRect(CLinearBitmap& bitmap, const CRect& rect, const CColor& color, std::int32_t k, double opacity);
void referenceBlendRectFrom(CLinearBitmap& bitmap, const CLinearBitmap& source, const CRect& rect, double opacity);
void referenceBlitLayer(CLinearBitmap& bitmap, const CLayerBlit& blit, std::int32_t x, std::int32_t y,
                        const CRect& clip);

}  // namespace qor::test
