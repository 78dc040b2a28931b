/*
 * Filters the channels of port 0 by their mute key and keeps the positions of those that pass.
 * update builds this list together with the output format, and processBlock walks it to share the
 * matching data. An empty list is the sign for processBlock to supply silence instead.
 */
#include "Audio/Processes/CModSidechainMute.h"

#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CConsole.h"
#include "Core/CError.h"

namespace qor {

CError* CModSidechainMute::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    return nullptr;
}

void CModSidechainMute::bindParams() { mKeys.bind(*this); }

void CModSidechainMute::update() {
    const std::int32_t channels = port0->channelCount;
    // Only reported: the code below still sets up a single silent output, with id and group 0.
    if (channels == 0) {
        // The stored documents wired nothing into the detector chain.
        const char* text = "Routing config error in CModSidechainMute!";
        if (name) {
            CConsole::printAboutObject(text, *name);
        } else {
            CConsole::printAboutObject(text, static_cast<const char*>(nullptr));
        }
    }
    CAudioChannelInfo out[CAudioChannelInfo::kChannelsPerPort];
    mPassedCount = 0;
    const bool muting = mKeys.hasValues(kMute);
    for (std::int32_t p = 0; p < channels; ++p) {
        const CAudioChannelInfo& in = port0->channels[p];
        if (muting && isSwitchOn(mKeys.read(kMute, 0, in.id, 0.0))) continue;
        // The whole channel description is taken over, so id and group stay as they were. With the
        // middle one of three channels muted, mPassed holds 0 and 2.
        out[mPassedCount] = in;
        mPassed[mPassedCount++] = p;
    }
    std::int32_t count = mPassedCount;
    // mPassedCount stays 0 although one channel is announced; processBlock tests it to fill that
    // channel with silence.
    if (count == 0) {
        out[0].id = channels > 0 ? port0->channels[0].id : 0;
        out[0].channelGroup = channels > 0 ? port0->channels[0].channelGroup : 0;
        count = 1;
    }
    for (std::int32_t i = 0; i < count; ++i) out[i].latency = inputLatency;
    setOutputFormat(out, count, inputRate);
}

void CModSidechainMute::processBlock() {
    gatherInputs();
    double* data[kMaxOutputChannels] = {};
    if (mPassedCount == 0) data[0] = newSilentBlockBuffer(bufferLists, blockLength);
    for (std::int32_t i = 0; i < mPassedCount; ++i) {
        data[i] = shareData(port0->channelPtrs[mPassed[i]]);
    }
    writeOutputs(data);
    releaseInputs();
}

}  // namespace qor
