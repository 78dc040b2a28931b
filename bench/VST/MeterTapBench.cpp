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

void BM_MeterTap(benchmark::State& state) {
    static const char* const kWhat[] = {"no tap", "meters", "meters and spectra"};
    const std::vector<std::string> meters = {"plugin.modMain.meter-in", "plugin.modMain.meter-out",
                                             "plugin.modMain.meter-gr"};
    const std::vector<std::string> spectra = {"plugin.modMain.spectrum-in", "plugin.modMain.spectrum-out"};
    CCompressorRun run;
    std::string error;
    if (!run.open(QOR_VST3_PRODUCT, "1x", error)) {
        state.SkipWithError(error.c_str());
        run.close();
        return;
    }
    std::vector<std::string> sources;
    if (state.range(0) >= 1) sources.insert(sources.end(), meters.begin(), meters.end());
    if (state.range(0) >= 2) sources.insert(sources.end(), spectra.begin(), spectra.end());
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
    const bool readerTimed = state.range(1) != 0;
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
    state.SetLabel(std::string(kWhat[state.range(0)]) + (readerTimed ? ", reader timed" : ", processing only"));
    tap.reset();
    run.close();
}

BENCHMARK(BM_MeterTap)->ArgsProduct({{0, 1, 2}, {1, 0}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
