/*
 * Two factories: one makes the definition object, the other the switching filter, new on every
 * call.
 */
#include "Audio/ParamFilters/CAudioParamFilterSwitchDef.h"

#include "Audio/ParamFilters/CAudioParamFilterSwitch.h"

namespace qor {

CObject* CAudioParamFilterSwitchDef::create() { return new CAudioParamFilterSwitchDef; }

CAudioParamFilter* CAudioParamFilterSwitchDef::createFilter() { return new CAudioParamFilterSwitch; }

}  // namespace qor
