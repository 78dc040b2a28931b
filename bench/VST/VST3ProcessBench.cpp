// process through the test host's library, the way a host's audio thread
// calls it: stereo pink noise at 48 kHz in 512-sample blocks, 32-bit. The
// counter "x real time" is the block's duration over its processing time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CHostPlugin.h"
#include "CPinkNoise.h"
#include "CVST3Module.h"
#include "pluginterfaces/vst/vstspeaker.h"

namespace {

constexpr std::int32_t kBlock = 512;
constexpr double kRate = 48000.0;

void processBlocks(benchmark::State& state, const char* bundle) {
    qorhost::CVST3Module module;
    std::string error;
    if (!module.load(bundle, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        qorhost::CHostPlugin plugin;
        if (!plugin.create(module.factory(), error) ||
            (plugin.arrange({Steinberg::Vst::SpeakerArr::kStereo}, {Steinberg::Vst::SpeakerArr::kStereo}),
             !plugin.start(kRate, kBlock, false, false, error))) {
            state.SkipWithError(error.c_str());
            return;
        }
        qorhost::CPinkNoise noise;
        std::vector<double> samples(kBlock);
        for (std::int32_t c = 0; c < plugin.inputChannels(0); ++c) {
            for (double& s : samples) s = 0.5 * noise.next();
            plugin.setInput(0, c, samples.data(), kBlock);
        }
        for (std::int32_t warm = 0; warm < 16; ++warm) plugin.process(kBlock);
        for (auto _ : state) plugin.process(kBlock);
        state.counters["x real time"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
        plugin.stop();
    }
    std::string ignored;
    (void)module.unload(ignored);
}

void BM_VST3ProcessFixture(benchmark::State& state) { processBlocks(state, QOR_VST3_FIXTURE); }
void BM_VST3ProcessProduct(benchmark::State& state) { processBlocks(state, QOR_VST3_PRODUCT); }

BENCHMARK(BM_VST3ProcessFixture)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VST3ProcessProduct)->Unit(benchmark::kMicrosecond);

}  // namespace
