#pragma once
// "audio:fltgen-firlp": one linear-phase FIR low-pass stage, a
// Kaiser-windowed sinc whose half length follows the sample rate, "freq" and
// "length"; "beta" shapes the window. The stage is a tap list (no kernel
// set) and the program's latency grows by the half length. Same threads as
// every generator.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGen.h"

namespace qor {

class CAudioFilterFIRLPGen : public CAudioFilterGen {
public:
    // Longest half length designed; anything longer adds no stage.
    static constexpr std::int32_t kMaxHalfLength = 1 << 20;

    static CObject* create();
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;

    // The modified Bessel function I0 by the polynomial approximations of
    // Abramowitz and Stegun (9.8.1 and 9.8.2), for x ≥ 0.
    static double besselI0(double x);
};

}  // namespace qor
