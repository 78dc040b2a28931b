#pragma once
// The terminal process of "audio:modFilterFIR": one CModFilterFIRModule per
// input channel. Same threads and ownership as every terminal.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModFilterFIRModule.h"

namespace qor {

class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule> {};

}  // namespace qor
