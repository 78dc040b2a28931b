#pragma once
// "audio:modFilterFIR": the definition of a finite impulse response filter
// process. Its attributes "gen-array" (the generator array) and
// "is-zero-latency"; its module parameters are keys 0 to 3 ("count",
// "index", "latency", "fixsr") and the generator arguments. Read-only once
// loaded.
#include "Audio/Processes/CModFilterFIR.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModFilterFIRDef : public CModProcessDef<CModFilterFIR> {
public:
    static CObject* create();
};

}  // namespace qor
