#pragma once
// Reports to the VST 3 host raised on a thread that may not call the host
// (edits and program changes from an editor or worker thread; a latency
// change goes through the instance's report link). Posting never waits
// longer than a few field copies under the unfair lock and never allocates;
// the host's main thread takes the reports in order. A full ring drops
// reports and says so, and the taker then brings every value up to date
// instead. Owned by the component.
#include <cstdint>

#include "Platform/UnfairLock.h"

namespace qor {

class CVST3HostReports {
public:
    // kValuesChanged: values moved without edits (a program or state the
    // host set). kProgramListChanged: the program list's names may have
    // changed (a state the host set brings its own session bank).
    enum Kind : std::int32_t { kBeginEdit, kPerformEdit, kEndEdit, kProgramChange, kValuesChanged, kProgramListChanged };
    struct CReport {
        std::int32_t kind;
        std::int32_t id;
        double value;
    };
    static constexpr std::int32_t kCapacity = 512;

    CVST3HostReports() = default;
    CVST3HostReports(const CVST3HostReports&) = delete;
    CVST3HostReports& operator=(const CVST3HostReports&) = delete;

    // Any thread.
    void post(const CReport& report);

    // Main thread: up to `max` reports, oldest first; the count taken.
    // `overflowed` is set (and the mark cleared) when reports were dropped
    // since the last take.
    std::int32_t take(CReport* out, std::int32_t max, bool& overflowed);

private:
    os_unfair_lock mLock;
    CReport mRing[kCapacity];
    std::int32_t mFirst = 0;  // under mLock
    std::int32_t mCount = 0;  // under mLock
    bool mOverflowed = false; // under mLock
};

}  // namespace qor
