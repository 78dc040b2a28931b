/*
 * Allocates a new CModMeterDef per call, returned as its CObject base.
 */
#include "Audio/Processes/CModMeterDef.h"

namespace qor {

CObject* CModMeterDef::create() { return new CModMeterDef; }

}  // namespace qor
