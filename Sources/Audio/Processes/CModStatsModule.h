#pragma once
// The statistics engine of the meters: a level (smoothed mean square with a
// held peak), a gain-reduction (held minimum of a gain), a difference (power
// ratio of two inputs) and a loudness (weighted mean square over a sliding
// window) kernel, run over runs of a block, with the peak hold over the last
// n 25 ms segments. Audio thread only; made and owned by a meter's terminal.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"
#include "Audio/Processes/MeterKernels.h"

namespace qor {

class CAudioVizDataMeter;

class CModStatsModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kHoldTime = 0,
        kAverageTime = 1,
        kGain1 = 2,
        kReferenceTime = 3,
        kTwoStage = 4,
        kReleaseTime = 5,
        kGain2 = 6,
        kAverageTimeAlt = 7,
        kReleaseTimeAlt = 8,
        kUseAlternate = 9,
        kLoudness = 10,
        kKeyCount = 11,
    };
    // Seconds of one hold segment.
    static constexpr double kSegmentSeconds = 0.025;
    // Samples the level and gain-reduction kernels without release sum at
    // once (the table of powers of the smoothing step has one more).
    static constexpr std::int32_t kChunk = 256;

    CModStatsModule() = default;
    // Gives the hold ring and the loudness window back to the arena.
    ~CModStatsModule() override;

    // Reads the keys' times and switches, sizes the ring and window, sets
    // the coefficients and clears the state.
    virtual void setupStatistics();
    // The selected kernel over `runLength` samples of both inputs from
    // `consumed` on.
    virtual void runStatistics();
    // A meter record of the current state (level and peak only).
    virtual CAudioVizDataMeter* makeVizRecord();

    // Step size of a one-pole smoother of time constant `seconds` (1 below
    // 0.1 ms: no smoothing).
    static double smoothingCoefficient(double seconds, double rate);

    // State, for the meter and its tests.
    std::int32_t getSegmentLength() const { return mSegmentLength; }
    std::int32_t getHoldSegments() const { return mHoldSegments; }
    std::int32_t getLoudnessWindow() const { return mWindowLength; }
    double getCoefficient(std::int32_t i) const { return i == 0 ? mC1 : i == 1 ? mC2 : mC3; }
    // The level follows the mean square (no release, c2 = 1, and c1 ≤ ½):
    // its runs are summed in closed form rather than sample by sample.
    bool followsMeanSquare() const { return mSum != nullptr; }

protected:
    using CKernel = void (CModStatsModule::*)(const double* x, const double* y, std::int32_t n);

    void initStatistics();
    void kernelLevel(const double* x, const double* y, std::int32_t n);
    void kernelFollowing(const double* x, const double* y, std::int32_t n);
    void kernelGainReduction(const double* x, const double* y, std::int32_t n);
    void kernelGainReductionTwoStage(const double* x, const double* y, std::int32_t n);
    void kernelDifference(const double* x, const double* y, std::int32_t n);
    void kernelDifferenceTwoStage(const double* x, const double* y, std::int32_t n);
    void kernelLoudness(const double* x, const double* y, std::int32_t n);
    // End of a segment: the extreme joins the hold ring.
    void holdStep();
    void computeLoudnessFilter();

    CModuleKeys<kKeyCount> keys;
    bool isDiff = false;
    bool isCompression = false;
    bool isInverted = false;
    double gain1 = 1.0;
    double gain2 = 1.0;

    // Run bookkeeping, set by the meter before runStatistics.
    const double* secondInput = nullptr;
    std::int32_t runLength = 0;
    std::int32_t consumed = 0;

private:
    std::int32_t mHoldSegments = 1;
    std::int32_t mSegmentLength = 1;
    double mT1 = 0.15;
    double mT2 = 0.0;
    double mT3 = 1.0;
    bool mTwoStage = false;
    bool mLoudness = false;
    CKernel mKernel = nullptr;
    MeterSumKernel mSum = nullptr;  // set while the level follows the mean square
    double* mPowers = nullptr;      // (1 − c1)^(kChunk − t) at t = 0..kChunk, from the arena
    bool mHoldsMinimum = false;  // gain reduction and two-stage difference
    bool mSegmented = true;      // all but the one-stage difference
    bool mSegmentFromZero = false;  // loudness: the extreme is the sample peak
    double mInitial = 0.0;
    double mC1 = 1.0;
    double mC2 = 1.0;
    double mC3 = 1.0;
    double mMeanSquare1 = 0.0;
    double mMeanSquare2 = 0.0;
    double mLevel = 0.0;  // the loudness window's running sum for loudness
    double mReference = 0.0;
    double mHeld = 0.0;
    double mSegmentExtreme = 0.0;
    std::int32_t mSegmentLeft = 0;
    double* mHoldRing = nullptr;
    double mHeldExtreme = 0.0;
    std::int32_t mCountdown = 0;
    std::int32_t mWriteIndex = 0;
    std::int32_t mLastIndex = 0;
    // Loudness weighting: a high-pass (h) then a high shelf (z), direct form
    // II, feedback coefficients stored negated.
    double mShelf[5] = {};
    double mZ1 = 0.0;
    double mZ2 = 0.0;
    double mHighPass[5] = {};
    double mH1 = 0.0;
    double mH2 = 0.0;
    double* mWindow = nullptr;
    std::int32_t mWindowLength = 1;
    std::int32_t mWindowIndex = 0;
    std::int32_t mFillCountdown = 0;
    std::int32_t mResumCountdown = 0;
    double mExactTotal = 0.0;
};

}  // namespace qor
