#pragma once
// One connection that delivers sample blocks from a producer (or a
// pass-through port, or the plug-in core) into a consumer's input port: a
// copy of the producer's channel table, the block buffers of the current
// block, and the delay lines that align its channels. Owned by the
// consumer's port; audio thread (the top links are made before audio runs).
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioLinkDelay;

class CAudioLink : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxChannels = 32;

    CAudioLink() = default;
    CAudioLink(const CAudioLink&) = delete;
    CAudioLink& operator=(const CAudioLink&) = delete;
    // Destroys the delay lines and gives up every block buffer the link
    // still holds (data a consumer has not taken).
    virtual ~CAudioLink();

    // Hands `buffer` (one reference, which the link takes over) to the copy
    // that carries `id`; data left unread from an earlier block is given up
    // first. An id the link does not carry releases the buffer instead.
    void putData(std::int32_t id, double* buffer);
    // Gives up every buffer the link holds and empties its slots.
    void releaseData();

    std::int32_t sourcePort = 0;
    std::int32_t* changeCounter = nullptr;  // the consumer's linkChangeCount
    double rate = 1.0;
    std::int32_t channelCount = 0;
    CAudioChannelInfo channels[kMaxChannels];
    CAudioChannelInfo* byId[kMaxChannels] = {};
    // Copies any format has had: only these can hold data (by-id entries
    // point into them), so a release need look no further.
    std::int32_t slotsUsed = 0;
    std::int32_t blockLength = 0;
    CPoolList<CAudioLinkDelay*> delays;
};

}  // namespace qor
