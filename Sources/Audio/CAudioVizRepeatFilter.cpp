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

void CAudioVizRepeatFilter::add(double value) {
    // −0 and every value under the floor are one value; NaN stays itself.
    if (std::fabs(value) < kFloor) value = 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    mHash = mix(mHash, bits);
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
