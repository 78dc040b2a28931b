#pragma once
// Where each destination element of one resampling direction reads: its
// kernel and its first tap in the source padded at both ends with copies of
// the edge elements. Belongs to a resampler workspace, one thread at a time.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

class CLanczosKernelSet;

class CResampleTaps {
public:
    struct Tap {
        const float* kernel;
        std::int32_t first;  // element index into the padded source
    };

    CResampleTaps() = default;
    CResampleTaps(const CResampleTaps&) = delete;
    CResampleTaps& operator=(const CResampleTaps&) = delete;
    ~CResampleTaps() { list.array.release(); }

    // Reuses the list when the lengths, start and step are unchanged and its
    // kernels were not rebuilt.
    void setup(CLanczosKernelSet& kernels, std::int32_t sourceLength,
               std::int32_t destinationLength, double start, double step);

    CPoolList<Tap> list;
    std::int32_t padBefore = 0;
    std::int32_t padAfter = 0;

private:
    const CLanczosKernelSet* mKernels = nullptr;
    std::uint32_t mGeneration = 0;
    std::int32_t mSourceLength = -1;
    std::int32_t mDestinationLength = -1;
    double mStart = 0;
    double mStep = 0;
};

}  // namespace qor
