/*
 * Provides the sample loops behind the base class's feedback mixing and the set-up of a link
 * delay.
 */
#include "Audio/CDSPModDelay.h"

namespace qor {

void CDSPModDelay::mixScaled(const double* source, const double* tap, double* destination, std::int32_t count,
                             double k) {
    for (std::int32_t i = 0; i < count; ++i) destination[i] = source[i] + tap[i] * k;
}

void CDSPModDelay::accumulate(const double* source, double* destination, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) destination[i] += source[i];
}

void CDSPModDelay::initLinkDelay(CBlockBufferRow* row, double sampleRate, bool fillFromInput) {
    const std::int32_t crossfade = crossfadeLengthFor(sampleRate);
    // At 48000 Hz both lengths are 720 samples, so delays up to 720 leave the ring's size alone.
    init(row, kLinkBlockSize, crossfade, fillFromInput, crossfade);
}

}  // namespace qor
