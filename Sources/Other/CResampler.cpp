/*
 * Resamples 8-bit images of one to four interleaved channels with a separable Lanczos filter.
 * Workspaces are handed out from a locked free list and put back on it, so their buffers, kernels
 * and tap lists are used again. A resampling runs in batches of destination rows: source columns
 * are widened to float and filtered vertically into the batch, then its rows are padded at both
 * ends, filtered horizontally and rounded to bytes.
 */
#include "Other/CResampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

os_unfair_lock gLock;
CResampler* gFree = nullptr;

// The idle workspaces go with the module (or the program): a host that
// unloads it and loads it again would otherwise lose them each time.
// Workspaces in use stay with their users, who may still give them back.
// Made after the module's set-up, so destroyed before its releases, while
// the pool the workspaces hold memory from still exists.
struct CResamplerFreeListRelease {
    ~CResamplerFreeListRelease() { CResampler::releaseFreeList(); }
} gFreeListRelease;

// Sum of kernel × samples over n = taps × CH floats into CH results, in
// four float lanes (interleaved channels fall on fixed lanes for 1, 2, 4).
template <int CH>
inline void dot(const float* k, const float* s, std::int32_t n, float* out) {
    // Three channels do not fall on fixed places of four lanes, so each has a sum of its own; n is
    // a multiple of 3.
    if constexpr (CH == 3) {
        float a0 = 0, a1 = 0, a2 = 0;
        for (std::int32_t i = 0; i < n; i += 3) {
            a0 += k[i] * s[i];
            a1 += k[i + 1] * s[i + 1];
            a2 += k[i + 2] * s[i + 2];
        }
        out[0] = a0;
        out[1] = a1;
        out[2] = a2;
    } else {
        float a[4] = {0, 0, 0, 0};
        std::int32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (std::int32_t j = 0; j < 4; ++j) a[j] += k[i + j] * s[i + j];
        }
        // Takes the last one to three floats. With two channels 0 or 2 are left, so lane 0 still
        // gets the first channel and lane 1 the second; with four channels nothing is left.
        for (std::int32_t j = 0; i < n; ++i, ++j) a[j] += k[i] * s[i];
        if constexpr (CH == 1) {
            out[0] = (a[0] + a[1]) + (a[2] + a[3]);
        } else if constexpr (CH == 2) {
            out[0] = a[0] + a[2];
            out[1] = a[1] + a[3];
        } else {
            for (std::int32_t j = 0; j < 4; ++j) out[j] = a[j];
        }
    }
}

using DotFn = void (*)(const float*, const float*, std::int32_t, float*);

DotFn dotFor(std::int32_t channels) {
    switch (channels) {
        case 1: return dot<1>;
        case 2: return dot<2>;
        case 3: return dot<3>;
        default: return dot<4>;
    }
}

// Step 0 means the size ratio; a step of 0 or more moves the start to
// pixel-centre alignment, a negative one is taken with its start as given.
void resolveStep(double& step, double& start, std::int32_t sourceLength, std::int32_t destinationLength) {
    // A step of -2 with start 5 gives step 2 and start 5.
    if (step < 0) {
        step = -step;
        return;
    }
    // Reducing 200 pixels to 100 gives step 2 and moves a start of 0 to 0.5, midway between source
    // pixels 0 and 1, which the first destination pixel covers.
    if (step == 0) step = static_cast<double>(sourceLength) / destinationLength;
    start += step / 2 - 0.5;
}

}  // namespace

CResampler::~CResampler() {
    if (mRows) CQorMemAllocator::free(mRows);
    if (mColumn) CQorMemAllocator::free(mColumn);
}

os_unfair_lock& CResampler::globalLock() { return gLock; }

CResampler* CResampler::acquire() {
    os_unfair_lock_lock(&gLock);
    CResampler* workspace = gFree;
    if (workspace) gFree = workspace->mNext;
    os_unfair_lock_unlock(&gLock);
    // A new workspace is made after the lock is dropped, so other threads do not wait for its
    // construction.
    return workspace ? workspace : new CResampler;
}

