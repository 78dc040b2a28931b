#pragma once
// Shared helpers of the renderer tests: bitmaps filled with known or
// random pixels, pixel access and comparison, ramps, and layers made from
// computed pixels (random ones cover every run kind).
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "UI/CLinearBitmap.h"

namespace qor::test {

using CPixel = std::array<std::uint8_t, 4>;

CPixel pixelAt(const CLinearBitmap& bitmap, std::int32_t x, std::int32_t y);
void setPixel(CLinearBitmap& bitmap, std::int32_t x, std::int32_t y, const CPixel& p);
// Every pixel set to p.
void fillAll(CLinearBitmap& bitmap, const CPixel& p);
// Random bytes in every pixel, X included.
void fillRandom(CLinearBitmap& bitmap, std::mt19937& random);
// "" when equal, else where and how they first differ.
std::string firstDifference(const CLinearBitmap& a, const CLinearBitmap& b);
std::string str(const CPixel& p);

// A colour with a linear ramp to (r, g, b) at the opacity.
CColor linearColor(std::int32_t r, std::int32_t g, std::int32_t b, double opacity = 1.0);
// A ramp of random entries (X = 255).
CColor randomColor(std::mt19937& random);

// A layer of depth 1, 2 or 4 encoded from 32-bit input pixels (bytes
// blue-or-index, green, red, alpha), placed at the offsets.
void encodeLayer(CImageLayer& layer, std::int32_t depth, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& input, std::int32_t offsetX = 0, std::int32_t offsetY = 0);
// A raw layer (as image sets store them) of depth 1, 2 or 4 at `scale`
// from the same 32-bit input pixels: depth 1 keeps the alpha, depth 2 the
// first byte as ramp index and the alpha.
void rawLayer(CImageLayer& layer, std::int32_t depth, std::int32_t width, std::int32_t height,
              const std::vector<std::uint8_t>& input, double scale, std::int32_t offsetX = 0,
              std::int32_t offsetY = 0);
// Random input pixels in stretches of transparent, partly transparent,
// opaque and solid pixels, so every run kind occurs; some rows stay empty
// and some runs pass 31 pixels (two-byte headers).
std::vector<std::uint8_t> randomLayerInput(std::int32_t width, std::int32_t height, std::mt19937& random);

}  // namespace qor::test
