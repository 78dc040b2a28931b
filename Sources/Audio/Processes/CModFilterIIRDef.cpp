/*
 * Makes an empty definition object on the heap for the caller.
 */
#include "Audio/Processes/CModFilterIIRDef.h"

namespace qor {

CObject* CModFilterIIRDef::create() { return new CModFilterIIRDef; }

}  // namespace qor
