#pragma once
// Sets its destination to 1 or 0 from two rounded values of group 0: S0 (1
// or 0 pass when S1 is 0; 1 also when S1 is above 0) and S1 (negative: 0).
// Runs inside the source change on the changing thread; made and owned by
// the process of its definition.
#include "Audio/CAudioParamFilter.h"

namespace qor {

class CAudioParamFilterBypassOS : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 2; }
    std::int32_t minDestinationCount() const override { return 1; }
    void apply(const CParamRecord* sources, const CParamRecord* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext* context) override;
};

}  // namespace qor
