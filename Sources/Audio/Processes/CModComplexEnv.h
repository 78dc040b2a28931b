#pragma once
// Terminal process of "audio:modComplexEnv": one quadrature magnitude per
// input channel. Created by its definition; the graph's threads as its base.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModComplexEnvModule.h"

namespace qor {

class CModComplexEnv : public CAudioProcessTerminal<CModComplexEnvModule> {};

}  // namespace qor
