/*
 * Scans the source groups up to the first one that is on and writes the resulting 0 or 1. A source
 * without values gives 1.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"

namespace qor {

void CAudioParamFilterBypassGroupSolo::apply(const CParamRecord* sources, const CParamRecord* destinations,
                                             const CAudioParamChange& change, CAudioParamChangeContext* context) {
    double value = 1.0;
    if (holdsValues(sources[0])) {
        const CAudioParamStorage& values = *sources[0].values;
        for (std::int32_t g = 0; g < values.getGroupCount(); ++g) {
            // The count is tested first so that an empty group is not read; it counts as off.
            if (values.getElementCount(g) > 0 && values.getValue(g, 0) >= 0.5) {
                value = 0.0;
                break;
            }
        }
    }
    writeSingleValue(destinations[0], 0, change.source, value, context);
}

}  // namespace qor
