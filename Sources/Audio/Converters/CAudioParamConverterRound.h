#pragma once
// Base of the converters whose plain values are whole numbers (states of an
// enumeration): every normalized position lands on an integer. Read-only
// after initialisation; any thread may convert.
#include <cstdint>

#include "Audio/Converters/CAudioParamConverter.h"

namespace qor {

class CAudioParamConverterRound : public CAudioParamConverter {
public:
    CAudioParamConverterRound() = default;
    ~CAudioParamConverterRound() override = default;

    double normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const override;
};

}  // namespace qor
