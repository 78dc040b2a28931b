#include "Audio/Processes/CModStatsModule.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioVizData.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

constexpr double kTiny = 1e-15;
// Level of a full-scale sine in loudness units, folded into the display.
constexpr double kLoudnessScale = 0.927414538975768;
// The high shelf's gain (3.99965 dB).
constexpr double kShelfGain = 1.2588999027632095;

// Round half away from zero to a count, at least `least`.
std::int32_t roundCount(double v, std::int32_t least) { return std::max(roundKey(v), least); }

// One direct-form II biquad step; c holds b0, b1, b2, −a1, −a2.
inline double biquad(const double* c, double x, double& s1, double& s2) {
    const double u = x + c[3] * s1 + c[4] * s2;
    const double y = c[0] * u + c[1] * s1 + c[2] * s2;
    s2 = s1;
    s1 = u;
    return y;
}

}  // namespace

CModStatsModule::~CModStatsModule() {
    releaseBlockBuffer(&mHoldRing);
    releaseBlockBuffer(&mWindow);
    releaseBlockBuffer(&mPowers);
}

double CModStatsModule::smoothingCoefficient(double seconds, double rate) {
    if (seconds < 1e-4) return 1.0;
    return onePoleCoefficient(1.0 / (1.362 * seconds), rate);
}

void CModStatsModule::setupStatistics() {
    const double rate = sampleRate;
    // At least one sample, so that even an absurd rate never divides by 0.
    mSegmentLength = roundCount(kSegmentSeconds * rate, 1);
    mHoldSegments = roundKey(keys.read(*this, kHoldTime, 1.0) * rate / mSegmentLength);
    if (mHoldSegments < 2) mHoldSegments = 1;

    const bool alternate = isSwitchOn(keys.read(*this, kUseAlternate, 0.0));
    mT1 = alternate ? keys.read(*this, kAverageTimeAlt, 0.15) : keys.read(*this, kAverageTime, 0.15);
    mT2 = alternate ? keys.read(*this, kReleaseTimeAlt, 0.0) : keys.read(*this, kReleaseTime, 0.0);
    mT3 = keys.read(*this, kReferenceTime, 1.0);
    mTwoStage = isSwitchOn(keys.read(*this, kTwoStage, 0.0));
    mLoudness = isSwitchOn(keys.read(*this, kLoudness, 0.0));

    if (mLoudness) {
        mWindowLength = roundCount(mT1 * rate, 1);
        ensureBlockBuffer(bufferLists, mWindow, mWindowLength);
    }
    ensureBlockBuffer(bufferLists, mHoldRing, mHoldSegments);

    initStatistics();
    if (mSum) {
        ensureBlockBuffer(bufferLists, mPowers, kChunk + 1);
        // In long double 1 − c1 is exact for the usual times, and each power
        // is within one rounding of the exact one.
        const long double a = 1.0L - static_cast<long double>(mC1);
        long double p = 1.0L;
        for (std::int32_t t = kChunk; t >= 0; --t) {
            mPowers[t] = static_cast<double>(p);
            p *= a;
        }
    }

    mMeanSquare1 = mMeanSquare2 = mLevel = mReference = mHeld = mSegmentExtreme = mInitial;
    std::fill(mHoldRing, mHoldRing + mHoldSegments, mInitial);
    mHeldExtreme = mInitial;
    mCountdown = mHoldSegments;
    mWriteIndex = mHoldSegments - 1;
    mLastIndex = mHoldSegments - 1;
    mSegmentLeft = mSegmentLength;
    if (mLoudness) {
        mZ1 = mZ2 = mH1 = mH2 = 0.0;
        mWindowIndex = 0;
        mFillCountdown = mWindowLength;
        mResumCountdown = mWindowLength;
        mExactTotal = 0.0;
    }
}

