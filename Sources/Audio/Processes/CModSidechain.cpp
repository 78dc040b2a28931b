/*
 * Turns the source map and mute keys into a list of output channels, then serves that list block
 * by block. update decides which outputs share an input channel and which are silent, and
 * announces them as the output format. processBlock relies on the same order, routed first and
 * silent after, so both have to change together.
 */
#include "Audio/Processes/CModSidechain.h"

#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"

namespace qor {

CError* CModSidechain::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    return nullptr;
}

void CModSidechain::bindParams() { mKeys.bind(*this); }

void CModSidechain::update() {
    constexpr std::int32_t kIds = CAudioChannelInfo::kChannelsPerPort;
    // Maps a channel id to its port 0 position, -1 where there is none. If an id occurs twice, the
    // later position wins.
    std::int32_t positionOf[kIds];
    for (std::int32_t& p : positionOf) p = -1;
    for (std::int32_t p = 0; p < port0->channelCount; ++p) {
        const std::int32_t id = port0->channels[p].id;
        if (id >= 0 && id < kIds) positionOf[id] = p;
    }
    CAudioChannelInfo routed[kIds];
    CAudioChannelInfo silent[kIds];
    mRoutedCount = 0;
    mSilentCount = 0;
    const bool muting = mKeys.hasValues(kMute);
    const bool mapped = mKeys.hasValues(kSourceMap);
    for (std::int32_t p = 0; p < port0->channelCount; ++p) {
        const std::int32_t c = port0->channels[p].id;
        const std::int32_t group = port0->channels[p].channelGroup;
        if (muting && isSwitchOn(mKeys.read(kMute, 0, c, 0.0))) continue;
        // An output without a map entry takes its own id as source. With inputs 0, 1, 2 and a map
        // of 0 to 1 and 1 to 5, outputs 0 and 2 are routed and output 1 is silent, giving the
        // order 0, 2, 1.
        const std::int32_t s = mapped ? roundKey(mKeys.read(kSourceMap, 0, c, c)) : c;
        CAudioChannelInfo* out;
        if (s >= 0 && s < kIds && positionOf[s] >= 0) {
            mRouted[mRoutedCount] = positionOf[s];
            out = &routed[mRoutedCount++];
        } else {
            out = &silent[mSilentCount++];
        }
        out->id = c;
        out->channelGroup = group;
    }
    // With everything muted or no input at all, one silent channel 0 still goes out.
    if (mRoutedCount + mSilentCount == 0) {
        silent[0].id = 0;
        silent[0].channelGroup = 0;
        mSilentCount = 1;
    }
    CAudioChannelInfo channels[kIds];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < mRoutedCount; ++i) channels[count++] = routed[i];
    for (std::int32_t i = 0; i < mSilentCount; ++i) channels[count++] = silent[i];
    for (std::int32_t i = 0; i < count; ++i) channels[i].latency = inputLatency;
    setOutputFormat(channels, count, inputRate);
}

void CModSidechain::processBlock() {
    gatherInputs();
    double* data[kMaxOutputChannels] = {};
    for (std::int32_t i = 0; i < mRoutedCount; ++i) {
        data[i] = shareData(port0->channelPtrs[mRouted[i]]);
    }
    for (std::int32_t i = mRoutedCount; i < mRoutedCount + mSilentCount; ++i) {
        data[i] = newSilentBlockBuffer(bufferLists, blockLength);
    }
    writeOutputs(data);
    releaseInputs();
}

}  // namespace qor
