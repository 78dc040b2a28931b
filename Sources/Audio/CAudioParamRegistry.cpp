#include "Audio/CAudioParamRegistry.h"

namespace qor {

CObject* CAudioParamRegistry::create() { return new CAudioParamRegistry; }

void CAudioParamRegistry::selectStorePresets(const CAudioParamChange& /*change*/,
                                             CAudioParamChangeContext* /*context*/) {}

}  // namespace qor
