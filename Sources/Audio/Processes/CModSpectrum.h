#pragma once
// The terminal process of "audio:modSpectrum": one CModSpectrumModule per
// input channel. Same threads and ownership as every terminal.
#include "Audio/CAudioProcessTerminal.h"
#include "Audio/Processes/CModSpectrumModule.h"

namespace qor {

class CModSpectrum : public CAudioProcessTerminal<CModSpectrumModule> {};

}  // namespace qor
