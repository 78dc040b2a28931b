#pragma once
// Definition of "audio:modResampler" in the stored documents ("is-upsampler"
// picks the direction, "is-round-trip" makes it go up and back down); makes
// one CModResampler per process. Read-only after loading.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModResampler.h"

namespace qor {

class CModResamplerDef : public CModProcessDef<CModResampler> {
public:
    static CObject* create() { return new CModResamplerDef; }
};

}  // namespace qor
