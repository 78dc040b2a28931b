#pragma once
// Terminal process of "audio:modAbs": one rectifier per input channel.
// Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModAbsModule.h"

namespace qor {

class CModAbs : public CAudioProcessTerminal<CModAbsModule> {};

}  // namespace qor
