#pragma once
// Halves the rate of every channel by keeping the samples of even index, no
// filtering of its own; an odd input latency is first delayed by one sample
// so the halved latency stays exact. Owned by its container; audio thread.
#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Audio/CDSPModDelay.h"
#include "Core/CPoolArray.h"

namespace qor {

class CModDecimator : public CAudioProcessBase {
public:
    static constexpr std::int32_t kLineBlockSize = 512;

    CModDecimator() = default;
    ~CModDecimator() override;

    void update() override;
    void reset() override;
    void processBlock() override;

    // The output latency of an input latency of `latency` samples.
    static std::int32_t halvedLatency(std::int32_t latency) { return (latency + (latency & 1)) / 2; }
    std::int32_t getLineCount() const { return mLines.count; }
    // Whether every channel's line (if any) is a steady one-sample delay.
    bool hasSteadyLines() const;
    // For a channel with a steady line, when out[1] to out[m] already hold
    // the odd samples of a block of 2m inputs whose even ones are 0: moves
    // the line on as that block would and puts the sample it carried from
    // the block before in out[0]. The outputs are then out[0] to out[m - 1].
    void carryInto(std::int32_t c, double* out, std::int32_t m);
    const CDSPModDelay* getLine(std::int32_t i) const { return mLines[i]; }
    // Channel c's n / 2 outputs of `n` inputs as processBlock gives them,
    // into the caller's `out`; false, with nothing done, where the channel's
    // line is not a steady one-sample delay.
    bool decimateInto(std::int32_t c, const double* in, double* out, std::int32_t n);

private:
    void destroyLines();
    static bool isSteadyOneSample(const CDSPModDelay& line);
    // Feeds channel c's steady line the two samples at `lastTwo`; returns
    // the sample it carried from before them.
    double moveLineOn(std::int32_t c, const double* lastTwo);
    // Channel c's n / 2 outputs of `n` inputs (n at least 2) through its
    // steady line.
    void decimateThroughSteadyLine(std::int32_t c, const double* in, double* out, std::int32_t n);

    CPoolList<CDSPModDelay*> mLines;  // one per channel while the input latency is odd
};

}  // namespace qor
