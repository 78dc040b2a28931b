#include "Audio/AllocationCounterSupport.h"

#include <cstddef>

#include "SanitizedBuild.h"

namespace {

// Per thread, so allocations of other threads (gtest, other tests' workers)
// never count. Plain trivially initialised thread-locals need no allocation
// of their own.
thread_local std::int64_t tAllocations = 0;
thread_local int tAllocationCounters = 0;

inline void noteAllocation() {
    if (tAllocationCounters > 0) ++tAllocations;
}

}  // namespace

// Under a sanitizer the runtime owns malloc: count through its hooks instead.
#if QOR_TEST_SANITIZED

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {

void onMalloc(const volatile void*, std::size_t) { noteAllocation(); }
void onFree(const volatile void*) {}

bool installHooks() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
    return installed;
}

}  // namespace

#elif defined(__GLIBC__)

// The test program's own malloc family in front of glibc's: the same heap,
// with a count on the way.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* block, std::size_t size) noexcept;
void __libc_free(void* block) noexcept;

void* malloc(std::size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(block, size);
}
void free(void* block) noexcept { __libc_free(block); }
}

namespace {
bool installHooks() { return true; }
}  // namespace

#else

namespace {
bool installHooks() { return false; }
}  // namespace

#endif

namespace qor::test {

CAllocationCounter::CAllocationCounter() : mStart(tAllocations) {
    installHooks();
    ++tAllocationCounters;
}

CAllocationCounter::~CAllocationCounter() { --tAllocationCounters; }

std::int64_t CAllocationCounter::count() const { return tAllocations - mStart; }

bool CAllocationCounter::isAvailable() { return installHooks(); }

}  // namespace qor::test
