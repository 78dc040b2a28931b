#pragma once
// Definition of "audio:modResampler" in the stored documents ("is-upsampler"
// picks the direction); makes one CModResampler per process. Read-only after
// loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModResampler.h"

namespace qor {

class CModResamplerDef : public CModProcessDef<CModResampler> {
public:
    static CObject* create() { return new CModResamplerDef; }
};

}  // namespace qor
