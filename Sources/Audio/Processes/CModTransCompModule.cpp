/*
 * Turns the level of a channel into a gain, one output value per sample; the input itself is not
 * multiplied in. updateParams reads the keys and lets computeSettings derive the knee arc, the
 * step coefficients and the makeup, which calibrate may measure by sending a fixed sequence
 * through the same run() that process uses. run() picks a variant of CRun by mode, feedback and
 * inversion; CRun copies the module's state, steps it through the block and writes it back in
 * finish(). Without feedback the curve is computed a chunk ahead of the ballistics, which lets
 * processPair interleave two channels.
 */
#include "Audio/Processes/CModTransCompModule.h"

#include <emmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Audio/Processes/ModConventions.h"

namespace qor {

namespace {

// Whether every |level| is at most `limit` (never for a level that is not a
// number).
bool allAtMost(const double* level, std::int32_t n, double limit) {
    const __m128d bound = _mm_set1_pd(limit);
    // Only the sign bit is set in −0.0, so the and-not below clears it and leaves the absolute
    // value.
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d over = _mm_setzero_pd();
    std::int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128d a = _mm_andnot_pd(sign, _mm_loadu_pd(level + i));
        const __m128d b = _mm_andnot_pd(sign, _mm_loadu_pd(level + i + 2));
        // Not-less-or-equal is true for a NaN as well, so a NaN counts as over the limit. The
        // scalar tail gets the same effect by negating the comparison.
        over = _mm_or_pd(over, _mm_or_pd(_mm_cmpnle_pd(a, bound), _mm_cmpnle_pd(b, bound)));
    }
    if (_mm_movemask_pd(over) != 0) return false;
    for (; i < n; ++i) {
        if (!(std::abs(level[i]) <= limit)) return false;
    }
    return true;
}

}  // namespace

void CModTransCompModule::bindParams() { mKeys.bind(*this); }

// Uses the knee and arc as computeSettings last left them, the same five values that CRun hands to
// the chunk kernels.
double CModTransCompModule::gainCurve(double d) const {
    return CGainCurve{mKneeLow, mKneeHigh, mArcCentre, mArcRadius2, mSlope}(d);
}

double CModTransCompModule::releaseWeight(double x, double envelope) {
    // The small offsets keep the ratio finite once the envelope has decayed to 0; with level and
    // envelope both 0 it is exactly 1.
    const double z = (x + 1e-15) / (envelope + 1e-15);
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double z6 = z4 * z2;
    const double z8 = z4 * z4;
    return 1.00997771928565 * z * softClip(2.7185737183958 * z8) *
           softClip(14.041918428777 * z6 - 3.02519170597311 * z4);
}

void CModTransCompModule::calibrationSequence(double out[kCalibrationLength]) {
    std::uint32_t r = 0;
    for (std::int32_t i = 0; i < kCalibrationLength; ++i) {
        // The product wraps modulo 2^32, which is well defined for unsigned. The low 24 bits are
        // scaled by 2^-25, so each value lies from 1e-10 to just above 0.5 and is never 0, which
        // keeps its logarithm finite. The first is 30011 / 2^25, about 0.00089. Starting from 0
        // each time makes the sequence, and so the measured makeup, repeatable.
        r = r * 30013u + 30011u;
        out[i] = static_cast<double>(r & 0xFFFFFFu) * 0.5 * 5.9604644775390625e-08 + 1e-10;
    }
}

// ---- Settings ----

void CModTransCompModule::resetState(double t) {
    // The values are positional: a field added to CState or moved within it needs the same change
    // here.
    mState = CState{1.0, 1.0, 1.0, 1.0, 1e-15, 1e-15, 1e-15, 1e-15, 1.0, 1e-10, 1e-10, 2e-10, 1e-10, 1.0, t};
}

// Starts the smoothed makeup at its target, so no glide from 1 is heard after a reset.
void CModTransCompModule::reset() { resetState(mMakeup); }

