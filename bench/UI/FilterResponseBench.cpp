// A response graph's rebuild after every band changed: twelve peaking
// biquads over a 1000-point grid (20 Hz to 20 kHz at 48 kHz), each band's
// power and dB, then their sum. The yardstick evaluates the same stages
// with std::complex exponentials at every point; "vs_complex" is the
// calculator's time over the yardstick's (lower is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <vector>

#include "Audio/Filters/CFilterStage.h"
#include "UI/CFilterResponse.h"

namespace qor::bench {
namespace {

// The calculator and the yardstick share these sizes, the coefficients in Bands and the layout of
// Curves, so their times differ by method and not by workload.
constexpr std::int32_t kBands = 12;
constexpr std::int32_t kPoints = 1000;
constexpr double kRate = 48000.0;

// Builds the twelve stages and the logarithmic frequency grid. Centres run from 40 Hz to about
// 13.7 kHz, below the 24 kHz Nyquist limit; a fourteenth band would pass it.
struct Bands {
    Bands() {
        for (std::int32_t i = 0; i < kBands; ++i) {
            // Peaking filters of the cookbook, spread over the range.
            const double f = 40.0 * std::pow(1.7, i);
            // Dividing by 40 gives the square root of the linear gain, because the peak gain is a
            // squared. For +6 dB, a is about 1.413 and its square about 1.995. Even bands cut by
            // 4.5 dB, odd ones boost by 6.
            const double a = std::pow(10.0, (i % 2 ? 6.0 : -4.5) / 40.0);
            const double w = 2 * M_PI * f / kRate;
            const double alpha = std::sin(w) / (2 * 1.4);
            const double a0 = 1 + alpha / a;
            // Dividing by a0 makes the leading feedback coefficient 1. It is not stored, so listB
            // holds only the two delayed terms.
            const double b[] = {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0};
            const double fb[] = {-2 * std::cos(w) / a0, (1 - alpha / a) / a0};
            for (double x : b) stages[i].listA.append(x);
            for (double x : fb) stages[i].listB.append(x);
        }
        omega0 = 2 * M_PI * 20.0 / kRate;
        // The 999 steps between 1000 points multiply to 1000, taking 20 Hz to 20 kHz; each step is
        // a factor of about 1.0069.
        ratio = std::exp(std::log(1000.0) / (kPoints - 1));
    }
    CFilterStage stages[kBands]{};
    double omega0;
    double ratio;
};

// Power and dB hold one row of kPoints for each band, so band 3, point 10 is at index 3010.
struct Curves {
    std::vector<double> power = std::vector<double>(kBands * kPoints);
    std::vector<double> dB = std::vector<double>(kBands * kPoints);
    std::vector<double> sum = std::vector<double>(kPoints);
};

void rebuild(CFilterResponse& calc, const Bands& bands, Curves& c) {
    for (std::int32_t i = 0; i < kBands; ++i) {
        CFilterResponse::addStageResponse(&calc, bands.stages[i], &c.power[i * kPoints], &c.dB[i * kPoints], kPoints,
                                          true, bands.omega0, bands.ratio);
    }
    // Stages in series multiply their gains, so their dB values add. Copying band 0 first
    // overwrites the previous sum without a separate clearing pass.
    for (std::int32_t p = 0; p < kPoints; ++p) c.sum[p] = c.dB[p];
    for (std::int32_t i = 1; i < kBands; ++i) {
        for (std::int32_t p = 0; p < kPoints; ++p) c.sum[p] += c.dB[i * kPoints + p];
    }
}

void rebuildComplex(const Bands& bands, Curves& c) {
    for (std::int32_t i = 0; i < kBands; ++i) {
        const CFilterStage& s = bands.stages[i];
        double omega = bands.omega0;
        // Omega is multiplied along the row and restarts for each band, following the same omega0
        // and ratio that the calculator receives.
        for (std::int32_t p = 0; p < kPoints; ++p, omega *= bands.ratio) {
            const std::complex<double> z1 = std::exp(std::complex<double>(0.0, -omega));
            const std::complex<double> z2 = std::exp(std::complex<double>(0.0, -2.0 * omega));
            // The 1.0 in the denominator is the leading coefficient that listB leaves out.
            const std::complex<double> h = (s.listA[0] + s.listA[1] * z1 + s.listA[2] * z2) /
                                           (1.0 + s.listB[0] * z1 + s.listB[1] * z2);
            c.power[i * kPoints + p] = std::norm(h);
            // std::norm is the squared magnitude, hence 10 and not 20 before the logarithm: a norm
            // of 100 is 20 dB.
            c.dB[i * kPoints + p] = 10.0 * std::log10(std::norm(h));
        }
    }
    for (std::int32_t p = 0; p < kPoints; ++p) c.sum[p] = c.dB[p];
    for (std::int32_t i = 1; i < kBands; ++i) {
        for (std::int32_t p = 0; p < kPoints; ++p) c.sum[p] += c.dB[i * kPoints + p];
    }
}

// Seconds per call of `fn`, the best of a few batches.
template <class Fn>
double secondsPerCall(Fn fn) {
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) fn();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // Interruptions only lengthen a batch, so the smallest of the five averages is the
        // steadiest estimate.
        best = std::min(best, took.count() / 20);
    }
    return best;
}

void BM_FilterResponseTwelveBiquadsAndSum(benchmark::State& state) {
    const Bands bands;
    Curves curves;
    CFilterResponse calc;
    for (auto _ : state) {
        rebuild(calc, bands, curves);
        benchmark::DoNotOptimize(curves.sum.data());
    }
    // Both sides are timed back to back, outside the benchmark loop, so the ratio compares like
    // conditions. A value of 0.25 means the calculator takes a quarter of the yardstick's time.
    const double ours = secondsPerCall([&] { rebuild(calc, bands, curves); });
    const double reference = secondsPerCall([&] { rebuildComplex(bands, curves); });
    state.counters["vs_complex"] = ours / reference;
}
BENCHMARK(BM_FilterResponseTwelveBiquadsAndSum)->Unit(benchmark::kMicrosecond);

void BM_FilterResponseTwelveBiquadsAndSumComplex(benchmark::State& state) {
    const Bands bands;
    Curves curves;
    for (auto _ : state) {
        rebuildComplex(bands, curves);
        benchmark::DoNotOptimize(curves.sum.data());
    }
}
BENCHMARK(BM_FilterResponseTwelveBiquadsAndSumComplex)->Unit(benchmark::kMicrosecond);

// One 4096-tap direct-form stage over 1000 points, planned for the given
// number of processors (1: the caller alone).
void BM_FilterResponseLongDirectForm(benchmark::State& state) {
    CFilterStage stage{};
    // Only listA is filled, so the stage has no feedback terms.
    for (std::int32_t k = 0; k < 4096; ++k) stage.listA.append(std::sin(0.01 * k) / 64.0);
    std::vector<double> power(kPoints), dB(kPoints);
    const double omega0 = 2 * M_PI * 20.0 / kRate;
    const double ratio = std::exp(std::log(1000.0) / (kPoints - 1));
    CFilterResponse::setProcessorCountOverride(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        CFilterResponse::addStageResponse(nullptr, stage, power.data(), dB.data(), kPoints, true, omega0, ratio);
        benchmark::DoNotOptimize(dB.data());
    }
    // The override is set on the class and not on an object, so it is put to 0 here lest this
    // run's count carry over to later benchmarks.
    CFilterResponse::setProcessorCountOverride(0);
}
// Wall time is used because the caller's CPU time would leave out work done on other threads.
BENCHMARK(BM_FilterResponseLongDirectForm)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace qor::bench
