#pragma once
// The terminal process of "audio:modMeter": one CModMeterModule per input
// channel. Same threads and ownership as every terminal.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMeterModule.h"

namespace qor {

class CModMeter : public CAudioProcessTerminal<CModMeterModule> {};

}  // namespace qor
