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
    const CDSPModDelay* getLine(std::int32_t i) const { return mLines[i]; }

private:
    void destroyLines();
    static bool isSteadyOneSample(const CDSPModDelay& line);

    CPoolList<CDSPModDelay*> mLines;  // one per channel while the input latency is odd
};

}  // namespace qor
