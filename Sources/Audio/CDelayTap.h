#pragma once
// One read tap of a crossfading delay line: its delay, the delay it fades
// from and the one waiting to follow, its gain, and the raised-cosine
// oscillator of a running crossfade. Part of its delay line; audio thread.
#include <cstdint>

namespace qor {

class CDSPModDelayBase;

struct CDelayTap {
    CDSPModDelayBase* owner = nullptr;
    std::int32_t delay = 0;          // samples
    std::int32_t previousDelay = 0;  // faded out while crossfading
    std::int32_t pendingDelay = -1;  // next target once the crossfade ends; -1: none
    double gain = 0.5;
    double previousGain = 0.5;
    double pendingGain = -1.0;  // negative: none
    bool crossfading = false;
    // c(k) = 0.5 * cos(pi * k / length) by the recurrence
    // c(k + 1) = factor * c(k) - c(k - 1).
    double cosine = 0.5;
    double previousCosine = 0.5;
    double factor = 2.0;
    std::int32_t samplesLeft = 0;
};

}  // namespace qor
