#pragma once
// "audio:fltgen-hbf": one polyphase half-band stage from the coefficient
// lists "a" and "b" (1 to 8 values each): two branches of allpass sections
// in z², the second one sample late, averaged; "latency" (whole samples at
// the stage's rate, default 0) is the delay the design is taken to add.
// Reads no parameters. Same threads as every generator.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioFilterHBFGen : public CAudioFilterGen {
public:
    static CObject* create();
    // Parses "a" and "b"; both must hold the same number of values, 1 to 8.
    [[nodiscard]] CError* init() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    const CPoolList<double>& getA() const { return mA; }
    const CPoolList<double>& getB() const { return mB; }

private:
    CPoolList<double> mA;
    CPoolList<double> mB;
    std::int32_t mLatency = 0;
};

}  // namespace qor
