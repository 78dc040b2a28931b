#pragma once
// The framework's memory allocator: 255 size classes of 16 to 4080 bytes in
// steps of 16, each served from growing chunks of the system heap through a
// lock-free free list; larger requests go to the system heap. The byte just
// before every block names its class (255 for a large block), so freeing needs
// no size. Any thread may allocate and free; nothing here ever blocks. When
// the system heap fails, allocation returns null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CCheckedObject.h"
#include "Platform/AtomicQueue.h"
#include "Platform/UnfairLock.h"

namespace qor {

class CQorMemAllocator : public CCheckedObject {
public:
    static constexpr int kClassCount = 255;
    static constexpr std::size_t kMaxPoolSize = 4080;  // bytes; above is a large block
    static constexpr std::uint8_t kLargeTag = 255;

    struct CSizeClass {
        os_unfair_lock chunkLock;           // only taken (by trying) to add a chunk
        std::uint64_t maxBlocksPerChunk = 0;
        std::uint64_t stride = 0;           // block size + 16
        std::uint64_t blocksInNextChunk = 0;
        void* chunkList = nullptr;          // linked through each chunk's first 8 bytes
        OSQueueHead freeList = OS_ATOMIC_QUEUE_INIT;
        std::uint8_t classIndex = 0;
    };

    static void* alloc(std::size_t n) {
#if QOR_POOL_USES_SYSTEM_HEAP
        return systemAlloc(n);
#else
        if (n > kMaxPoolSize) return allocLarge(n);
        CSizeClass& sc = sClasses[classOf(n)];
        if (void* block = OSAtomicDequeue(&sc.freeList, 0)) return block;
        return allocFromNewChunk(sc);
#endif
    }

    static void free(void* block);
    // Null when no block of n bytes can be had; the old block then stays.
    static void* realloc(void* block, std::size_t n);

    static void* allocFromNewChunk(CSizeClass& sc);
    static void* allocLarge(std::size_t n);
    static void initSizeClass(CSizeClass& sc, std::size_t size, int index);
    static void freeChunks(CSizeClass& sc);

    // zlib's allocation callbacks (item counts are zlib's 32-bit uInt).
    static void* zlibAlloc(void* opaque, unsigned items, unsigned size);
    static void zlibFree(void* opaque, void* block);

    // Size class of a request of n ≤ 4080 bytes.
    static constexpr int classOf(std::size_t n) { return n == 0 ? 0 : static_cast<int>((n + 15) / 16) - 1; }

    // Bytes the block can hold: its class size, or the size asked of a large block.
    static std::size_t capacityOf(const void* block);

    // Set up every class (load) and give every chunk back (unload, classes 254 down to 0).
    static void initAll();
    static void freeAll();

    static CSizeClass& sizeClass(int index) { return sClasses[index]; }

    // The system heap behind chunks, large blocks and the sanitizer builds'
    // blocks, called like std::realloc (a null block asks for a new one);
    // what it returns is given back with std::free. Tests put a failing one
    // in; null restores std::realloc.
    using CSystemHeapFn = void* (*)(void* block, std::size_t n);
    static void setSystemHeap(CSystemHeapFn fn);

private:
    static void* systemAlloc(std::size_t n);
    static CSizeClass sClasses[kClassCount];
};

}  // namespace qor
