/*
 * Two factories: one makes the definition object, the other the filter that goes with it, new on
 * every call.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassOSDef.h"

#include "Audio/ParamFilters/CAudioParamFilterBypassOS.h"

namespace qor {

CObject* CAudioParamFilterBypassOSDef::create() { return new CAudioParamFilterBypassOSDef; }

CAudioParamFilter* CAudioParamFilterBypassOSDef::createFilter() { return new CAudioParamFilterBypassOS; }

}  // namespace qor
