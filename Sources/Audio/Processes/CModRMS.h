#pragma once
// Terminal process of "audio:modRMS": one running RMS detector per input
// channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModRMSModule.h"

namespace qor {

class CModRMS : public CAudioProcessTerminal<CModRMSModule> {};

}  // namespace qor
