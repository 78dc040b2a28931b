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
    void reset() { *this = CLevelMeter(); }

    double peakDb() const { return toDb(mPeak); }
    double rmsDb() const { return mCount ? toDb(std::sqrt(mSquares / static_cast<double>(mCount))) : toDb(0.0); }
    bool allFinite() const { return mFinite; }

    static double toDb(double x) {
        return x > 0.0 ? 20.0 * std::log10(x) : -std::numeric_limits<double>::infinity();
    }

private:
    double mPeak = 0.0;
    double mSquares = 0.0;
    std::int64_t mCount = 0;
    bool mFinite = true;
};

}  // namespace qorhost
