/*
 * Upsamples by two: update() announces the new format, and processBlock() fills a fresh buffer per
 * channel with doubled samples and zeros between them. Input 3, 5 becomes 6, 0, 10, 0.
 */
#include "Audio/Processes/CModInterpolator.h"

#include "Audio/CBlockBuffer.h"

namespace qor {

void CModInterpolator::update() {
    if (!inputFormatChanged) return;
    // Latency counts samples, so the same delay is twice the number at twice the rate: 100 becomes
    // 200.
    setOutputFormatOfInput(2 * inputLatency, inputRate * 2.0);
}

void CModInterpolator::processBlock() {
    gatherInputs();
    const std::int32_t n = blockLength > 0 ? blockLength : 0;
    double* data[kMaxOutputChannels] = {};
    for (std::int32_t c = 0; c < port0->channelCount && c < outputChannelCount; ++c) {
        const CAudioChannelInfo* channel = port0->channelPtrs[c];
        const double* in = channel ? channel->data : nullptr;
        if (!in) continue;
        double* out = allocBlockBuffer(bufferLists, 2 * n * static_cast<std::int32_t>(sizeof(double)));
        for (std::int32_t j = 0; j < n; ++j) {
            out[2 * j] = 2.0 * in[j];
            out[2 * j + 1] = 0.0;
        }
        data[c] = out;
    }
    writeOutputs(data, 2 * n);
    releaseInputs();
}

}  // namespace qor
