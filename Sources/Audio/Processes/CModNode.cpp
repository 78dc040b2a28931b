/*
 * Forwards port 0's channels by sharing their data, and mirrors the input format when it changes.
 */
#include "Audio/Processes/CModNode.h"


namespace qor {

void CModNode::update() {
    if (inputFormatChanged) mirrorInputFormat();
}

void CModNode::processBlock() {
    gatherInputs();
    double* data[kMaxOutputChannels] = {};
    for (std::int32_t p = 0; p < port0->channelCount && p < outputChannelCount; ++p) {
        data[p] = shareData(port0->channelPtrs[p]);
    }
    // Entries past port 0's channel count are still null here.
    writeOutputs(data);
    releaseInputs();
}

}  // namespace qor
