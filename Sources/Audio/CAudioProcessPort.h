#pragma once
// One numbered input port of a process: the links that deliver into it (it
// owns them), the pass-through links it feeds, and where each of its
// channels' data is found this block. Owned by its process; audio thread.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioLink;
class CAudioProcessBase;

class CAudioProcessPort : public CCheckedObject {
public:
    struct CForward {
        CAudioProcessBase* consumer;
        std::int32_t consumerPort;
        CAudioLink* link;  // owned by the consumer's port
    };

    CAudioProcessPort() = default;
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;
    virtual ~CAudioProcessPort() = default;

    std::uint32_t number = 0;
    CPoolList<CAudioLink*> incoming;
    CPoolList<CForward> forwards;
    // Channel i's data this block: a link's copy (one source) or the port's
    // own channels[i] (mixed from several).
    CAudioChannelInfo* channelPtrs[CAudioChannelInfo::kChannelsPerPort] = {};
    CAudioChannelInfo channels[CAudioChannelInfo::kChannelsPerPort];
    std::int32_t channelCount = 0;
    std::int32_t changeCount = 0;
};

}  // namespace qor
