/*
 * Combines two inputs sample by sample into the root of their summed squares, 3 and 4 giving 5;
 * without the second it shares the first input's buffer.
 */
#include "Audio/Processes/CModComplexEnvModule.h"

#include <cmath>


namespace qor {

void CModComplexEnvModule::updateParams() { mSecond.update(*this); }

void CModComplexEnvModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* b = mSecond.data();
    if (!b) {
        shareInputBuffer(0, 0);
        return;
    }
    const double* a = inputData(0);
    double* out = newOutputBuffer(0);
    // The tiny offset keeps the output above zero even when both inputs are 0.
    for (std::int32_t i = 0; i < blockLength; ++i) out[i] = std::sqrt(b[i] * b[i] + a[i] * a[i]) + 1e-15;
}

}  // namespace qor
