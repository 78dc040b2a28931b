#pragma once
// Terminal process of "audio:modLeveler": the channel linking (one module for
// all channels with "is-terminal-whole", one per channel group with
// "is-terminal-grouped"). Created by its definition; the
// graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModLevelerModule.h"

namespace qor {

class CModLeveler : public CAudioProcessTerminal<CModLevelerModule> {};

}  // namespace qor
