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
    // unload, which takes every cache back. Made on the system heap at the
    // thread's first pool call that needs one.
    struct CThreadCache {
        void* heads[kClassCount];
        // How many more blocks each class may take: 0 for every class until
        // the thread is set up, and again once it has ended.
        std::uint16_t room[kClassCount];
        std::uint8_t state;  // kCacheNew, kCacheActive, kCacheGone
        CThreadCache* prev;  // the process's list of set-up caches
        CThreadCache* next;
        CThreadCache** owner;  // its thread's `tCache`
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
        if (tProcessing) return allocUncached(c);
        CThreadCache& cache = *tCache;
        if (void* block = cache.heads[c]) {
            cache.heads[c] = platform::linkOf(block, 0);
            ++cache.room[c];
            return block;
        }
        return allocShared(c);
    }
    static void poolFree(void* block) {
        const std::uint8_t t = static_cast<const std::uint8_t*>(block)[-1];
        if (tProcessing) {
            freeUncached(block, t);
            return;
        }
        CThreadCache& cache = *tCache;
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
    // only, never a thread cache, whose set-up allocates and takes a lock.
    // A thread is marked at its first processing call and stays so (its
    // later calls off a block use the shared lists too).
    static void enterProcessing() { tProcessing = true; }
    // A processing call that may come on any thread (`setProcessing`, the
    // set-up's silent runs): while it lasts the thread's requests go to
    // the shared lists and mark their classes, as a processing thread's
    // do, so the reserve after it covers every active instance's first
    // blocks; the thread's cache stays its own for its other work.
    class CProcessingCall {
    public:
        CProcessingCall() : mWas(tProcessing) { tProcessing = true; }
        ~CProcessingCall() { tProcessing = mWas; }
        CProcessingCall(const CProcessingCall&) = delete;
        CProcessingCall& operator=(const CProcessingCall&) = delete;

    private:
        bool mWas;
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
    static CThreadCache* startThreadCache();
    static void endThreadCache(void* data);
    static void* allocShared(int c);
    static void* allocUncached(int c);
    static void freeUncached(void* block, std::uint8_t t);
    static void freeShared(void* block, std::uint8_t t);
    static void freeLarge(void* block);
    static void* systemAlloc(std::size_t n);

    static CSizeClass sClasses[kClassCount];
    static inline constinit std::atomic<std::int32_t> sActiveInstances{0};
    // The thread's state, at a fixed offset from the thread pointer in
    // every module (so reading it allocates nothing, even on a host's fresh
    // thread): its cache (one of the two shared stand-ins below while it
    // has none) and whether it processes.
    static inline constinit CThreadCache sNoCacheYet{};  // the next slow call makes one
    static inline constinit CThreadCache sNoCacheEver{{}, {}, kCacheGone, nullptr, nullptr, nullptr};  // ended, or none to be had
    static inline constinit thread_local CThreadCache* tCache = &sNoCacheYet;
    static inline constinit thread_local bool tProcessing = false;
};

}  // namespace qor
