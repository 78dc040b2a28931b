/*
 * Creates the definition object and, from it, the filter that detects doubled numbers.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassMSDef.h"

#include "Audio/ParamFilters/CAudioParamFilterBypassMS.h"

namespace qor {

CObject* CAudioParamFilterBypassMSDef::create() { return new CAudioParamFilterBypassMSDef; }

CAudioParamFilter* CAudioParamFilterBypassMSDef::createFilter() { return new CAudioParamFilterBypassMS; }

}  // namespace qor
