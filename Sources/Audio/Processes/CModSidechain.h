#pragma once
// Rebuilds the channel set that reaches a detector chain: each channel id
// takes the input channel its source map names (by reference), or silence
// when that channel does not exist, unless it is muted.
// Owned by its container; audio thread, except init.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CProcessKeys.h"

namespace qor {

class CModSidechain : public CAudioProcessBase {
public:
    enum Key : std::int32_t { kSourceMap = 0, kMute = 1, kKeyCount = 2 };

    [[nodiscard]] CError* init() override;
    void bindParams() override;
    void update() override;
    void processBlock() override;

    std::int32_t getRoutedCount() const { return mRoutedCount; }
    std::int32_t getSilentCount() const { return mSilentCount; }

private:
    CProcessKeys<kKeyCount> mKeys;
    // Outputs: the routed ones first (their port 0 positions), then the silent ones.
    std::int32_t mRouted[CAudioChannelInfo::kChannelsPerPort] = {};
    std::int32_t mRoutedCount = 0;
    std::int32_t mSilentCount = 0;
};

}  // namespace qor
