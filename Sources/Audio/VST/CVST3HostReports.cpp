/*
 * Queues reports in a fixed ring under one lock: post appends behind the newest, take removes from
 * the oldest.
 */
#include "Audio/VST/CVST3HostReports.h"

#include "Platform/UnfairLockGuard.h"

namespace qor {

void CVST3HostReports::post(const CReport& report) {
    CUnfairLockGuard guard(&mLock);
    // When full, the new report is lost and the queued ones stay.
    if (mCount == kCapacity) {
        mOverflowed = true;
        return;
    }
    // First 510 with 5 queued gives slot 3.
    mRing[(mFirst + mCount) % kCapacity] = report;
    ++mCount;
}

std::int32_t CVST3HostReports::take(CReport* out, std::int32_t max, bool& overflowed) {
    CUnfairLockGuard guard(&mLock);
    std::int32_t n = 0;
    while (n < max && mCount > 0) {
        out[n++] = mRing[mFirst];
        mFirst = (mFirst + 1) % kCapacity;
        --mCount;
    }
    overflowed = mOverflowed;
    mOverflowed = false;
    return n;
}

}  // namespace qor
