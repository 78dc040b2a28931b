#pragma once
// The Lanczos kernels of one resampling direction: one per phase of a
// thousandth of a pixel, built when first asked for and kept while lobes,
// step and channel count stay the same. Belongs to a resampler workspace, used
// by one thread at a time.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

class CLanczosKernelSet {
public:
    static constexpr std::int32_t kPhases = 1000;
    static constexpr std::int32_t kBlockKernels = 256;

    CLanczosKernelSet() = default;
    CLanczosKernelSet(const CLanczosKernelSet&) = delete;
    CLanczosKernelSet& operator=(const CLanczosKernelSet&) = delete;
    ~CLanczosKernelSet();

    // True when the kernels were dropped because a parameter changed.
    bool setup(double lobesValue, double stepValue, std::int32_t channelsValue);
    // The kernel for a sample at `fraction` (0..1) past a source element:
    // taps × channels floats (taps interleaved per channel), zero-padded to
    // a multiple of 4.
    const float* getKernel(double fraction);

    std::int32_t half = 0;
    std::int32_t taps = 0;
    std::int32_t kernelLength = 0;
    std::int32_t channels = 0;
    // Counts the rebuilds, so tap lists know when their kernel pointers died.
    std::uint32_t generation = 0;

private:
    void dropKernels();
    void build(std::int32_t phase, float* out) const;

    double mLobes = 0;
    double mStep = 0;
    double mD = 1;
    double mSupport = 0;
    const float* mTable[kPhases + 1] = {};
    CPoolList<float*> mBlocks;
    std::int32_t mUsedInBlock = kBlockKernels;
};

// Builds the kernel of `phase` (0..1000) into `out` for the given lobes and
// scale factor d (1 / step when shrinking, else 1): `taps` values, summing to 1.
void buildLanczosKernel(std::int32_t phase, double lobes, double d, std::int32_t half, float* out);

}  // namespace qor
