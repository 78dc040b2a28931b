/*
 * Convolves a stream with K kernel segments by FFT, its output one block of B samples behind the
 * input. init turns the taps into spectra and sets up one accumulator per segment. process gathers
 * samples while playing the current output node; once B are in, completeBlock transforms them with
 * the previous block, adds the product with segment j to accumulator j and inverts the front
 * accumulator into the next output. The first sample after init or reset runs warmStart, which
 * pretends that this sample had been arriving forever.
 */
#include "Audio/CConvolverPartition.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Audio/CBlockBuffer.h"
#include "Audio/CFFTPlan.h"
#include "Core/CQorMemAllocator.h"
#include "fft/fft.h"

namespace qor {

namespace {

void freeNode(CSpectrumNode* node) {
    releaseBlockBuffer(&node->data);
    CQorMemAllocator::free(node);
}

void freeNodes(CSpectrumNodeList& list) {
    while (CSpectrumNode* node = list.pop()) freeNode(node);
}

}  // namespace

// A reused node keeps its old samples: inUse = 0 makes completeBlock overwrite them with its first
// product instead of adding to them.
CSpectrumNode* CConvolverPartition::takeNode() {
    CSpectrumNode* node = mFree.pop();
    if (!node) {
        node = new (CQorMemAllocator::alloc(sizeof(CSpectrumNode))) CSpectrumNode;
        node->data = allocBlockBuffer(mRow, 2 * mBlockSize * static_cast<std::int32_t>(sizeof(double)));
    }
    node->inUse = 0;
    return node;
}

bool CConvolverPartition::init(CBlockBufferRow* row, std::int32_t log2Block, std::int32_t segments, bool first,
                               const double*& kernel, std::int32_t& remaining) {
    mRow = row;
    mLog2Block = log2Block;
    mBlockSize = 1 << log2Block;
    const std::int32_t order = log2Block + 1;
    if (mPlan && mPlan->order != order) {
        releaseFFTPlan(mPlan);
        mPlan = nullptr;
    }
    if (!mPlan) mPlan = acquireFFTPlan(order);
    // On this failure mPlan stays null, which makes process return without touching its output.
    if (!mPlan) return false;

    const std::int32_t b = mBlockSize;
    const std::int32_t n = 2 * b;
    ensureBlockBuffer(row, mHistory, b);
    ensureBlockBuffer(row, mTransform, n);
    mOutput = takeNode();
    mFirst = first;
    mDCSum = 0.0;

    // The plan's 1/N goes into the segments so that the unscaled inverse of
    // each product comes out at the right level.
    const double scale = mPlan->invSize;
    for (std::int32_t s = 0; s < segments; ++s) {
        CSpectrumNode* segment = takeNode();
        double* data = segment->data;
        // With B = 4 and 6 taps remaining, the first segment takes 4, the second 2 and later ones
        // none. The zeros up to 2B keep the first B samples of each circular product free of
        // wrap-around.
        const std::int32_t taps = std::clamp(remaining, 0, b);
        for (std::int32_t i = 0; i < taps; ++i) data[i] = kernel[i] * scale;
        std::fill(data + taps, data + n, 0.0);
        kernel += taps;
        remaining -= taps;
        (void)fftForward(data, data, mPlan->spec, mPlan->work);
        mDCSum += data[0];
        mSegments.append(segment);
        mAccumulators.append(takeNode());
    }
    mSegmentCount = segments;
    mWarmStartPending = true;
    return true;
}

void CConvolverPartition::clear() {
    if (mOutput) {
        freeNode(mOutput);
        mOutput = nullptr;
    }
    freeNodes(mFree);
    freeNodes(mSegments);
    freeNodes(mAccumulators);
    releaseBlockBuffer(&mHistory);
    releaseBlockBuffer(&mTransform);
    mHistory = nullptr;
    mTransform = nullptr;
    releaseFFTPlan(mPlan);
    mPlan = nullptr;
    mSegmentCount = 0;
}

// A constant x0 has only a DC bin, x0 * N. With N = 8, x0 = 0.5 and taps summing to 2, mDCSum is 2
// / 8 = 0.25, mWarmInput 4 and the output 1, which is 0.5 * 2.
void CConvolverPartition::warmStart(double x0) {
    const std::int32_t b = mBlockSize;
    mWarmInput = x0 * mPlan->size;
    mWarmOutput = mWarmInput * mDCSum;
    mSamplesLeft = b;
    std::fill(mHistory, mHistory + b, x0);
    std::fill(mOutput->data, mOutput->data + b, mWarmOutput);
    for (CSpectrumNode* node = mAccumulators.first; node; node = node->next) node->inUse = 0;
    mDCCorrectionPending = true;
    mWarmStartPending = false;
}

void CConvolverPartition::completeBlock() {
    const CFFTPlan& plan = *mPlan;
    const std::int32_t n = plan.size;
    double* t = mTransform;
    (void)fftForward(t, t, plan.spec, plan.work);

    CSpectrumNode* segment = mSegments.first;
    for (CSpectrumNode* acc = mAccumulators.first; acc && segment; acc = acc->next, segment = segment->next) {
        double* a = acc->data;
        const double* s = segment->data;
        if (acc->inUse) {
            // DC and Nyquist are real; the engine's complex product starts
            // at bin 1.
            a[0] += t[0] * s[0];
            a[1] += t[1] * s[1];
            (void)fftMulAddComplex(t + 2, s + 2, a + 2, n / 2 - 1);
        } else {
            acc->inUse = 1;
            (void)fftMulPacked(t, s, a, n);
        }
    }

    if (mDCCorrectionPending) {
        // The constant past before a warm start feeds accumulator j through
        // the segments after j, in the DC bin alone.
        mDCCorrectionPending = false;
        // Segment DC bins of 0.5, 0.3 and 0.2 give tails of 0.5 and 0.2 for the first two
        // accumulators; the last has no later segment. This must follow the products, which
        // overwrite unused accumulators, and precede the pop of the front one.
        double tail = mDCSum;
        segment = mSegments.first;
        for (CSpectrumNode* acc = mAccumulators.first; acc && segment; acc = acc->next, segment = segment->next) {
            tail -= segment->data[0];
            if (!acc->next) break;
            acc->data[0] += mWarmInput * tail;
        }
    }

    // Pushed before takeNode below, which then finds this node and has no need of the allocator on
    // the audio thread.
    mFree.push(mOutput);
    mOutput = mAccumulators.pop();
    (void)fftInverse(mOutput->data, mOutput->data, plan.spec, plan.work);
    mAccumulators.append(takeNode());
    mSamplesLeft = mBlockSize;
}

void CConvolverPartition::process(const double* x, double* y, std::int32_t n) {
    if (n <= 0 || !mPlan) return;
    if (mWarmStartPending) warmStart(x[0]);
    const std::int32_t b = mBlockSize;
    while (n > 0) {
        const std::int32_t m = std::min(n, mSamplesLeft);
        const std::int32_t p = b - mSamplesLeft;
        double* current = mTransform + p;
        double* previous = mTransform + p + b;
        double* history = mHistory + p;
        for (std::int32_t j = 0; j < m; ++j) {
            // The history slot holds the sample of one block ago until x replaces it, so this copy
            // comes first. The block is kept apart from mTransform because the FFT there runs in
            // place and destroys the samples.
            previous[j] = history[j];
            history[j] = x[j];
            current[j] = x[j];
        }
        const double* out = mOutput->data + p;
        if (mFirst) {
            std::memcpy(y, out, static_cast<std::size_t>(m) * sizeof(double));
        } else {
            for (std::int32_t j = 0; j < m; ++j) y[j] += out[j];
        }
        if (m == mSamplesLeft) {
            // Comes after the output is copied, since it replaces mOutput; it also refills
            // mSamplesLeft.
            completeBlock();
        } else {
            mSamplesLeft -= m;
        }
        x += m;
        y += m;
        n -= m;
    }
}

}  // namespace qor
