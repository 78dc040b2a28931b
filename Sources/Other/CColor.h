#pragma once
// A colour as the renderer draws with it: an opacity and a ramp of 256 RGBX
// entries from a dark end (entry 0) to the colour itself (entry 255), built
// perceptually through CIELAB or linearly from black. Fills pick an entry,
// coverage shades between entries, two-byte layers index them. A plain
// value owned by whoever holds it (dynamic colours, colour sets, controls);
// it owns its ramp block. One thread at a time.
#include <cstdint>

namespace qor {

class CError;
class CInputStream;
class COutputStream;

class CColor {
public:
    static constexpr std::int32_t kEntries = 256;
    static constexpr std::int32_t kRampBytes = kEntries * 4;
    // Opacity, then the R, G and B planes of the ramp.
    static constexpr std::int32_t kStreamBytes = 8 + 3 * kEntries;

    CColor() = default;
    CColor(const CColor& other);
    CColor(CColor&& other) noexcept;
    CColor& operator=(const CColor& other);
    CColor& operator=(CColor&& other) noexcept;
    ~CColor();

    // Ramp through CIELAB: entry i has the colour's a and b and lightness
    // L·(max(i, 8)/255)^((2 - 2·contrast)²), L raised by `brightness`, so
    // contrast 0.5 runs linearly in lightness and contrast 1 is flat.
    void buildRamp(std::int32_t r, std::int32_t g, std::int32_t b, double contrast, double opacity, double brightness);
    // Ramp from black to the colour in equal steps; opacity 1.
    void buildLinearRamp(std::int32_t r, std::int32_t g, std::int32_t b);

    // The 776-byte stream form. A failed read leaves the ramp as it was;
    // writing needs a ramp.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;

    // Entry k as the 32-bit pixel word (R in the lowest byte); no range test.
    std::uint32_t entry(std::int32_t k) const;

    double opacity = 1.0;
    // kRampBytes bytes R, G, B, X per entry (X = 255), from the pool; null
    // until the first build or read.
    std::uint8_t* ramp = nullptr;
    // Counts builds, so caches notice a rebuilt colour.
    std::int32_t changeCount = 0;

    // Gives the colour its ramp block when it has none, for ramps built
    // outside this class; the entries are left as they are.
    void takeRamp();
};

}  // namespace qor
