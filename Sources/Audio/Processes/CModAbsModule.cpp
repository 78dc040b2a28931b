/*
 * Writes the absolute value of each sample of input 0 to a new output buffer, or does nothing
 * without an input or output.
 */
#include "Audio/Processes/CModAbsModule.h"

#include <cmath>

namespace qor {

void CModAbsModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* in = inputData(0);
    double* out = newOutputBuffer(0);
    for (std::int32_t i = 0; i < blockLength; ++i) out[i] = std::fabs(in[i]);
}

}  // namespace qor
