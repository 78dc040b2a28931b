#pragma once
// Terminal process of "audio:modLatencyUniformer": one latency-padding line
// per input channel. Created by its definition; the graph's threads as its
// base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModLatencyUniformerModule.h"

namespace qor {

class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule> {};

}  // namespace qor
