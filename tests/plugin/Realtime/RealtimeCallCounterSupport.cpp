/*
 * Counts heap calls, lock calls and kernel waits made by a thread while it is inside a counting
 * scope. The C functions at the end take the place of the library's own: each adds to a
 * process-wide counter if the calling thread has its flag set, then passes the call on. Heap calls
 * go to glibc's internal entries, the others to the next definition found with dlsym and kept in a
 * slot. The scope object sets and clears the thread's flag, and total() reads the counters. With
 * QOR_NO_CALL_COUNTING the replacements are left out and the counters stay at zero.
 */
#include "RealtimeCallCounterSupport.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>

// glibc's own heap entries: the definitions below forward to them without a
// symbol look-up (which could itself allocate).
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace qor::test {
namespace {

// The initial-exec model reads the flag at a fixed offset from the thread pointer. A lazily
// allocated TLS block could call malloc on first touch, and malloc reads this flag, so it would
// re-enter itself.
__attribute__((tls_model("initial-exec"))) thread_local bool tCounting = false;

// Shared by all threads and not reset when a scope starts, so the calls of one stretch of code are
// the difference between two readings of total().
std::atomic<std::int64_t> gHeap{0};
std::atomic<std::int64_t> gMutexLocks{0};
std::atomic<std::int64_t> gMutexTries{0};
std::atomic<std::int64_t> gOtherWaits{0};
std::atomic<std::int64_t> gFutexWaits{0};

// Relaxed order is enough because the counters are only sums and publish no other data.
inline void note(std::atomic<std::int64_t>& counter) {
    if (tCounting) counter.fetch_add(1, std::memory_order_relaxed);
}

// The library's definition of `name`, found once: before main, or at the
// first call when a library calls it earlier.
template <typename F>
F next(F& slot, const char* name) {
    // dlsym may allocate; that is harmless here, since the heap functions below need no slot.
    if (!slot) slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return slot;
}

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const timespec*);
using MutexClockFn = int (*)(pthread_mutex_t*, clockid_t, const timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using RwTimedFn = int (*)(pthread_rwlock_t*, const timespec*);
using SemFn = int (*)(sem_t*);
using SemTimedFn = int (*)(sem_t*, const timespec*);
using CondFn = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using SyscallFn = long (*)(long, ...);

// Plain pointers without initialisers are zero from load time, before any constructor runs, so a
// call that comes early finds null and next() looks the function up.
MutexFn sMutexLock;
MutexFn sMutexTry;
MutexTimedFn sMutexTimed;
MutexClockFn sMutexClock;
RwFn sRdLock;
RwFn sWrLock;
RwFn sTryRd;
RwFn sTryWr;
RwTimedFn sTimedRd;
RwTimedFn sTimedWr;
SemFn sSemWait;
SemTimedFn sSemTimed;
CondFn sCondWait;
CondTimedFn sCondTimed;
SyscallFn sSyscall;

// Resolved before main, while one thread runs.
__attribute__((constructor)) void resolveAll() {
    next(sMutexLock, "pthread_mutex_lock");
    next(sMutexTry, "pthread_mutex_trylock");
    next(sMutexTimed, "pthread_mutex_timedlock");
    next(sMutexClock, "pthread_mutex_clocklock");
    next(sRdLock, "pthread_rwlock_rdlock");
    next(sWrLock, "pthread_rwlock_wrlock");
    next(sTryRd, "pthread_rwlock_tryrdlock");
    next(sTryWr, "pthread_rwlock_trywrlock");
    next(sTimedRd, "pthread_rwlock_timedrdlock");
    next(sTimedWr, "pthread_rwlock_timedwrlock");
    next(sSemWait, "sem_wait");
    next(sSemTimed, "sem_timedwait");
    next(sCondWait, "pthread_cond_wait");
    next(sCondTimed, "pthread_cond_timedwait");
    next(sSyscall, "syscall");
}

// glibc's kind bit of a mutex made with PTHREAD_PRIO_INHERIT.
constexpr int kPriorityInheritKind = 32;

// Reads glibc's internal mutex layout. Unused when the replacements are compiled out, hence the
// attribute; the same holds for isFutexWait.
[[maybe_unused]] bool isPriorityInheriting(const pthread_mutex_t* mutex) {
    return (mutex->__data.__kind & kPriorityInheritKind) != 0;
}

[[maybe_unused]] bool isFutexWait(long op) {
    // The mask strips the private and realtime-clock flags: FUTEX_WAIT (0) with the private flag
    // (128) arrives as 128 and is matched as 0. Wakes and other operations that do not block fall
    // to the default.
    switch (op & FUTEX_CMD_MASK) {
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET:
        case FUTEX_LOCK_PI:
        case FUTEX_LOCK_PI2:
        case FUTEX_WAIT_REQUEUE_PI:
            return true;
        default:
            return false;
    }
}

}  // namespace

// mOuter must read the flag before the body sets it. A nested scope finds it already true and
// leaves it set on exit, so counting lasts until the outermost scope ends. The flag is per thread,
// so a scope must end on the thread that began it.
CRealtimeCallCounter::CRealtimeCallCounter() : mOuter(!tCounting) { tCounting = true; }

CRealtimeCallCounter::~CRealtimeCallCounter() {
    if (mOuter) tCounting = false;
}

CRealtimeCalls CRealtimeCallCounter::total() {
    // Five separate loads, not one snapshot: calls made meanwhile on counting threads may show in
    // some fields and not in others.
    CRealtimeCalls calls;
    calls.heap = gHeap.load();
    calls.mutexLocks = gMutexLocks.load();
    calls.mutexTries = gMutexTries.load();
    calls.otherWaits = gOtherWaits.load();
    calls.futexWaits = gFutexWaits.load();
    return calls;
}

bool realtimeCountingWorks() {
#if QOR_NO_CALL_COUNTING
    // Lets a caller tell counts of zero from counting that is not there.
    return false;
#endif
    const std::int64_t before = gHeap.load();
    {
        CRealtimeCallCounter counter;
        // The volatile pointer keeps the compiler from removing the malloc and free as an unused
        // pair, which would leave the difference at 0.
        void* volatile block = std::malloc(16);
        std::free(block);
    }
    const std::int64_t after = gHeap.load();
    // Counted twice only when these definitions took both calls; the scope
    // may also have been entered by another thread meanwhile.
    gHeap.fetch_sub(after - before);
    return after - before >= 2;
}

}  // namespace qor::test

