#pragma once
// Tells a visualisation module whether a record it is about to submit
// repeats the last one it sent: an unchanged meter or spectrum (a silent
// input once its readings have settled) then reaches the editor only as a
// keep-alive, often enough that the editor's inactivity timeout never takes
// it for a stopped stream, instead of at the full frame rate. Values below
// the display floor count as 0, so the floor noise of a silent instance
// makes no change. Owned by its module; audio thread only, no allocation.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qor {

class CAudioVizRepeatFilter {
public:
    // Linear magnitude below which values count as 0 (−200 dB, below every
    // display range).
    static constexpr double kFloor = 1e-10;
    // Stream seconds between repeats of an unchanged record (the editor
    // gives a stream up after 0.5 s without records).
    static constexpr double kKeepAliveSeconds = 0.25;

    // Forgets what was sent: the next record goes out.
    void reset() { mHasSent = false; }

    // Fingerprint of the record about to be sent, value by value.
    void begin() { mHash = kOffset; }
    void add(double value);
    void add(std::int64_t value);
    // A run of values (a spectrum's bins) compared with `kept`, the run this
    // filter was offered last, which the caller keeps for it (`count`
    // values, floor applied, zeros at first): the fingerprint changes only
    // when a value does, and `kept` then takes the new run. Exact, and a run
    // that changes early costs little more than the copy.
    void addRun(const double* values, double* kept, std::int32_t count);
    // A run of `count` values whose owner knows whether any of them changed,
    // as the run form would see it, since the run offered last: the same
    // fingerprint as addRun without a kept copy.
    void addRunChange(std::int32_t count, bool changed);

    // The bits a value is compared by: −0 and every value under the floor
    // are 0, NaN stays itself.
    static std::uint64_t flooredBits(double value) {
        if (std::fabs(value) < kFloor) value = 0.0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }

    // True when the record fingerprinted since begin() is to be sent at
    // stream time `time` (seconds): it differs from the last one sent, or
    // that one is kKeepAliveSeconds old. A record to send becomes the last.
    bool shouldSend(double time);

private:
    static constexpr std::uint64_t kOffset = 14695981039346656037ull;
    std::uint64_t mHash = kOffset;
    std::uint64_t mSentHash = 0;
    std::uint64_t mRunVersion = 0;  // counts the runs that differed from the kept one
    double mSentTime = 0.0;
    bool mHasSent = false;
};

}  // namespace qor
