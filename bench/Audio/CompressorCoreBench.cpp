// The compressor on an instance built from the product's shared document,
// with its meters and spectra listened to as an open editor does: stereo
// pink noise at −10 dBFS RMS, 48 kHz, 512-sample blocks of 64-bit samples,
// −20 dB at 4:1, for each oversampling setting.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioVizCollector.h"
#include "CPinkNoise.h"
#include "Core/CConsole.h"
#include "ProductInstance.h"
#include "fft/fft.h"

namespace qor::bench {
namespace {

constexpr std::int32_t kBlock = 512;
constexpr std::int32_t kNoiseBlocks = 94;  // one second, cycled
constexpr std::int32_t kThresh = 0, kRatio = 1, kAuto = 13, kOversampling = 18, kBypass = 19;

class CQuietConsole : public CConsole {
public:
    void clear() override {}
    void write(const char*) override {}
};

// `extra`: a host parameter switched on (-1: none).
void runCore(benchmark::State& state, double oversampling, std::int32_t extra) {
    static CQuietConsole console;
    CConsole::install(&console);
    // The bundle's module entry picks the FFT's vector level; an instance
    // made in process would otherwise run the plain one.
    static const int fftLevel = fftInitCpuDispatch();
    (void)fftLevel;
    CAudioWrapper* core = product::makeInstance();
    if (!core) {
        state.SkipWithError("instance");
        return;
    }
    core->setSampleRate(48000.0);
    core->setChannelCounts(2, 0, 2);
    core->setInputFormat(true, false);
    core->setOutputFormat(true, false);
    core->startProcessing();
    core->applyInputLayout();
    CAudioExtParamList* list = core->getExtParamList();
    list->getEntry(kThresh)->setNormalizedValue(40.0 / 60.0);
    list->getEntry(kRatio)->setNormalizedValue(std::sqrt(std::log(4.0) / std::log(1000.0)));
    list->getEntry(kOversampling)->setNormalizedValue(oversampling / 4.0);
    if (extra >= 0) list->getEntry(extra)->setNormalizedValue(1.0);
    CAudioVizCollector* viz = core->getInterfaceBase()->getVizCollector();
    for (const char* source : {"meter-in", "meter-out", "meter-gr", "spectrum-in", "spectrum-out"})
        viz->listenSource(viz->getVizSource(CString(CString("plugin.modMain."), source)));

    qorhost::CPinkNoise noise;
    std::vector<double> samples = noise.take(static_cast<std::size_t>(kNoiseBlocks) * kBlock * 2, -10.0);
    std::vector<double> out(2 * kBlock);
    std::int32_t block = 0;
    auto run = [&] {
        double* at = samples.data() + static_cast<std::size_t>(block) * kBlock * 2;
        void* in[2] = {at, at + kBlock};
        void* outs[2] = {out.data(), out.data() + kBlock};
        core->processBlock(in, outs, kBlock);
        block = (block + 1) % kNoiseBlocks;
    };
    for (std::int32_t warm = 0; warm < 2 * kNoiseBlocks; ++warm) run();
    for (auto _ : state) run();
    state.counters["x real time"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / 48000.0,
                                                       benchmark::Counter::kIsRate);
    core->stopProcessing();
    delete core;
}

void CompressorCore(benchmark::State& state) { runCore(state, static_cast<double>(state.range(0)), -1); }

// At 1x and 4x: plain, automatic makeup on, Bypass on (after its crossfade:
// the warm-up is far longer).
void CompressorCoreModes(benchmark::State& state) {
    static const std::int32_t kExtra[] = {-1, kAuto, kBypass};
    static const char* const kLabels[] = {"plain", "Auto", "Bypass"};
    runCore(state, static_cast<double>(state.range(0)), kExtra[state.range(1)]);
    state.SetLabel(kLabels[state.range(1)]);
}

BENCHMARK(CompressorCore)->ArgName("oversampling")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(CompressorCoreModes)
    ->ArgNames({"oversampling", "mode"})
    ->ArgsProduct({{1, 3}, {0, 1, 2}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qor::bench