// Keeps two sets of coefficients, one for the calibration rate and one for any other, because
// calibrate switches from one rate to the other every time it runs and a single set would be
// remade twice per call. Within a set, the attack and release groups are remade only when their
// own inputs change.
void CModTransCompModule::computeCoefficients(double fs) {
    const auto k = [fs](double f) { return onePoleCoefficientLimited(f, fs); };
    const double a = mAttack;
    const double b = mRelease;
    CCoefficientsMade& made = mMade[fs == kCalibrationRate ? 0 : 1];
    CCoefficients& c = made.coeffs;
    // Written as a negated equality so that a rate that is not a number never matches. Replacing
    // the whole entry also forgets the remembered attack and release, so both groups below are
    // made again for the new rate; c still refers to the same storage.
    if (!(made.fs == fs)) {
        made = CCoefficientsMade{};
        made.fs = fs;
        c.kg = k(125.0);
        c.kp = k(22.22222222222222);
        c.k2d = k(0.1023541453428864);
        c.k3d = k(0.07300161012351289);
    }
    // Feedback belongs to this test because k1a depends on it: an attack of 0.01 s gives 12.5 Hz
    // with feedback and 25 Hz without.
    if (!made.attackMade || !(made.attack == a) || made.feedback != mFeedback) {
        c.ka = k(1.0 / (0.955063424 * a));
        c.k1a = k(1.0 / ((mFeedback ? 8.0 : 4.0) * a));
        c.k2a = k(1.0 / (4.0 * a));
        c.k3a = k(1.0 / (5.7556 * a));
        made.attack = a;
        made.feedback = mFeedback;
        made.attackMade = true;
    }
    if (!made.releaseMade || !(made.release == b)) {
        c.kr = k(1.0 / (1.36437632 * b));
        c.kh = k(200.0 / b);
        c.k1r = k(1.0 / (1.5 * b));
        c.k2r = k(1.0 / b);
        c.k3r = k(1.0 / (11.07953 * b));
        made.release = b;
        made.releaseMade = true;
    }
    // CRun reads only mCoeffs, so the last call decides the rate at which the next run works.
    mCoeffs = c;
}

void CModTransCompModule::calibrate() {
    // The run below multiplies by the makeup, so it must be 1, both as target and in the state,
    // for the output to be the bare gain.
    mMakeup = 1.0;
    resetState(1.0);
    computeCoefficients(kCalibrationRate);
    if (mAutoMakeup) {
        double in[kCalibrationLength];
        double out[kCalibrationLength];
        calibrationSequence(in);
        run(in, out, kCalibrationLength);
        double sum = 0.0;
        // The samples before the kept ones only let the ballistics settle from the reset state.
        for (std::int32_t i = kCalibrationLength - kCalibrationKept; i < kCalibrationLength; ++i) sum += std::log(out[i]);
        // The two constants multiply to 0.05, so this is mTrim · exp(−sum / 20). Kept logarithms
        // adding up to −13.86 give about 2 · mTrim; more gain reduction gives more makeup.
        mMakeup = mTrim * std::exp(0.005756462732485115 * (-8.685889638065037 * sum));
    } else {
        mMakeup = mOutputGain;
    }
    // Needed on both paths: without it the block would run with the coefficients of the
    // calibration rate.
    computeCoefficients(sampleRate);
}