void CResampler::release(CResampler* workspace) {
    os_unfair_lock_lock(&gLock);
    releaseLocked(workspace);
    os_unfair_lock_unlock(&gLock);
}

void CResampler::releaseLocked(CResampler* workspace) {
    if (!workspace) return;
    workspace->mNext = gFree;
    gFree = workspace;
}

// Takes the whole list under the lock and deletes it afterwards, so no destructor runs while the
// lock is held.
void CResampler::releaseFreeList() {
    os_unfair_lock_lock(&gLock);
    CResampler* workspace = gFree;
    gFree = nullptr;
    os_unfair_lock_unlock(&gLock);
    while (workspace) {
        CResampler* next = workspace->mNext;
        delete workspace;
        workspace = next;
    }
}

// The old contents are lost on growth, since the block is freed before the larger one is
// requested. A failed allocation leaves a null buffer with capacity 0, so the next call tries
// again.
float* CResampler::grow(float*& buffer, std::int64_t& capacity, std::int64_t floats) {
    if (floats > capacity) {
        if (buffer) CQorMemAllocator::free(buffer);
        buffer = static_cast<float*>(CQorMemAllocator::alloc(static_cast<std::size_t>(floats) * sizeof(float)));
        capacity = buffer ? floats : 0;
    }
    return buffer;
}

