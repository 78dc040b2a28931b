#pragma once
// One uniformly partitioned overlap-save convolution of a partitioned
// convolver: K kernel segments of B taps, transformed at 2B points, and the
// output spectra of the next K blocks. Built by its convolver on the set-up
// side; process() runs on the audio thread, allocates nothing and transforms
// only at block boundaries. Owned by its convolver.
#include <cstdint>

#include "Audio/CSpectrumNode.h"

namespace qor {

class CFFTPlan;
struct CBlockBufferRow;

class CConvolverPartition {
public:
    CConvolverPartition() = default;
    CConvolverPartition(const CConvolverPartition&) = delete;
    CConvolverPartition& operator=(const CConvolverPartition&) = delete;
    ~CConvolverPartition() { clear(); }

    // Builds `segments` segments of 2^log2Block taps from `kernel` (advanced
    // past the taps used; `remaining` lowered, zeros past its end). Partition
    // 0 writes its output, later ones add theirs. False when no FFT plan of
    // order log2Block + 1 can be had.
    bool init(CBlockBufferRow* row, std::int32_t log2Block, std::int32_t segments, bool first,
              const double*& kernel, std::int32_t& remaining);
    // Gives every buffer, node and the plan back.
    void clear();
    // The next n input samples; writes (first) or adds the output.
    void process(const double* x, double* y, std::int32_t n);
    // The next sample restarts from a steady state of that sample.
    void reset() { mWarmStartPending = true; }

    std::int32_t getBlockSize() const { return mBlockSize; }
    std::int32_t getSegmentCount() const { return mSegmentCount; }

private:
    CSpectrumNode* takeNode();
    void warmStart(double x0);
    void completeBlock();

    bool mWarmStartPending = false;
    CBlockBufferRow* mRow = nullptr;
    std::int32_t mLog2Block = 0;
    std::int32_t mBlockSize = 0;
    CFFTPlan* mPlan = nullptr;
    double mWarmInput = 0.0;   // first sample · N
    double mWarmOutput = 0.0;  // first sample · N · DC sum
    double mDCSum = 0.0;       // DC bins of all segment spectra
    double* mHistory = nullptr;    // B samples
    double* mTransform = nullptr;  // 2B: this block, then the previous one
    CSpectrumNode* mOutput = nullptr;
    std::int32_t mSamplesLeft = 0;
    bool mDCCorrectionPending = false;
    CSpectrumNodeList mAccumulators;  // j: played out j + 1 blocks from now
    CSpectrumNodeList mSegments;
    CSpectrumNodeList mFree;
    std::int32_t mSegmentCount = 0;
    bool mFirst = true;  // writes its output instead of adding
};

}  // namespace qor
