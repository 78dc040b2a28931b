#pragma once
// Definition of "audio:modMix" in the stored documents; makes one CModMix
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModMix.h"

namespace qor {

class CModMixDef : public CModProcessDef<CModMix> {
public:
    static CObject* create() { return new CModMixDef; }
};

}  // namespace qor
