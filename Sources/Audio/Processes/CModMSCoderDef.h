#pragma once
// Definition of "audio:modMSCoder" in the stored documents; makes one
// CModMSCoder per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModMSCoder.h"

namespace qor {

class CModMSCoderDef : public CModProcessDef<CModMSCoder> {
public:
    static CObject* create() { return new CModMSCoderDef; }
};

}  // namespace qor
