#pragma once
// Base of the converters whose normalized position sweeps their range
// logarithmically (frequencies, gain factors), optionally bent by a power
// and optionally split at a threshold where the plain value 1.0 sits.
// Read-only after initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterLog : public CAudioParamConverter {
public:
    CAudioParamConverterLog() = default;
    ~CAudioParamConverterLog() override = default;

    // Reads "scale-power" (1 when absent or not a number; must be above 0)
    // and "scale-threshold" (-1 when absent or not a number; at most 1).
    [[nodiscard]] CError* init() override;

    double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;

    double getScalePower() const { return scalePower; }
    double getScaleThreshold() const { return scaleThreshold; }

protected:
    // True when the power is 1 within rounding, so no power is applied.
    bool isUnitPower() const;

    double scalePower = 0.0;      // shapes the logarithmic sweep (below the threshold)
    double scaleThreshold = 0.0;  // normalized position of plain 1.0; 0 or less: none
};

}  // namespace qor