// Expects the members that updateParams fills in, after the swap for inversion. Leaves the running
// state as it found it on either path.
void CModTransCompModule::computeSettings() {
    const double rho = mKeys.read(*this, kSlope, 1.0);
    const double knee = mKeys.read(*this, kKnee, 6.0);
    // Modules that share a record and have equal settings take the first one's result and skip the
    // measurement. The kernel and the shortcut switch are compared too, because the measurement
    // runs through them. A setting that influences the result must appear in this comparison and
    // in the record written at the end, or a channel could take over a makeup made for other
    // settings. A key that is not a number never compares equal and is computed afresh.
    const bool same = mShared && mShared->valid && mShared->rho == rho && mShared->knee == knee &&
                      mShared->threshold == mThreshold && mShared->attack == mAttack &&
                      mShared->release == mRelease && mShared->outputGain == mOutputGain && mShared->trim == mTrim &&
                      mShared->rate == sampleRate && mShared->mode == mMode && mShared->autoMakeup == mAutoMakeup &&
                      mShared->feedback == mFeedback && mShared->inverted == mInverted &&
                      mShared->quietShortcut == mQuietShortcut && mShared->kernel == mGainKernel;
    if (same) {
        mSlope = mShared->slope;
        mKneeLow = mShared->kneeLow;
        mKneeHigh = mShared->kneeHigh;
        mArcCentre = mShared->arcCentre;
        mArcRadius2 = mShared->arcRadius2;
        mSign = mShared->sign;
        mQuietLevel = mShared->quietLevel;
        mMakeup = mShared->makeup;
        mCoeffs = mShared->coeffs;
        return;
    }
    // Limits the slope to −1 up to about −0.0001; a key of 0.25 gives −0.75. It must not reach 0,
    // where alpha would be a right angle and its tangent useless for the arc below. A key that is
    // not a number ends in the last branch.
    if (rho > 0.002 && rho <= 0.9999) {
        mSlope = rho - 1.0;
    } else if (rho <= 0.002) {
        mSlope = -1.0;
    } else {
        mSlope = 0.9999 - 1.0;
    }
    mKneeLow = -knee / 2.0;
    // The knee is an arc around the point (mKneeLow, mArcCentre) that touches the 0 dB gain line
    // at mKneeLow and the line of slope mSlope through the threshold at mKneeHigh. With a knee of
    // 6 and a slope of −1, mKneeLow is −3, alpha 67.5 degrees, mArcCentre −7.24 and mKneeHigh
    // 2.12, not 3: the two touching points are equally far from the corner along their lines.
    const double phi = std::atan(-mSlope);
    const double alpha = kModPi / 2.0 - phi / 2.0;
    mArcCentre = std::tan(alpha) * mKneeLow;
    mArcRadius2 = mArcCentre * mArcCentre;
    mKneeHigh = mKneeLow - std::sin(2.0 * alpha) * mArcCentre;
    mSign = mInverted ? -1.0 : 1.0;
    // Levels up to this one lie a whole dB below the knee, out of reach of
    // the kernels' rounding: their gain is exactly 1.
    mQuietLevel = std::min(std::exp((mThreshold + mKneeLow - 1.0) * kModNeperPerDb), DBL_MAX);

    // The measurement runs the module's own path; the running ballistics
    // carry on afterwards, only the makeup target and coefficients change.
    const CState saved = mState;
    calibrate();
    mState = saved;
    if (!mShared) return;
    *mShared = CSharedSettings{true,     rho,         knee,      mThreshold, mAttack,     mRelease,    mOutputGain,
                               mTrim,    sampleRate,  mMode,     mAutoMakeup, mFeedback,  mInverted,   mQuietShortcut,
                               mGainKernel, mSlope,   mKneeLow,  mKneeHigh,  mArcCentre,  mArcRadius2, mSign,
                               mQuietLevel, mMakeup,  mCoeffs};
}

