#pragma once
// Aligns one channel of a link with the latest channel its consumer
// receives: the delay line that delays the link's copy of the channel by
// the latency it lacks. Owned by the link's delays array; audio thread.
#include <cstdint>

#include "Audio/CDSPModDelay.h"
#include "Core/CCheckedObject.h"

namespace qor {

struct CAudioChannelInfo;

class CAudioLinkDelay : public CCheckedObject {
public:
    CAudioLinkDelay() = default;
    CAudioLinkDelay(const CAudioLinkDelay&) = delete;
    CAudioLinkDelay& operator=(const CAudioLinkDelay&) = delete;
    virtual ~CAudioLinkDelay() = default;

    std::int32_t channel = -1;
    std::int32_t channelGroup = 0;
    CAudioChannelInfo* copy = nullptr;  // the link's descriptor whose data this delays
    CDSPModDelay delay;
};

}  // namespace qor
