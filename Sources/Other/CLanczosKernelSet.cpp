/*
 * Computes normalised Lanczos filter taps and caches them per rounded phase. setup fixes the tap
 * count and kernel length, so it must run before getKernel, which looks in the table and builds a
 * missing kernel into the current block. Blocks are never moved once allocated, so returned
 * pointers hold until a parameter change drops them all.
 */
#include "Other/CLanczosKernelSet.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "Core/CQorMemAllocator.h"

namespace qor {

void buildLanczosKernel(std::int32_t phase, double lobes, double d, std::int32_t half, float* out) {
    const std::int32_t taps = 2 * half;
    const double support = lobes / d;
    const double x = 1.0 - phase / 1000.0;
    const double sincRate = d * std::numbers::pi;
    const double windowRate = sincRate / lobes;
    // Both sines advance by one source element per tap: stepped by the
    // recurrence sin(a(z+1)) = 2cos(a)sin(az) - sin(a(z-1)).
    const double z0 = -half + x;
    const double c1 = 2.0 * std::cos(sincRate);
    const double c2 = 2.0 * std::cos(windowRate);
    // Run twice: once for the sum, once to store the normalised taps.
    auto pass = [&](double sum) {
        double s1Prev = std::sin(sincRate * (z0 - 1.0));
        double s1 = std::sin(sincRate * z0);
        double s2Prev = std::sin(windowRate * (z0 - 1.0));
        double s2 = std::sin(windowRate * z0);
        double total = 0;
        for (std::int32_t m = 0; m < taps; ++m) {
            const double z = z0 + m;
            // At z = 0 the quotient would be 0/0, so its limit, the product of the two rates, is
            // used. Phase 0 meets this at tap half - 1. The constant factor missing from the true
            // sinc product cancels in the division by the sum.
            double v = std::fabs(z) < 1e-12 ? sincRate * windowRate : s1 * s2 / (z * z);
            // Since half is support rounded up, only the outermost taps can lie outside the
            // window. With 3 lobes and step 1.5, support is 4.5 and half is 5; phase 250 puts the
            // last tap at 4.75, so it becomes 0.
            if ((m == 0 && z < -support) || (m == taps - 1 && z > support)) v = 0;
            total += v;
            if (sum != 0) out[m] = static_cast<float>(v / sum);
            const double n1 = c1 * s1 - s1Prev;
            s1Prev = s1;
            s1 = n1;
            const double n2 = c2 * s2 - s2Prev;
            s2Prev = s2;
            s2 = n2;
        }
        return total;
    };
    const double sum = pass(0);
    if (sum != 0) {
        pass(sum);
    } else {
        for (std::int32_t m = 0; m < taps; ++m) out[m] = 0;
    }
}

CLanczosKernelSet::~CLanczosKernelSet() {
    dropKernels();
    mBlocks.array.release();
}

void CLanczosKernelSet::dropKernels() {
    for (float* block : mBlocks) CQorMemAllocator::free(block);
    mBlocks.clear();
    // Marking the block as full makes the next getKernel allocate a new one.
    mUsedInBlock = kBlockKernels;
    ++generation;
    std::memset(static_cast<void*>(mTable), 0, sizeof mTable);
}

bool CLanczosKernelSet::setup(double lobesValue, double stepValue, std::int32_t channelsValue) {
    if (taps > 0 && lobesValue == mLobes && stepValue == mStep && channelsValue == channels) return false;
    dropKernels();
    mLobes = lobesValue;
    mStep = stepValue;
    channels = channelsValue;
    mD = stepValue > 1.0 ? 1.0 / stepValue : 1.0;
    mSupport = lobesValue / mD;
    half = static_cast<std::int32_t>(std::ceil(lobesValue / mD));
    taps = 2 * half;
    // Rounded up to a multiple of 4: 6 taps of 3 channels are 18 floats, stored as 20.
    kernelLength = (taps * channels + 3) & ~3;
    return true;
}

void CLanczosKernelSet::build(std::int32_t phase, float* out) const {
    buildLanczosKernel(phase, mLobes, mD, half, out);
    std::memset(out + taps, 0, static_cast<std::size_t>(kernelLength - taps) * sizeof(float));
    if (channels > 1) {
        // Widen in place from the end so no tap is overwritten before it is read.
        for (std::int32_t m = taps - 1; m >= 0; --m) {
            const float value = out[m];
            for (std::int32_t c = channels - 1; c >= 0; --c) out[m * channels + c] = value;
        }
    }
}

const float* CLanczosKernelSet::getKernel(double fraction) {
    // Rounds to the nearest phase; a fraction of 1 gives 1000, hence the extra table entry.
    const auto phase = static_cast<std::int32_t>(fraction * kPhases + 0.5);
    if (const float* kernel = mTable[phase]) return kernel;
    if (mUsedInBlock == kBlockKernels) {
        const std::size_t floats = static_cast<std::size_t>(kBlockKernels) * kernelLength + 16;
        mBlocks.append(static_cast<float*>(CQorMemAllocator::alloc(floats * sizeof(float))));
        mUsedInBlock = 0;
    }
    float* out = mBlocks[mBlocks.count - 1] + static_cast<std::size_t>(mUsedInBlock++) * kernelLength;
    build(phase, out);
    mTable[phase] = out;
    return out;
}

}  // namespace qor