void CModStatsModule::initStatistics() {
    mInitial = isDiff || isCompression ? 1.0 : 0.0;
    mC1 = smoothingCoefficient(mT1, sampleRate);
    mC2 = smoothingCoefficient(mT2, sampleRate);
    mC3 = smoothingCoefficient(mT3, sampleRate);
    mSegmented = true;
    mHoldsMinimum = false;
    mSegmentFromZero = false;
    mSum = nullptr;
    // Without release the level is the mean square itself (for c1 ≤ ½ the
    // level meter's release step is then exact, each mean square being at
    // least half the last one).
    const bool follows = mC2 == 1.0 && mC1 >= 0.0 && mC1 <= 0.5;
    if (isDiff) {
        mKernel = mTwoStage ? &CModStatsModule::kernelDifferenceTwoStage : &CModStatsModule::kernelDifference;
        mSegmented = mTwoStage;
        mHoldsMinimum = true;
    } else if (isCompression) {
        mKernel = mTwoStage ? &CModStatsModule::kernelGainReductionTwoStage : &CModStatsModule::kernelGainReduction;
        mHoldsMinimum = true;
        if (!mTwoStage && follows) mSum = bestMeterKernels().sum;
    } else if (mLoudness) {
        mKernel = &CModStatsModule::kernelLoudness;
        mSegmentFromZero = true;
    } else {
        mKernel = &CModStatsModule::kernelLevel;
        if (follows) mSum = bestMeterKernels().sum;
    }
    if (mSum) mKernel = &CModStatsModule::kernelFollowing;
    if (mLoudness) computeLoudnessFilter();
}

void CModStatsModule::computeLoudnessFilter() {
    const double x = 1.0 / sampleRate;
    const double a = kShelfGain;
    {
        const double w = 9429.912441572329 * x;
        const double s = std::sin(w);
        const double c = std::cos(w);
        const double alpha = s * std::sinh(6168.293148788002 * x / s);
        const double l = 2.244014173540987 * alpha;
        const double a0 = (a + 1.0) - (a - 1.0) * c + l;
        mShelf[0] = a * ((a + 1.0) + (a - 1.0) * c + l) / a0;
        mShelf[1] = -(0.6518581248280177 + 5.687457735880856 * c) / a0;
        mShelf[2] = a * ((a + 1.0) + (a - 1.0) * c - l) / a0;
        mShelf[3] = (4.517799805526419 * c - 0.517799805526419) / a0;
        mShelf[4] = ((a - 1.0) * c - (a + 1.0) + l) / a0;
    }
    {
        const double w = 239.61223106957323 * x;
        const double s = std::sin(w);
        const double c = std::cos(w);
        const double alpha = s * std::sinh(211.07623108366076 * x / s);
        const double a0 = 1.0 + alpha;
        mHighPass[0] = (1.0 + c) / 2.0 / a0;
        mHighPass[1] = -(1.0 + c) / a0;
        mHighPass[2] = mHighPass[0];
        mHighPass[3] = 2.0 * c / a0;
        mHighPass[4] = (alpha - 1.0) / a0;
    }
}

void CModStatsModule::runStatistics() {
    if (!mKernel || runLength <= 0) return;
    const double* x = inputData(0) + consumed;
    const double* y = (secondInput ? secondInput : inputData(0)) + consumed;
    std::int32_t n = runLength;
    if (!mSegmented) {
        (this->*mKernel)(x, y, n);
        return;
    }
    while (n > 0) {
        const std::int32_t m = std::min(n, mSegmentLeft);
        (this->*mKernel)(x, y, m);
        mSegmentLeft -= m;
        if (mSegmentLeft == 0) holdStep();
        x += m;
        y += m;
        n -= m;
    }
}

