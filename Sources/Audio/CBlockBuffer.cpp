#include "Audio/CBlockBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Core/CQorMemAllocator.h"

namespace qor {

namespace {

// A fresh block of `capacity` usable bytes. Up to the largest pool capacity
// the request (capacity + 48) fits a size class; beyond it the allocator
// hands out a system block, so both routes come from one call.
double* newBlockBuffer(CBlockBufferRow* row, std::int32_t listIndex, std::int32_t capacity) {
    void* raw = CQorMemAllocator::alloc(static_cast<std::size_t>(capacity) + CBlockBuffer::kOverhead);
    // Allocator blocks are 16-byte aligned, so this lands 48 bytes in and the
    // sample area ends exactly at the end of the block.
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t samples = ((start + 32 + 15) & ~std::uintptr_t(15)) + 16;
    auto* header = reinterpret_cast<CBlockBuffer*>(samples) - 1;
    header->rawBlock = raw;
    header->row = row;
    header->listIndex = listIndex;
    header->capacity = capacity;
    header->refCount = 1;
    header->reserved = 0;
    ++row->newBlocks;
    return header->samples();
}

inline double* followingBuffer(const double* buffer) {
    double* next;
    std::memcpy(&next, buffer, sizeof next);
    return next;
}

inline double* popFront(double*& head) {
    double* buffer = head;
    head = followingBuffer(buffer);
    return buffer;
}

inline std::int32_t listOf(std::int32_t bytes) { return (std::max(bytes, 1) - 1) >> 9; }

inline std::int32_t countList(const double* head) {
    std::int32_t count = 0;
    for (; head; head = followingBuffer(head)) ++count;
    return count;
}

}  // namespace

double* allocBlockBuffer(CBlockBufferRow* row, std::int32_t bytes) {
    if (bytes < 1) bytes = 1;
    if (bytes <= CBlockBufferRow::kLargestListedBytes) {
        const std::int32_t index = listOf(bytes);
        double*& head = row->lists[index];
        if (head) {
            double* buffer = popFront(head);
            CBlockBuffer::of(buffer)->refCount = 1;
            return buffer;
        }
        return newBlockBuffer(row, index, (index + 1) * CBlockBufferRow::kListStepBytes);
    }
    // Only the head of the large list is looked at: it is either big enough
    // or replaced.
    double*& head = row->lists[CBlockBufferRow::kLargeList];
    if (head) {
        double* buffer = popFront(head);
        CBlockBuffer* header = CBlockBuffer::of(buffer);
        if (header->capacity >= bytes) {
            header->refCount = 1;
            return buffer;
        }
        CQorMemAllocator::free(header->rawBlock);
        ++row->freedBlocks;
    }
    return newBlockBuffer(row, CBlockBufferRow::kLargeList, bytes);
}

double* newSilentBlockBuffer(CBlockBufferRow* row, std::int32_t n) {
    if (n < 0) n = 0;
    double* buffer = allocBlockBuffer(row, n * static_cast<std::int32_t>(sizeof(double)));
    std::memset(buffer, 0, static_cast<std::size_t>(n) * sizeof(double));
    return buffer;
}

std::int32_t waitingBlockBuffers(const CBlockBufferRow* row, std::int32_t bytes) {
    if (bytes > CBlockBufferRow::kLargestListedBytes) return countList(row->lists[CBlockBufferRow::kLargeList]);
    return countList(row->lists[listOf(bytes)]);
}

void reserveBlockBuffers(CBlockBufferRow* row, std::int32_t bytes, std::int32_t count, bool faultIn) {
    // No page is smaller than 4 KiB.
    constexpr std::int32_t kPageStep = 4096;
    const std::int32_t last = listOf(std::min(bytes, CBlockBufferRow::kLargestListedBytes));
    for (std::int32_t index = 0; index <= last; ++index) {
        const std::int32_t capacity = (index + 1) * CBlockBufferRow::kListStepBytes;
        for (std::int32_t n = countList(row->lists[index]); n < count; ++n) {
            double* buffer = newBlockBuffer(row, index, capacity);
            if (faultIn) {
                auto* bytesOf = reinterpret_cast<volatile unsigned char*>(buffer);
                for (std::int32_t at = kPageStep; at < capacity; at += kPageStep) bytesOf[at] = 0;
                bytesOf[capacity - 1] = 0;
            }
            releaseBlockBuffer(buffer);
        }
    }
}

void releaseBlockBuffer(double* buffer) {
    if (!buffer) return;
    CBlockBuffer* header = CBlockBuffer::of(buffer);
    if (header->refCount > 1) {
        --header->refCount;
        return;
    }
    CBlockBufferRow* row = header->row;
    if (header->refCount < 1) {
        // Already waiting: listing it again would hand it out twice.
        ++row->refusedReleases;
        return;
    }
    header->refCount = 0;
    double*& head = row->lists[header->listIndex];
    std::memcpy(buffer, &head, sizeof head);
    head = buffer;
}

}  // namespace qor
