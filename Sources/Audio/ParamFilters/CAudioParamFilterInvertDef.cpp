/*
 * Two factories: one makes the definition object, the other the inverting filter, new on every
 * call.
 */
#include "Audio/ParamFilters/CAudioParamFilterInvertDef.h"

#include "Audio/ParamFilters/CAudioParamFilterInvert.h"

namespace qor {

CObject* CAudioParamFilterInvertDef::create() { return new CAudioParamFilterInvertDef; }

CAudioParamFilter* CAudioParamFilterInvertDef::createFilter() { return new CAudioParamFilterInvert; }

}  // namespace qor