void CResampler::resample(const std::uint8_t* source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                          std::uint8_t* destination, std::int32_t destinationWidth, std::int32_t destinationHeight,
                          std::int32_t channels, const CResampleParams* params) {
    if (!source || !destination || source == destination || sourceWidth < 0 || sourceHeight < 0 ||
        destinationWidth < 1 || destinationHeight < 1 || channels < 1 || channels > 4) {
        return;
    }
    CResampleParams p = params ? *params : CResampleParams{};
    // Written as a negation so that a NaN is refused too.
    if (!(p.lobes >= 2)) return;
    const std::int64_t sourceStride = p.sourceStride < 1 ? std::int64_t{sourceWidth} * channels : p.sourceStride;
    const std::int64_t destinationStride =
        p.destinationStride < 1 ? std::int64_t{destinationWidth} * channels : p.destinationStride;
    const std::int64_t outFloats = std::int64_t{destinationWidth} * channels;
    if (sourceWidth == 0 || sourceHeight == 0) {
        for (std::int32_t y = 0; y < destinationHeight; ++y) {
            std::memset(destination + y * destinationStride, 0, static_cast<std::size_t>(outFloats));
        }
        return;
    }
    resolveStep(p.stepX, p.startX, sourceWidth, destinationWidth);
    resolveStep(p.stepY, p.startY, sourceHeight, destinationHeight);

    verticalKernels.setup(p.lobes, p.stepY, channels);
    CLanczosKernelSet* across = &verticalKernels;
    // Equal steps need the same kernels, so the horizontal direction then borrows the vertical
    // set.
    if (p.stepX != p.stepY) {
        horizontalKernels.setup(p.lobes, p.stepX, channels);
        across = &horizontalKernels;
    }
    verticalTaps.setup(verticalKernels, sourceHeight, destinationHeight, p.startY, p.stepY);
    horizontalTaps.setup(*across, sourceWidth, destinationWidth, p.startX, p.stepX);

    const std::int32_t padBeforeX = horizontalTaps.padBefore;
    const std::int64_t rowFloats =
        (std::int64_t{padBeforeX} + sourceWidth + horizontalTaps.padAfter) * channels;
    // The batch shrinks as the source bytes and the padded rows grow. For 1080 source rows of 7680
    // bytes, 540 destination rows and padded rows of 7704 floats this gives 119; the result is
    // held between 8 and the destination height, the height winning when it is smaller.
    const std::int64_t wanted = static_cast<std::int64_t>(
        destinationHeight * 5500000.0 /
        (static_cast<double>(sourceStride) * sourceHeight + 1 + 4.0 * destinationHeight * rowFloats));
    const std::int32_t batchRows = static_cast<std::int32_t>(std::min<std::int64_t>(
        std::max<std::int64_t>(8, wanted), destinationHeight));

    const std::int32_t verticalLength = verticalKernels.taps * channels;
    const std::int32_t horizontalLength = across->taps * channels;
    const std::int32_t padBeforeY = verticalTaps.padBefore;
    const DotFn sum = dotFor(channels);
    float* rows = grow(mRows, mRowsCapacity, rowFloats * batchRows);
    if (!rows) return;

    for (std::int32_t r0 = 0; r0 < destinationHeight; r0 += batchRows) {
        const std::int32_t r1 = std::min(r0 + batchRows, destinationHeight);
        // The step is positive by now, so the first taps rise with the row: the batch's first and
        // last rows bound the source stretch it needs.
        const std::int32_t firstRow = verticalTaps.list[r0].first;
        const std::int32_t endRow = verticalTaps.list[r1 - 1].first + verticalKernels.taps;
        // A later batch may need a longer stretch of the column when the
        // step rounds unevenly.
        float* column = grow(mColumn, mColumnCapacity,
                      std::max(outFloats, std::int64_t{endRow - firstRow} * channels) + channels);
        if (!column) return;
        for (std::int32_t x = 0; x < sourceWidth; ++x) {
            const std::uint8_t* at = source + std::int64_t{x} * channels;
            for (std::int32_t row = firstRow; row < endRow; ++row) {
                // Rows outside the image repeat its nearest edge row. With padBeforeY 3, padded
                // rows 0 to 3 read source row 0.
                const std::int32_t sy = std::clamp(row - padBeforeY, 0, sourceHeight - 1);
                const std::uint8_t* px = at + sy * sourceStride;
                float* out = column + std::int64_t{row - firstRow} * channels;
                for (std::int32_t c = 0; c < channels; ++c) out[c] = px[c];
            }
            for (std::int32_t r = r0; r < r1; ++r) {
                const CResampleTaps::Tap& tap = verticalTaps.list[r];
                sum(tap.kernel, column + std::int64_t{tap.first - firstRow} * channels, verticalLength,
                    rows + (r - r0) * rowFloats + (std::int64_t{padBeforeX} + x) * channels);
            }
        }
        for (std::int32_t r = r0; r < r1; ++r) {
            float* row = rows + (r - r0) * rowFloats;
            const float* first = row + std::int64_t{padBeforeX} * channels;
            const float* last = row + (std::int64_t{padBeforeX} + sourceWidth - 1) * channels;
            // The vertical pass filled only the middle of the row; its edge pixels are now copied
            // outwards so that the horizontal taps need no bounds test.
            for (std::int32_t i = 0; i < padBeforeX; ++i) std::memcpy(row + i * channels, first, channels * sizeof(float));
            for (std::int32_t i = 0; i < horizontalTaps.padAfter; ++i) {
                std::memcpy(row + (std::int64_t{padBeforeX} + sourceWidth + i) * channels, last,
                            channels * sizeof(float));
            }
            for (std::int32_t x = 0; x < destinationWidth; ++x) {
                const CResampleTaps::Tap& tap = horizontalTaps.list[x];
                // The batch's vertical pass is over, so the column buffer is free to take the
                // output row; it was sized for the longer of the two.
                sum(tap.kernel, row + std::int64_t{tap.first} * channels, horizontalLength,
                    column + std::int64_t{x} * channels);
            }
            std::uint8_t* out = destination + r * destinationStride;
            // Whole groups of four round half to even like a vector convert;
            // the few left over round half up.
            const std::int64_t grouped = outFloats & ~std::int64_t{3};
            for (std::int64_t i = 0; i < outFloats; ++i) {
                const float v = std::clamp(column[i], 0.0f, 255.0f);
                // In the default rounding mode 2.5 becomes 2 inside a group and 3 among the last
                // few. With 10 floats the first 8 are grouped.
                out[i] = static_cast<std::uint8_t>(i < grouped ? std::nearbyint(v) : std::floor(v + 0.5f));
            }
        }
    }
}

}  // namespace qor
