/*
 * Runs each sample through three saturating stages in a row, whose biases are driven by stage
 * outputs of the sample before. updateParams reads the keys, computeCoefficients derives filter
 * coefficients, working point and gains from them, and reset then puts the stages at rest on the
 * new curve, so that order matters. process calls step once per sample, and step leaves its
 * feedback values in the members for the next call.
 */
#include "Audio/Processes/CModSatBetaModule.h"

#include <cmath>

#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

// Just under 1, so that a knee level of 1 still leaves 1 - k above zero for the divisions by it.
constexpr double kKneeScale = 0.999999;
constexpr double kNegativeScale = 1.1111111111111112;
// 1 - kKneeScale as the curve has always used it.
constexpr double kKneeRoom = 1.0000000000287557e-6;

}  // namespace

void CModSatBetaModule::bindParams() { mKeys.bind(*this); }

double CModSatBetaModule::transfer(double a, double b) const {
    const double v = a + mBeta + b * (mF0 - mBeta);
    const double k = kKneeScale * (mP0 + (mP1 - mP0) * b);
    if (v >= 0.0) return v <= k ? v : k + (1.0 - k) * softClip((v - k) / (1.0 - k));
    // mQ moves the negative knee from k at 0 up to kKneeScale at 1. With k 0.1 and mQ 0 the curve
    // stays linear down to v = -0.09, where u reaches -0.1.
    const double kn = kKneeScale - (kKneeScale - k) * (1.0 - mQ);
    const double u = v * kNegativeScale;
    if (u >= -kn) return v;
    const double dn = kKneeRoom - (k - kKneeScale) * (1.0 - mQ);
    const double c = (u + kn) / dn;
    return 0.9 * (-kn + dn * softClip(c));
}

double CModSatBetaModule::operatingPoint() const {
    const double k0 = kKneeScale * mP0;
    double f;
    if (mBeta < 0.0) {
        const double u = kNegativeScale * mBeta;
        f = u >= -k0 ? mBeta : 0.9 * (-k0 + (1.0 - k0) * softClip((u + k0) / (1.0 - k0)));
    } else {
        f = mBeta <= k0 ? mBeta : k0 + (1.0 - k0) * softClip((mBeta - k0) / (1.0 - k0));
    }
    // A level above the bias 1 knee goes through the atanh form of that knee; c has to stay below
    // 1 for the logarithm.
    const double k1 = kKneeScale * mP1;
    if (f > k1) {
        const double c = (f - k1) / (1.0 - k1);
        f = k1 + (1.0 - k1) * 0.5 * (std::log(1.0 + c) - std::log(1.0 - c));
    }
    return f;
}

double CModSatBetaModule::slopeNorm(double g) const {
    double sum = 0.0;
    for (int i = 0; i <= 5; ++i) {
        const double b = 0.2 * i;
        const double c0 = transfer(0.0, b);
        for (int j = 0; j <= 5; ++j) {
            const double m = 0.05 + 0.12 * j;
            const double down = m / (transfer(-m * g, b) - c0);
            const double up = m / (transfer(m * g, b) - c0);
            sum += down * down + up * up;
        }
    }
    // Six biases, six levels and two directions make 72 terms, so the factor is 1/72 and the
    // result a root mean square.
    return std::sqrt(sum * 0.013888888888888888);
}

void CModSatBetaModule::computeCoefficients(double fs) {
    mK10 = onePoleCoefficient(10.0, fs);
    mKL = mFL <= 21000.0 ? onePoleCoefficient(mFL, fs) : 1.0;
    mKB = onePoleCoefficient(mFB, fs);
    mKA = onePoleCoefficient(mFA, fs);
    // transfer reads mF0, so it has to be set before slopeNorm samples the curve.
    mF0 = operatingPoint();
    // Above 1 the gain is the square root of the drive: 4 gives 2. Both branches meet at 1.
    mG = mDrive < 1.0 ? mDrive : std::exp(0.5 * std::log(mDrive));
    const double r = slopeNorm(mG);
    mNorm = mG > 1.0 ? -r * std::exp(mEpsilon * std::log(mG)) : -r;
}

void CModSatBetaModule::reset() {
    // With hc at 0 the bias rests at 0.5; starting m at the curve's value there keeps silence from
    // producing a DC step.
    const double t0 = transfer(0.0, 0.5);
    for (CStage& s : mStage) s = CStage{t0, 0.0, 0.0, 0.0, 0.0};
    mU1 = 0.0;
    mU2 = 0.0;
    mY3 = 0.0;
    mBias = 0.0;
}

void CModSatBetaModule::updateParams() {
    mSecond.update(*this);
    mDrive = mKeys.read(*this, kDrive, 1.0);
    mP0 = mKeys.read(*this, kKneeLow, 0.1);
    mP1 = mKeys.read(*this, kKneeHigh, 0.1);
    mQ = mKeys.read(*this, kAsymmetry, 0.0);
    mBeta = mKeys.read(*this, kOffset, 0.5);
    mFL = mKeys.read(*this, kLowPass, 1000.0);
    mFB = mKeys.read(*this, kBiasFirst, 200.0);
    mFA = mKeys.read(*this, kBiasSecond, 1000.0);
    mGamma = mKeys.read(*this, kBiasGain, 0.5);
    // Off by default: an unbound key must give audio, not the bias signal.
    mOutputBias = isSwitchOn(mKeys.read(*this, kOutputBias, 0.0));
    mEpsilon = mKeys.read(*this, kDriveExponent, 0.0);
    computeCoefficients(sampleRate);
    reset();
}

double CModSatBetaModule::step(double x) {
    const double kb = mKB, ka = mKA, k10 = mK10, kl = mKL, g = mG, n = mNorm, gamma = mGamma;
    const auto bias = [&](CStage& s, double in) {
        s.ha += (in - s.ha) * kb;
        s.hb += (in - (s.ha + s.hb)) * ka;
        s.hc += (softClip(gamma * s.hb) - s.hc) * ka;
        return 0.5 * s.hc + 0.5;
    };
    const auto output = [&](CStage& s, double t) {
        s.m += (t - s.m) * k10;
        s.o += (t - (s.m + s.o)) * kl;
        return s.o * n;
    };
    // mU2 and mY3 still hold the previous sample here, which closes the feedback loop. The minus
    // on x and the three negative mNorm factors cancel, so the output keeps the input's polarity.
    double b = bias(mStage[0], mU2);
    const double t1 = transfer(-x * g, b);
    b = bias(mStage[1], mY3);
    mU1 = output(mStage[0], t1);
    const double t2 = transfer(mU1 * g, b);
    mU2 = output(mStage[1], t2);
    b = bias(mStage[2], mY3);
    const double t3 = transfer(mU2 * g, b);
    mY3 = output(mStage[2], t3);
    mBias = b;
    return mY3;
}

void CModSatBetaModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* in = inputData(0);
    double* out = newOutputBuffer(0);
    const double* s2 = mSecond.data();
    const bool outputBias = mOutputBias;
    for (std::int32_t i = 0; i < blockLength; ++i) {
        double y = step(in[i]);
        if (s2) {
            y *= s2[i];
            // The multiplied output is also what biases the second and third stages at the next
            // sample.
            mY3 = y;
        }
        out[i] = outputBias ? mBias - 0.5 : y;
    }
}

}  // namespace qor
