#pragma once
// The compressor's gain computer: turns a positive level signal (input
// channel 0) into the gain factor to apply, makeup included: a static curve
// with a circular soft knee, three ballistics models, optional feedback
// detection, inverted (below-threshold) operation, and a makeup gain
// measured by running its own path on a fixed sequence after each change.
// Owned by its terminal; audio thread; never allocates.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModuleKeys.h"
#include "Audio/Processes/GainCurveKernels.h"

namespace qor {

class CModTransCompModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kThreshold = 0,   // dB
        kSlope = 1,       // output dB per input dB above the knee (1/ratio)
        kKnee = 2,        // dB
        kAttack = 3,      // s
        kRelease = 4,     // s
        kAutoMakeup = 5,  // switch
        kOutputGain = 6,  // factor, used without automatic makeup
        kMakeupTrim = 7,  // factor on the automatic makeup
        kFeedback = 8,    // switch
        kInverted = 9,    // switch
        kMode = 10,       // 0, 1, anything else 2
        kKeyCount = 11
    };
    static constexpr std::int32_t kCalibrationLength = 90;
    static constexpr std::int32_t kCalibrationKept = 20;  // the last outputs, 71 to 90
    static constexpr double kCalibrationRate = 200.0;

    struct CCoefficients {
        double ka, kr, kg, kp, kh, k1a, k1r, k2a, k2r, k2d, k3a, k3r, k3d;
    };

    // The running state of the ballistics.
    struct CState {
        double s1, s2, s3, s4;  // mode 0: smoothing cascade of the gain
        double p;               // mode 0: pre-smoothed level (inverted operation)
        double e1, e2, e3;      // mode 1: peak envelope
        double q;               // mode 1: smoothed inverse gain
        double y1, y2;          // mode 2: gain-reduction branches
        double a, c;            // mode 2: total and target reduction of the last sample
        double f;               // feedback value
        double t;               // smoothed output gain
    };

    // The settings a module of one process worked out last and what they
    // came from: the process's other channels, updated after it with the
    // same values (the usual case), take them instead of working them out
    // (the makeup's calibration run) again. The process's own; its modules
    // update one after the other on its thread.
    struct CSharedSettings {
        bool valid = false;
        double rho, knee, threshold, attack, release, outputGain, trim, rate;
        std::int32_t mode;
        bool autoMakeup, feedback, inverted, quietShortcut;
        GainCurveKernel kernel;
        double slope, kneeLow, kneeHigh, arcCentre, arcRadius2, sign, quietLevel, makeup;
        CCoefficients coeffs;
    };
    void shareSettings(CSharedSettings* shared) { mShared = shared; }

    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;
    // Two channels of the same model without feedback, side by side; false
    // (nothing run) for any other pair.
    bool processPair(CModTransCompModule& other);

    // Static curve: gain in dB for a level `d` dB above the threshold.
    double gainCurve(double d) const;
    // Mode 1 release factor: about 1 at the peak envelope, about 0 far
    // below it.
    static double releaseWeight(double x, double envelope);
    // The fixed input of the makeup measurement.
    static void calibrationSequence(double out[kCalibrationLength]);

    double getMakeupTarget() const { return mMakeup; }
    const CState& getState() const { return mState; }
    const CCoefficients& getCoefficients() const { return mCoeffs; }
    std::int32_t getMode() const { return mMode; }
    double getSlope() const { return mSlope; }
    double getKneeLow() const { return mKneeLow; }
    double getKneeHigh() const { return mKneeHigh; }
    // The curve's block kernel for models without feedback; tests compare
    // the kernel levels through it.
    void setGainCurveKernel(GainCurveKernel kernel) { mGainKernel = kernel; }
    // Quiet chunks skip the curve and, once the ballistics rest, repeat the
    // last output; tests turn that off to compare with the full path.
    void setQuietShortcut(bool on) { mQuietShortcut = on; }

private:
    void resetState(double t);
    void computeSettings();
    void calibrate();
    void computeCoefficients(double fs);
    // Runs `n` samples through the current model.
    void run(const double* in, double* out, std::int32_t n);
    template <int Mode, bool Feedback, bool Inverted>
    struct CRun;
    template <int Mode, bool Feedback, bool Inverted>
    void runModel(const double* in, double* out, std::int32_t n);
    template <int Mode, bool Inverted>
    void runPair(CModTransCompModule& other, const double* in0, const double* in1, double* out0, double* out1,
                 std::int32_t n);

    CModuleKeys<kKeyCount> mKeys;
    // Settings.
    double mThreshold = 0.0;
    double mSlope = 0.0;
    double mKneeLow = 0.0;   // h
    double mKneeHigh = 0.0;  // u
    double mArcCentre = 0.0; // m
    double mArcRadius2 = 0.0;
    double mSign = 1.0;
    double mQuietLevel = 0.0;  // largest level whose gain is surely 1
    bool mQuietShortcut = true;
    double mAttack = 0.0;
    double mRelease = 0.0;
    double mOutputGain = 1.0;
    double mTrim = 1.0;
    std::int32_t mMode = 0;
    bool mAutoMakeup = true;
    bool mFeedback = true;
    bool mInverted = false;
    bool mReady = false;
    double mMakeup = 1.0;  // M
    CCoefficients mCoeffs = {};
    // The coefficients last made at the calibration rate and at the sample
    // rate, with what they were made from: every update makes both, while
    // automation moves one time constant at a time, if any.
    struct CCoefficientsMade {
        double fs = 0.0;
        double attack = 0.0;
        double release = 0.0;
        bool feedback = false;
        bool attackMade = false;
        bool releaseMade = false;
        CCoefficients coeffs = {};
    };
    CCoefficientsMade mMade[2];
    CSharedSettings* mShared = nullptr;
    CState mState = {};
    GainCurveKernel mGainKernel = bestGainCurveKernel();
};

}  // namespace qor
