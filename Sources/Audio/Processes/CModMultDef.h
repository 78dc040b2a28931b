#pragma once
// Definition of "audio:modMult" in the stored documents; makes one CModMult
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModMult.h"

namespace qor {

class CModMultDef : public CModProcessDef<CModMult> {
public:
    static CObject* create() { return new CModMultDef; }
};

}  // namespace qor
