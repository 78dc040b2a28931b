#pragma once
// Definition of "audio:modOutput" in the stored documents; makes one
// CModOutput per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModOutput.h"

namespace qor {

class CModOutputDef : public CModProcessDef<CModOutput> {
public:
    static CObject* create() { return new CModOutputDef; }
};

}  // namespace qor
