/*
 * Creates the definition object of the FIR filter process.
 */
#include "Audio/Processes/CModFilterFIRDef.h"

namespace qor {

CObject* CModFilterFIRDef::create() { return new CModFilterFIRDef; }

}  // namespace qor
