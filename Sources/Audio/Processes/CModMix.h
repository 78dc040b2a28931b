#pragma once
// Terminal process of "audio:modMix": one crossfade between the two ports per
// input channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModMixModule.h"

namespace qor {

class CModMix : public CAudioProcessTerminal<CModMixModule> {};

}  // namespace qor
