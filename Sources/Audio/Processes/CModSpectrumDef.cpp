/*
 * Each call to the factory makes a new definition object.
 */
#include "Audio/Processes/CModSpectrumDef.h"

namespace qor {

CObject* CModSpectrumDef::create() { return new CModSpectrumDef; }

}  // namespace qor
