#pragma once
// "audio:modMeter": the definition of a meter process. Its attributes
// "is-diff", "is-compression", "is-inverted" and "fps" choose the meter;
// its module parameters are keys 0 to 10 of the statistics engine.
// Read-only once loaded.
#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {

class CModMeterDef : public CModProcessDef<CModMeter> {
public:
    static CObject* create();
};

}  // namespace qor
