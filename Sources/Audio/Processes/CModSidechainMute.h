#pragma once
// Drops the muted channels of its input and passes the others on by
// reference; with none left, one silent channel keeps the chain downstream
// fed. Owned by its container; audio thread, except
// init.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CProcessKeys.h"

namespace qor {

class CModSidechainMute : public CAudioProcessBase {
public:
    enum Key : std::int32_t { kMute = 0, kKeyCount = 1 };

    [[nodiscard]] CError* init() override;
    void bindParams() override;
    void update() override;
    void processBlock() override;

    std::int32_t getPassedCount() const { return mPassedCount; }

private:
    CProcessKeys<kKeyCount> mKeys;
    std::int32_t mPassed[CAudioChannelInfo::kChannelsPerPort] = {};  // port 0 positions
    std::int32_t mPassedCount = 0;
};

}  // namespace qor
