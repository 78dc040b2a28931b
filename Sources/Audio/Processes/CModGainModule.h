#pragma once
// Gain, mute and polarity of input channel 0. Unity passes the input
// buffer itself on; mute outputs near-silent noise. Owned by its terminal;
// audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"
#include "Audio/Processes/CSilenceNoise.h"

namespace qor {

class CModGainModule : public CAudioModule {
public:
    enum Key : std::int32_t { kGain = 0, kMute = 1, kPolarity = 2, kKeyCount = 3 };

    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    double getFactor() const { return mFactor; }
    bool isActive() const { return mActive; }

private:
    CModuleKeys<kKeyCount> mKeys;
    double mFactor = 1.0;
    bool mActive = false;
    bool mMuted = false;
    CSilenceNoise mNoise;
};

}  // namespace qor
