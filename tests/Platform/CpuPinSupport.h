#pragma once
// Pins test threads within the CPUs the program was started on (taskset, a
// CI runner's share), never onto a CPU it was not given.
#include <pthread.h>
#include <sched.h>

namespace qor::test {

// The program's CPUs as it inherited them, read before any test pins a thread.
inline const cpu_set_t kGivenCpus = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
    return set;
}();

inline int firstGivenCpu() {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &kGivenCpus)) return cpu;
    return 0;
}

// Pins the calling thread to the first given CPU; true when the kernel reports
// it runs there alone.
inline bool pinToFirstGivenCpu() {
    const int cpu = firstGivenCpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) return false;
    cpu_set_t now;
    CPU_ZERO(&now);
    return pthread_getaffinity_np(pthread_self(), sizeof now, &now) == 0 && CPU_COUNT(&now) == 1 &&
           CPU_ISSET(cpu, &now);
}

}  // namespace qor::test
