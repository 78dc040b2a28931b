#pragma once
// Converter "audio:cvt-percent": the plain value is a fraction, shown, typed
// and displayed in percent, mapped linearly; the parameter's first switch
// value shows by its name. Read-only after initialisation.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterPercent : public CAudioParamConverter {
public:
    CAudioParamConverterPercent() = default;
    ~CAudioParamConverterPercent() override = default;

    static CObject* create();

    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Compact: whole percent; every other form: one decimal.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, std::int32_t c, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, std::int32_t c, double d) const override;
};

}  // namespace qor