void CModTransCompModule::updateParams() {
    mThreshold = mKeys.read(*this, kThreshold, 0.0);
    const double attack = mKeys.read(*this, kAttack, 0.01);
    const double release = mKeys.read(*this, kRelease, 0.25);
    mAutoMakeup = isSwitchOn(mKeys.read(*this, kAutoMakeup, 1.0));
    mOutputGain = mKeys.read(*this, kOutputGain, 1.0);
    mTrim = mKeys.read(*this, kMakeupTrim, 1.0);
    mFeedback = isSwitchOn(mKeys.read(*this, kFeedback, 1.0));
    // Off by default: an unbound key must not turn the compressor into an
    // expander.
    mInverted = isSwitchOn(mKeys.read(*this, kInverted, 0.0));
    const std::int32_t mode = roundKey(mKeys.read(*this, kMode, 0.0));
    // Any value but 0 and 1 becomes 2, which the last branches of run() and processPair rely on.
    mMode = mode == 0 || mode == 1 ? mode : 2;
    mAttack = attack;
    mRelease = release;
    // A level that rises makes the inverted gain rise, so attack and release change places. The
    // other switches are forced because run() has an inverted variant for mode 0 without feedback
    // only.
    if (mInverted) {
        mAttack = release;
        mRelease = attack;
        mAutoMakeup = false;
        mFeedback = false;
        mMode = 0;
    }

    // These changes give the state another meaning or a new start, so the ballistics restart. Any
    // other change keeps them running, and the output glides to the new makeup through k.kg.
    if (mKeys.changed[kInverted] || mKeys.changed[kMode] || needsUpdate || !mReady) {
        mMakeup = 1.0;
        resetState(1.0);
        computeSettings();
        mReady = true;
        // computeSettings puts back the state it found, so the makeup it has just determined is
        // set as the starting value here.
        resetState(mMakeup);
    } else {
        computeSettings();
    }
}

// ---- Processing ----

// One channel's run through a model: the settings read once, the state
// carried from sample to sample, written back by finish().
template <int Mode, bool Feedback, bool Inverted>
struct CModTransCompModule::CRun {
    // Works on a copy of the state: a run that does not end in finish() leaves the module
    // unchanged.
    explicit CRun(CModTransCompModule& module)
        : owner(module),
          st(module.mState),
          k(module.mCoeffs),
          args{CGainCurve{module.mKneeLow, module.mKneeHigh, module.mArcCentre, module.mArcRadius2, module.mSlope},
               module.mThreshold, module.mSign, Mode == 1 ? -1.0 : 1.0},
          threshold(module.mThreshold),
          sign(module.mSign),
          makeup(module.mMakeup),
          ca(1.0 - k.ka),
          cr(1.0 - k.kr),
          cg(1.0 - k.kg),
          makeupStep(makeup * k.kg) {}

