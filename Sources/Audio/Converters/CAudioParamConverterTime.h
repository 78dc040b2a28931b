#pragma once
// Converter "audio:cvt-time": durations kept in one unit (seconds, say) and
// shown in another (milliseconds) through "scale", plain units per display
// unit. Sweeps logarithmically, linearly or on a square curve. Read-only
// after initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterTime : public CAudioParamConverter {
public:
    CAudioParamConverterTime() = default;
    ~CAudioParamConverterTime() override = default;

    static CObject* create();

    // Reads "is-log", "scale" (must be above 0), "is-exact" and "is-precise".
    [[nodiscard]] CError* init() override;

    // Texts are in display units.
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Compact: at most about four characters, thousands marked with "*";
    // other forms: fewer decimals as the value grows (unless exact).
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
    double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;
    // Display values are plain values divided by the scale.
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const override;

    bool getIsLog() const { return isLog; }
    double getScale() const { return scale; }
    bool getIsExact() const { return isExact; }
    std::int32_t getIsPrecise() const { return isPrecise; }

protected:
    bool isLog = false;          // "is-log": logarithmic sweep
    double scale = 0.0;          // "scale": plain units per display unit
    bool isExact = false;        // "is-exact": linear sweep, two decimals throughout
    std::int32_t isPrecise = 0;  // "is-precise": 1 adds a decimal
};

}  // namespace qor
