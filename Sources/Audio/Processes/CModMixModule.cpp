/*
 * Blends two inputs by a weight computed in updateParams(), which also decides whether process()
 * can pass one of them on by reference instead of mixing.
 */
#include "Audio/Processes/CModMixModule.h"

#include <cmath>

#include "Audio/Processes/ModConventions.h"

namespace qor {

void CModMixModule::bindParams() { mKeys.bind(*this); }

void CModMixModule::updateParams() {
    mSecond.update(*this);
    // The cosine flattens both ends of the fade: amount 0.25 gives about 0.146, and 0.5 gives 0.5.
    if (mKeys.changed[kAmount]) mWeight = 0.5 - 0.5 * std::cos(kModPi * mKeys.read(*this, kAmount, 0.0));
    mPassFirst = !(mSecond.exists() && mWeight > 1e-10);
    mPassSecond = !mPassFirst && mWeight >= 0.9999999999;
}

void CModMixModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    double* b = mSecond.data();
    // Without data on the second input the first passes alone, whatever the weight.
    if (mPassFirst || !b) {
        shareInputBuffer(0, 0);
        return;
    }
    if (mPassSecond) {
        shareBuffer(0, b);
        return;
    }
    const double* a = inputData(0);
    const double w = mWeight;
    double* out = newOutputBuffer(0);
    for (std::int32_t i = 0; i < blockLength; ++i) out[i] = (b[i] - a[i]) * w + a[i];
}

}  // namespace qor
