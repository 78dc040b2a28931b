#pragma once
// A module's second input: the channel of input port 1 that matches the
// module's first input channel (same id and group, else the last one of the
// same group). Embedded in the module; looked up again whenever the stream
// format changed, read per block (audio thread).
#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessTerminalBase.h"

namespace qor {

struct CModSecondInput {
    // From updateParams: a new format may have moved or removed the channel.
    void update(CAudioModule& module) {
        if (module.needsUpdate) module.owner->getInputBuffer(&slot, module.inputChannels, 1, 1);
    }
    // This block's samples, or null when there is no second input.
    double* data() const {
        const CAudioChannelInfo* channel = slot ? *slot : nullptr;
        return channel ? channel->data : nullptr;
    }
    bool exists() const { return slot && *slot; }

    CAudioChannelInfo** slot = nullptr;
};

}  // namespace qor
