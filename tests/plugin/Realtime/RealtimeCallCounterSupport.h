#pragma once
// Counts the calls a real-time thread must not make, in a program that loads
// the plug-in module as hosts do: the program itself defines the heap calls
// and the waiting calls of the C library (so a dlopen'ed module binds to
// them) and passes each on to the library's own. A thread counts only inside
// a CRealtimeCallCounter's scope; the flag lives in the program's own static
// TLS, so reading it allocates nothing on a fresh thread.
#include <cstdint>

namespace qor::test {

struct CRealtimeCalls {
    std::int64_t heap = 0;         // malloc, calloc, realloc, free and the aligned forms
    std::int64_t mutexLocks = 0;   // pthread_mutex_lock and its timed forms
    std::int64_t mutexTries = 0;   // pthread_mutex_trylock
    std::int64_t otherWaits = 0;   // rwlocks, semaphores, condition variables
    // Locks that had to wait: futex system calls that wait or take a lock,
    // and priority-inheritance mutexes found held (taking one free is no
    // fault: that is how a lock shared with the processing thread is meant).
    std::int64_t futexWaits = 0;

    std::int64_t total() const { return heap + mutexLocks + mutexTries + otherWaits + futexWaits; }
};

class CRealtimeCallCounter {
public:
    CRealtimeCallCounter();
    ~CRealtimeCallCounter();
    CRealtimeCallCounter(const CRealtimeCallCounter&) = delete;
    CRealtimeCallCounter& operator=(const CRealtimeCallCounter&) = delete;

    // The calls made inside counted scopes, on any thread, since the program
    // started.
    static CRealtimeCalls total();

private:
    bool mOuter;
};

// Whether the program's definitions are the ones the process uses (false in
// builds whose sanitizer runtime owns these calls).
bool realtimeCountingWorks();

}  // namespace qor::test
