#include "Audio/Processes/CModGainModule.h"

#include "Audio/Processes/ModConventions.h"

namespace qor {

void CModGainModule::bindParams() { mKeys.bind(*this); }

// The noise of channel c is stream c + 1 (0 for a module of every channel).
void CModGainModule::initialize() { mNoise.seed(static_cast<std::uint64_t>(channel + 1)); }

// A reset instance repeats what it gave after it was made.
void CModGainModule::reset() { mNoise.seed(static_cast<std::uint64_t>(channel + 1)); }

void CModGainModule::updateParams() {
    mMuted = isSwitchOn(mKeys.read(*this, kMute, 0.0));
    const double polarity = mKeys.read(*this, kPolarity, 0.0);
    if (mMuted) {
        mFactor = 0.0;
    } else {
        const double gain = mKeys.read(*this, kGain, 1.0);
        mFactor = polarity >= 0.5 ? -gain : gain;
    }
    mActive = differsFromOne(mFactor);
}

void CModGainModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    if (!mActive) {
        shareInputBuffer(0, 0);
        return;
    }
    double* out = newOutputBuffer(0);
    if (mMuted) {
        fillSilenceNoise(mNoise, out, blockLength);
        return;
    }
    const double* in = inputData(0);
    const double factor = mFactor;
    for (std::int32_t i = 0; i < blockLength; ++i) out[i] = in[i] * factor;
}

}  // namespace qor
