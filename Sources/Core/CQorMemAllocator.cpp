#include "Core/CQorMemAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <pthread.h>

namespace qor {

CQorMemAllocator::CSizeClass CQorMemAllocator::sClasses[kClassCount];

namespace {

// The table is set up before any other static initialiser of the framework
// can allocate: this object lives in the allocator's own unit, which the
// build lists first, and the classes are also set up on first use below.
struct CPoolSetUp {
    CPoolSetUp() { CQorMemAllocator::initAll(); }
} sPoolSetUp;

inline std::uint8_t tagOf(const void* block) { return static_cast<const std::uint8_t*>(block)[-1]; }

std::atomic<CQorMemAllocator::CSystemHeapFn> sSystemHeap{&std::realloc};

inline void* systemHeap(void* block, std::size_t n) { return sSystemHeap.load(std::memory_order_relaxed)(block, n); }

using CThreadCache = CQorMemAllocator::CThreadCache;

// The caches of the threads that have set one up, and the key whose
// destructor gives a cache back when its thread ends. Touched only when a
// thread starts or ends using the pool, and at unload.
os_unfair_lock sCacheListLock;
CThreadCache* sCacheList = nullptr;
pthread_key_t sCacheKey;
bool sCacheKeyMade = false;

void unlinkCache(CThreadCache& cache) {
    if (cache.prev)
        cache.prev->next = cache.next;
    else if (sCacheList == &cache)
        sCacheList = cache.next;
    if (cache.next) cache.next->prev = cache.prev;
    cache.prev = cache.next = nullptr;
}

// The oldest `count` blocks of class c leave the cache for the free list in
// one swap.
void giveBack(CThreadCache& cache, int c, std::int32_t count) {
    if (count <= 0 || !cache.heads[c]) return;
    const std::int32_t held = CQorMemAllocator::cacheLimit(c) - cache.room[c];
    void* keepLast = nullptr;  // the last block that stays
    void* first = cache.heads[c];
    for (std::int32_t kept = held - count; kept > 0; --kept) {
        keepLast = first;
        first = platform::linkOf(first, 0);
    }
    void* last = first;
    for (void* next = platform::linkOf(last, 0); next; next = platform::linkOf(last, 0)) last = next;
    if (keepLast) {
        void* none = nullptr;
        std::memcpy(keepLast, &none, sizeof none);
    } else {
        cache.heads[c] = nullptr;
    }
    qor::platform::enqueueChain(&CQorMemAllocator::sizeClass(c).freeList, first, last, 0);
    cache.room[c] = static_cast<std::uint16_t>(cache.room[c] + std::min(count, held));
}

void giveBackAll(CThreadCache& cache) {
    for (int c = 0; c < CQorMemAllocator::kClassCount; ++c) giveBack(cache, c, CQorMemAllocator::cacheLimit(c));
}

}  // namespace

void CQorMemAllocator::endThreadCache(void* data) {
    auto* cache = static_cast<CThreadCache*>(data);
    giveBackAll(*cache);
    os_unfair_lock_lock(&sCacheListLock);
    unlinkCache(*cache);
    os_unfair_lock_unlock(&sCacheListLock);
    // Frees by later thread-end handlers go straight to the free lists.
    *cache->owner = &sNoCacheEver;
    std::free(cache);
}

// The thread's first pool call that needs its cache: the cache is made, joins
// the list and the thread's end is watched. Without a thread key the thread
// simply runs uncached.
CThreadCache* CQorMemAllocator::startThreadCache() {
    auto* cache = static_cast<CThreadCache*>(systemHeap(nullptr, sizeof(CThreadCache)));
    if (!cache) return &sNoCacheEver;  // this call runs uncached; a later one tries again
    std::memset(cache, 0, sizeof *cache);
    cache->owner = &tCache;
    os_unfair_lock_lock(&sCacheListLock);
    if (!sCacheKeyMade) sCacheKeyMade = pthread_key_create(&sCacheKey, &CQorMemAllocator::endThreadCache) == 0;
    if (!sCacheKeyMade || pthread_setspecific(sCacheKey, cache) != 0) {
        os_unfair_lock_unlock(&sCacheListLock);
        std::free(cache);
        tCache = &sNoCacheEver;
        return tCache;
    }
    cache->next = sCacheList;
    if (sCacheList) sCacheList->prev = cache;
    sCacheList = cache;
    os_unfair_lock_unlock(&sCacheListLock);
    for (int c = 0; c < kClassCount; ++c) cache->room[c] = cacheLimit(c);
    cache->state = kCacheActive;
    tCache = cache;
    return cache;
}

void* CCheckedObject::operator new(std::size_t size) noexcept { return CQorMemAllocator::alloc(size); }

void CCheckedObject::operator delete(void* block) noexcept {
    if (block) CQorMemAllocator::free(block);
}

void CQorMemAllocator::initSizeClass(CSizeClass& sc, std::size_t size, int index) {
    sc.classIndex = static_cast<std::uint8_t>(index);
    sc.blocksInNextChunk = 4;
    sc.stride = (std::max<std::size_t>(size, 16) & ~std::size_t(15)) + 16;
    sc.maxBlocksPerChunk = sc.stride >= 1024 ? 48 : sc.stride >= 512 ? 64 : sc.stride >= 256 ? 256 : 512;
}

void CQorMemAllocator::initAll() {
    for (int c = 0; c < kClassCount; ++c) {
        CSizeClass& sc = sClasses[c];
        if (sc.stride != 0) continue;  // already set up (first use came earlier)
        initSizeClass(sc, static_cast<std::size_t>(c + 1) * 16, c);
    }
}

void CQorMemAllocator::setSystemHeap(CSystemHeapFn fn) {
    sSystemHeap.store(fn ? fn : &std::realloc, std::memory_order_relaxed);
}

void* CQorMemAllocator::systemAlloc(std::size_t n) {
    // Sanitizer builds: a plain heap block so every request is tracked alone.
    return systemHeap(nullptr, n ? n : 1);
}

void* CQorMemAllocator::allocFromNewChunk(CSizeClass& sc) {
    if (!os_unfair_lock_trylock(&sc.chunkLock)) {
        if (void* block = OSAtomicDequeue(&sc.freeList, 0)) return block;
        // Another thread is adding a chunk: waiting in the kernel lends it
        // this thread's priority (spinning here starved a preempted holder),
        // and its blocks are there afterwards.
        os_unfair_lock_lock(&sc.chunkLock);
        if (void* block = OSAtomicDequeue(&sc.freeList, 0)) {
            os_unfair_lock_unlock(&sc.chunkLock);
            return block;
        }
    }
    if (sc.stride == 0) initAll();  // allocation before the static set-up ran
    const std::uint64_t k = sc.blocksInNextChunk;
    auto* chunk = static_cast<std::uint8_t*>(systemHeap(nullptr, sc.stride * k + 24));
    if (!chunk) {
        os_unfair_lock_unlock(&sc.chunkLock);
        return nullptr;
    }
    std::memcpy(chunk, &sc.chunkList, sizeof(void*));
    sc.chunkList = chunk;

    auto* first = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(chunk) + 25) & ~std::uintptr_t(15));
    first[-1] = sc.classIndex;
    // The other blocks are linked here, each to the one before it (the order
    // pushing them one by one gave), and go on the list in one swap.
    std::uint8_t* block = first;
    std::uint8_t* bottom = nullptr;
    void* below = nullptr;
    for (std::uint64_t i = 1; i < k; ++i) {
        block += sc.stride;
        block[-1] = sc.classIndex;
        std::memcpy(block, &below, sizeof below);
        if (!bottom) bottom = block;
        below = block;
    }
    if (bottom) platform::enqueueChain(&sc.freeList, block, bottom, 0);
    if (k < sc.maxBlocksPerChunk) sc.blocksInNextChunk = k + k * 10 / 16;
    os_unfair_lock_unlock(&sc.chunkLock);
    return first;
}

