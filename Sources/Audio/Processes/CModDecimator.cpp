/*
 * Halves the rate by dropping every second sample, behind a one-sample delay line per channel when
 * the input latency is odd. update rebuilds the lines when the input format changes. processBlock
 * then takes one of three paths per channel: a shortcut for a line settled at one sample, a full
 * run through a line that is not, and plain dropping where there is no line. The shortcut still
 * feeds the line the block's last two samples, because the next block needs the sample it carries.
 */
#include "Audio/Processes/CModDecimator.h"

#include "Audio/CBlockBuffer.h"

namespace qor {

CModDecimator::~CModDecimator() { destroyLines(); }

void CModDecimator::destroyLines() {
    for (std::int32_t i = mLines.count - 1; i >= 0; --i) delete mLines[i];
    mLines.clear();
}

void CModDecimator::update() {
    if (!inputFormatChanged) return;
    setOutputFormatOfInput(halvedLatency(inputLatency), inputRate * 0.5);
    destroyLines();
    // An input latency of 5 is delayed to 6 and reported as 3; a latency of 4 needs no line and
    // becomes 2.
    if ((inputLatency & 1) == 0) return;
    const std::int32_t crossfade = CDSPModDelayBase::crossfadeLengthFor(inputRate);
    for (std::int32_t i = 0; i < port0->channelCount; ++i) {
        auto* line = new CDSPModDelay;
        line->init(bufferLists, kLineBlockSize, crossfade, false, 0);
        line->setDelay(line->getOutputTap(), 1, CDSPModDelay::kLinkGain);
        mLines.append(line);
    }
}

void CModDecimator::reset() {
    CAudioProcessBase::reset();
    for (CDSPModDelay* line : mLines) line->reset();
}

bool CModDecimator::isSteadyOneSample(const CDSPModDelay& line) {
    // A crossfade or feedback would mix in other samples; only without both is each output just
    // the input before it.
    return line.getOutputTap().delay == 1 && !line.isCrossfading() && !line.isFeedbackOn();
}

bool CModDecimator::hasSteadyLines() const {
    for (const CDSPModDelay* line : mLines) {
        if (!isSteadyOneSample(*line)) return false;
    }
    // Also true when there are no lines at all.
    return true;
}

double CModDecimator::moveLineOn(std::int32_t c, const double* lastTwo) {
    // A steady one-sample line only ever gives back the sample before: fed
    // a block's last two samples, its first output is the previous block's
    // last one, and it then holds this block's last.
    double carried[2];
    mLines[c]->startBlock(lastTwo, 2);
    mLines[c]->process(lastTwo, carried, 2);
    return carried[0];
}

void CModDecimator::decimateThroughSteadyLine(std::int32_t c, const double* in, double* out, std::int32_t n) {
    // The kept samples after the carried one are the odd inputs.
    out[0] = moveLineOn(c, in + n - 2);
    // Of inputs x0 to x5, the outputs are the carried sample, x1 and x3, while x5 waits in the
    // line for the next block.
    for (std::int32_t j = 1; j < n / 2; ++j) out[j] = in[2 * j - 1];
}

void CModDecimator::carryInto(std::int32_t c, double* out, std::int32_t m) {
    // The 0 is the block's last even sample and out[m] its last odd one. With m = 4, out[1] to
    // out[4] hold x1, x3, x5 and x7, and x7 moves into the line; out therefore needs room for m +
    // 1 samples.
    const double lastTwo[2] = {0.0, out[m]};
    out[0] = moveLineOn(c, lastTwo);
}

bool CModDecimator::decimateInto(std::int32_t c, const double* in, double* out, std::int32_t n) {
    if (c >= mLines.count) {
        for (std::int32_t j = 0; j < n / 2; ++j) out[j] = in[2 * j];
        return true;
    }
    // Checked before the line moves or anything is written, so a refused block can still be
    // processed another way.
    if (!isSteadyOneSample(*mLines[c]) || n < 2) return false;
    decimateThroughSteadyLine(c, in, out, n);
    return true;
}

void CModDecimator::processBlock() {
    gatherInputs();
    const std::int32_t n = blockLength > 0 ? blockLength : 0;
    const std::int32_t m = n / 2;
    double* data[kMaxOutputChannels] = {};
    for (std::int32_t c = 0; c < port0->channelCount && c < outputChannelCount; ++c) {
        const CAudioChannelInfo* channel = port0->channelPtrs[c];
        const double* in = channel ? channel->data : nullptr;
        // A channel without data keeps its null entry in the list given to writeOutputs.
        if (!in) continue;
        double* out;
        if (c < mLines.count && isSteadyOneSample(*mLines[c]) && n >= 2) {
            out = allocBlockBuffer(bufferLists, m * static_cast<std::int32_t>(sizeof(double)));
            decimateThroughSteadyLine(c, in, out, n);
        } else if (c < mLines.count) {
            // Sized for n, not m, because the line writes its output at the full rate before it is
            // thinned out.
            out = allocBlockBuffer(bufferLists, n * static_cast<std::int32_t>(sizeof(double)));
            mLines[c]->startBlock(in, n);
            mLines[c]->process(in, out, n);
            // Thinning in place works because the read index 2j is never behind the write index j.
            for (std::int32_t j = 0; j < m; ++j) out[j] = out[2 * j];
        } else {
            out = allocBlockBuffer(bufferLists, m * static_cast<std::int32_t>(sizeof(double)));
            for (std::int32_t j = 0; j < m; ++j) out[j] = in[2 * j];
        }
        data[c] = out;
    }
    writeOutputs(data, m);
    releaseInputs();
}

}  // namespace qor
