#pragma once
// The computed ramps of one dynamic colour (a gradient of one or more, and
// an optional hover ramp) with the inputs they were built from, so an
// unchanged colour builds nothing. Owned by the palette, which keeps it in
// its cache between runs; UI thread only.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CColor;
class CError;
class CInputStream;
class COutputStream;

class CDynamicColorData : public CCheckedObject {
public:
    CDynamicColorData(std::int32_t gradientSize, bool hoverable);
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;
    ~CDynamicColorData();

    // Rebuilds the ramps unless every input equals the stored one (doubles
    // within their relative rounding); true when it rebuilt.
    bool update(std::int32_t tone, std::int32_t tone2, std::int32_t tone3, double brightnessValue,
                double contrastValue, double opacityValue, double hoverBrightnessValue);

    // The inputs, the gradient and the hover ramp; a failed read leaves the
    // record partly replaced.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;

    std::int32_t gradientSize() const { return colors.count; }
    // Every ramp has been built or read (a record never updated has none).
    bool hasRamps() const;

    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    std::int32_t tone = -1;
    std::int32_t tone2 = -1;
    std::int32_t tone3 = -1;
    CPoolList<CColor*> colors;
    CColor* hoverColor = nullptr;

private:
    void clearColors();
};

// Two doubles that differ by no more than their relative rounding.
bool sameDouble(double a, double b);

}  // namespace qor
