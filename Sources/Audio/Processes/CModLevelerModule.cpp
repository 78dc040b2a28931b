/*
 * Links channel levels in two stages: combine() reduces the inputs to one signal R per block, and
 * process() either outputs R alone or pulls the channels towards it. updateParams() caches the
 * keys together with tests for exactly zero and one, so that process() can skip work at the ends
 * of both ranges. It also sets the number of outputs, which has to agree with the path process()
 * takes. With powers, squares are blended and the root, if wanted, is taken last.
 */
#include "Audio/Processes/CModLevelerModule.h"

#include <algorithm>
#include <cmath>

#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

struct CMax {
    double operator()(double a, double b) const { return std::max(a, b); }
};
struct CMin {
    double operator()(double a, double b) const { return std::min(a, b); }
};
struct CSum {
    double operator()(double a, double b) const { return a + b; }
};
struct CLevel {
    double operator()(double x) const { return x; }
};
struct CPower {
    double operator()(double x) const { return x * x; }
};

// dst = op over every channel of pre(x), up to four buffers per pass.
template <class Op, class Pre>
void fold(double* dst, const double* const* in, std::int32_t channels, std::int32_t n, Op op, Pre pre) {
    // The first pass folds up to four channels into dst; later passes take up to three, because
    // dst holds the earlier result and is the fourth operand. Nine channels go as 4 + 3 + 2. pre
    // is not applied to dst again, which would square a power twice. With no channels dst stays
    // unwritten.
    std::int32_t at = 0;
    bool first = true;
    while (at < channels) {
        const std::int32_t take = std::min(channels - at, first ? 4 : 3);
        const double* a = in[at];
        const double* b = take > 1 ? in[at + 1] : nullptr;
        const double* c = take > 2 ? in[at + 2] : nullptr;
        const double* d = take > 3 ? in[at + 3] : nullptr;
        for (std::int32_t i = 0; i < n; ++i) {
            double v = first ? pre(a[i]) : op(dst[i], pre(a[i]));
            if (b) v = op(v, pre(b[i]));
            if (c) v = op(v, pre(c[i]));
            if (d) v = op(v, pre(d[i]));
            dst[i] = v;
        }
        at += take;
        first = false;
    }
}

}  // namespace

void CModLevelerModule::bindParams() { mKeys.bind(*this); }

void CModLevelerModule::updateParams() {
    if (needsUpdate) mOutCount = -1;
    const std::int32_t n = inputCount;
    if (mKeys.changed[kMinimum]) mMinimum = roundKey(mKeys.read(*this, kMinimum, 0.0)) != 0;
    if (mKeys.changed[kMeanWeight]) {
        mMeanWeight = mKeys.read(*this, kMeanWeight, 0.0);
        mMeanNonZero = isNonZero(mMeanWeight);
        mMeanNotOne = differsFromOne(mMeanWeight);
    }
    if (mKeys.changed[kLink]) {
        mLink = mKeys.read(*this, kLink, 0.0);
        mLinkNonZero = isNonZero(mLink);
        mLinkNotOne = differsFromOne(mLink);
    }
    if (mKeys.changed[kCombining]) mCombining = roundKey(mKeys.read(*this, kCombining, 0.0));
    if (mKeys.changed[kOutput]) mOutput = roundKey(mKeys.read(*this, kOutput, 0.0));
    if (mKeys.changed[kLink]) {
        // Full link needs one output, as process() then fills output 0 alone; other values need
        // one per input. Six inputs give six outputs at link 0.5 and one at link 1. Comparing with
        // mOutCount avoids rewriting the records while the link moves between partial values.
        const std::int32_t count = mLinkNonZero && !mLinkNotOne ? 1 : n;
        if (count != mOutCount) {
            const std::int32_t records = std::min(count, n);
            for (std::int32_t j = 0; j < records; ++j) {
                const CAudioChannelInfo* in = inputChannel(j);
                outputChannels[j].id = in ? in->id : j;
                outputChannels[j].channelGroup = in ? in->channelGroup : 0;
                outputChannels[j].latency = inputLatency;
            }
            outputCount = std::max(records, 0);
            mOutCount = count;
        }
    }
    // Turns the sum in combine() into a mean. With n = 0 this is infinite, but process() calls
    // combine() only for two or more channels.
    mScale = 1.0 / n;
}

