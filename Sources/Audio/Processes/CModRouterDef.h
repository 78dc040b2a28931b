#pragma once
// Definition of "audio:modRouter" in the stored documents; makes one
// CModRouter per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModRouter.h"

namespace qor {

class CModRouterDef : public CModProcessDef<CModRouter> {
public:
    static CObject* create() { return new CModRouterDef; }
};

}  // namespace qor
