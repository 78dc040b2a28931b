#pragma once
// An anti-aliased round pen: its coverage footprint pre-computed for every
// sub-pixel phase, so curves are drawn by copying and merging bytes.
// Brushes come from a cache by width, built on first request under its
// mutex and never changed; render threads read them without a lock. The
// cache is freed when the module is unloaded (or the program ends).
#include <cstdint>

#include "Core/CByteBuffer.h"

namespace qor {

class CError;
class CInputStream;
class COutputStream;

class CBrush {
public:
    static constexpr std::int32_t kMaxSize = 16;
    static constexpr std::int32_t kCacheSubPixelBits = 4;

    // The cached brush of exactly this width; never null, valid until the
    // cache is released.
    static const CBrush* getCached(double widthValue);
    // Frees every cached brush (run at unload, once no view draws); later
    // requests build them again.
    static void releaseCache();

    // Footprints of a disc of diameter `widthValue` (at most 15 pixels) for
    // 2^s × 2^s phases. A width that is not a positive finite number gives
    // an empty brush (size 0), which draws nothing.
    void build(std::int32_t s, double widthValue);

    // offset, width, size, sub-pixel bits, then the footprint as a data
    // block, referred to in place when the stream's bytes stay in memory.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;

    const std::uint8_t* tables() const { return externalFootprint ? externalFootprint : footprint.data(); }
    std::int32_t tableBytes() const;
    // Coverage byte of column c, row r of the footprint for phases (px, py).
    std::uint8_t at(std::int32_t px, std::int32_t py, std::int32_t r, std::int32_t c) const {
        return tables()[((static_cast<std::int64_t>(py) * size + r) << subPixelBits | px) * size + c];
    }

    double offset = 0;  // radius - 0.5
    CByteBuffer footprint;
    const std::uint8_t* externalFootprint = nullptr;
    double width = 0;
    std::int32_t size = 0;
    std::int32_t subPixelBits = 0;
};

}  // namespace qor
