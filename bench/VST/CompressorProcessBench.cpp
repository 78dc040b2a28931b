// The compressor through the test host's library: stereo pink noise at
// −10 dBFS RMS, 48 kHz, 512-sample blocks of 64-bit samples, −20 dB at 4:1,
// for each oversampling setting. "x real time" is audio time over CPU time
// of the calling thread.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "CompressorBenchSupport.h"

namespace {

using qorhost::bench::CCompressorRun;
using qorhost::bench::kTurnBlocks;
using qorhost::bench::timeInTurns;

// One setting of the compressor: the oversampling text and, where given, one
// more parameter set by its text.
struct CSetting {
    const char* label;
    const char* oversampling;
    const char* title;
    const char* text;
};

void runCompressor(benchmark::State& state, const CSetting& setting) {
    CCompressorRun run;
    std::string error;
    if (!run.open(QOR_VST3_PRODUCT, setting.oversampling, error, setting.title, setting.text)) {
        state.SkipWithError(error.c_str());
        run.close();
        return;
    }
    for (std::int32_t warm = 0; warm < 2 * CCompressorRun::kNoiseBlocks; ++warm) run.block();
    for (auto _ : state) run.block();
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * CCompressorRun::kBlock / CCompressorRun::kRate,
                           benchmark::Counter::kIsRate);
    state.SetLabel(setting.label);
    run.close();
}

void BM_CompressorProcess(benchmark::State& state) {
    static const char* const kOversampling[] = {"Auto", "1x", "2x", "4x", "8x"};
    const char* text = kOversampling[state.range(0)];
    runCompressor(state, {text, text, nullptr, nullptr});
}

// The settings whose cost is held against plain 1x processing: automatic
// makeup (its second gain computer), and Bypass once its crossfade is over
// (the warm-up is far longer), each at 1x and 4x.
void BM_CompressorModes(benchmark::State& state) {
    static const CSetting kSettings[] = {
        {"1x", "1x", nullptr, nullptr},          {"1x Auto", "1x", "Auto", "On"},
        {"1x Bypass", "1x", "Bypass", "On"},     {"4x", "4x", nullptr, nullptr},
        {"4x Auto", "4x", "Auto", "On"},         {"4x Bypass", "4x", "Bypass", "On"},
    };
    runCompressor(state, kSettings[state.range(0)]);
}

// The settings above against plain processing at the same oversampling,
// the two instances run in turns within one process so a busy machine's
// drift falls on both alike: counter "against plain". Second argument: Mix
// in percent.
void BM_CompressorModesCost(benchmark::State& state) {
    static const CSetting kSettings[] = {
        {"1x Auto", "1x", "Auto", "On"},
        {"1x Bypass", "1x", "Bypass", "On"},
        {"4x Auto", "4x", "Auto", "On"},
        {"4x Bypass", "4x", "Bypass", "On"},
    };
    const CSetting& setting = kSettings[state.range(0)];
    const std::string mix = std::to_string(state.range(1));
    std::array<CCompressorRun, 2> runs;
    auto close = [&] {
        for (CCompressorRun& run : runs) run.close();
    };
    std::string error;
    if (!runs[0].open(QOR_VST3_PRODUCT, setting.oversampling, error, "Mix", mix.c_str()) ||
        !runs[1].open(QOR_VST3_PRODUCT, setting.oversampling, error, setting.title, setting.text) ||
        !runs[1].setText("Mix", mix.c_str())) {
        state.SkipWithError(error.c_str());
        close();
        return;
    }
    const std::array<double, 2> spent = timeInTurns(state, runs, [](std::size_t) {});
    state.counters["plain us"] = 1e6 * spent[0] / (static_cast<double>(state.iterations()) * kTurnBlocks);
    state.counters["against plain"] = spent[1] / spent[0];
    state.SetLabel(std::string(setting.label) + ", Mix " + mix + "%");
    close();
}

BENCHMARK(BM_CompressorProcess)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CompressorModes)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_CompressorModesCost)->ArgsProduct({{0, 1, 2, 3}, {100, 50}})->Unit(benchmark::kMicrosecond);

}  // namespace
