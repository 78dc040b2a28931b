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
        // Set for good at a processing thread's first request of the class.
        std::atomic<bool> processing{false};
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
    // all are empty), and each class processing threads have used to that
    // many per active instance (see `addActiveInstance`), so real-time
    // threads' requests, however many process at once, find blocks instead
    // of growing the pool from the system heap. Without `everyClass`, only the classes in
    // use so far (a job that may wait on the heap: most classes are never
    // used, and their pages cost its start-up). Nothing in the builds that
    // hand every request to the system heap.
    static void reserveShared(bool everyClass = true);
    // Instances that may process at once (activated and not yet
    // deactivated); a deactivation leaves its share on the lists.
    static void addActiveInstance() { sActiveInstances.fetch_add(1, std::memory_order_relaxed); }
    static void removeActiveInstance() { sActiveInstances.fetch_sub(1, std::memory_order_relaxed); }
    static void* allocLarge(std::size_t n);
    static void initSizeClass(CSizeClass& sc, std::size_t size, int index);
    static void freeChunks(CSizeClass& sc);

    // Processing threads (any thread that runs a host's block or
    // processing call): the pool's calls on them use the shared free lists
    // only. The thread cache is a thread_local, and in a module a host
    // dlopen'ed, a thread's first touch of one allocates the module's TLS
    // block (and the cache's set-up takes a lock); hosts may run any block
    // on a thread new to the module, on as many threads as they like. A
    // thread's first processing call enters it, by its thread pointer, in a
    // table written only then: the other threads' pool calls read it
    // without meeting audio threads' writes, one load until any thread
    // processed. A thread stays entered for good (its later calls off a
    // block use the shared lists too). Should the table fill, the threads
    // left out are counted while they process, and no thread uses its cache
    // meanwhile. Returns whether the scope was counted.
    static bool enterProcessing();
    static void leaveProcessing(bool counted);
    static bool inProcessingScope() {
        // Until a host first processes, one load decides; then a thread
        // whose first slot is free (one bit) was never entered.
        if (sEntered.load(std::memory_order_relaxed) == 0) return false;
        const std::uintptr_t self = threadPointer();
        const std::uint32_t slot = slotOf(self);
        const std::uint64_t bits = sTaken[slot / 64].load(std::memory_order_relaxed);
        if (((bits >> (slot % 64)) & 1) != 0 && isEntered(self, slot)) return true;
        return sCounted.load(std::memory_order_relaxed) != 0;
    }
    class CProcessingScope {
    public:
        CProcessingScope() : mCounted(enterProcessing()) {}
        ~CProcessingScope() { leaveProcessing(mCounted); }
        CProcessingScope(const CProcessingScope&) = delete;
        CProcessingScope& operator=(const CProcessingScope&) = delete;

    private:
        bool mCounted;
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
    static void* allocShared(int c);
    static void* allocUncached(int c);
    static void freeUncached(void* block, std::uint8_t t);
    static void freeShared(void* block, std::uint8_t t);
    static void freeLarge(void* block);
    static void* systemAlloc(std::size_t n);

    static std::uintptr_t threadPointer() { return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer()); }
    static std::uint32_t slotOf(std::uintptr_t thread) {
        return static_cast<std::uint32_t>(((thread >> 6) * 0x9E3779B97F4A7C15ull) >> 55);  // 9 bits
    }
    static bool isEntered(std::uintptr_t self, std::uint32_t slot) {
        for (std::uint32_t i = slot;; i = (i + 1) & (kThreadSlots - 1)) {
            const std::uintptr_t entered = sThreads[i].load(std::memory_order_relaxed);
            if (entered == self) return true;
            if (entered == 0) return false;
        }
    }

    static CSizeClass sClasses[kClassCount];
    // The processing threads' table (open addressing; at most three
    // quarters used, so every probe ends at an empty slot), a bit per taken
    // slot (one cache line), how many are entered, and the processing
    // threads it had no room for. Written only as threads enter (and as
    // counted ones process, once the table is full).
    static constexpr std::uint32_t kThreadSlots = 512;
    static constexpr std::int32_t kMaxEntered = kThreadSlots * 3 / 4;
    alignas(64) static inline constinit std::atomic<std::uintptr_t> sThreads[kThreadSlots]{};
    alignas(64) static inline constinit std::atomic<std::uint64_t> sTaken[kThreadSlots / 64]{};
    alignas(64) static inline constinit std::atomic<std::int32_t> sEntered{0};
    static inline constinit std::atomic<std::int32_t> sCounted{0};
    static inline constinit std::atomic<std::int32_t> sActiveInstances{0};
    // Plain zeroed thread-local data: no constructor runs and no destructor
    // pins the module; the thread's end is caught through a thread key.
    static inline constinit thread_local CThreadCache tCache{};
};

}  // namespace qor
