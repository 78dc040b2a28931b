#pragma once
// Peak and RMS of everything it was fed, in dBFS (−inf for silence).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qorhost {

class CLevelMeter {
public:
    void add(double x) {
        mPeak = std::max(mPeak, std::fabs(x));
        mSquares += x * x;
        ++mCount;
        mFinite = mFinite && std::isfinite(x);
    }
    // Frames [from, from + n) of `count` channels, frame by frame: the same
    // sums as add() in that order. False when a sample was not finite.
    bool addFrames(const double* const* channels, std::int32_t count, std::int32_t from, std::int32_t n) {
        switch (count) {
            case 1: return addFramesOf<1>(channels, from, n);
            case 2: return addFramesOf<2>(channels, from, n);
            default: break;
        }
        bool finite = true;
        for (std::int32_t i = from; i < from + n; ++i)
            for (std::int32_t c = 0; c < count; ++c) {
                add(channels[c][i]);
                finite = finite && std::isfinite(channels[c][i]);
            }
        return finite;
    }
    void reset() { *this = CLevelMeter(); }

    double peakDb() const { return toDb(mPeak); }
    double rmsDb() const { return mCount ? toDb(std::sqrt(mSquares / static_cast<double>(mCount))) : toDb(0.0); }
    bool allFinite() const { return mFinite; }

    static double toDb(double x) {
        return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::infinity();
    }

private:
    // The sum of squares is one chain in frame order; the peaks, whose
    // order does not matter (a NaN never replaces a peak), one per channel.
    template <std::int32_t Count>
    bool addFramesOf(const double* const* channels, std::int32_t from, std::int32_t n) {
        const double* x[Count];
        double peak[Count];
        for (std::int32_t c = 0; c < Count; ++c) x[c] = channels[c] + from, peak[c] = mPeak;
        double squares = mSquares;
        bool finite = true;
        for (std::int32_t i = 0; i < n; ++i)
            for (std::int32_t c = 0; c < Count; ++c) {
                const double v = x[c][i];
                peak[c] = std::max(peak[c], std::fabs(v));
                squares += v * v;
                finite &= std::fabs(v) <= std::numeric_limits<double>::max();
            }
        for (std::int32_t c = 0; c < Count; ++c) mPeak = std::max(mPeak, peak[c]);
        mSquares = squares;
        mCount += static_cast<std::int64_t>(n) * Count;
        mFinite = mFinite && finite;
        return finite;
    }

    double mPeak = 0.0;
    double mSquares = 0.0;
    std::int64_t mCount = 0;
    bool mFinite = true;
};

}  // namespace qorhost
