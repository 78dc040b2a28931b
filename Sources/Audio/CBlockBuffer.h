#pragma once
// The header in front of every block buffer, the reference-counted sample
// blocks of the audio graph: each holder gives up exactly one reference and the
// last release puts the buffer back on its row's free list. Audio thread only
// (one row, one thread): nothing is locked or atomic.
#include <cstdint>

#include "Audio/CBlockBufferRow.h"

namespace qor {

struct CBlockBuffer {
    void* rawBlock;         // what the allocator returned; freed only by the arena
    CBlockBufferRow* row;   // the lists this buffer returns to
    std::int32_t listIndex; // 0..128
    std::int32_t capacity;  // usable bytes of the sample area
    std::int32_t refCount;  // holders; 0 while the buffer waits in a list
    std::int32_t reserved;

    // Bytes a new block needs beyond its capacity: the header and the room
    // to place the sample area on a 16-byte boundary.
    static constexpr std::int32_t kOverhead = 48;
    // Largest capacity served from the pool's size classes (larger ones are
    // system blocks).
    static constexpr std::int32_t kLargestPoolCapacity = 3584;

    double* samples() { return reinterpret_cast<double*>(this + 1); }
    static CBlockBuffer* of(double* samples) { return reinterpret_cast<CBlockBuffer*>(samples) - 1; }
    static const CBlockBuffer* of(const double* samples) { return reinterpret_cast<const CBlockBuffer*>(samples) - 1; }
};

static_assert(sizeof(CBlockBuffer) == 32, "the header fills the 32 bytes before the sample area");

// A buffer of at least `bytes` bytes (callers ask for samples * 8) with one
// reference, from `row`'s lists when one waits there. Requests below 1 byte
// are served as 1 byte, so an empty block still gets a buffer. Never fails.
double* allocBlockBuffer(CBlockBufferRow* row, std::int32_t bytes);

// A buffer from `row` holding `n` zeros (silence).
double* newSilentBlockBuffer(CBlockBufferRow* row, std::int32_t n);

// Buffers waiting in the list that serves requests of `bytes` bytes.
std::int32_t waitingBlockBuffers(const CBlockBufferRow* row, std::int32_t bytes);

// Tops up every list serving requests of 1 to `bytes` bytes (at most the
// largest listed size) to `count` waiting buffers; fuller lists keep what
// they have. With `faultIn` every page of the new buffers is written once,
// so a real-time thread that takes them later meets no first-touch fault;
// without it only the pages holding their headers are.
void reserveBlockBuffers(CBlockBufferRow* row, std::int32_t bytes, std::int32_t count, bool faultIn);

// Gives up one reference; the last one puts the buffer at the front of its
// list. A null buffer is ignored; releasing a buffer that already waits in
// its list is refused (and counted in the row) instead of listing it twice.
void releaseBlockBuffer(double* buffer);

// The same for a slot that may be empty; the slot keeps its pointer.
inline void releaseBlockBuffer(double** slot) {
    if (*slot) releaseBlockBuffer(*slot);
}

// One more holder of `buffer`.
inline void retainBlockBuffer(double* buffer) { ++CBlockBuffer::of(buffer)->refCount; }

inline std::int32_t blockBufferRefCount(const double* buffer) { return CBlockBuffer::of(buffer)->refCount; }
inline std::int32_t blockBufferCapacity(const double* buffer) { return CBlockBuffer::of(buffer)->capacity; }

// Room for `count` doubles in `slot`: the buffer there is kept when it is
// large enough, else released and replaced from `row`.
inline void ensureBlockBuffer(CBlockBufferRow* row, double*& slot, std::int32_t count) {
    const std::int32_t bytes = count * static_cast<std::int32_t>(sizeof(double));
    if (slot && blockBufferCapacity(slot) >= bytes) return;
    releaseBlockBuffer(&slot);
    slot = allocBlockBuffer(row, bytes);
}

}  // namespace qor
