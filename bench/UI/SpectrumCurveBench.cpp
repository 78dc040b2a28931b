// A spectrum display's update: four curves, each built from a 4097-bin
// spectrum into 1000 points with and without 1/3-octave smoothing. The
// yardstick is a 60 Hz frame (16.7 ms) on one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "UI/CSpectrumCurve.h"

namespace qor::bench {
namespace {

void BM_SpectrumCurvesFourBuilds(benchmark::State& state) {
    constexpr std::int32_t kBins = 4097;
    constexpr int kCurves = 4;
    std::vector<std::unique_ptr<CAudioVizDataSpectrum>> spectra;
    std::vector<std::unique_ptr<CSpectrumCurve>> curves;
    for (int c = 0; c < kCurves; ++c) {
        auto s = std::make_unique<CAudioVizDataSpectrum>();
        s->sampleRate = 48000;
        s->fftSize = 8192;
        s->setValueCount(kBins);
        for (std::int32_t k = 0; k < kBins; ++k)
            s->getValues()[k] = std::pow(10.0, (-50 + 20 * std::sin(k * 0.011 + c) + 6 * std::sin(k * 0.7)) / 20);
        auto curve = std::make_unique<CSpectrumCurve>();
        curve->inputs.append(s.get());
        curve->inputEnabled.append(1);
        curve->smoothingIndex = static_cast<std::int32_t>(state.range(0));
        curve->slopeDbPerOctave = 4.5;
        curve->pointCount = 1000;
        curve->lowestHz = 20;
        curve->highestHz = 20000;
        curve->lowestDb = -120;
        curve->highestDb = 0;
        curve->bottomY = 400;
        spectra.push_back(std::move(s));
        curves.push_back(std::move(curve));
    }
    for (auto _ : state) {
        for (auto& curve : curves) curve->build();
        benchmark::DoNotOptimize(curves[0]->getPoints().begin());
    }
    // Percent of a 60 Hz frame per update of all four curves.
    state.counters["frame_share_pct"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 6000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Arguments: smoothing row (0 none, 4 = 1/3 octave).
BENCHMARK(BM_SpectrumCurvesFourBuilds)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor::bench
