#pragma once
// Counts the pthread_mutex_lock calls the calling thread makes while a
// counter is alive, so real-time tests can fail on any wait for a mutex
// while processing. Priority-inheriting mutexes (the unfair locks) are left
// out: those are the locks a processing thread may share. The test program links with the call wrapped
// (-Wl,--wrap=pthread_mutex_lock), which works the same under the
// sanitizers, whose own mutex interceptor sits behind the wrapper.
#include <cstdint>

namespace qor::test {

class CLockCounter {
public:
    CLockCounter();
    ~CLockCounter();
    CLockCounter(const CLockCounter&) = delete;
    CLockCounter& operator=(const CLockCounter&) = delete;

    // Mutex locks taken by this thread since construction.
    std::int64_t count() const;

private:
    std::int64_t mStart;
};

}  // namespace qor::test
