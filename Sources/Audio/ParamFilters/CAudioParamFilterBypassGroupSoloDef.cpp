/*
 * Creates the definition object and, from it, the group solo filter that does the work.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"

#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

namespace qor {

CObject* CAudioParamFilterBypassGroupSoloDef::create() { return new CAudioParamFilterBypassGroupSoloDef; }

CAudioParamFilter* CAudioParamFilterBypassGroupSoloDef::createFilter() { return new CAudioParamFilterBypassGroupSolo; }

}  // namespace qor
