#pragma once
// Converter "audio:cvt-bw": filter bandwidths, swept on a square curve so
// that narrow settings get more of the control's travel. Read-only after
// initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterBW : public CAudioParamConverter {
public:
    CAudioParamConverterBW() = default;
    ~CAudioParamConverterBW() override = default;

    static CObject* create();

    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Unreadable text falls back to 0.001, the narrowest useful width.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Two decimals; three in the precise form.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
    double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double plainToNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const override;
};

}  // namespace qor
