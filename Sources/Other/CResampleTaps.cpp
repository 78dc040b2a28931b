/*
 * Works out, for each destination element, which kernel weighs it and where in the padded source
 * its taps begin. The result is kept until the kernels, lengths, start or step change.
 */
#include "Other/CResampleTaps.h"

#include <algorithm>
#include <cmath>

#include "Other/CLanczosKernelSet.h"

namespace qor {

void CResampleTaps::setup(CLanczosKernelSet& kernels, std::int32_t sourceLength, std::int32_t destinationLength,
                          double start, double step) {
    // The step is part of the key too: another step gives other positions.
    if (&kernels == mKernels && kernels.generation == mGeneration && sourceLength == mSourceLength && destinationLength == mDestinationLength &&
        start == mStart && step == mStep) {
        return;
    }
    mKernels = &kernels;
    mGeneration = kernels.generation;
    mSourceLength = sourceLength;
    mDestinationLength = destinationLength;
    mStart = start;
    mStep = step;
    const std::int32_t half = kernels.half;
    const double firstFloor = std::floor(start);
    const double lastFloor = std::floor(start + (destinationLength - 1) * step);
    // With half 3 and a start of -0.25 the floor is -1: padBefore is 3 + 1 - 1 = 3, and the first
    // element's taps begin at -1 + 1 - 3 + 3 = 0.
    padBefore = static_cast<std::int32_t>(std::max(half - firstFloor - 1.0, 0.0));
    padAfter = static_cast<std::int32_t>(std::max(half + lastFloor - sourceLength + 1.0, 0.0));
    list.clear();
    for (std::int32_t n = 0; n < destinationLength; ++n) {
        const double t = start + n * step;
        const double f = std::floor(t);
        list.append({kernels.getKernel(t - f), static_cast<std::int32_t>(f) + 1 - half + padBefore});
    }
}

}  // namespace qor
