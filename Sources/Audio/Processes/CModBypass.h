#pragma once
// Terminal process of "audio:modBypass": one bypass and solo switch per input
// channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModBypassModule.h"

namespace qor {

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {};

}  // namespace qor
