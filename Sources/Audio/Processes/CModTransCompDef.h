#pragma once
// Definition of "audio:modTransComp" in the stored documents; makes one
// CModTransComp per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModTransComp.h"

namespace qor {

class CModTransCompDef : public CModProcessDef<CModTransComp> {
public:
    static CObject* create() { return new CModTransCompDef; }
};

}  // namespace qor
