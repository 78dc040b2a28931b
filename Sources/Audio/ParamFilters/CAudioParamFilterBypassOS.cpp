/*
 * Maps two rounded source values to a 0 or 1 for the destination. Sources without values count as
 * 1 and 0, which gives 1.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassOS.h"

#include <cmath>

#include "Audio/CAudioParamChange.h"

namespace qor {

void CAudioParamFilterBypassOS::apply(const CParamRecord* sources, const CParamRecord* destinations,
                                      const CAudioParamChange& change, CAudioParamChangeContext* context) {
    // Only group 0 is read, so changes to higher groups leave the destination alone.
    if (change.group > 0 && change.group != CAudioParamChange::kLayoutGroup) return;
    const double a = holdsValues(sources[0]) ? std::round(valueOf(sources[0], 0, 0)) : 1.0;
    const double b = holdsValues(sources[1]) ? std::round(valueOf(sources[1], 0, 0)) : 0.0;
    double value = 0.0;
    if (b >= 0.0) {
        // S0 = 0 with S1 = 1 gives 0; an S0 of 2 always does.
        if (a == 0.0) {
            value = b == 0.0 ? 1.0 : 0.0;
        } else if (a == 1.0) {
            value = 1.0;
        }
    }
    writeSingleValue(destinations[0], change.group, change.source, value, context);
}

}  // namespace qor
