#pragma once
// The crossfading delay line as the graph uses it: one per link channel that
// arrives with less latency than its process, delaying it by the difference.
// Supplies the mixing operations of the feedback tap, which no user turns on.
// Owned by its link delay record or module; audio thread only.
#include <cstdint>

#include "Audio/CDSPModDelayBase.h"

namespace qor {

class CDSPModDelay : public CDSPModDelayBase {
public:
    // Samples per ring block of a link delay.
    static constexpr std::int32_t kLinkBlockSize = 1024;
    // The output tap's gain; a change of it alone would also crossfade.
    static constexpr double kLinkGain = 0.5;

    CDSPModDelay() = default;
    ~CDSPModDelay() override = default;

    void mixScaled(const double* source, const double* tap, double* destination, std::int32_t count,
                   double k) override;
    void accumulate(const double* source, double* destination, std::int32_t count) override;

    // A link delay for signals at `sampleRate`: blocks of 1024 samples from
    // `row`, a 15 ms crossfade, a ring that always spans one crossfade, and
    // with `fillFromInput` history that reads as the first input sample.
    void initLinkDelay(CBlockBufferRow* row, double sampleRate, bool fillFromInput);
    // Aims the line at `delay` samples (at once on a fresh line, else by a
    // crossfade, or after the running one).
    void setTargetDelay(std::int32_t delay) { setDelay(getOutputTap(), delay, kLinkGain); }
};

}  // namespace qor
