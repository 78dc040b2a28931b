// The response curve of one 4096-tap direct-form stage over a 1000-point
// grid (20 Hz–20 kHz at 48 kHz): the calling thread alone, planned for one
// processor, against the caller and its workers planned for eight (two
// workers). The goal is a speed-up of at least 2.5 in wall-clock time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "Audio/Filters/CFilterProgram.h"
#include "UI/CFilterResponse.h"

namespace qor::bench {
namespace {

void BM_FilterResponseDirectForm4096(benchmark::State& state) {
    constexpr std::int32_t kTaps = 4096;
    constexpr std::int32_t kPoints = 1000;
    CFilterProgram program;
    CFilterStage* stage = program.addStage();
    if (!stage) {
        state.SkipWithError("no stage");
        return;
    }
    // A Hann-windowed sinc low-pass at 1/8 of the rate: the taps' values do
    // not change the work, only a realistic dynamic range.
    for (std::int32_t k = 0; k < kTaps; ++k) {
        const double x = k - (kTaps - 1) / 2.0;
        const double sinc = std::sin(std::numbers::pi * x / 4) / (std::numbers::pi * x);
        const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (k + 0.5) / kTaps);
        stage->listA.append(sinc * window);
    }
    const double w0 = 2 * std::numbers::pi * 20 / 48000;
    const double ratio = std::pow(1000.0, 1.0 / (kPoints - 1));
    std::vector<double> power(kPoints), dB(kPoints);
    CFilterResponse::setProcessorCountOverride(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        CFilterResponse::addStageResponse(nullptr, *stage, power.data(), dB.data(), kPoints, true, w0, ratio);
        benchmark::DoNotOptimize(power.data());
        benchmark::ClobberMemory();
    }
    CFilterResponse::setProcessorCountOverride(0);
    state.counters["threads"] = CFilterResponse::firThreadCount(static_cast<std::int32_t>(state.range(0)));
}
// Argument: the processor count the evaluation plans with.
BENCHMARK(BM_FilterResponseDirectForm4096)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qor::bench
