#pragma once
// Links the levels of several channels: per sample the extreme (maximum or
// minimum) and the mean over the channels are blended, and each channel is
// pulled towards the result, or one channel carries it alone. Levels or
// powers in and out. Meant for one instance serving every channel, or every
// channel of a group ("is-terminal-whole", "is-terminal-grouped"). Owned by its terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CModLevelerModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kMinimum = 0,    // rounded non-zero: the minimum, else the maximum
        kMeanWeight = 1, // 0 the extreme .. 1 the mean
        kLink = 2,       // 0 each channel alone .. 1 one combined output
        kCombining = 3,  // 1 combines powers, else levels
        kOutput = 4,     // 1 outputs powers, else levels
        kKeyCount = 5
    };

    void updateParams() override;
    void process() override;
    void bindParams() override;

private:
    // The combined level R of this block into a new buffer.
    double* combine(const double* const* in, std::int32_t channels, std::int32_t n);

    CModuleKeys<kKeyCount> mKeys;
    bool mMinimum = false;
    double mMeanWeight = 0.0;
    bool mMeanNonZero = false;
    bool mMeanNotOne = false;
    double mLink = 0.0;
    bool mLinkNonZero = false;
    bool mLinkNotOne = false;
    std::int32_t mCombining = 0;
    std::int32_t mOutput = 0;
    double mScale = 1.0;
    std::int32_t mOutCount = -1;  // -1: not set since the last format change
};

}  // namespace qor
