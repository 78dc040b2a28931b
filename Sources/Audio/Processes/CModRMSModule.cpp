#include "Audio/Processes/CModRMSModule.h"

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

}  // namespace qor
