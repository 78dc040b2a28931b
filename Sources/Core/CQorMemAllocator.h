#pragma once
// The framework's memory allocator: 255 size classes of 16 to 4080 bytes in
// steps of 16, each served from growing chunks of the system heap through a
// lock-free free list; larger requests go to the system heap. The byte just
// before every block names its class (255 for a large block), so freeing needs
// no size. Any thread may allocate and free; nothing here ever blocks. When
// the system heap fails, allocation returns null.
//
// Each thread keeps a few freed blocks per class for its own next requests
// (a thread cache), so most calls touch no shared head at all; a cache that
// fills gives half back to the class's free list in one swap, an empty one
// takes a few blocks at once, and a thread's cache goes back whole when the
// thread ends.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

    // Blocks one thread has freed, per class, linked through their first 8
    // bytes like the free lists. Only its thread touches it, except the
    // unload, which empties every cache.
    struct CThreadCache {
        void* heads[kClassCount];
        // How many more blocks each class may take: 0 for every class until
        // the thread is set up, and again once it has ended.
        std::uint16_t room[kClassCount];
        std::uint8_t state;  // kCacheNew, kCacheActive, kCacheGone
        CThreadCache* prev;  // the process's list of set-up caches
        CThreadCache* next;
    };
    static constexpr std::uint8_t kCacheNew = 0;
    static constexpr std::uint8_t kCacheActive = 1;
    static constexpr std::uint8_t kCacheGone = 2;

    static void* alloc(std::size_t n) {
#if QOR_POOL_USES_SYSTEM_HEAP
        return systemAlloc(n);
#else
        return poolAlloc(n);
#endif
    }

    static void free(void* block);
    // Null when no block of n bytes can be had; the old block then stays.
    static void* realloc(void* block, std::size_t n);

    // The pool itself. The sanitizer builds hand `alloc`, `free` and
    // `realloc` to the system heap, but the allocator's own tests run these
    // there too.
    static void* poolAlloc(std::size_t n) {
        if (n > kMaxPoolSize) return allocLarge(n);
        const int c = classOf(n);
        if (inProcessingScope()) return allocUncached(c);
        CThreadCache& cache = tCache;
        if (void* block = cache.heads[c]) {
            cache.heads[c] = platform::linkOf(block, 0);
            ++cache.room[c];
            return block;
        }
        return allocShared(c);
    }
    static void poolFree(void* block) {
        const std::uint8_t t = static_cast<const std::uint8_t*>(block)[-1];
        if (inProcessingScope()) {
            freeUncached(block, t);
            return;
        }
        CThreadCache& cache = tCache;
        if (t != kLargeTag && cache.room[t] != 0) {
            pushCached(cache, t, block);
            return;
        }
        freeShared(block, t);
    }
    static void* poolRealloc(void* block, std::size_t n);

    static void pushCached(CThreadCache& cache, int c, void* block) {
        std::memcpy(block, &cache.heads[c], sizeof(void*));
        cache.heads[c] = block;
        --cache.room[c];
    }
    // Blocks of class c a thread cache holds at most.
    static constexpr std::uint16_t cacheLimit(int c) {
        const std::size_t fit = 8192 / (static_cast<std::size_t>(c + 1) * 16);
        return static_cast<std::uint16_t>(fit > 64 ? 64 : fit < 2 ? 2 : fit);
    }
    // Blocks of class c in the calling thread's cache (for tests).
    static std::int32_t cachedBlocks(int c);

    static void* allocFromNewChunk(CSizeClass& sc);
    // Set-up threads, before real-time work starts: tops up every class's
    // shared free list to a thread cache's worth of blocks (about 2 MB when
    // all are empty), so a real-time thread's first requests of a class find
    // blocks instead of growing the pool from the system heap. Without
    // `everyClass`, only the classes in use so far (a job that may wait on
    // the heap: most classes are never used, and their pages cost its
    // start-up). Nothing in the builds that hand every request to the
    // system heap.
    static void reserveShared(bool everyClass = true);
    static void* allocLarge(std::size_t n);
    static void initSizeClass(CSizeClass& sc, std::size_t size, int index);
    static void freeChunks(CSizeClass& sc);

    // Processing threads (any thread, while it runs a host's block or
    // processing call): the pool's calls on it use the shared free lists
    // only. The thread cache is a thread_local, and in a module a host
    // dlopen'ed, a thread's first touch of one allocates the module's TLS
    // block (and the cache's set-up takes a lock); hosts may run any block
    // on a thread new to the module. Returns the slot to leave with; -1
    // when every slot is taken (the thread then keeps its cache).
    static std::int32_t enterProcessing();
    static void leaveProcessing(std::int32_t slot);
    static bool inProcessingScope() {
        // Until a host first processes, one load decides.
        return sSlotsUsed.load(std::memory_order_relaxed) != 0 && isProcessingThread();
    }
    class CProcessingScope {
    public:
        CProcessingScope() : mSlot(enterProcessing()) {}
        ~CProcessingScope() { leaveProcessing(mSlot); }
        CProcessingScope(const CProcessingScope&) = delete;
        CProcessingScope& operator=(const CProcessingScope&) = delete;

    private:
        std::int32_t mSlot;
    };

    // zlib's allocation callbacks (item counts are zlib's 32-bit uInt).
    static void* zlibAlloc(void* opaque, unsigned items, unsigned size);
    static void zlibFree(void* opaque, void* block);

    // Size class of a request of n ≤ 4080 bytes.
    static constexpr int classOf(std::size_t n) { return n == 0 ? 0 : static_cast<int>((n + 15) / 16) - 1; }

    // Bytes the block can hold: its class size, or the size asked of a large block.
    static std::size_t capacityOf(const void* block);

    // Set up every class (load) and give every chunk back (unload, classes 254 down to 0).
    // Unload also empties every thread cache and stops watching for thread
    // ends (the module's code goes away).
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
    static constexpr std::int32_t kProcessingSlots = 16;
    static void* allocShared(int c);
    static void* allocUncached(int c);
    static void freeUncached(void* block, std::uint8_t t);
    static void freeShared(void* block, std::uint8_t t);
    static void freeLarge(void* block);
    static void* systemAlloc(std::size_t n);

    static bool isProcessingThread();

    static CSizeClass sClasses[kClassCount];
    // Processing slots ever taken: the scan for the calling thread stops
    // there, so it reads as many slots as a host has had processing threads
    // at once, not all of them.
    static inline constinit std::atomic<std::int32_t> sSlotsUsed{0};
    // Plain zeroed thread-local data: no constructor runs and no destructor
    // pins the module; the thread's end is caught through a thread key.
    static inline constinit thread_local CThreadCache tCache{};
};

}  // namespace qor
