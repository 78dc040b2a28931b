#pragma once
// The terminal process of "audio:modFilterIIR": one CModFilterIIRModule per
// input channel. Same threads and ownership as every terminal.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModFilterIIRModule.h"

namespace qor {

class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule> {};

}  // namespace qor
