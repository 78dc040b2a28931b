#pragma once
// Definition of the inverting filter (audio:param-filter-invert): the source and destination names
// of its base, and the filter it makes for each process built from its
// process definition. A tree object of the stored document.
#include "Audio/CAudioParamFilterDef.h"

namespace qor {

class CAudioParamFilterInvertDef : public CAudioParamFilterDef {
public:
    static CObject* create();
    CAudioParamFilter* createFilter() override;
};

}  // namespace qor