    // g is the curve's gain (its inverse in mode 1) for the level x, d the
    // level in dB over the threshold.
    void step(const double* in, double* out, std::int32_t i, double g, double d) {
        const double x = in[i];
        if constexpr (Mode == 0) {
            // Each step s += (v - s)·k is taken as s·(1 - k) + v·k: the
            // recursion through s is then one multiply and one add long.
            if (g < st.s1) {
                // Four smoothers in a chain, each fed with the value its neighbour has just taken.
                // A falling gain enters at s4 and reaches s1 last; a rising one enters at s1 and
                // reaches s4 last, and s1 decides the direction in both cases. With all at 1, g =
                // 0 and a step of 0.5, they become 0.5, 0.75, 0.875 and 0.9375, with a mean of
                // 0.766.
                st.s4 = st.s4 * ca + g * k.ka;
                st.s3 = st.s3 * ca + st.s4 * k.ka;
                st.s2 = st.s2 * ca + st.s3 * k.ka;
                st.s1 = st.s1 * ca + st.s2 * k.ka;
            } else {
                double kk = k.kr;
                double cc = cr;
                if constexpr (Inverted) {
                    // st.p is a smoothed level that advances in this branch only. The threshold
                    // cancels in d2, and with the sign at −1 it is the dB by which the level
                    // exceeds st.p. A jump of 6 dB or more keeps k.kr, which after the swap in
                    // updateParams holds the attack key's time; anything less, or a NaN, takes
                    // k.ka, the release key's.
                    st.p += (x - st.p) * k.kp;
                    const double d2 = (std::log(st.p) * kModDbPerNeper - threshold) * sign - d;
                    if (!(d2 >= 6.0)) {
                        kk = k.ka;
                        cc = ca;
                    }
                }
                st.s1 = st.s1 * cc + g * kk;
                st.s2 = st.s2 * cc + st.s1 * kk;
                st.s3 = st.s3 * cc + st.s2 * kk;
                st.s4 = st.s4 * cc + st.s3 * kk;
            }
            r = (st.s1 + st.s2 + st.s3 + st.s4) * 0.25;
            // The next sample's level is taken after half of the reduction in dB: a gain of 0.25
            // is output in full, while the detector sees the input times 0.5.
            if constexpr (Feedback) st.f = std::sqrt(r);
            st.t = st.t * cg + makeupStep;
            out[i] = st.t * r;
        } else if constexpr (Mode == 1) {
            // Three followers in a row, each jumping up at once and falling by k.kh. A rise
            // therefore passes all three within one sample, while a fall is smoothed three times.
            st.e1 += (x - st.e1) * (x >= st.e1 ? 1.0 : k.kh);
            st.e2 += (st.e1 - st.e2) * (st.e1 >= st.e2 ? 1.0 : k.kh);
            st.e3 += (st.e2 - st.e3) * (st.e2 >= st.e3 ? 1.0 : k.kh);
            // st.q holds the inverse of the gain, so a larger g means more reduction and is the
            // attack. In the release the step shrinks or grows with the ratio of the level to the
            // slow envelope.
            if (g >= st.q) {
                st.q += (g - st.q) * k.k1a;
            } else {
                st.q += (g - st.q) * releaseWeight(x, st.e3) * k.k1r;
            }
            st.f = st.q != 0.0 ? 1.0 / st.q : 1.0;
            st.t += (makeup - st.t) * k.kg;
            out[i] = st.f * (Feedback ? st.f : 1.0) * st.t;
        } else {
            // st.c is the reduction asked for by the previous sample, since it is renewed only
            // after st.a below; changing that order would change the timing. y1 and y2 share the
            // reduction, both charged by what is still lacking and each decaying at its own rate.
            // While releasing, both also lose a part of the total.
            if (st.c >= st.a) {
                st.y1 = (st.y1 + (st.c - st.a) * k.k2a) - st.y1 * k.k2r;
                st.y2 = (st.y2 + (st.c - st.a) * k.k3a) - st.y2 * k.k3r;
            } else {
                st.y1 = st.y1 - (st.y1 * k.k2r + st.a * k.k2d);
                st.y2 = st.y2 - (st.y2 * k.k3r + st.a * k.k3d);
            }
            // The cap keeps st.f at about 1e-6 or more, so the gain never reaches 0 or turns
            // negative.
            st.a = std::min(st.y1 + st.y2, 0.999999);
            st.c = 1.0000000001 - g;
            st.f = 1.0000000001 - st.a;
            st.t += (makeup - st.t) * k.kg;
            out[i] = st.f * (Feedback ? st.f : 1.0) * st.t;
        }
    }

    // Whether the shortcut below takes this chunk.
    bool quiet(const double* in, std::int32_t m) const {
        // Mode 1 follows the level in its envelopes, and the inverted model in st.p, so these need
        // every sample even where the curve is flat. The pointer here is to the chunk itself,
        // whereas quietChunk, loudChunk and smoothPair take the start of the block and an offset.
        if constexpr (Mode != 1 && !Inverted) {
            return owner.mQuietShortcut && allAtMost(in, m, owner.mQuietLevel);
        } else {
            return false;
        }
    }

    // A quiet chunk (the makeup measurement's near-silent input, silence)
    // gains exactly 1 throughout, and models 0 and 2 read nothing else of
    // it: once a step leaves the state as it was, every later step repeats
    // that output.
    void quietChunk(const double* in, double* out, std::int32_t start, std::int32_t m) {
        for (std::int32_t j = 0; j < m; ++j) {
            const CState before = st;
            step(in, out, start + j, 1.0, 0.0);
            // Comparing bytes is stricter than comparing values; a difference without meaning only
            // costs further steps.
            if (std::memcmp(&before, &st, sizeof(CState)) == 0) {
                std::fill(out + start + j + 1, out + start + m, out[start + j]);
                break;
            }
        }
    }