#if !QOR_NO_CALL_COUNTING

using qor::test::gFutexWaits;
using qor::test::gHeap;
using qor::test::gMutexLocks;
using qor::test::gMutexTries;
using qor::test::gOtherWaits;
using qor::test::note;

extern "C" {

void* malloc(std::size_t n) {
    note(gHeap);
    return __libc_malloc(n);
}

void free(void* block) {
    // Freeing null does no heap work and is not counted.
    if (block) note(gHeap);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t n) {
    note(gHeap);
    return __libc_calloc(count, n);
}

void* realloc(void* block, std::size_t n) {
    note(gHeap);
    return __libc_realloc(block, n);
}

void* memalign(std::size_t alignment, std::size_t n) {
    note(gHeap);
    return __libc_memalign(alignment, n);
}

void* aligned_alloc(std::size_t alignment, std::size_t n) {
    note(gHeap);
    return __libc_memalign(alignment, n);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note(gHeap);
    // Rejects alignments below pointer size or not a power of two: 24 & 23 is 16, so 24 fails,
    // while 16 & 15 is 0. Errors are returned, and out is left unwritten.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
    void* block = __libc_memalign(alignment, n);
    if (!block) return 12;  // ENOMEM
    *out = block;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    // The library's function is called directly, so this attempt does not add to gMutexTries. When
    // it succeeds the mutex is already held, and the wrapper must return without locking again.
    auto* tryLock = qor::test::next(qor::test::sMutexTry, "pthread_mutex_trylock");
    if (qor::test::tCounting) {
        // A priority-inheritance mutex (a lock that may be shared with the
        // processing thread) counts only when it has to wait; any other
        // mutex counts at every lock.
        if (!qor::test::isPriorityInheriting(mutex)) note(gMutexLocks);
        else if (tryLock(mutex) == 0) return 0;
        else note(gFutexWaits);
    }
    return qor::test::next(qor::test::sMutexLock, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    // An attempt on a priority-inheriting mutex is not counted, in line with the uncontended case
    // of pthread_mutex_lock.
    if (!qor::test::isPriorityInheriting(mutex)) note(gMutexTries);
    return qor::test::next(qor::test::sMutexTry, "pthread_mutex_trylock")(mutex);
}

int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until) {
    // Timed locks count whatever the mutex kind, with no exception for priority inheritance.
    note(gMutexLocks);
    return qor::test::next(qor::test::sMutexTimed, "pthread_mutex_timedlock")(mutex, until);
}

int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* until) {
    note(gMutexLocks);
    return qor::test::next(qor::test::sMutexClock, "pthread_mutex_clocklock")(mutex, clock, until);
}

int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sRdLock, "pthread_rwlock_rdlock")(lock);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sWrLock, "pthread_rwlock_wrlock")(lock);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock) {
    // The try variants of read-write locks count like the blocking ones, although they return at
    // once.
    note(gOtherWaits);
    return qor::test::next(qor::test::sTryRd, "pthread_rwlock_tryrdlock")(lock);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* lock) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sTryWr, "pthread_rwlock_trywrlock")(lock);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const timespec* until) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sTimedRd, "pthread_rwlock_timedrdlock")(lock, until);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const timespec* until) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sTimedWr, "pthread_rwlock_timedwrlock")(lock, until);
}

int sem_wait(sem_t* sem) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sSemWait, "sem_wait")(sem);
}

int sem_timedwait(sem_t* sem, const timespec* until) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sSemTimed, "sem_timedwait")(sem, until);
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sCondWait, "pthread_cond_wait")(cond, mutex);
}

int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* until) {
    note(gOtherWaits);
    return qor::test::next(qor::test::sCondTimed, "pthread_cond_timedwait")(cond, mutex, until);
}

// A futex lock (the framework's own, or C++20 atomic waits) reaches the
// kernel only when it has to wait.
long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    // Linux system calls take at most six arguments, so six are read and forwarded whatever the
    // number; the kernel ignores the surplus.
    for (long& value : a) value = va_arg(args, long);
    va_end(args);
    // For futex, a[0] is the address and a[1] the operation.
    if (number == SYS_futex && qor::test::isFutexWait(a[1])) note(gFutexWaits);
    return qor::test::next(qor::test::sSyscall, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"

#endif  // !QOR_NO_CALL_COUNTING
