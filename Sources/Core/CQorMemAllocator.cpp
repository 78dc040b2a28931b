#include "Core/CQorMemAllocator.h"

#include <algorithm>
#include <atomic>
#include <cstring>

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

}  // namespace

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
    while (!os_unfair_lock_trylock(&sc.chunkLock)) {
        if (void* block = OSAtomicDequeue(&sc.freeList, 0)) return block;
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
    std::uint8_t* block = first;
    for (std::uint64_t i = 1; i < k; ++i) {
        block += sc.stride;
        block[-1] = sc.classIndex;
        OSAtomicEnqueue(&sc.freeList, block, 0);
    }
    if (k < sc.maxBlocksPerChunk) sc.blocksInNextChunk = k + k * 10 / 16;
    os_unfair_lock_unlock(&sc.chunkLock);
    return first;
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
    auto* b = static_cast<std::uint8_t*>(block);
    const std::uint8_t t = b[-1];
    if (t == kLargeTag) {
        std::free(b - 10 - b[-10]);
        return;
    }
    OSAtomicEnqueue(&sClasses[t].freeList, block, 0);
#endif
}

void* CQorMemAllocator::realloc(void* block, std::size_t n) {
#if QOR_POOL_USES_SYSTEM_HEAP
    return systemHeap(block, n ? n : 1);
#else
    if (!block) return alloc(n);
    const std::size_t old = capacityOf(block);
    if (old == n) return block;
    void* fresh = alloc(n);
    if (!fresh) return nullptr;
    std::memcpy(fresh, block, std::min(old, n));
    free(block);
    return fresh;
#endif
}

void CQorMemAllocator::freeChunks(CSizeClass& sc) {
    while (sc.chunkList) {
        void* chunk = sc.chunkList;
        std::memcpy(&sc.chunkList, chunk, sizeof(void*));
        std::free(chunk);
    }
    sc.freeList = OS_ATOMIC_QUEUE_INIT;
    sc.blocksInNextChunk = 4;
}

void CQorMemAllocator::freeAll() {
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
