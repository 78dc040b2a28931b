#include "Core/CRealtimeCounters.h"

namespace qor {

namespace {

// Trivially initialised, so a thread's first count allocates nothing.
thread_local CRealtimeCounters::Counts tCounts;

}  // namespace

CRealtimeCounters::Counts CRealtimeCounters::get() { return tCounts; }

CRealtimeCounters::Counts CRealtimeCounters::since(const Counts& start) {
    Counts now = tCounts;
    now.mutexLocks -= start.mutexLocks;
    now.fileCalls -= start.fileCalls;
    return now;
}

void CRealtimeCounters::noteMutexLock() { ++tCounts.mutexLocks; }

void CRealtimeCounters::noteFileCall() { ++tCounts.fileCalls; }

}  // namespace qor
