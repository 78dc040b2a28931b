#pragma once
// Converts pairs of channels between left/right and mid/side in place of
// their ids; which channels pair up is a parameter, and channels outside
// complete pairs pass on by reference. Owned by its container; audio
// thread.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CProcessKeys.h"

namespace qor {

class CModMSCoder : public CAudioProcessBase {
public:
    enum Key : std::int32_t { kPairs = 0, kDirection = 1, kBypass = 2, kKeyCount = 3 };
    static constexpr std::int32_t kMaxPairs = CAudioChannelInfo::kChannelsPerPort;

    struct CPair {
        std::int32_t number;  // p - 1
        std::int32_t first;   // port 0 positions
        std::int32_t second;  // -1 while incomplete
    };

    void bindParams() override;
    void update() override;
    void processBlock() override;

    std::int32_t getPairCount() const { return mPairCount; }
    const CPair& getPair(std::int32_t i) const { return mPairs[i]; }
    std::int32_t getPassCount() const { return mPassCount; }
    bool isDecoding() const { return mDecode; }

private:
    void buildPairs();

    CProcessKeys<kKeyCount> mKeys;
    CPair mPairs[kMaxPairs] = {};
    std::int32_t mPairCount = 0;
    std::int32_t mPass[CAudioChannelInfo::kChannelsPerPort] = {};  // port 0 positions
    std::int32_t mPassCount = 0;
    bool mDecode = false;
};

}  // namespace qor
