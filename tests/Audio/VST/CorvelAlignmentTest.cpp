// The latency the product reports is the whole-sample delay that best lines
// its output up with its input over the audible band, at every factor and
// rate: what a host compensates is then the signal's own delay, not where a
// filter's impulse response happens to peak.
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "CPinkNoise.h"

namespace qor {
namespace {

using test::CProduct;
using test::CSignal;

constexpr std::int32_t kNoiseLength = 16384;
// Samples left out at the start, where the filters start from silence.
constexpr std::int32_t kStartSkipped = 512;

// Sum over n of x[n]·y[n + lag], over the steady part.
double crossCorrelation(const std::vector<double>& x, const std::vector<double>& y, std::int32_t lag) {
    double sum = 0.0;
    for (std::int32_t n = kStartSkipped; n + lag < kNoiseLength && n < kNoiseLength - 64; ++n) sum += x[n] * y[n + lag];
    return sum;
}

// The delay of `y` against `x` in samples (fractional), from the slope of
// the phase of their transfer function between 50 Hz and 1 kHz.
double lowFrequencyGroupDelay(const std::vector<double>& x, const std::vector<double>& y, double rate) {
    double num = 0.0, den = 0.0;
    for (double f = 50.0; f <= 1000.0; f += 25.0) {
        const double w = 2.0 * M_PI * f / rate;
        std::complex<double> sx, sy;
        const std::int32_t n = kNoiseLength - kStartSkipped;
        for (std::int32_t i = 0; i < n; ++i) {
            // Hann window over the steady part.
            const double win = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
            const std::complex<double> e = std::polar(win, -w * i);
            sx += x[kStartSkipped + i] * e;
            sy += y[kStartSkipped + i] * e;
        }
        const double phase = std::arg(sy * std::conj(sx));
        num += -phase * w;
        den += w * w;
    }
    return num / den;
}

TEST(CorvelAlignment, PinkNoiseLinesUpAtTheReportedLatencyAtEveryFactorAndRate) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        CProduct p(rate);
        ASSERT_TRUE(p.ok());
        ASSERT_TRUE(p.set("Ratio", "1"));
        for (const char* os : {"1x", "2x", "4x", "8x"}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, " << os);
            ASSERT_TRUE(p.set("Oversmp", os));
            p.run({std::vector<double>(2048, 0.0), std::vector<double>(2048, 0.0)});
            const auto latency = static_cast<std::int32_t>(p.latency());
            qorhost::CPinkNoise noise;
            const std::vector<double> x = noise.take(kNoiseLength, -20.0);
            const CSignal y = p.run({x, x});
            // Compensated as a host does: the output moved back by the latency.
            std::vector<double> aligned(kNoiseLength, 0.0);
            for (std::int32_t i = 0; i + latency < kNoiseLength; ++i) aligned[i] = y[0][i + latency];
            std::int32_t best = 0;
            for (std::int32_t lag = -4; lag <= 4; ++lag)
                if (crossCorrelation(x, aligned, lag) > crossCorrelation(x, aligned, best)) best = lag;
            EXPECT_EQ(best, 0) << "latency " << latency;
            const double delay = lowFrequencyGroupDelay(x, y[0], rate);
            EXPECT_NEAR(delay, latency, 0.5);
        }
    }
}

}  // namespace
}  // namespace qor
