#pragma once
// Peak and RMS of everything it was fed, in dBFS (−inf for silence).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
        CStereoSums sa(a, aChannels, aFrom), sb(b, bChannels, bFrom);
        std::int32_t i = 0;
        for (; i + 2 <= n; i += 2) {
            sa.add2(i);
            sb.add2(i);
        }
        if (i < n) sa.add1(i), sb.add1(i);
#else
        CSumsOf<2> sa(a, aChannels, aFrom), sb(b, bChannels, bFrom);
        for (std::int32_t i = 0; i < n; ++i) {
            sa.add(i);
            sb.add(i);
        }
#endif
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
#if defined(__SSE2__)
    // Stereo, two frames a step: a channel's two samples share the vector
    // operations; the squares still join the one sum as L0, R0, L1, R1.
    struct CStereoSums {
        const double* l;
        const double* r;
        __m128d peakL, peakR;
        __m128d finite = _mm_castsi128_pd(_mm_set1_epi32(-1));
        double squares;
        std::int32_t done = 0;

        CStereoSums(const CLevelMeter& m, const double* const* channels, std::int32_t from)
            : l(channels[0] + from), r(channels[1] + from), peakL(_mm_set1_pd(m.mPeak)), peakR(peakL),
              squares(m.mSquares) {}
        // Frames i and i + 1.
        void add2(std::int32_t i) {
            const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
            const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
            const __m128d x = _mm_loadu_pd(l + i);
            const __m128d y = _mm_loadu_pd(r + i);
            const __m128d ax = _mm_and_pd(x, absMask);
            const __m128d ay = _mm_and_pd(y, absMask);
            // max(|v|, peak): a NaN compares false and leaves the peak.
            peakL = _mm_max_pd(ax, peakL);
            peakR = _mm_max_pd(ay, peakR);
            finite = _mm_and_pd(finite, _mm_and_pd(_mm_cmple_pd(ax, largest), _mm_cmple_pd(ay, largest)));
            const __m128d xx = _mm_mul_pd(x, x);
            const __m128d yy = _mm_mul_pd(y, y);
            squares += _mm_cvtsd_f64(xx);
            squares += _mm_cvtsd_f64(yy);
            squares += _mm_cvtsd_f64(_mm_unpackhi_pd(xx, xx));
            squares += _mm_cvtsd_f64(_mm_unpackhi_pd(yy, yy));
        }
        void add1(std::int32_t i) {
            const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
            const __m128d largest = _mm_set1_pd(std::numeric_limits<double>::max());
            const __m128d x = _mm_load_sd(l + i);
            const __m128d y = _mm_load_sd(r + i);
            const __m128d ax = _mm_and_pd(x, absMask);
            const __m128d ay = _mm_and_pd(y, absMask);
            // The empty high lanes (zero) leave the peaks and the flag as they are.
            peakL = _mm_max_pd(ax, peakL);
            peakR = _mm_max_pd(ay, peakR);
            finite = _mm_and_pd(finite, _mm_and_pd(_mm_cmple_pd(ax, largest), _mm_cmple_pd(ay, largest)));
            squares += l[i] * l[i];
            squares += r[i] * r[i];
        }
        bool store(CLevelMeter& m, std::int32_t n) const {
            alignas(16) double peaks[4];
            _mm_store_pd(peaks, peakL);
            _mm_store_pd(peaks + 2, peakR);
            for (double p : peaks) m.mPeak = std::max(m.mPeak, p);
            const bool allFinite = _mm_movemask_pd(finite) == 3;
            m.mSquares = squares;
            m.mCount += static_cast<std::int64_t>(n) * 2;
            m.mFinite = m.mFinite && allFinite;
            return allFinite;
        }
    };
#endif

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
