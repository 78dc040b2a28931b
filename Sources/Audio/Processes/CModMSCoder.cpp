/*
 * Recodes channel pairs between left/right and mid/side. buildPairs() sorts the port 0 positions
 * into complete pairs and a pass list, and processBlock() walks both lists without looking at
 * parameters again. The lists hold positions, not ids, so they are valid only for the input format
 * they were built from. Results are written at the positions of their inputs.
 */
#include "Audio/Processes/CModMSCoder.h"

#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

void CModMSCoder::bindParams() { mKeys.bind(*this); }

void CModMSCoder::buildPairs() {
    mPairCount = 0;
    mPassCount = 0;
    const std::int32_t channels = port0->channelCount;
    if (isSwitchOn(mKeys.read(kBypass, groupIndex, elementIndex, 0.0))) {
        for (std::int32_t p = 0; p < channels; ++p) mPass[mPassCount++] = p;
        return;
    }
    bool paired[CAudioChannelInfo::kChannelsPerPort] = {};
    const CAudioParamStorage* numbers = mKeys.values[kPairs];
    const bool hasNumbers = numbers && numbers->isLayoutSet();
    for (std::int32_t p = 0; p < channels; ++p) {
        const std::int32_t id = port0->channels[p].id;
        std::int32_t number = 0;
        // The pair number is looked up by channel id, not by position. An id outside the
        // parameter's elements keeps number 0 and so stays unpaired.
        if (hasNumbers && id >= 0 && id < numbers->getElementCount(0)) {
            number = roundKey(numbers->getValue(0, id, 0));
        }
        if (number < 1) continue;
        CPair* pair = nullptr;
        // Channels sharing a number pair up in port order. Numbers 1, 1, 2, 0, 1 make one pair of
        // positions 0 and 1; position 4 finds that pair full, and position 2 never gets a partner,
        // so 2, 3 and 4 pass through.
        for (std::int32_t i = 0; i < mPairCount && !pair; ++i) {
            if (mPairs[i].number == number - 1) pair = &mPairs[i];
        }
        if (!pair) {
            mPairs[mPairCount++] = CPair{number - 1, p, -1};
        } else if (pair->second < 0) {
            pair->second = p;
            paired[pair->first] = true;
            paired[p] = true;
        }
    }
    std::int32_t complete = 0;
    for (std::int32_t i = 0; i < mPairCount; ++i) {
        // Compacting in place works because complete never runs ahead of i.
        if (mPairs[i].second >= 0) mPairs[complete++] = mPairs[i];
    }
    mPairCount = complete;
    for (std::int32_t p = 0; p < channels; ++p) {
        if (!paired[p]) mPass[mPassCount++] = p;
    }
}

void CModMSCoder::update() {
    if (inputFormatChanged) mirrorInputFormat();
    // A new input format moves the channels, so the pairs are rebuilt even
    // when no key is bound to count as changed.
    if (inputFormatChanged || mKeys.changed(kPairs) || mKeys.changed(kBypass)) buildPairs();
    if (mKeys.changed(kDirection)) mDecode = roundKey(mKeys.read(kDirection, 0, 0, 0.0)) != 0;
}

void CModMSCoder::processBlock() {
    gatherInputs();
    double* data[kMaxOutputChannels] = {};
    for (std::int32_t i = 0; i < mPassCount; ++i) data[mPass[i]] = shareData(port0->channelPtrs[mPass[i]]);
    const std::int32_t n = blockLength > 0 ? blockLength : 0;
    const std::int32_t bytes = n * static_cast<std::int32_t>(sizeof(double));
    for (std::int32_t k = 0; k < mPairCount; ++k) {
        const CPair& pair = mPairs[k];
        const CAudioChannelInfo* first = port0->channelPtrs[pair.first];
        const CAudioChannelInfo* second = port0->channelPtrs[pair.second];
        // When either side has no data both outputs stay null, since neither result can be formed
        // from one channel.
        if (!first || !second || !first->data || !second->data) continue;
        const double* a = first->data;
        const double* b = second->data;
        double* outA = allocBlockBuffer(bufferLists, bytes);
        double* outB = allocBlockBuffer(bufferLists, bytes);
        if (mDecode) {
            for (std::int32_t i = 0; i < n; ++i) {
                outA[i] = b[i] + a[i];
                outB[i] = a[i] - b[i];
            }
        } else {
            for (std::int32_t i = 0; i < n; ++i) {
                // Half the difference serves both outputs: a = 1 and b = 0.5 give half = 0.25, mid
                // 0.75 and side 0.25. Decoding adds and subtracts these to get 1 and 0.5 back, so
                // the factor of one half belongs to encoding alone.
                const double half = (b[i] - a[i]) * -0.5;
                outA[i] = b[i] + half;
                outB[i] = half;
            }
        }
        data[pair.first] = outA;
        data[pair.second] = outB;
    }
    writeOutputs(data);
    releaseInputs();
}

}  // namespace qor
