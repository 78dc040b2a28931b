/*
 * Picks for each element between sources 1 and 2 by the selector in source 0: 0.2 passes source 1,
 * 0.5 already passes source 2.
 */
#include "Audio/ParamFilters/CAudioParamFilterSwitch.h"

namespace qor {

std::int32_t CAudioParamFilterSwitch::computeElement(const CParamRecord* sources, std::int32_t group,
                                                     std::int32_t element, double* out) {
    // A selector without values selects the second source.
    const bool first = holdsValues(sources[0]) && valueOf(sources[0], group, element) < 0.5;
    const CParamRecord& chosen = sources[first ? 1 : 2];
    // A chosen source without values gives 1, not the value of the other source.
    out[0] = holdsValues(chosen) ? valueOf(chosen, group, element) : 1.0;
    return 1;
}

}  // namespace qor
