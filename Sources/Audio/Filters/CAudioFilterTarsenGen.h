#pragma once
// "audio:fltgen-tarsen": one biquad per generation from "freq", "gain" and
// "bw" whose magnitude matches the analog prototype at half the sample rate
// instead of falling to zero there: peaking (types 0-2) and band-pass
// (types 3-5) in a band-edge, a three-point and a prescribed-Nyquist-gain
// design. Same threads as every generator. A design whose poles are not
// inside the unit circle adds no stage.
#include <atomic>
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterTarsenGen : public CAudioFilterGen {
public:
    static constexpr std::int32_t kTypeCount = 6;

    static CObject* create();
    // Reads "type" (0..5).
    [[nodiscard]] CError* init() override;
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    std::int32_t getType() const { return mType; }

private:
    std::int32_t mType = 0;
    // A refused (unstable) design was logged; any thread that generates.
    std::atomic<bool> mUnstableLogged{false};
};

}  // namespace qor
