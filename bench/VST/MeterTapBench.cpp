// The compressor at 1x through the test host's library, as the host's file
// job runs it with its meter tap: every block processed, the host's due
// timers run and the tap drained. First argument 0: no tap (the meters and
// spectra switched off, as with no editor); 1: the tap listening to the
// input, output and reduction meters; 2: the spectra too, as an open editor
// listens. Second argument 1: the timers and the drain timed with the
// block, as one thread of the file job runs them; 0: only the processing
// (what an audio thread spends while an editor's thread reads). "x real
// time" is audio time over the process's CPU time.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "CMeterTap.h"
#include "CompressorBenchSupport.h"

namespace {

using qorhost::bench::CCompressorRun;
using qorhost::bench::kTurnBlocks;
using qorhost::bench::timeInTurns;

// `listened`: 0 no tap, 1 the meters, 2 the spectra too; `readerTimed`:
// the host's timers and the tap's drain timed with the block; `mix`: the
// Mix text, null for the default (fully wet).
void runMeterTap(benchmark::State& state, std::int64_t listened, bool readerTimed, const char* oversampling,
                 const char* mix = nullptr) {
    static const char* const kWhat[] = {"no tap", "meters", "meters and spectra"};
    const std::vector<std::string> meters = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                             "plugin.modMain.meter-gr"};
    const std::vector<std::string> spectra = {"plugin.modMain.spectrum-in", "plugin.modMain.spectrum-out"};
    CCompressorRun run;
    std::string error;
    if (!run.open(QOR_VST3_PRODUCT, oversampling, error, mix ? "Mix" : nullptr, mix)) {
        state.SkipWithError(error.c_str());
        run.close();
        return;
    }
    std::vector<std::string> sources;
    if (listened >= 1) sources.insert(sources.end(), meters.begin(), meters.end());
    if (listened >= 2) sources.insert(sources.end(), spectra.begin(), spectra.end());
    std::unique_ptr<qorhost::CMeterTap> tap;
    if (!sources.empty()) {
        tap = qorhost::CMeterTap::open(run.module(), run.plugin().component(), sources);
        if (!tap) {
            state.SkipWithError("the bundle has no meter tap");
            run.close();
            return;
        }
    }
    std::size_t readings = 0;
    auto step = [&] {
        run.block();
        run.plugin().host().runDueTimers();
        if (tap) readings += tap->drain().size();
    };
    for (std::int32_t warm = 0; warm < 2 * CCompressorRun::kNoiseBlocks; ++warm) step();
    if (tap && readings == 0) {
        state.SkipWithError("no meter reading reached the tap");
        tap.reset();
        run.close();
        return;
    }
    for (auto _ : state) {
        if (readerTimed) {
            step();
            continue;
        }
        run.block();
        state.PauseTiming();
        run.plugin().host().runDueTimers();
        if (tap) readings += tap->drain().size();
        state.ResumeTiming();
    }
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CCompressorRun::kBlock / CCompressorRun::kRate,
                           benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kWhat[listened]) + (readerTimed ? ", reader timed" : ", processing only") + ", " +
                   oversampling + (mix ? std::string(", Mix ") + mix + "%" : std::string()));
    tap.reset();
    run.close();
}

void BM_MeterTap(benchmark::State& state) { runMeterTap(state, state.range(0), state.range(1) != 0, "1x"); }

// The processing alone with the tap listening, at 1x, 4x and 8x: what
// oversampling costs as the host's file job runs it. Third argument: Mix in
// percent (at 100 the dry path's rate changers rest, below they run).
void BM_MeterTapOversampled(benchmark::State& state) {
    static const char* const kFactor[] = {"1x", "2x", "4x", "8x"};
    const std::string mix = std::to_string(state.range(2));
    runMeterTap(state, state.range(0), false, kFactor[state.range(1)], state.range(2) == 100 ? nullptr : mix.c_str());
}

// What 4x and 8x cost against 1x, the three instances run in turns of a few
// blocks each within one process, so a busy machine's drift falls on all of
// them alike: counters "4x/1x" and "8x/1x" (processing only; first
// argument 0: no tap, 1: the tap listening to the meters, 2: the spectra
// too). Second argument: Mix in percent.
void BM_MeterTapOversamplingCost(benchmark::State& state) {
    static const char* const kFactor[] = {"1x", "4x", "8x"};
    const std::string mix = std::to_string(state.range(1));
    std::vector<std::string> sources;
    if (state.range(0) >= 1) {
        sources = {"plugin.modMain.meter-in", "plugin.modMain.meter-out", "plugin.modMain.meter-gr"};
    }
    if (state.range(0) >= 2) {
        sources.insert(sources.end(), {"plugin.modMain.spectrum-in", "plugin.modMain.spectrum-out"});
    }
    std::array<CCompressorRun, 3> runs;
    std::array<std::unique_ptr<qorhost::CMeterTap>, 3> taps;
    auto close = [&] {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            taps[i].reset();
            runs[i].close();
        }
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::string error;
        if (!runs[i].open(QOR_VST3_PRODUCT, kFactor[i], error, "Mix", mix.c_str())) {
            state.SkipWithError(error.c_str());
            close();
            return;
        }
        if (sources.empty()) continue;
        taps[i] = qorhost::CMeterTap::open(runs[i].module(), runs[i].plugin().component(), sources);
        if (!taps[i]) {
            state.SkipWithError("the bundle has no meter tap");
            close();
            return;
        }
    }
    const std::array<double, 3> spent = timeInTurns(state, runs, [&](std::size_t i) {
        runs[i].plugin().host().runDueTimers();
        if (taps[i]) (void)taps[i]->drain();
    });
    const double blocks = static_cast<double>(state.iterations()) * kTurnBlocks;
    state.counters["1x us"] = 1e6 * spent[0] / blocks;
    state.counters["4x/1x"] = spent[1] / spent[0];
    state.counters["8x/1x"] = spent[2] / spent[0];
    static const char* const kWhat[] = {"no tap", "meters", "meters and spectra"};
    state.SetLabel(std::string(kWhat[state.range(0)]) + ", Mix " + mix + "%");
    close();
}

BENCHMARK(BM_MeterTap)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_MeterTapOversampled)
    ->ArgsProduct({{1, 2}, {0, 2, 3}, {100, 50}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

BENCHMARK(BM_MeterTapOversamplingCost)->ArgsProduct({{0, 1, 2}, {100, 50}})->Unit(benchmark::kMicrosecond);

}  // namespace
