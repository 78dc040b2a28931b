#pragma once
// "audio:modSpectrum": the definition of a spectrum analyser process; its
// module parameters are keys 0 to 7 (size, window, overlap, averaging time,
// primary mode, reset trigger, secondary mode, secondary enable).
// Read-only once loaded.
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CModSpectrum.h"

namespace qor {

class CModSpectrumDef : public CModProcessDef<CModSpectrum> {
public:
    static CObject* create();
};

}  // namespace qor
