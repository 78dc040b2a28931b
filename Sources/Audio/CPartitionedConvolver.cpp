#include "Audio/CPartitionedConvolver.h"

#include <bit>
#include <new>

#include "Audio/CConvolverPartition.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CString.h"

namespace qor {

namespace {

// Measured costs: once per kernel segment of a level (one spectrum product
// per block) and once per partition of a level (its two transforms).
constexpr double kSegmentCost[CPartitionedConvolver::kLevelCount] = {
    7.8898e-05, 6.8457e-05, 6.4779e-05, 6.684e-05, 6.5163e-05, 6.3092e-05,
    4.6687e-05, 5.0455e-05, 5.2838e-05, 5.5967e-05, 7.1091e-05};
constexpr double kLevelCost[CPartitionedConvolver::kLevelCount] = {
    0.00024855, 0.000220029, 0.000214842, 0.000269852, 0.000291851, 0.000307456,
    0.000388251, 0.000484103, 0.000509724, 0.000617706, 0.000698987};
constexpr std::int32_t kLastLevel = CPartitionedConvolver::kLevelCount - 1;

using CLayoutStep = CPartitionedConvolver::CLayoutStep;

// Depth first over the levels each partition may hand on to: d = 2^(i-k) - 1
// segments at level k make level i start at offset B_i - B0, which is the
// delay its larger block adds, so no partition needs a delay line. Only a
// strictly cheaper layout replaces the best: among equals the first found,
// which tries the smaller steps first, wins.
struct CLayoutSearch {
    double bestCost = 1e10;
    CLayoutStep best[CPartitionedConvolver::kLevelCount] = {};
    std::int32_t bestCount = 0;
    CLayoutStep path[CPartitionedConvolver::kLevelCount] = {};
    std::int32_t depth = 0;

    void offer(double cost, std::int32_t level, std::int64_t segments) {
        if (!(cost < bestCost)) return;
        bestCost = cost;
        for (std::int32_t i = 0; i < depth; ++i) best[i] = path[i];
        best[depth] = {level, static_cast<std::int32_t>(segments)};
        bestCount = depth + 1;
    }

    void search(std::int64_t remaining, std::int32_t level, double cost) {
        cost += kLevelCost[level];
        const std::int64_t block = std::int64_t{16} << level;
        const std::int64_t toEnd = (remaining + block - 1) / block;
        if (level == kLastLevel) {
            offer(cost + static_cast<double>(toEnd) * kSegmentCost[level], level, toEnd);
            return;
        }
        for (std::int32_t next = level + 1; next <= kLastLevel; ++next) {
            const std::int64_t stay = (std::int64_t{1} << (next - level)) - 1;
            if (stay * block < remaining) {
                path[depth++] = {level, static_cast<std::int32_t>(stay)};
                search(remaining - stay * block, next, cost + static_cast<double>(stay) * kSegmentCost[level]);
                --depth;
            } else {
                // The kernel ends at this level; larger steps would only
                // offer the same layout again.
                offer(cost + static_cast<double>(toEnd) * kSegmentCost[level], level, toEnd);
                break;
            }
        }
    }
};

}  // namespace

std::int32_t CPartitionedConvolver::findLayout(std::int32_t length, std::int32_t level0, CLayoutStep* steps) {
    CLayoutSearch search;
    search.search(length, level0, 0.0);
    for (std::int32_t i = 0; i < search.bestCount; ++i) steps[i] = search.best[i];
    return search.bestCount;
}

CError* CPartitionedConvolver::init(CBlockBufferRow* row, std::int32_t blockSize, const double* kernel,
                                    std::int32_t length) {
    clear();
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CPartitionedConvolver_init_BlockSize Block size %1 is outside 9 to 16384.",
                           CString::fromInt(blockSize));
    }
    if (length < 1 || !kernel) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CPartitionedConvolver_init_EmptyKernel The kernel is empty.");
    }
    const std::int32_t level0 = static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(blockSize - 1))) - 4;
    CLayoutStep steps[kLevelCount];
    const std::int32_t stepCount = findLayout(length, level0, steps);

    const double* cursor = kernel;
    std::int32_t remaining = length;
    for (std::int32_t i = 0; i < stepCount; ++i) {
        auto* partition = new (CQorMemAllocator::alloc(sizeof(CConvolverPartition))) CConvolverPartition;
        const bool built = partition->init(row, steps[i].level + 4, steps[i].segments, i == 0, cursor, remaining);
        mPartitions.append(partition);
        if (!built) {
            clear();
            return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                               "@qorstr_CPartitionedConvolver_init_NoPlan No FFT plan of order %1 could be made.",
                               CString::fromInt(steps[i].level + 5));
        }
    }
    mLatency = 16 << level0;
    return nullptr;
}

void CPartitionedConvolver::clear() {
    while (mPartitions.count > 0) {
        CConvolverPartition* partition = mPartitions[--mPartitions.count];
        partition->~CConvolverPartition();
        CQorMemAllocator::free(partition);
    }
    mPartitions.array.release();
    mLatency = 0;
}

void CPartitionedConvolver::process(const double* input, double* output, std::int32_t n) {
    for (CConvolverPartition* partition : mPartitions) partition->process(input, output, n);
}

void CPartitionedConvolver::reset() {
    for (CConvolverPartition* partition : mPartitions) partition->reset();
}

}  // namespace qor
