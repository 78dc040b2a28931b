#pragma once
// Terminal process of "audio:modGain": one gain, mute and polarity stage per
// input channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModGainModule.h"

namespace qor {

class CModGain : public CAudioProcessTerminal<CModGainModule> {};

}  // namespace qor
