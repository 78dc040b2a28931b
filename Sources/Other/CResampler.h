#pragma once
// A resampling workspace: the float buffers, kernel sets and tap lists of
// one separable Lanczos resampling. Workspaces are pooled on a global free
// list (under the unfair lock that also guards the scaled layer copies), kept
// until the module is unloaded (or the program ends); a thread owns one
// while it resamples.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Other/CLanczosKernelSet.h"
#include "Other/CResampleTaps.h"
#include "Platform/UnfairLock.h"

namespace qor {

// What to resample; all zero with lobes 3 is the default.
struct CResampleParams {
    std::int32_t sourceStride = 0;       // bytes per row; below 1: width × channels
    std::int32_t destinationStride = 0;  // the same for the destination
    // Source pixels per destination pixel; 0 = source size / destination
    // size; a negative value: its magnitude, and the start is taken as it is.
    double stepX = 0;
    double stepY = 0;
    // Source position of the first destination pixel; with a step of 0 or
    // more it is moved to pixel-centre alignment.
    double startX = 0;
    double startY = 0;
    double lobes = 3.0;  // below 2 nothing is done
};

class CResampler : public CCheckedObject {
public:
    CResampler() = default;
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;
    ~CResampler();

    // The lock of the workspace list and of every layer's scaled copies.
    static os_unfair_lock& globalLock();
    // A workspace from the free list, or a new one; the caller holds no lock.
    static CResampler* acquire();
    static void release(CResampler* workspace);
    // The same with the global lock held.
    static void releaseLocked(CResampler* workspace);
    // Frees the workspaces on the free list (run at unload); later requests
    // make new ones. Workspaces in use are not touched.
    static void releaseFreeList();

    // Fills the destination; nothing happens for bad arguments. Channels
    // are filtered independently, in single-precision float.
    void resample(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                  std::uint8_t* destination, std::int32_t destinationWidth, std::int32_t destinationHeight,
                  std::int32_t channels, const CResampleParams* params);

    CLanczosKernelSet verticalKernels;
    CLanczosKernelSet horizontalKernels;
    CResampleTaps verticalTaps;
    CResampleTaps horizontalTaps;

private:
    float* grow(float*& buffer, std::int64_t& capacity, std::int64_t floats);

    float* mRows = nullptr;  // the batch's rows, padded at both ends
    std::int64_t mRowsCapacity = 0;
    float* mColumn = nullptr;  // one source column, then one output row
    std::int64_t mColumnCapacity = 0;
    CResampler* mNext = nullptr;
};

}  // namespace qor
