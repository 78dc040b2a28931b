#include "Audio/CAudioVizRepeatFilter.h"

#include <cmath>
#include <cstring>

namespace qor {

namespace {

// One word at a time (a 1025-bin spectrum is hashed 30 times a second per
// channel); only equality matters, and a collision costs at most one
// keep-alive period of a stale picture.
std::uint64_t mix(std::uint64_t hash, std::uint64_t bits) {
    hash ^= bits;
    hash = (hash << 29) | (hash >> 35);
    return hash * 0x9e3779b97f4a7c15ull;
}

}  // namespace

void CAudioVizRepeatFilter::add(double value) { mHash = mix(mHash, flooredBits(value)); }

void CAudioVizRepeatFilter::addRun(const double* values, double* kept, std::int32_t count) {
    std::int32_t k = 0;
    for (; k < count; ++k) {
        const std::uint64_t bits = flooredBits(values[k]);
        std::uint64_t was = 0;
        std::memcpy(&was, kept + k, sizeof was);
        if (bits != was) break;
    }
    const bool changed = k < count;
    for (; k < count; ++k) {
        const std::uint64_t bits = flooredBits(values[k]);
        std::memcpy(kept + k, &bits, sizeof bits);
    }
    addRunChange(count, changed);
}

void CAudioVizRepeatFilter::addRunChange(std::int32_t count, bool changed) {
    if (changed) ++mRunVersion;
    mHash = mix(mix(mHash, static_cast<std::uint64_t>(count)), mRunVersion);
}

void CAudioVizRepeatFilter::add(std::int64_t value) { mHash = mix(mHash, static_cast<std::uint64_t>(value)); }

bool CAudioVizRepeatFilter::shouldSend(double time) {
    // A time that runs backwards (a restart) sends at once.
    if (mHasSent && mHash == mSentHash && time >= mSentTime && time - mSentTime < kKeepAliveSeconds) return false;
    mHasSent = true;
    mSentHash = mHash;
    mSentTime = time;
    return true;
}

}  // namespace qor
