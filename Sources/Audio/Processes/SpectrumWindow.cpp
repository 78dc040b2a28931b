/*
 * Fills an analysis window from running cosine or sine waves instead of calling the library for
 * each sample. The type picks the formula, and each wave is advanced once per sample, so the waves
 * of one formula stay in step. The scale includes 1/n, which keeps the window's sum independent of
 * its length, or nearly so for the square root of a sine.
 */
#include "Audio/Processes/SpectrumWindow.h"

#include <cmath>

namespace qor {

namespace {

// cos(kθ) or sin(kθ) for k = 0, 1, 2, ... by the two-term recurrence from
// exact start values, as the editor's analysis computes them too.
class CWave {
public:
    CWave(double theta, double before, double at) : mTwoCos(2.0 * std::cos(theta)), mPrevious(before), mCurrent(at) {}
    double next() {
        const double value = mCurrent;
        // cos((k+1)θ) = 2·cos θ·cos kθ − cos((k−1)θ), and sines obey the same rule.
        const double following = mTwoCos * mCurrent - mPrevious;
        mPrevious = mCurrent;
        mCurrent = following;
        return value;
    }

private:
    double mTwoCos;
    double mPrevious;
    double mCurrent;
};

// The value before k = 0 is cos(−θ), which equals cos θ.
CWave cosine(double theta) { return CWave(theta, std::cos(theta), 1.0); }

}  // namespace

void buildSpectrumWindow(std::int32_t type, double* window, std::int32_t n) {
    if (n < 1) return;
    const double size = n;
    const double theta = 2.0 * M_PI / size;
    CWave c1 = cosine(theta);
    CWave c2 = cosine(2.0 * theta);
    CWave c3 = cosine(3.0 * theta);
    switch (type) {
    case 0: {
        const double scale = 2.82842712474619 / size;
        // With n = 4 the cosines run 1, 0, −1, 0, giving scale times 0, 0.5, 1, 0.5, whose sum is
        // √2.
        for (std::int32_t k = 0; k < n; ++k) window[k] = scale * 0.5 * (1.0 - c1.next());
        break;
    }
    case 1: {
        const double scale = 3.3671751485073687 / size;
        for (std::int32_t k = 0; k < n; ++k) window[k] = scale * (0.42 - 0.5 * c1.next() + 0.08 * c2.next());
        break;
    }
    case 2: {
        const double scale = 5.527964235380254 / size;
        for (std::int32_t k = 0; k < n; ++k) {
            const double w = 0.355768 - 0.487396 * c1.next() + 0.144232 * c2.next() - 0.012604 * c3.next();
            window[k] = scale * w * w;
        }
        break;
    }
    case 3: {
        // sin(π(k + 1)/N), started from sin(0) and sin(π/N).
        const double half = M_PI / size;
        CWave s(half, 0.0, std::sin(half));
        const double scale = 1.854082169738002 / size;
        // The last sample is sin(π), where rounding may land just below zero; fabs keeps the root
        // from giving NaN.
        for (std::int32_t k = 0; k < n; ++k) window[k] = scale * std::sqrt(std::fabs(s.next()));
        break;
    }
    default: {
        const double scale = 2.82842712474619 / size;
        for (std::int32_t k = 0; k < n; ++k) window[k] = scale * (0.42 - 0.5 * c1.next() + 0.08 * c2.next());
        break;
    }
    }
}

}  // namespace qor
