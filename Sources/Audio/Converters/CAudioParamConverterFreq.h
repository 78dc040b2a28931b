#pragma once
// Converter "audio:cvt-freq": frequencies in hertz on a logarithmic sweep,
// read with an optional "k" for kilohertz and shown with fewer digits as
// they grow; the parameter's first switch value shows by its name. Read-only
// after initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverterLog.h"

namespace qor {

class CAudioParamConverterFreq : public CAudioParamConverterLog {
public:
    CAudioParamConverterFreq() = default;
    ~CAudioParamConverterFreq() override = default;

    static CObject* create();

    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;

    // The text of `value` hertz in `form`, without switch names.
    static CString formatFreq(std::int32_t form, double value);
};

}  // namespace qor
