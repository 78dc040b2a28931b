#pragma once
// Definition of "audio:modInterpolator" in the stored documents; makes one
// CModInterpolator per process. Read-only after loading.
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModInterpolatorDef : public CModProcessDef<CModInterpolator> {
public:
    static CObject* create() { return new CModInterpolatorDef; }
};

}  // namespace qor
