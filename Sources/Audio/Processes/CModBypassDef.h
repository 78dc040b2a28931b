#pragma once
// Definition of "audio:modBypass" in the stored documents; makes one CModBypass
// per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModBypass.h"

namespace qor {

class CModBypassDef : public CModProcessDef<CModBypass> {
public:
    static CObject* create() { return new CModBypassDef; }
};

}  // namespace qor
