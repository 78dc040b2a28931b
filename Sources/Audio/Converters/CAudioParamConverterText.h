#pragma once
// Converter "audio:cvt-text": the value of a string parameter is the index
// of a text item of the parameter's data set; this converter shows that
// text. Typed text never changes the index. Read-only after initialisation.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterText : public CAudioParamConverter {
public:
    CAudioParamConverterText() = default;
    ~CAudioParamConverterText() override = default;

    static CObject* create();

    // Any text reads as 0, successfully.
    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // The text item the value indexes in `data`; empty when there is none.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;
};

}  // namespace qor
