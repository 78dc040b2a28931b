#pragma once
// The module of "audio:modSpectrum": analyses its channel with a windowed
// real FFT every hop and posts magnitude spectra, accumulated by one of five
// modes, to its visualisation source (and a second channel of another mode
// to "<name>-sec") at the editor's frame rate. Writes no audio. Audio thread
// only; made and owned by its terminal.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizRepeatFilter.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CAudioEnv;
class CFFTPlan;

class CModSpectrumModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kSize = 0,
        kWindow = 1,
        kOverlap = 2,
        kAveraging = 3,
        kPrimaryMode = 4,
        kResetTrigger = 5,
        kSecondaryMode = 6,
        kSecondaryEnabled = 7,
        kKeyCount = 8,
    };
    enum Mode : std::int32_t {
        kAverage = 0,
        kPeakHold = 1,
        kMean = 2,
        kPeakDecay = 3,
        kDeviation = 4,
    };
    static constexpr std::int32_t kMinOrder = 6;
    static constexpr std::int32_t kMaxOrder = 20;

    CModSpectrumModule() = default;
    // Gives the buffers back to the arena and the plan to the pool.
    ~CModSpectrumModule() override;

    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    // Transform order for a size key value: round(v) + 6 within 6..20.
    static std::int32_t orderOf(double sizeKey);
    // Frames per post: trunc(rate / (hop · fps)), 0 (every frame) when that
    // is below 1 or no number, at most the largest i32.
    static std::int32_t framesPerPost(double rate, std::int32_t hop, double fps);

    // State, for tests.
    std::int32_t getFFTSize() const { return mSize; }
    std::int32_t getHop() const { return mHop; }
    std::int32_t getBinCount() const { return mBins; }
    std::int32_t getFramesPerPost() const { return mFramesPerPost; }
    double getC1() const { return mC1; }
    double getC2() const { return mC2; }

private:
    CAudioEnv* environment() const;
    CAudioVizCollector* collector() const;
    void setupAnalysis();
    // The next m input samples into the ring at the write position.
    void copyIntoRing(const double* x, std::int32_t m);
    void analyseFrame();
    // Into an accumulator of `mode`; `moved` collects, for the average,
    // whether a value changed as the repeat filter sees values.
    void accumulateSpectrum(std::int32_t mode, double* acc, double* aux, std::int32_t& count, bool& moved);
    void postSpectrum(const double* acc, std::int32_t count, bool secondary);

    CModuleKeys<kKeyCount> mKeys;
    CAudioVizCollector::CSource* mPrimarySource = nullptr;
    CAudioVizCollector::CSource* mSecondarySource = nullptr;
    CAudioVizRepeatFilter mPrimaryRepeats;
    CAudioVizRepeatFilter mSecondaryRepeats;
    std::int32_t mOrder = 11;
    std::int32_t mSize = 2048;
    std::int32_t mWindowType = 0;
    double mHopFraction = 0.5;
    double mAveraging = 0.3;  // seconds
    std::int32_t mFrameCounter = 0;
    std::int32_t mFramesPerPost = 0;
    std::int32_t mPrimaryMode = kAverage;
    bool mSecondaryEnabled = false;
    std::int32_t mSecondaryMode = kAverage;
    std::int32_t mHop = 1024;
    std::int32_t mToFrame = 1024;
    std::int32_t mRingPosition = 0;
    std::int32_t mBins = 1025;
    double mC1 = 1.0;
    double mC2 = 1.0;
    double mModuleTime = 0.0;  // stream seconds at the end of the last consumed sample
    double mResetTime = 0.0;
    CFFTPlan* mPlan = nullptr;
    double* mFrame = nullptr;
    double* mWindow = nullptr;
    double* mRing = nullptr;
    double* mPrimaryAcc = nullptr;
    double* mPrimaryAux = nullptr;
    double* mSecondaryAcc = nullptr;
    double* mSecondaryAux = nullptr;
    double* mScratch = nullptr;  // this frame's magnitudes
    double* mPrimaryKept = nullptr;    // the last record's values, for the repeat filters
    double* mSecondaryKept = nullptr;
    std::int32_t mPrimaryCount = 0;
    std::int32_t mSecondaryCount = 0;
    // Since the last post: whether an average moved (the average needs no
    // kept run for its repeat filter).
    bool mPrimaryMoved = false;
    bool mSecondaryMoved = false;
};

}  // namespace qor