void CModStatsModule::holdStep() {
    const double e = mSegmentExtreme;
    const std::int32_t n = mHoldSegments;
    mHoldRing[mWriteIndex] = e;
    mWriteIndex = mWriteIndex == 0 ? mLastIndex : mWriteIndex - 1;
    const bool newExtreme = mHoldsMinimum ? e <= mHeldExtreme : e >= mHeldExtreme;
    if (newExtreme) {
        mHeldExtreme = e;
        mCountdown = n - 1;
    } else if (mCountdown > 0) {
        --mCountdown;
    } else {
        // The held extreme left the ring: the extreme of what is there, the
        // newest one of equals, held until it leaves in turn.
        std::int32_t bestAge = 0;
        double best = 0.0;
        for (std::int32_t age = 0; age < n; ++age) {
            const double v = mHoldRing[(mWriteIndex + 1 + age) % n];
            if (age == 0 || (mHoldsMinimum ? v < best : v > best)) {
                best = v;
                bestAge = age;
            }
        }
        mHeldExtreme = best;
        mCountdown = n - 1 - bestAge;
    }
    mHeld = mHeldExtreme;
    mSegmentLeft = mSegmentLength;
    // The next segment starts from the current level (from 0 for loudness,
    // whose extreme is the sample peak).
    mSegmentExtreme = mSegmentFromZero ? 0.0 : mLevel;
}

void CModStatsModule::kernelLevel(const double* x, const double*, std::int32_t n) {
    double ms = mMeanSquare1;
    double level = mLevel;
    double extreme = mSegmentExtreme;
    const double c1 = mC1;
    const double c2 = mC2;
    for (std::int32_t i = 0; i < n; ++i) {
        const double s = x[i] * x[i];
        extreme = std::max(extreme, s);
        ms += (s - ms) * c1;
        // Both ways computed and one chosen: the choice follows the signal,
        // which no branch predictor can.
        const double released = level + (ms - level) * c2;
        level = ms > level ? ms : released;
        extreme = std::max(extreme, level);
    }
    mMeanSquare1 = ms;
    mLevel = level;
    mSegmentExtreme = extreme;
}

void CModStatsModule::kernelGainReduction(const double* x, const double*, std::int32_t n) {
    double ms = mMeanSquare1;
    double level = mLevel;
    double extreme = mSegmentExtreme;
    const double c1 = mC1;
    const double c2 = mC2;
    for (std::int32_t i = 0; i < n; ++i) {
        const double s = x[i] * x[i];
        extreme = std::min(extreme, s);
        ms += (s - ms) * c1;
        const double released = level + (ms - level) * c2;
        level = ms >= level ? released : ms;
        extreme = std::min(extreme, level);
    }
    mMeanSquare1 = ms;
    mLevel = level;
    mSegmentExtreme = extreme;
}

// The mean square after a run has a closed form, a^n·ms + c1·Σ a^(n−1−i)·x[i]²
// with a = 1 − c1: summed in chunks from the table of powers, with no chain
// from sample to sample. The level is that mean square. With c1 ≤ ½ each
// step of the recursion lies between the last mean square and the sample's
// square, so the chunk's result is held between them too: a constant input
// stays a fixed point (a gain of exactly 1 reads exactly 1), and the
// extreme needs only the squares, the level never passing them.
void CModStatsModule::kernelFollowing(const double* x, const double*, std::int32_t n) {
    double ms = mMeanSquare1;
    double extreme = mSegmentExtreme;
    while (n > 0) {
        const std::int32_t m = std::min(n, kChunk);
        const double* r = mPowers + (kChunk - m);
        double smallest = ms;
        double largest = ms;
        const double sum = mSum(x, r + 1, m, smallest, largest);
        const double next = r[0] * ms + mC1 * sum;
        ms = next < smallest ? smallest : next > largest ? largest : next;
        extreme = mHoldsMinimum ? std::min(extreme, smallest) : std::max(extreme, largest);
        x += m;
        n -= m;
    }
    mMeanSquare1 = ms;
    mLevel = ms;
    mSegmentExtreme = extreme;
}

void CModStatsModule::kernelGainReductionTwoStage(const double* x, const double*, std::int32_t n) {
    double ms = mMeanSquare1;
    double level = mLevel;
    double reference = mReference;
    double extreme = mSegmentExtreme;
    const double c1 = mC1;
    const double c2 = mC2;
    const double c3 = mC3;
    for (std::int32_t i = 0; i < n; ++i) {
        const double s = x[i] * x[i];
        const double q = s / reference;
        extreme = std::min(extreme, q);
        ms += (q - ms) * c1;
        reference += (s - reference) * c3;
        if (ms >= level) {
            level += (ms - level) * c2;
        } else {
            level = ms;
        }
        extreme = std::min(extreme, level);
    }
    mMeanSquare1 = ms;
    mLevel = level;
    mReference = reference;
    mSegmentExtreme = extreme;
}