    // The smooth model (no feedback, not inverted) on this channel, lane 0,
    // and `o`, lane 1, in one register: the operations of step() in its
    // order, while both channels take the same branch. Where they part,
    // step() runs channel by channel until they agree again.
    void smoothPair(CRun& o, const double* in0, const double* in1, double* out0, double* out1, std::int32_t start,
                    std::int32_t m, const double* g0, const double* g1) {
        static_assert(Mode == 0 && !Feedback && !Inverted);
        // _mm_set_pd takes the high lane first, so the other channel comes before this one in each
        // of these.
        const __m128d kav = _mm_set_pd(o.k.ka, k.ka);
        const __m128d krv = _mm_set_pd(o.k.kr, k.kr);
        const __m128d cav = _mm_set_pd(o.ca, ca);
        const __m128d crv = _mm_set_pd(o.cr, cr);
        const __m128d cgv = _mm_set_pd(o.cg, cg);
        const __m128d stepv = _mm_set_pd(o.makeupStep, makeupStep);
        const __m128d quarter = _mm_set1_pd(0.25);
        __m128d s1, s2, s3, s4, t, rv;
        auto pack = [&] {
            s1 = _mm_set_pd(o.st.s1, st.s1);
            s2 = _mm_set_pd(o.st.s2, st.s2);
            s3 = _mm_set_pd(o.st.s3, st.s3);
            s4 = _mm_set_pd(o.st.s4, st.s4);
            t = _mm_set_pd(o.st.t, st.t);
            // r travels along because finish() takes its root after the last sample.
            rv = _mm_set_pd(o.r, r);
        };
        auto unpack = [&] {
            _mm_storel_pd(&st.s1, s1);
            _mm_storeh_pd(&o.st.s1, s1);
            _mm_storel_pd(&st.s2, s2);
            _mm_storeh_pd(&o.st.s2, s2);
            _mm_storel_pd(&st.s3, s3);
            _mm_storeh_pd(&o.st.s3, s3);
            _mm_storel_pd(&st.s4, s4);
            _mm_storeh_pd(&o.st.s4, s4);
            _mm_storel_pd(&st.t, t);
            _mm_storeh_pd(&o.st.t, t);
            _mm_storel_pd(&r, rv);
            _mm_storeh_pd(&o.r, rv);
        };
        pack();
        bool packed = true;
        for (std::int32_t j = 0; j < m; ++j) {
            const std::int32_t i = start + j;
            if (!packed) {
                // Agreement is tested on the scalars first, so channels that keep disagreeing are
                // not packed and unpacked for every sample.
                if ((g0[j] < st.s1) != (g1[j] < o.st.s1)) {
                    step(in0, out0, i, g0[j], 0.0);
                    o.step(in1, out1, i, g1[j], 0.0);
                    continue;
                }
                pack();
                packed = true;
            }
            const __m128d g = _mm_set_pd(g1[j], g0[j]);
            // Bit 0 is this channel, bit 1 the other: 3 means both attack, 0 both release, 1 or 2
            // that they part. A NaN compares false here as it does in step(), so both paths choose
            // alike.
            const int attack = _mm_movemask_pd(_mm_cmplt_pd(g, s1));
            if (attack == 3) {
                s4 = _mm_add_pd(_mm_mul_pd(s4, cav), _mm_mul_pd(g, kav));
                s3 = _mm_add_pd(_mm_mul_pd(s3, cav), _mm_mul_pd(s4, kav));
                s2 = _mm_add_pd(_mm_mul_pd(s2, cav), _mm_mul_pd(s3, kav));
                s1 = _mm_add_pd(_mm_mul_pd(s1, cav), _mm_mul_pd(s2, kav));
            } else if (attack == 0) {
                s1 = _mm_add_pd(_mm_mul_pd(s1, crv), _mm_mul_pd(g, krv));
                s2 = _mm_add_pd(_mm_mul_pd(s2, crv), _mm_mul_pd(s1, krv));
                s3 = _mm_add_pd(_mm_mul_pd(s3, crv), _mm_mul_pd(s2, krv));
                s4 = _mm_add_pd(_mm_mul_pd(s4, crv), _mm_mul_pd(s3, krv));
            } else {
                // step() works on st, so the registers must be written back first. Nothing of this
                // sample has been applied to them yet.
                unpack();
                packed = false;
                step(in0, out0, i, g0[j], 0.0);
                o.step(in1, out1, i, g1[j], 0.0);
                continue;
            }
            rv = _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_add_pd(s1, s2), s3), s4), quarter);
            t = _mm_add_pd(_mm_mul_pd(t, cgv), stepv);
            const __m128d y = _mm_mul_pd(t, rv);
            _mm_storel_pd(out0 + i, y);
            _mm_storeh_pd(out1 + i, y);
        }
        // When not packed, the registers are older than the scalars and would overwrite the latest
        // steps.
        if (packed) unpack();
    }

    void curve(const double* in, double* gains, double* levels, std::int32_t m) const {
        // Only the inverted step reads the levels; otherwise the callers' level buffers hold a
        // single element and must not be filled.
        owner.mGainKernel(args, in, gains, Inverted ? levels : nullptr, m);
    }

    // The curve over a chunk, then the ballistics through it.
    void loudChunk(const double* in, double* out, std::int32_t start, std::int32_t m, double* gains, double* levels) {
        curve(in + start, gains, levels, m);
        for (std::int32_t j = 0; j < m; ++j) step(in, out, start + j, gains[j], Inverted ? levels[j] : 0.0);
    }

    void finish(std::int32_t n) {
        // Without feedback only the last value of F can ever be read (when
        // the key turns feedback on), so it is taken once.
        if constexpr (Mode == 0 && !Feedback) {
            // r is still 0 after an empty run, and taking its root would wipe out st.f.
            if (n > 0) st.f = std::sqrt(r);
        }
        owner.mState = st;
    }

    CModTransCompModule& owner;
    CState st;
    const CCoefficients k;
    const CGainCurveArgs args;
    // ca, cr, cg and makeupStep are computed from k and makeup, and members are initialised in the
    // order of declaration, so k and makeup must stay ahead of them.
    const double threshold, sign, makeup, ca, cr, cg, makeupStep;
    double r = 0.0;
};

