#pragma once
// Turns its destination (group 0) to 0 while any group of its source has its
// first element on (0.5 or more), else 1: the bypass of the groups that are
// not soloed. Runs inside the source change on the changing thread; made and
// owned by the process of its definition.
#include "Audio/CAudioParamFilter.h"

namespace qor {

class CAudioParamFilterBypassGroupSolo : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    void apply(const CParamRecord* sources, const CParamRecord* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext* context) override;
};

}  // namespace qor
