#pragma once
// Builds a new channel layout from a routing map: each output id takes one
// input channel by reference or the mean of several, gets its channel group
// (which selects the parameter group downstream), and the number of
// channels per group can be written into a parameter. Owned by its
// container; init on the creating thread, the rest on the audio thread.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CProcessKeys.h"

namespace qor {

class CAudioParam;

class CModRouter : public CAudioProcessBase {
public:
    enum Key : std::int32_t { kMap = 0, kGroups = 1, kKeyCount = 2 };
    static constexpr std::int32_t kMaxRoutes = CAudioChannelInfo::kChannelsPerPort;
    static constexpr std::int32_t kCountedGroups = 8;

    struct CRoute {
        std::int32_t outputId;
        std::int32_t group;
        std::int32_t sourceCount;
        double scale;
        std::int32_t sources[CAudioChannelInfo::kChannelsPerPort];  // port 0 positions
    };

    [[nodiscard]] CError* init() override;
    void bindParams() override;
    void update() override;
    void processBlock() override;

    std::int32_t getRouteCount() const { return mRouteCount; }
    const CRoute& getRoute(std::int32_t i) const { return mRoutes[i]; }

private:
    void buildRoutes();
    CRoute* routeFor(std::int32_t outputId);
    void writeCounts();

    CProcessKeys<kKeyCount> mKeys;
    bool mIsOutput = false;
    CAudioParam* mCountsParam = nullptr;
    std::int32_t mLastCounts[kCountedGroups] = {};
    CRoute mRoutes[kMaxRoutes] = {};
    std::int32_t mRouteCount = 0;
};

}  // namespace qor
