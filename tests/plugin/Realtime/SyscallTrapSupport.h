#pragma once
// Counts every system call a thread makes, whichever way it enters the
// kernel (glibc's inline calls included): a seccomp filter on that thread
// alone turns each call into a signal, whose handler counts it and makes
// the call itself from the one address the filter lets through. Once armed,
// a thread keeps the filter until it ends, so arm a thread of its own.
#include <cstdint>

namespace qor::test {

class CSyscallTrap {
public:
    // Arms the calling thread; false where seccomp or the architecture
    // does not allow it.
    static bool armThisThread();
    // Calls made by armed threads inside a counted scope so far.
    static std::int64_t counted();

    // A counted scope on this thread.
    CSyscallTrap();
    ~CSyscallTrap();
    CSyscallTrap(const CSyscallTrap&) = delete;
    CSyscallTrap& operator=(const CSyscallTrap&) = delete;
};

}  // namespace qor::test
