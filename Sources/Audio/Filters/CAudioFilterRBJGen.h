#pragma once
// "audio:fltgen-rbj": one biquad per generation from "freq", "gain" (linear)
// and "bw" after the Audio EQ Cookbook, eleven types, each run by the kernel
// its coefficient shape allows. Same threads as every generator.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterRBJGen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 11;

    static CObject* create();
    // Reads "type" (0..10) and the switches "is-q", "is-type2",
    // "is-inverted", "is-gain-q".
    [[nodiscard]] CError* init() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    std::int32_t getType() const { return mType; }

private:
    std::int32_t mType = 0;
    bool mIsQ = false;
    bool mIsType2 = false;
    bool mIsInverted = false;
    bool mIsGainQ = false;
};

}  // namespace qor
