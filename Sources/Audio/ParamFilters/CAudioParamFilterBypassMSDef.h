#pragma once
// Definition of the mid/side bypass (audio:param-filter-bypass-ms): the source and destination names
// of its base, and the filter it makes for each process built from its
// process definition. A tree object of the stored document.
#include "Audio/CAudioParamFilterDef.h"

namespace qor {

class CAudioParamFilterBypassMSDef : public CAudioParamFilterDef {
public:
    static CObject* create();
    CAudioParamFilter* createFilter() override;
};

}  // namespace qor