namespace {
// The curve runs ahead over chunks of this many samples, the ballistics
// follow with no library calls in their loop.
constexpr std::int32_t kCurveChunk = 256;
}  // namespace

template <int Mode, bool Feedback, bool Inverted>
void CModTransCompModule::runModel(const double* in, double* out, std::int32_t n) {
    CRun<Mode, Feedback, Inverted> run(*this);
    if constexpr (Feedback) {
        // The level depends on the last gain: one sample at a time.
        for (std::int32_t i = 0; i < n; ++i) {
            const double d = (std::log(std::abs(run.st.f * in[i])) * kModDbPerNeper - run.threshold) * run.sign;
            // expSign is −1 in mode 1, which works on the inverse gain: −6 dB from the curve gives
            // 0.501 in modes 0 and 2 but 1.995 in mode 1.
            run.step(in, out, i, std::exp(run.args.curve(d) * (run.args.expSign * kModNeperPerDb)), d);
        }
    } else {
        double gains[kCurveChunk];
        double levels[Inverted ? kCurveChunk : 1];
        for (std::int32_t start = 0; start < n; start += kCurveChunk) {
            // The last chunk takes what is left: 600 samples run as 256, 256 and 88.
            const std::int32_t m = std::min(kCurveChunk, n - start);
            if (run.quiet(in + start, m)) {
                run.quietChunk(in, out, start, m);
                continue;
            }
            run.loudChunk(in, out, start, m, gains, levels);
        }
    }
    run.finish(n);
}

