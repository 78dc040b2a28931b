#pragma once
// Converter "audio:cvt-ratio": compression ratios. The plain value is the
// slope (output change per input change): "4:1" is 0.25, "1:2" is 2. The
// sweep follows the arctangent so that both sides of 1:1 get travel.
// Read-only after initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterRatio : public CAudioParamConverter {
public:
    static constexpr std::int32_t kMinDecimals = 1;
    static constexpr std::int32_t kMaxDecimals = 10;

    CAudioParamConverterRatio() = default;
    ~CAudioParamConverterRatio() override = default;

    static CObject* create();

    // Reads "decimals", which must be 1 to 10.
    [[nodiscard]] CError* init() override;

    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Unreadable text falls back to 2:1.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // "N:1" for slopes below 1, "1:N" from 1 up.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
    double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;

    // "a" (a:1) or "a:b" to the slope b / a; false for anything else, for
    // a = 0 and for a slope that is no finite number. A slope within 0.001
    // of 1 moves to 0.999 or 1.001: exactly 1 is never produced.
    static bool parseRatio(const CString& text, double& slope);

    std::int32_t getDecimals() const { return decimals; }

protected:
    std::int32_t decimals = 0;
};

}  // namespace qor
