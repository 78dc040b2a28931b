#pragma once
// Definition of "audio:modRMS" in the stored documents; makes one CModRMS
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModRMS.h"

namespace qor {

class CModRMSDef : public CModProcessDef<CModRMS> {
public:
    static CObject* create() { return new CModRMSDef; }
};

}  // namespace qor
