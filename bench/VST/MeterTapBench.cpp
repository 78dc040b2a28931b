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

#include <memory>
#include <string>
#include <vector>

#include "CMeterTap.h"
#include "CompressorBenchSupport.h"

namespace {

using qorhost::bench::CCompressorRun;

// `listened`: 0 no tap, 1 the meters, 2 the spectra too; `readerTimed`:
// the host's timers and the tap's drain timed with the block.
void runMeterTap(benchmark::State& state, std::int64_t listened, bool readerTimed, const char* oversampling) {
    static const char* const kWhat[] = {"no tap", "meters", "meters and spectra"};
    const std::vector<std::string> meters = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                             "plugin.modMain.meter-gr"};
    const std::vector<std::string> spectra = {"plugin.modMain.spectrum-in", "plugin.modMain.spectrum-out"};
    CCompressorRun run;
    std::string error;
    if (!run.open(QOR_VST3_PRODUCT, oversampling, error)) {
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
                   oversampling);
    tap.reset();
    run.close();
}

void BM_MeterTap(benchmark::State& state) { runMeterTap(state, state.range(0), state.range(1) != 0, "1x"); }

// The processing alone with the tap listening, at 1x, 4x and 8x: what
// oversampling costs as the host's file job runs it.
void BM_MeterTapOversampled(benchmark::State& state) {
    static const char* const kFactor[] = {"1x", "2x", "4x", "8x"};
    runMeterTap(state, state.range(0), false, kFactor[state.range(1)]);
}

BENCHMARK(BM_MeterTap)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_MeterTapOversampled)
    ->ArgsProduct({{1, 2}, {0, 2, 3}})
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
