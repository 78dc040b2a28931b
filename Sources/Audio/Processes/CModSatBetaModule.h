#pragma once
// Three-stage saturation: each stage a static curve with soft knees whose
// working point (the bias) follows a filtered, soft-clipped copy of the
// signal, then a DC blocker and a low-pass, inverted and gain-normalised
// into the next stage. An optional second input (port 1) multiplies the
// output; a switch outputs the last bias instead of the audio. Owned by its
// terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModSecondInput.h"
#include "Audio/Processes/CModuleKeys.h"

namespace qor {

class CModSatBetaModule : public CAudioModule {
public:
    enum Key : std::int32_t {
        kDrive = 0,
        kKneeLow = 1,      // P0: knee level at bias 0
        kKneeHigh = 2,     // P1: knee level at bias 1
        kAsymmetry = 3,    // Q
        kOffset = 4,       // beta
        kLowPass = 5,      // Hz; above 21000 none
        kBiasFirst = 6,    // Hz
        kBiasSecond = 7,   // Hz
        kBiasGain = 8,     // gamma
        kOutputBias = 9,   // switch
        kDriveExponent = 10,
        kKeyCount = 11
    };

    struct CStage {
        double m, o, ha, hb, hc;
    };

    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    // The static curve at input a and bias b.
    double transfer(double a, double b) const;
    double getOperatingPoint() const { return mF0; }
    double getNormalisation() const { return mNorm; }
    double getDriveGain() const { return mG; }
    double getLowPassCoefficient() const { return mKL; }
    // Mean inverse small-signal slope of the curve at drive gain g.
    double slopeNorm(double g) const;

private:
    void computeCoefficients(double fs);
    double operatingPoint() const;
    double step(double x);

    CModuleKeys<kKeyCount> mKeys;
    // Keys.
    double mDrive = 1.0;
    double mP0 = 0.1;
    double mP1 = 0.1;
    double mQ = 0.0;
    double mBeta = 0.5;
    double mFL = 1000.0;
    double mFB = 200.0;
    double mFA = 1000.0;
    double mGamma = 0.5;
    bool mOutputBias = false;
    double mEpsilon = 0.0;
    // Derived.
    double mG = 1.0;
    double mK10 = 0.0;
    double mKL = 1.0;
    double mKB = 0.0;
    double mKA = 0.0;
    double mF0 = 0.0;
    double mNorm = 0.0;
    // Running state.
    CStage mStage[3] = {};
    double mU1 = 0.0;
    double mU2 = 0.0;
    double mY3 = 0.0;
    double mBias = 0.0;
    CModSecondInput mSecond;
};

}  // namespace qor
