#pragma once
// "audio:fltgen-bypass": a generator that adds no stage, so a program made
// by it alone is empty and its users pass audio through. Same threads as
// every generator.
#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterBypassGen : public CAudioFilterGen {
public:
    static CObject* create();
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;
};

}  // namespace qor
