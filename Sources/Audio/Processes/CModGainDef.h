#pragma once
// Definition of "audio:modGain" in the stored documents; makes one CModGain
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModGain.h"

namespace qor {

class CModGainDef : public CModProcessDef<CModGain> {
public:
    static CObject* create() { return new CModGainDef; }
};

}  // namespace qor
