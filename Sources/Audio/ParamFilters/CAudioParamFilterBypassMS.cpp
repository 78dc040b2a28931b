/*
 * Looks for a number used twice within one source group by sorting the rounded values and
 * comparing neighbours. A source without values gives 1.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassMS.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CPoolArray.h"

namespace qor {

void CAudioParamFilterBypassMS::apply(const CParamRecord* sources, const CParamRecord* destinations,
                                      const CAudioParamChange& change, CAudioParamChangeContext* context) {
    // A layout change is read from group 0, but the write below passes on the original group.
    const std::int32_t group = change.group == CAudioParamChange::kLayoutGroup ? 0 : change.group;
    const std::int32_t n = holdsValues(sources[0]) ? sources[0].values->getElementCount(group) : 0;
    CPoolArray<double> used;
    used.reserve(std::max(n, 1));
    std::int32_t count = 0;
    for (std::int32_t e = 0; e < n; ++e) {
        // Rounding comes before the comparison, so 1.6 and 2.4 clash as 2; results below 1 never
        // clash.
        const double k = std::round(valueOf(sources[0], group, e));
        if (k >= 1.0) used.data[count++] = k;
    }
    std::sort(used.data, used.data + count);
    double value = 1.0;
    for (std::int32_t i = 1; i < count; ++i) {
        if (used.data[i] == used.data[i - 1]) {
            value = 0.0;
            break;
        }
    }
    writeSingleValue(destinations[0], change.group, change.source, value, context);
}

}  // namespace qor
