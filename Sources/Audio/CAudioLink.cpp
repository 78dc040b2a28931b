#include "Audio/CAudioLink.h"

#include "Audio/CAudioLinkDelay.h"
#include "Audio/CBlockBuffer.h"

namespace qor {

CAudioLink::~CAudioLink() {
    for (CAudioLinkDelay* d : delays) delete d;
    releaseData();
}

void CAudioLink::putData(std::int32_t id, double* buffer) {
    CAudioChannelInfo* copy = (id >= 0 && id < kMaxChannels) ? byId[id] : nullptr;
    if (!copy) {
        releaseBlockBuffer(buffer);
        return;
    }
    // A consumer that did not run since the last block left its data here.
    if (copy->data) releaseBlockBuffer(copy->data);
    copy->data = buffer;
}

void CAudioLink::releaseData() {
    // Every copy: a producer may still address one beyond the current count
    // through an older by-id entry.
    for (std::int32_t i = 0; i < slotsUsed; ++i) {
        if (channels[i].data) {
            releaseBlockBuffer(channels[i].data);
            channels[i].data = nullptr;
        }
    }
}

}  // namespace qor
