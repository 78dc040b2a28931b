#pragma once
// Definition of "audio:modSatBeta" in the stored documents; makes one CModSatBeta
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModSatBeta.h"

namespace qor {

class CModSatBetaDef : public CModProcessDef<CModSatBeta> {
public:
    static CObject* create() { return new CModSatBetaDef; }
};

}  // namespace qor
