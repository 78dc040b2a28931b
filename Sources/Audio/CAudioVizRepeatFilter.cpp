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

void CAudioVizRepeatFilter::add(const double* values, std::int32_t count) {
    // Each lane starts from its own seed, so values that trade lanes (a
    // swap of neighbours) change the fingerprint.
    std::uint64_t lane[4] = {mix(mHash, 1), mix(mHash, 2), mix(mHash, 3), mix(mHash, 4)};
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        for (std::int32_t j = 0; j < 4; ++j) lane[j] = mix(lane[j], floorBits(values[i + j]));
    }
    for (std::int32_t j = 0; i < count; ++i, ++j) lane[j] = mix(lane[j], floorBits(values[i]));
    std::uint64_t hash = mix(mHash, static_cast<std::uint64_t>(count));
    for (std::uint64_t l : lane) hash = mix(hash, l);
    mHash = hash;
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
