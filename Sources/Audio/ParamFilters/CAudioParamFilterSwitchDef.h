#pragma once
// Definition of a switch between two sources (audio:param-filter-switch): the source and destination names
// of its base, and the filter it makes for each process built from its
// process definition. A tree object of the stored document.
#include "Audio/CAudioParamFilterDef.h"

namespace qor {

class CAudioParamFilterSwitchDef : public CAudioParamFilterDef {
public:
    static CObject* create();
    CAudioParamFilter* createFilter() override;
};

}  // namespace qor
