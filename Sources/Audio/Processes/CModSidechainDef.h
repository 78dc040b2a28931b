#pragma once
// Definition of "audio:modSidechain" in the stored documents; makes one
// CModSidechain per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModSidechain.h"

namespace qor {

class CModSidechainDef : public CModProcessDef<CModSidechain> {
public:
    static CObject* create() { return new CModSidechainDef; }
};

}  // namespace qor
