#pragma once
// Definition of "audio:modAbs" in the stored documents; makes one CModAbs
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModAbs.h"

namespace qor {

class CModAbsDef : public CModProcessDef<CModAbs> {
public:
    static CObject* create() { return new CModAbsDef; }
};

}  // namespace qor
