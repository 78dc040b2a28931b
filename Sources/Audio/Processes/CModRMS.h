#pragma once
// Terminal process of "audio:modRMS": one running RMS detector per input
// channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModRMSModule.h"

namespace qor {

class CModRMS : public CAudioProcessTerminal<CModRMSModule> {
protected:
    // Two channels' recursions run side by side.
    void runModules(CAudioModule* const* modules, std::int32_t count) override { runModulesInPairs(modules, count); }
};

}  // namespace qor
