#pragma once
// Definition of "audio:modLeveler" in the stored documents; makes one CModLeveler
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModLeveler.h"

namespace qor {

class CModLevelerDef : public CModProcessDef<CModLeveler> {
public:
    static CObject* create() { return new CModLevelerDef; }
};

}  // namespace qor
