#pragma once
// Turns its destination to 0 while two elements of the changed group of its
// source name the same positive number (two channels on one mid/side pair),
// else 1. Runs inside the source change on the changing thread; made and
// owned by the process of its definition.
#include "Audio/CAudioParamFilter.h"

namespace qor {

class CAudioParamFilterBypassMS : public CAudioParamFilter {
public:
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    void apply(const CParamRecord* sources, const CParamRecord* destinations, const CAudioParamChange& change,
               CAudioParamChangeContext* context) override;
};

}  // namespace qor
