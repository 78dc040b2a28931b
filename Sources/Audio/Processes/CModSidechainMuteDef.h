#pragma once
// Definition of "audio:modSidechainMute" in the stored documents; makes one
// CModSidechainMute per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModSidechainMute.h"

namespace qor {

class CModSidechainMuteDef : public CModProcessDef<CModSidechainMute> {
public:
    static CObject* create() { return new CModSidechainMuteDef; }
};

}  // namespace qor