// Each sample's ballistics depend on the one before: one channel alone
// leaves the processor waiting, two fill the wait. The same arithmetic per
// channel as runModel.
template <int Mode, bool Inverted>
void CModTransCompModule::runPair(CModTransCompModule& other, const double* in0, const double* in1, double* out0,
                                  double* out1, std::int32_t n) {
    // Feedback is fixed to false, since a curve computed a chunk ahead needs levels that do not
    // depend on the last gain.
    CRun<Mode, false, Inverted> a(*this);
    CRun<Mode, false, Inverted> b(other);
    double gains0[kCurveChunk];
    double gains1[kCurveChunk];
    double levels0[Inverted ? kCurveChunk : 1];
    double levels1[Inverted ? kCurveChunk : 1];
    for (std::int32_t start = 0; start < n; start += kCurveChunk) {
        const std::int32_t m = std::min(kCurveChunk, n - start);
        // Each channel decides for itself, as it would in runModel, so pairing does not change
        // which path its chunk takes.
        const bool quiet0 = a.quiet(in0 + start, m);
        const bool quiet1 = b.quiet(in1 + start, m);
        if (quiet0) a.quietChunk(in0, out0, start, m);
        if (quiet1) b.quietChunk(in1, out1, start, m);
        if (quiet0 && quiet1) continue;
        if (quiet0 || quiet1) {
            if (quiet0) {
                b.loudChunk(in1, out1, start, m, gains1, levels1);
            } else {
                a.loudChunk(in0, out0, start, m, gains0, levels0);
            }
            continue;
        }
        a.curve(in0 + start, gains0, levels0, m);
        b.curve(in1 + start, gains1, levels1, m);
        // Only the smooth model has a two-lane version; the others alternate scalar steps, so that
        // one channel's work fills the other's wait.
        if constexpr (Mode == 0 && !Inverted) {
            a.smoothPair(b, in0, in1, out0, out1, start, m, gains0, gains1);
        } else {
            for (std::int32_t j = 0; j < m; ++j) {
                a.step(in0, out0, start + j, gains0[j], Inverted ? levels0[j] : 0.0);
                b.step(in1, out1, start + j, gains1[j], Inverted ? levels1[j] : 0.0);
            }
        }
    }
    a.finish(n);
    b.finish(n);
}

// Chooses the variant once per run, so the sample loops carry no tests of the settings. Inversion
// is tested before feedback, which updateParams has switched off in that case.
void CModTransCompModule::run(const double* in, double* out, std::int32_t n) {
    if (mMode == 0) {
        if (mInverted) {
            runModel<0, false, true>(in, out, n);
        } else if (mFeedback) {
            runModel<0, true, false>(in, out, n);
        } else {
            runModel<0, false, false>(in, out, n);
        }
    } else if (mMode == 1) {
        if (mFeedback) {
            runModel<1, true, false>(in, out, n);
        } else {
            runModel<1, false, false>(in, out, n);
        }
    } else {
        if (mFeedback) {
            runModel<2, true, false>(in, out, n);
        } else {
            runModel<2, false, false>(in, out, n);
        }
    }
}

void CModTransCompModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    run(inputData(0), newOutputBuffer(0), blockLength);
}

// Returns false before any output buffer is taken, so both modules can still be processed singly.
// Only what selects the variant and the length must match; thresholds, times and makeup may
// differ, as each CRun carries its own.
bool CModTransCompModule::processPair(CModTransCompModule& other) {
    // Feedback runs its library calls sample by sample; it stays alone.
    if (inputCount < 1 || outputCount < 1 || other.inputCount < 1 || other.outputCount < 1 ||
        blockLength != other.blockLength || mFeedback || other.mFeedback || mMode != other.mMode ||
        mInverted != other.mInverted) {
        return false;
    }
    const double* in0 = inputData(0);
    const double* in1 = other.inputData(0);
    double* out0 = newOutputBuffer(0);
    double* out1 = other.newOutputBuffer(0);
    if (mMode == 0) {
        if (mInverted) {
            runPair<0, true>(other, in0, in1, out0, out1, blockLength);
        } else {
            runPair<0, false>(other, in0, in1, out0, out1, blockLength);
        }
    } else if (mMode == 1) {
        runPair<1, false>(other, in0, in1, out0, out1, blockLength);
    } else {
        runPair<2, false>(other, in0, in1, out0, out1, blockLength);
    }
    return true;
}

}  // namespace qor
