#pragma once
// "audio:fltgen-apf1": one branch of a 90-degree phase-difference network,
// six first-order allpass sections with fixed break frequencies; a type-0
// chain lags a type-1 chain by 90 degrees over most of the audio band. Takes
// no parameters. Same threads as every generator.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterAPF1Gen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 2;
    static constexpr std::int32_t kSections = 6;

    static CObject* create();
    // Reads "type" (0 or 1).
    [[nodiscard]] CError* init() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    std::int32_t getType() const { return mType; }

private:
    std::int32_t mType = 0;
};

}  // namespace qor
