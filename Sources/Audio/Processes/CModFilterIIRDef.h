#pragma once
// "audio:modFilterIIR": the definition of a recursive filter process. Its
// attribute "gen-array" names the generator array; its module parameters
// are key 0 "index" and the generator arguments. Read-only once loaded.
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModFilterIIRDef : public CModProcessDef<CModFilterIIR> {
public:
    static CObject* create();
};

}  // namespace qor