double* CModLevelerModule::combine(const double* const* in, std::int32_t channels, std::int32_t n) {
    const bool powers = mCombining == 1;
    double* r = allocBlockBuffer(bufferLists, std::max(n, 1) * static_cast<std::int32_t>(sizeof(double)));
    // At a mean weight of one the extreme would be discarded, so it is not computed and r stays
    // unwritten until the mean is summed into it.
    if (mMeanNotOne) {
        if (mMinimum) {
            fold(r, in, channels, n, CMin(), CLevel());
        } else {
            fold(r, in, channels, n, CMax(), CLevel());
        }
        // Squaring after the fold costs one multiplication per sample instead of one per channel.
        // It equals the extreme of the squares as long as levels are not negative: the maximum of
        // 0.5 and 0.2 gives 0.25 either way.
        if (powers) {
            for (std::int32_t i = 0; i < n; ++i) r[i] *= r[i];
        }
    }
    if (!mMeanNonZero) return r;
    double* mean = mMeanNotOne ? allocBlockBuffer(bufferLists, std::max(n, 1) * static_cast<std::int32_t>(sizeof(double))) : r;
    if (powers) {
        fold(mean, in, channels, n, CSum(), CPower());
    } else {
        fold(mean, in, channels, n, CSum(), CLevel());
    }
    const double scale = mScale;
    if (mMeanNotOne) {
        const double mu = mMeanWeight;
        // Levels 0.8 and 0.2 with the maximum and weight 0.5: r is 0.8, the mean is 0.5, and the
        // blend is 0.65.
        for (std::int32_t i = 0; i < n; ++i) r[i] = r[i] + (scale * mean[i] - r[i]) * mu;
        releaseBlockBuffer(mean);
    } else {
        for (std::int32_t i = 0; i < n; ++i) r[i] = scale * r[i];
    }
    return r;
}

void CModLevelerModule::process() {
    const std::int32_t channels = inputCount;
    const std::int32_t n = blockLength;
    // Without a link, or with a single channel, there is nothing to combine. Levels then pass by
    // reference, and a new buffer is needed just for squaring.
    if (!(mLinkNonZero && channels >= 2)) {
        for (std::int32_t j = 0; j < channels && j < outputCount; ++j) {
            if (mOutput != 1) {
                shareInputBuffer(j, j);
                continue;
            }
            const double* x = inputData(j);
            double* out = newOutputBuffer(j);
            for (std::int32_t i = 0; i < n; ++i) out[i] = x[i] * x[i];
        }
        return;
    }

    const double* in[kMaxInputs];
    for (std::int32_t j = 0; j < channels; ++j) in[j] = inputData(j);
    double* r = combine(in, channels, n);
    const bool powers = mCombining == 1;
    // Conversion is left to the end and happens only where the two domains differ: levels combined
    // for a power output are squared, powers combined for a level output get a root.
    const bool square = mCombining == 0 && mOutput == 1;
    const bool root = powers && mOutput != 1;

    if (!mLinkNotOne) {
        if (square) {
            for (std::int32_t i = 0; i < n; ++i) r[i] *= r[i];
        } else if (root) {
            for (std::int32_t i = 0; i < n; ++i) r[i] = std::sqrt(r[i]);
        }
        // The buffer from combine() becomes the output's data and must not be released here; with
        // no output to take it, it goes back at once.
        if (outputCount > 0) {
            outputChannels[0].data = r;
        } else {
            releaseBlockBuffer(r);
        }
        return;
    }

    const double lambda = mLink;
    for (std::int32_t j = 0; j < channels && j < outputCount; ++j) {
        const double* x = in[j];
        double* out = newOutputBuffer(j);
        if (powers) {
            // With r = 0.64, x = 0.2 and link 0.5 this gives (0.64 - 0.04) * 0.5 + 0.04 = 0.34,
            // and the root below makes it a level of about 0.58.
            for (std::int32_t i = 0; i < n; ++i) out[i] = (r[i] - x[i] * x[i]) * lambda + x[i] * x[i];
        } else {
            for (std::int32_t i = 0; i < n; ++i) out[i] = (r[i] - x[i]) * lambda + x[i];
        }
        if (square) {
            for (std::int32_t i = 0; i < n; ++i) out[i] *= out[i];
        } else if (root) {
            for (std::int32_t i = 0; i < n; ++i) out[i] = std::sqrt(out[i]);
        }
    }
    // The loop above reads r for all output channels, so it can be released only after the last
    // one.
    releaseBlockBuffer(r);
}

}  // namespace qor
