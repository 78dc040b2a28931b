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
    // addFrames on two meters in one pass (each with its own frames): their
    // sums are separate chains, so the pass takes the time of one. False
    // when a sample of the second was not finite.
    static bool addFramesToBoth(CLevelMeter& a, const double* const* aChannels, std::int32_t aFrom, CLevelMeter& b,
                                const double* const* bChannels, std::int32_t bFrom, std::int32_t count, std::int32_t n) {
        if (count != 2) {
            a.addFrames(aChannels, count, aFrom, n);
            return b.addFrames(bChannels, count, bFrom, n);
        }
        CSums sa(a, aChannels, aFrom), sb(b, bChannels, bFrom);
        for (std::int32_t i = 0; i < n; ++i) {
            sa.add(i);
            sb.add(i);
        }
        sa.store(a, n);
        return sb.store(b, n);
    }
    void reset() { *this = CLevelMeter(); }

    double peakDb() const { return toDb(mPeak); }
    double rmsDb() const { return mCount ? toDb(std::sqrt(mSquares / static_cast<double>(mCount))) : toDb(0.0); }
    bool allFinite() const { return mFinite; }

    static double toDb(double x) {
        return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::infinity();
    }

private:
    // A meter's running sums over frames of Count channels. The sum of
    // squares is one chain in frame order; the peaks, whose order does not
    // matter (a NaN never replaces a peak), one per channel.
    template <std::int32_t Count>
    struct CSumsOf {
        const double* x[Count];
        double peak[Count];
        double squares;
        bool finite = true;

        CSumsOf(const CLevelMeter& m, const double* const* channels, std::int32_t from) : squares(m.mSquares) {
            for (std::int32_t c = 0; c < Count; ++c) x[c] = channels[c] + from, peak[c] = m.mPeak;
        }
        void add(std::int32_t i) {
            for (std::int32_t c = 0; c < Count; ++c) {
                const double v = x[c][i];
                peak[c] = std::max(peak[c], std::fabs(v));
                squares += v * v;
                finite &= std::fabs(v) <= std::numeric_limits<double>::max();
            }
        }
        bool store(CLevelMeter& m, std::int32_t n) const {
            for (std::int32_t c = 0; c < Count; ++c) m.mPeak = std::max(m.mPeak, peak[c]);
            m.mSquares = squares;
            m.mCount += static_cast<std::int64_t>(n) * Count;
            m.mFinite = m.mFinite && finite;
            return finite;
        }
    };
    using CSums = CSumsOf<2>;

    template <std::int32_t Count>
    bool addFramesOf(const double* const* channels, std::int32_t from, std::int32_t n) {
        CSumsOf<Count> sums(*this, channels, from);
        for (std::int32_t i = 0; i < n; ++i) sums.add(i);
        return sums.store(*this, n);
    }

    double mPeak = 0.0;
    double mSquares = 0.0;
    std::int64_t mCount = 0;
    bool mFinite = true;
};

}  // namespace qorhost
