#pragma once
// Converter "audio:cvt-gain": the plain value is a linear gain factor, shown,
// typed and displayed in decibels, on a logarithmic sweep. Read-only after
// initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverterLog.h"

namespace qor {

class CAudioParamConverterGain : public CAudioParamConverterLog {
public:
    static constexpr std::int32_t kMaxDecimals = 10;
    // Decibels per natural-log unit of the gain factor (20 / ln 10).
    static constexpr double kDecibelsPerNeper = 8.685889638065037;

    CAudioParamConverterGain() = default;
    ~CAudioParamConverterGain() override = default;

    static CObject* create();

    // The logarithmic attributes, then "decimals" (0 when absent; 0 to 10).
    [[nodiscard]] CError* init() override;

    // Texts are decibels.
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Unreadable text falls back to unity gain (0 dB).
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const override;

    static double toDecibels(double gain);
    static double fromDecibels(double decibels);

    std::int32_t getDecimals() const { return decimals; }

protected:
    std::int32_t decimals = 0;
};

}  // namespace qor
