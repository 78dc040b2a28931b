#pragma once
// Definition of "audio:modDecimator" in the stored documents; makes one
// CModDecimator per process. Read-only after loading.
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModDecimatorDef : public CModProcessDef<CModDecimator> {
public:
    static CObject* create() { return new CModDecimatorDef; }
};

}  // namespace qor
