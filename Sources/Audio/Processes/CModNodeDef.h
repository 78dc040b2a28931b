#pragma once
// Definition of "audio:modNode" in the stored documents; makes one
// CModNode per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModNode.h"

namespace qor {

class CModNodeDef : public CModProcessDef<CModNode> {
public:
    static CObject* create() { return new CModNodeDef; }
};

}  // namespace qor