void CQorMemAllocator::reserveShared([[maybe_unused]] bool everyClass) {
#if !QOR_POOL_USES_SYSTEM_HEAP
    const std::int32_t shares = std::max(1, sActiveInstances.load(std::memory_order_relaxed));
    for (int c = 0; c < kClassCount; ++c) {
        CSizeClass& sc = sClasses[c];
        if (!everyClass && !sc.chunkList) continue;
        const std::int32_t want = cacheLimit(c) * (sc.processing.load(std::memory_order_relaxed) ? shares : 1);
        // Counted by taking them out (held linked through their first 8
        // bytes); a new chunk leaves its other blocks on the list, to be
        // counted in turn.
        void* held = nullptr;
        for (std::int32_t n = 0; n < want; ++n) {
            void* block = OSAtomicDequeue(&sc.freeList, 0);
            if (!block) block = allocFromNewChunk(sc);
            if (!block) break;
            std::memcpy(block, &held, sizeof(void*));
            held = block;
        }
        while (void* block = held) {
            held = platform::linkOf(block, 0);
            OSAtomicEnqueue(&sc.freeList, block, 0);
        }
    }
#endif
}

void* CQorMemAllocator::allocLarge(std::size_t n) {
    if (n > SIZE_MAX - 25) return nullptr;
    auto* s = static_cast<std::uint8_t*>(systemHeap(nullptr, n + 25));
    if (!s) return nullptr;
    for (int i = 0; i < 16; ++i) s[i] = static_cast<std::uint8_t>(i);
    auto* b = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(s) + 25) & ~std::uintptr_t(15));
    const std::uint64_t stored = n;
    std::memcpy(b - 9, &stored, sizeof stored);
    b[-1] = kLargeTag;
    return b;
}

