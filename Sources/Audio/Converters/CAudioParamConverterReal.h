#pragma once
// Converter "audio:cvt-real": plain numbers shown with a fixed count of
// decimals, mapped linearly. Read-only after initialisation; any thread may
// convert. Lives in the shared tree, serving any number of parameters.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterReal : public CAudioParamConverter {
public:
    static constexpr std::int32_t kMaxDecimals = 10;

    CAudioParamConverterReal() = default;
    ~CAudioParamConverterReal() override = default;

    static CObject* create();

    // Reads "decimals" (0 when absent; 0 to 10).
    [[nodiscard]] CError* init() override;

    double textToValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // Compact: one decimal below 10, else an integer; every other form:
    // `decimals` decimals.
    CString valueToText(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t form,
                        double value) const override;

    std::int32_t getDecimals() const { return decimals; }

protected:
    std::int32_t decimals = 0;
};

}  // namespace qor
