#pragma once
// One row of block-buffer free lists that the processes of a plug-in instance
// take sample blocks from and return them to, with counters that show whether
// running audio still reaches the allocator. Owned by the instance's arena;
// audio thread only, so nothing here is locked or atomic.
#include <cstdint>

namespace qor {

struct CBlockBufferRow {
    // Lists 0..127 hold buffers of (list + 1) * 512 bytes; list 128 holds
    // larger ones of any capacity.
    static constexpr std::int32_t kListCount = 129;
    static constexpr std::int32_t kLargeList = 128;
    static constexpr std::int32_t kListStepBytes = 512;
    static constexpr std::int32_t kLargestListedBytes = kLargeList * kListStepBytes;  // 65536

    // Sample areas of the waiting buffers; each links to the next through
    // its first 8 bytes.
    double* lists[kListCount] = {};

    std::int64_t newBlocks = 0;        // blocks ever obtained from the allocator for this row
    std::int64_t freedBlocks = 0;      // large blocks given back because they were too small
    std::int64_t refusedReleases = 0;  // releases of a buffer that was already waiting in a list
};

}  // namespace qor