std::size_t CQorMemAllocator::capacityOf(const void* block) {
    const std::uint8_t t = tagOf(block);
    if (t != kLargeTag) return static_cast<std::size_t>(t + 1) * 16;
    std::uint64_t stored;
    std::memcpy(&stored, static_cast<const std::uint8_t*>(block) - 9, sizeof stored);
    return stored;
}

void CQorMemAllocator::free(void* block) {
#if QOR_POOL_USES_SYSTEM_HEAP
    std::free(block);
#else
    poolFree(block);
#endif
}

void* CQorMemAllocator::realloc(void* block, std::size_t n) {
#if QOR_POOL_USES_SYSTEM_HEAP
    return systemHeap(block, n ? n : 1);
#else
    return poolRealloc(block, n);
#endif
}

void* CQorMemAllocator::poolRealloc(void* block, std::size_t n) {
    if (!block) return poolAlloc(n);
    const std::size_t old = capacityOf(block);
    if (old == n) return block;
    void* fresh = poolAlloc(n);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(old, n));
    poolFree(block);
    return fresh;
}

void* CQorMemAllocator::allocUncached(int c) {
    CSizeClass& sc = sClasses[c];
    if (!sc.processing.load(std::memory_order_relaxed)) sc.processing.store(true, std::memory_order_relaxed);
    if (void* block = OSAtomicDequeue(&sc.freeList, 0)) return block;
    return allocFromNewChunk(sc);
}

void CQorMemAllocator::freeUncached(void* block, std::uint8_t t) {
    if (t == kLargeTag) freeLarge(block);
    else OSAtomicEnqueue(&sClasses[t].freeList, block, 0);
}

void* CQorMemAllocator::allocShared(int c) {
    CSizeClass& sc = sClasses[c];
    CThreadCache& cache = tCache->state == kCacheNew ? *startThreadCache() : *tCache;
    void* first = OSAtomicDequeue(&sc.freeList, 0);
    if (!first) return allocFromNewChunk(sc);
    if (cache.state == kCacheActive) {
        // A few more while at it, so the next requests stay private.
        for (std::int32_t want = cacheLimit(c) / 2 - 1; want > 0 && cache.room[c] > 0; --want) {
            void* block = OSAtomicDequeue(&sc.freeList, 0);
            if (!block) break;
            pushCached(cache, c, block);
        }
    }
    return first;
}

void CQorMemAllocator::freeShared(void* block, std::uint8_t t) {
    if (t == kLargeTag) {
        freeLarge(block);
        return;
    }
    CThreadCache& cache = tCache->state == kCacheNew ? *startThreadCache() : *tCache;
    if (cache.state != kCacheActive) {
        OSAtomicEnqueue(&sClasses[t].freeList, block, 0);
        return;
    }
    // Full: the older half goes back, the newer (warmer) blocks stay.
    if (cache.room[t] == 0) giveBack(cache, t, cacheLimit(t) / 2);
    pushCached(cache, t, block);
}

void CQorMemAllocator::freeLarge(void* block) {
    auto* b = static_cast<std::uint8_t*>(block);
    std::free(b - 10 - b[-10]);
}

std::int32_t CQorMemAllocator::cachedBlocks(int c) {
    const CThreadCache& cache = *tCache;
    return cache.state == kCacheActive ? cacheLimit(c) - cache.room[c] : 0;
}

void CQorMemAllocator::freeChunks(CSizeClass& sc) {
    while (sc.chunkList) {
        void* chunk = sc.chunkList;
        std::memcpy(&sc.chunkList, chunk, sizeof(void*));
        std::free(chunk);
    }
    sc.freeList = OS_ATOMIC_QUEUE_INIT;
    sc.blocksInNextChunk = 4;
    sc.processing.store(false, std::memory_order_relaxed);
}

void CQorMemAllocator::freeAll() {
    // The caches hold blocks of the chunks given back below, and the thread
    // key's destructor is code of this module.
    os_unfair_lock_lock(&sCacheListLock);
    while (CThreadCache* cache = sCacheList) {
        unlinkCache(*cache);
        *cache->owner = &sNoCacheYet;
        std::free(cache);
    }
    if (sCacheKeyMade) pthread_key_delete(sCacheKey);
    sCacheKeyMade = false;
    os_unfair_lock_unlock(&sCacheListLock);
    for (int c = kClassCount - 1; c >= 0; --c) freeChunks(sClasses[c]);
}

void* CQorMemAllocator::zlibAlloc(void*, unsigned items, unsigned size) {
    // zlib sizes are 32-bit; the product is formed in 64 bits so it cannot wrap.
    return alloc(static_cast<std::size_t>(items) * size);
}

void CQorMemAllocator::zlibFree(void*, void* block) {
    if (block) free(block);
}

}  // namespace qor
