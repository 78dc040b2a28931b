#pragma once
// Passes one of two sources to its destination by a selector: S1 while the
// selector (S0) is below 0.5, else S2. Runs inside the source change on the
// changing thread; made and owned by the process of its definition.
#include "Audio/CAudioParamFilter.h"

namespace qor {

class CAudioParamFilterSwitch : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 3; }
    std::int32_t minDestinationCount() const override { return 1; }
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override;
};

}  // namespace qor
