#pragma once
// Keeps its destination the mirror image of its source in the source's
// normalized range (1 − n), or with "is-division" its reciprocal. Runs inside
// the source change on the changing thread; made and owned by the process of
// its definition.
#include "Audio/CAudioParamFilter.h"

namespace qor {

class CAudioParamFilterInvert : public CAudioParamFilter {
public:
    // The base's checks, then "is-division" of the definition.
    [[nodiscard]] CError* init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                               const CStringList& destinationNames) override;
    std::int32_t minSourceCount() const override { return 1; }
    std::int32_t minDestinationCount() const override { return 1; }
    std::int32_t computeElement(const CParamRecord* sources, std::int32_t group, std::int32_t element,
                                double* out) override;

    bool isDivision() const { return mDivision; }

private:
    bool mDivision = false;
};

}  // namespace qor