void CModStatsModule::kernelDifference(const double* x, const double* y, std::int32_t n) {
    double first = mMeanSquare1;
    double second = mMeanSquare2;
    const double c1 = mC1;
    for (std::int32_t i = 0; i < n; ++i) {
        first += (x[i] * x[i] - first) * c1;
        second += (y[i] * y[i] - second) * c1;
    }
    mMeanSquare1 = first;
    mMeanSquare2 = second;
}

void CModStatsModule::kernelDifferenceTwoStage(const double* x, const double* y, std::int32_t n) {
    double first = mMeanSquare1;
    double second = mMeanSquare2;
    double reference = mReference;
    double level = mLevel;
    double extreme = mSegmentExtreme;
    const double c1 = mC1;
    const double c3 = mC3;
    for (std::int32_t i = 0; i < n; ++i) {
        first += (x[i] * x[i] - first) * c1;
        second += (y[i] * y[i] - second) * c1;
        const double q = (first + kTiny) / (second + kTiny);
        reference += (q - reference) * c3;
        level = q / reference;
        extreme = std::min(extreme, level);
    }
    mMeanSquare1 = first;
    mMeanSquare2 = second;
    mReference = reference;
    mLevel = level;
    mSegmentExtreme = extreme;
}

void CModStatsModule::kernelLoudness(const double* x, const double*, std::int32_t n) {
    double sum = mLevel;
    double extreme = mSegmentExtreme;
    for (std::int32_t i = 0; i < n; ++i) {
        extreme = std::max(extreme, std::fabs(x[i]));
        const double filtered = biquad(mShelf, biquad(mHighPass, x[i], mH1, mH2), mZ1, mZ2);
        const double t = filtered * filtered;
        sum += t;
        if (mFillCountdown == 0) {
            sum -= mWindow[mWindowIndex];
        } else {
            --mFillCountdown;
        }
        mWindow[mWindowIndex] = t;
        mWindowIndex = mWindowIndex == 0 ? mWindowLength - 1 : mWindowIndex - 1;
        // Every window length the running sum is replaced by an exact sum of
        // the same samples, so its rounding drift never builds up.
        mExactTotal += t;
        if (--mResumCountdown == 0) {
            sum = mExactTotal;
            mExactTotal = 0.0;
            mResumCountdown = mWindowLength;
        }
    }
    mLevel = sum;
    mSegmentExtreme = extreme;
}

CAudioVizDataMeter* CModStatsModule::makeVizRecord() {
    auto* record = new CAudioVizDataMeter;
    double level = 0.0;
    double peak = 0.0;
    if (isDiff && !mTwoStage) {
        level = std::sqrt((mMeanSquare1 + kTiny) / (mMeanSquare2 + kTiny)) * gain1;
        peak = level * gain2;
    } else if (isDiff || isCompression) {
        level = std::sqrt(std::fabs(mLevel)) * gain1;
        peak = std::sqrt(std::min(mHeld, mSegmentExtreme)) * gain1 * gain2;
    } else if (mLoudness) {
        level = kLoudnessScale * gain1 * std::sqrt(std::fabs(mLevel / mWindowLength));
        peak = std::max(mHeld, mSegmentExtreme) * gain1 * gain2;
    } else {
        level = std::sqrt(std::fabs(mLevel)) * gain1;
        peak = std::sqrt(std::max(mHeld, mSegmentExtreme)) * gain1 * gain2;
    }
    if (isInverted) {
        level = 1.0 / level;
        peak = 1.0 / peak;
    }
    record->level = level;
    record->peak = peak;
    return record;
}

}  // namespace qor
