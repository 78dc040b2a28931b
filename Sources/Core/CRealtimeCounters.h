#pragma once
// Per-thread counts of the calls a real-time thread must not make: blocking
// mutex locks (each one may wait on another thread) and file-system calls. The
// lock wrappers of Core/CMutexGuard.h and the file classes count; audio-thread
// tests read them. Each thread sees only its own counts; counting is a
// thread-local increment, so it stays on in every build.
#include <cstdint>

namespace qor {

class CRealtimeCounters {
public:
    struct Counts {
        std::int64_t mutexLocks = 0;  // blocking lock calls; try-locks are not counted
        std::int64_t fileCalls = 0;   // open, read, write, sync, rename of files
    };

    // The calling thread's counts since it started.
    static Counts get();
    // The calling thread's counts since `start` (a value of get()).
    static Counts since(const Counts& start);

    static void noteMutexLock();
    static void noteFileCall();
};

}  // namespace qor
