#pragma once
// Terminal process of "audio:modSatBeta": one saturation model per input
// channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModSatBetaModule.h"

namespace qor {

class CModSatBeta : public CAudioProcessTerminal<CModSatBetaModule> {};

}  // namespace qor
