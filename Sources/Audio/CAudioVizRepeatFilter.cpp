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

// −0 and every value under the floor are one value; NaN stays itself.
inline std::uint64_t floorBits(double value) {
    if (std::fabs(value) < CAudioVizRepeatFilter::kFloor) value = 0.0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void CAudioVizRepeatFilter::add(double value) { mHash = mix(mHash, floorBits(value)); }

void CAudioVizRepeatFilter::addRun(const double* values, double* kept, std::int32_t count) {
    std::int32_t k = 0;
    for (; k < count; ++k) {
        const std::uint64_t bits = floorBits(values[k]);
        std::uint64_t was = 0;
        std::memcpy(&was, kept + k, sizeof was);
        if (bits != was) break;
    }
    if (k < count) {
        ++mRunVersion;
        for (; k < count; ++k) {
            const std::uint64_t bits = floorBits(values[k]);
            std::memcpy(kept + k, &bits, sizeof bits);
        }
    }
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
