// The compressor through the test host's library: stereo pink noise at
// −10 dBFS RMS, 48 kHz, 512-sample blocks of 64-bit samples, −20 dB at 4:1,
// for each oversampling setting. "x real time" is audio time over CPU time
// of the calling thread.
#include <benchmark/benchmark.h>

#include <string>

#include "CompressorBenchSupport.h"

namespace {

using qorhost::bench::CCompressorRun;

void BM_CompressorProcess(benchmark::State& state) {
    static const char* const kOversampling[] = {"Auto", "1x", "2x", "4x", "8x"};
    CCompressorRun run;
    std::string error;
    if (!run.open(QOR_VST3_PRODUCT, kOversampling[state.range(0)], error)) {
        state.SkipWithError(error.c_str());
        run.close();
        return;
    }
    for (std::int32_t warm = 0; warm < 2 * CCompressorRun::kNoiseBlocks; ++warm) run.block();
    for (auto _ : state) run.block();
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CCompressorRun::kBlock / CCompressorRun::kRate,
                           benchmark::Counter::kIsRate);
    state.SetLabel(kOversampling[state.range(0)]);
    run.close();
}

BENCHMARK(BM_CompressorProcess)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
