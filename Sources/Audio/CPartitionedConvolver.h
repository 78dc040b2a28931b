#pragma once
// Convolves one channel with a kernel of any length at a fixed latency: the
// kernel is cut into partitions of growing block size (the split a cost model
// rates cheapest), each an overlap-save convolution in the frequency domain.
// Built on the set-up side; process() runs on one audio thread at a time and
// allocates nothing. Owned by its module.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

class CConvolverPartition;
class CError;
struct CBlockBufferRow;

class CPartitionedConvolver {
public:
    static constexpr std::int32_t kMinBlockSize = 9;
    static constexpr std::int32_t kMaxBlockSize = 16384;
    static constexpr std::int32_t kLevelCount = 11;  // block sizes 16 · 2^level

    // One partition of a layout: its level and its number of segments.
    struct CLayoutStep {
        std::int32_t level;
        std::int32_t segments;
    };

    CPartitionedConvolver() = default;
    CPartitionedConvolver(const CPartitionedConvolver&) = delete;
    CPartitionedConvolver& operator=(const CPartitionedConvolver&) = delete;
    ~CPartitionedConvolver() { clear(); }

    // Builds the partitions for `length` taps of `kernel` (read during the
    // call only) at latency B0, the power of two from `blockSize` up. Refuses
    // a block size outside 9..16384, an empty kernel or a missing FFT plan;
    // it then holds nothing. Buffers come from `row`.
    [[nodiscard]] CError* init(CBlockBufferRow* row, std::int32_t blockSize, const double* kernel,
                               std::int32_t length);
    // Destroys the partitions, last first.
    void clear();
    // Output = the kernel applied to the input, delayed by the latency; any
    // n, in and out not overlapping.
    void process(const double* input, double* output, std::int32_t n);
    // Every partition restarts from a steady state of its next input sample.
    void reset();

    std::int32_t getLatency() const { return mLatency; }
    std::int32_t getPartitionCount() const { return mPartitions.count; }
    const CConvolverPartition& getPartition(std::int32_t index) const { return *mPartitions[index]; }

    // The cheapest layout of `length` taps starting at `level0` into `steps`
    // (room for 2 · kLevelCount); returns the step count.
    static std::int32_t findLayout(std::int32_t length, std::int32_t level0, CLayoutStep* steps);

private:
    CPoolList<CConvolverPartition*> mPartitions;
    std::int32_t mLatency = 0;
};

}  // namespace qor
