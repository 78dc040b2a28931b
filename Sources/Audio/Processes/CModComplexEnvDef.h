#pragma once
// Definition of "audio:modComplexEnv" in the stored documents; makes one CModComplexEnv
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModComplexEnv.h"

namespace qor {

class CModComplexEnvDef : public CModProcessDef<CModComplexEnv> {
public:
    static CObject* create() { return new CModComplexEnvDef; }
};

}  // namespace qor
