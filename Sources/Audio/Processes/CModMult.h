#pragma once
// Terminal process of "audio:modMult": one product or quotient of the two
// ports per input channel. Created by its definition; the graph's threads as
// its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMultModule.h"

namespace qor {

class CModMult : public CAudioProcessTerminal<CModMultModule> {};

}  // namespace qor
