/*
 * Copies sampler records deeply and resizes their loop list; the copy sizes its own list through
 * the resize before filling it.
 */
#include "Other/CWaveSampler.h"

namespace qor {

CWaveSampler::CWaveSampler(const CWaveSampler& other)
    : CCheckedObject(),
      manufacturer(other.manufacturer),
      product(other.product),
      samplePeriod(other.samplePeriod),
      midiUnityNote(other.midiUnityNote),
      midiPitchFraction(other.midiPitchFraction),
      smpteFormat(other.smpteFormat),
      smpteOffset(other.smpteOffset),
      samplerData(other.samplerData) {
    resizeLoops(other.mLoopCount);
    for (std::int32_t i = 0; i < mLoopCount; ++i) mLoops.data[i] = other.mLoops.data[i];
}

void CWaveSampler::resizeLoops(std::int32_t n) {
    if (n < 0) n = 0;
    mLoops.ensure(mLoopCount, n);
    // Slots from the old count up are zeroed, so growing after a shrink never brings back dropped
    // loops.
    for (std::int32_t i = mLoopCount; i < n; ++i) mLoops.data[i] = CWaveSampleLoop{};
    mLoopCount = n;
}

}  // namespace qor
