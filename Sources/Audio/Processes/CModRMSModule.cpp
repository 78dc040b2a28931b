/*
 * Squares the input, smooths it with one or two one-pole stages and takes the root. updateParams
 * sets the coefficient and stage count and clears the state; process then runs one channel,
 * processPair two at once, and both carry the state in mM1 and mM2 from block to block. The two
 * must keep the same arithmetic, as either may run a given block.
 */
#include "Audio/Processes/CModRMSModule.h"

#include <emmintrin.h>

#include <cmath>

#include "Audio/Processes/ModConventions.h"

namespace qor {

void CModRMSModule::bindParams() { mKeys.bind(*this); }

void CModRMSModule::reset() {
    mM1 = 0.0;
    mM2 = 0.0;
}

void CModRMSModule::updateParams() {
    mK = onePoleCoefficient(mKeys.read(*this, kFrequency, 100.0), sampleRate);
    mTwoStages = roundKey(mKeys.read(*this, kStages, 0.0)) != 0;
    reset();
}

void CModRMSModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* in = inputData(0);
    double* out = newOutputBuffer(0);
    const double k = mK;
    double m1 = mM1;
    if (mTwoStages) {
        double m2 = mM2;
        for (std::int32_t i = 0; i < blockLength; ++i) {
            m1 = m1 + (in[i] * in[i] - m1) * k;
            // The second stage reads the m1 just updated: from zero, with k = 0.5 and an input of
            // 1, m1 becomes 0.5, m2 0.25 and the output 0.5 plus the floor.
            m2 = m2 + (m1 - m2) * k;
            out[i] = std::sqrt(m2) + 1e-15;
        }
        mM2 = m2;
    } else {
        for (std::int32_t i = 0; i < blockLength; ++i) {
            m1 = m1 + (in[i] * in[i] - m1) * k;
            out[i] = std::sqrt(m1) + 1e-15;
        }
    }
    mM1 = m1;
}

// Each sample depends on the one before it through the smoothing step, so
// one channel alone leaves the processor waiting; two fill the wait.
bool CModRMSModule::processPair(CModRMSModule& other) {
    // All checks come before the first output buffer is requested, so after false each module can
    // still run alone.
    if (inputCount < 1 || outputCount < 1 || other.inputCount < 1 || other.outputCount < 1 ||
        mTwoStages != other.mTwoStages || blockLength != other.blockLength) {
        return false;
    }
    const double* in0 = inputData(0);
    const double* in1 = other.inputData(0);
    double* out0 = newOutputBuffer(0);
    double* out1 = other.newOutputBuffer(0);
    // _mm_set_pd takes the high lane first: this module is in the low lane and the other in the
    // high one, matching the storel and storeh calls below.
    const __m128d k = _mm_set_pd(other.mK, mK);
    const __m128d floor = _mm_set1_pd(1e-15);
    __m128d m1 = _mm_set_pd(other.mM1, mM1);
    __m128d m2 = _mm_set_pd(other.mM2, mM2);
    for (std::int32_t i = 0; i < blockLength; ++i) {
        const __m128d x = _mm_set_pd(in1[i], in0[i]);
        // Same order of operations as in process; regrouping or fusing them would round
        // differently.
        m1 = _mm_add_pd(m1, _mm_mul_pd(_mm_sub_pd(_mm_mul_pd(x, x), m1), k));
        if (mTwoStages) m2 = _mm_add_pd(m2, _mm_mul_pd(_mm_sub_pd(m1, m2), k));
        const __m128d y = _mm_add_pd(_mm_sqrt_pd(mTwoStages ? m2 : m1), floor);
        _mm_storel_pd(out0 + i, y);
        _mm_storeh_pd(out1 + i, y);
    }
    _mm_storel_pd(&mM1, m1);
    _mm_storeh_pd(&other.mM1, m1);
    if (mTwoStages) {
        _mm_storel_pd(&mM2, m2);
        _mm_storeh_pd(&other.mM2, m2);
    }
    return true;
}

}  // namespace qor
