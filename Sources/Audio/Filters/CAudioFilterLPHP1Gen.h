#pragma once
// "audio:fltgen-lphp1": one first-order stage at "freq": low-pass (type 0),
// input minus low-pass (type 1), or that high-pass scaled to −3 dB at its
// cut-off (type 2). Same threads as every generator.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterLPHP1Gen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 3;

    static CObject* create();
    // Reads "type" (0..2).
    [[nodiscard]] CError* init() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    std::int32_t getType() const { return mType; }

private:
    std::int32_t mType = 0;
};

}  // namespace qor
