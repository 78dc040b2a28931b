#include "Audio/LockCounterSupport.h"

#include <pthread.h>

namespace {

// Plain thread-locals: counting must neither lock nor allocate.
thread_local std::int64_t tLocks = 0;
thread_local int tLockCounters = 0;

// glibc's kind bit of a mutex made with PTHREAD_PRIO_INHERIT.
constexpr int kPriorityInheritKind = 32;

}  // namespace

extern "C" {
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);

int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (tLockCounters > 0 && (mutex->__data.__kind & kPriorityInheritKind) == 0) ++tLocks;
    return __real_pthread_mutex_lock(mutex);
}
}

namespace qor::test {

CLockCounter::CLockCounter() : mStart(tLocks) { ++tLockCounters; }

CLockCounter::~CLockCounter() { --tLockCounters; }

std::int64_t CLockCounter::count() const { return tLocks - mStart; }

}  // namespace qor::test
